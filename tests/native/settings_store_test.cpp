// The settings store: the configuration directory, reading the file, the safe
// write and its failures at each step, the start-up rule over every state the
// files can be in, and a crash at random moments of repeated safe writes.
#include "lib/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <thread>

#include "shell/headless/headless_shell.h"
#include "support/temp_dir.h"
#include "support/test_backend_env.h"

namespace tovik {
namespace {

using testing::exists;
using testing::ScopedEnv;
using testing::file_text;
using testing::permissions;
using testing::TempDir;
using testing::write_file;

// Sets the umask for one test.
class ScopedUmask {
 public:
  // umask returns the previous mask. The destructor restores it so that later tests create files
  // under the original mask.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The fields are, in order: server URL, token, paused, quiet start, quiet end. The quiet times are
// fixed to match the JSON literals used in the tests below, and the token is empty unless one is
// given.
AppConfig record(std::string server_url, bool paused, std::string token = "") {
  return AppConfig{std::move(server_url), std::move(token), paused, "22:15", "06:45"};
}

// Calls that fail the n-th rename (1-based) or every fsync with an error.
SafeWriteCalls failing_rename(int which, int error) {
  // The counter is shared, so every copy of the lambda held in SafeWriteCalls advances one count.
  // Only the call whose number equals which fails, with errno set; all other calls reach the real
  // rename. For example, with which = 2 the first rename succeeds and the second fails.
  auto count = std::make_shared<int>(0);
  SafeWriteCalls calls = system_safe_write_calls();
  calls.rename = [count, which, error](const char* from, const char* to) {
    if (++*count == which) {
      errno = error;
      return -1;
    }
    return ::rename(from, to);
  };
  return calls;
}

// This works like failing_rename but for fsync. The failure cases below use call 1 for the pending
// file's flush and call 2 for the directory's flush.
SafeWriteCalls failing_fsync(int which, int error) {
  auto count = std::make_shared<int>(0);
  SafeWriteCalls calls = system_safe_write_calls();
  calls.fsync = [count, which, error](int fd) {
    if (++*count == which) {
      errno = error;
      return -1;
    }
    return ::fsync(fd);
  };
  return calls;
}

// An absolute XDG_CONFIG_HOME wins. If it is unset, empty or relative, the path falls back to
// HOME/.config. A missing or relative HOME is refused.
TEST(SettingsStoreTest, ConfigDirectoryFollowsTheDesktopRule) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;  // absent: refused
  };
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/app.tovik.beta"},
      {nullptr, "/home/u", "/home/u/.config/app.tovik.beta"},
      {"", "/home/u", "/home/u/.config/app.tovik.beta"},
      {"relative/config", "/home/u", "/home/u/.config/app.tovik.beta"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    Result<std::string> dir = default_config_dir("app.tovik.beta");
    std::string label = std::string(c.xdg ? c.xdg : "<unset>") + " / " + (c.home ? c.home : "<unset>");
    if (c.expected) {
      ASSERT_TRUE(dir.ok()) << label << ": " << dir.error();
      EXPECT_EQ(*dir, *c.expected) << label;
    } else {
      EXPECT_FALSE(dir.ok()) << label;
    }
  }
}

// Missing parent directories are created, and both levels must get 0777 minus the umask: 022 gives
// 0755 and 077 gives 0700. Putting the mask in the name keeps each round in its own directory.
TEST(SettingsStoreTest, CfgPathCreatesTheDirectoryWithTheUmaskApplied) {
  TempDir temp;
  auto app = std::make_shared<shell::HeadlessApp>();
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    ScopedUmask umask(mask);
    const std::string dir = temp.file("m" + std::to_string(mask) + "/a/app.tovik.beta");
    app->set_config_dir(dir);
    Result<std::string> path = cfg_path(*app);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, dir + "/settings.json");
    EXPECT_EQ(permissions(dir), 0777 & ~mask);
    EXPECT_EQ(permissions(temp.file("m" + std::to_string(mask) + "/a")), 0777 & ~mask);
    // An existing directory is fine, and a removed one comes back.
    EXPECT_TRUE(cfg_path(*app).ok());
    // After the directory is removed, the next call must create it again. This shows that cfg_path
    // ensures the directory on every call, not just the first.
    std::filesystem::remove(dir);
    EXPECT_TRUE(cfg_path(*app).ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
  }
}

// A regular file in the parent path makes directory creation fail. The error is exactly
// strerror(ENOTDIR), with no prefix added.
TEST(SettingsStoreTest, CfgPathPassesOnTheShellsAndTheFileSystemsText) {
  TempDir temp;
  auto app = std::make_shared<shell::HeadlessApp>();
  write_file(temp.file("plain"), "x");
  app->set_config_dir(temp.file("plain/app.tovik.beta"));
  Result<std::string> blocked = cfg_path(*app);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), std::strerror(ENOTDIR));

  // An error from the shell's config_dir is passed on word for word, both by cfg_path and by
  // load_settings.
  app->fail_operation("config_dir", "no configuration directory");
  Result<std::string> refused = cfg_path(*app);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no configuration directory");
  Result<AppConfig> loaded = load_settings(*app);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "no configuration directory");
}

// Each failure (missing file, directory, invalid UTF-8, wrong field type) yields an empty result
// rather than an error. A valid record without a token reads back with an empty token.
TEST(SettingsStoreTest, ReadSettingsYieldsNothingForAnyFailure) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  EXPECT_FALSE(read_settings(path)) << "no file";
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_settings(path)) << "a directory";
  std::filesystem::remove(path);
  write_file(path, "{\"serverUrl\":\"\xff\"}");
  EXPECT_FALSE(read_settings(path)) << "not UTF-8";
  write_file(path, R"({"paused":"true"})");
  EXPECT_FALSE(read_settings(path)) << "not a valid record";
  write_file(path, R"({"serverUrl":"https://b.example","paused":true,"quietStart":"22:15","quietEnd":"06:45"})");
  EXPECT_EQ(read_settings(path), record("https://b.example", true));
}

// The file text of an AppConfig leaves the token out, a new file is created with mode 0600, and
// neither the pending file nor the recover file is left behind after success.
TEST(SettingsStoreTest, SafeWriteOfANewFileIsPrivateAndHoldsNoToken) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  const AppConfig signed_in = record("https://b.example", true, "secret-token");
  ASSERT_TRUE(write_settings_safely(path, signed_in).ok());
  EXPECT_EQ(file_text(path), signed_in.file_text());
  EXPECT_EQ(file_text(path)->find("secret-token"), std::string::npos);
  EXPECT_EQ(permissions(path), 0600u);
  EXPECT_FALSE(exists(path + ".pending"));
  EXPECT_FALSE(exists(path + ".recover"));
  EXPECT_EQ(read_settings(path), record("https://b.example", true));
}

// With no settings file yet, there is nothing to move aside, so an existing recover file stays
// untouched.
TEST(SettingsStoreTest, SafeWriteLeavesARecoverFileAloneWhenNoSettingsExist) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  write_file(path + ".recover", "kept");
  ASSERT_TRUE(write_settings_safely(path, record("https://b.example", false)).ok());
  EXPECT_EQ(file_text(path + ".recover"), "kept");
  EXPECT_EQ(read_settings(path), record("https://b.example", false));
}

// When settings already exist, a leftover recover file is replaced during the write and removed
// once the write succeeds.
TEST(SettingsStoreTest, SafeWriteReplacesAStaleRecoverFileAndRemovesIt) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  ASSERT_TRUE(write_settings_safely(path, record("https://old.example", false)).ok());
  write_file(path + ".recover", "stale");
  ASSERT_TRUE(write_settings_safely(path, record("https://new.example", true)).ok());
  EXPECT_FALSE(exists(path + ".recover"));
  EXPECT_FALSE(exists(path + ".pending"));
  EXPECT_EQ(read_settings(path), record("https://new.example", true));
}

// An existing pending file is reused: its mode 0640 ends up on the final file. Its longer old text
// must be truncated, or the record read back would not parse.
TEST(SettingsStoreTest, SafeWriteKeepsThePermissionsOfAnExistingPendingFile) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  write_file(path + ".pending", "left over from a crash, and much longer than the new text would be........");
  ::chmod((path + ".pending").c_str(), 0640);
  ASSERT_TRUE(write_settings_safely(path, record("https://b.example", false)).ok());
  EXPECT_EQ(permissions(path), 0640u);
  EXPECT_EQ(read_settings(path), record("https://b.example", false));
}

// One failing step: how to provoke it, the text it answers, and whether the
// old settings stay under their own name (else only in the recover file).
struct FailureCase {
  const char* step;
  // arrange sets up a file-system obstacle before the second write; calls injects the rename or
  // fsync failure.
  std::function<void(const std::string& path)> arrange;
  SafeWriteCalls calls;
  std::string text;
  bool new_in_place = false;  // the failure came after the final rename
};

// Each case gets a fresh directory, writes the old settings, applies its obstacle, and then
// attempts the new write. It checks the exact error text and that the start-up rule still yields
// the old record, or the new one when the failure came after the final rename.
TEST(SettingsStoreTest, SafeWriteFailingAtEachStepKeepsReadableSettings) {
  const AppConfig old_settings = record("https://old.example", false);
  const AppConfig new_settings = record("https://new.example", true);
  const auto nothing = [](const std::string&) {};
  // The steps are listed in the order the write takes them. A failure of the second rename carries
  // kSafeWriteIncompleteText in front of the system error, because by then the old settings are
  // readable only from the recover file.
  const FailureCase cases[] = {
      {"pending file is a directory",
       [](const std::string& path) { std::filesystem::create_directory(path + ".pending"); },
       system_safe_write_calls(), std::strerror(EISDIR)},
      {"writing to a full device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/full", path + ".pending"); },
       system_safe_write_calls(), std::strerror(ENOSPC)},
      {"flushing the pending file", nothing, failing_fsync(1, EIO), std::strerror(EIO)},
      {"deleting a stale recover file",
       [](const std::string& path) {
         // A non-empty directory at the recover path cannot be removed as a file, and the write
         // reports EISDIR.
         std::filesystem::create_directories(path + ".recover/inside");
       },
       system_safe_write_calls(), std::strerror(EISDIR)},
      {"moving the settings aside", nothing, failing_rename(1, EXDEV), std::strerror(EXDEV)},
      {"moving the pending file in", nothing, failing_rename(2, ENOSPC),
       std::string(kSafeWriteIncompleteText) + std::strerror(ENOSPC)},
      // Only the durability of the new name is in doubt here.
      {"flushing the directory", nothing, failing_fsync(2, EIO), std::strerror(EIO), true},
  };
  for (const FailureCase& c : cases) {
    // A fresh temporary directory per case keeps one case's leftover files out of the next.
    TempDir temp;
    const std::string path = temp.file("settings.json");
    ASSERT_TRUE(write_settings_safely(path, old_settings).ok()) << c.step;
    c.arrange(path);
    Status written = write_settings_safely(path, new_settings, c.calls);
    ASSERT_FALSE(written.ok()) << c.step;
    EXPECT_EQ(written.error(), c.text) << c.step;
    Result<AppConfig> loaded = load_settings_from(path);
    ASSERT_TRUE(loaded.ok()) << c.step << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.new_in_place ? new_settings : old_settings) << c.step;
  }
}

// With no settings to move aside, the first rename is the final one. Its failure carries the
// incomplete prefix and leaves only the pending file, which the start-up rule ignores, so loading
// gives the defaults.
TEST(SettingsStoreTest, FailedFinalRenameWithoutSettingsLeavesNoSettingsBehind) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  Status written = write_settings_safely(path, record("https://b.example", true), failing_rename(1, EXDEV));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), std::string(kSafeWriteIncompleteText) + std::strerror(EXDEV));
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + ".recover"));
  EXPECT_TRUE(exists(path + ".pending"));
  EXPECT_EQ(load_settings_from(path).value(), AppConfig::defaults());
}

// The files as found at start-up, and what the start-up rule makes of them.
struct StartCase {
  // behaviour labels the case, settings and recover are the file contents found at start-up, and
  // expected is absent when start-up must block.
  const char* behaviour;
  std::optional<std::string> settings;  // absent: no such file
  std::optional<std::string> recover;
  std::optional<AppConfig> expected;  // absent: blocked
  bool recover_remains;
};

// Readable settings win and their recover file is deleted. Unreadable settings fall back to a
// readable recover file, which is kept. Any present but unreadable state blocks with
// kSettingsUnreadableText, and no files at all give the defaults. A three-element array is read by
// position and takes the default quiet times for the missing tail; a six-element array blocks.
TEST(SettingsStoreTest, LoadSettingsPicksTheRecordOrBlocksByTheFilesFound) {
  const std::string a = R"({"serverUrl":"https://a.example","paused":true,"quietStart":"22:15","quietEnd":"06:45"})";
  const std::string b = R"({"serverUrl":"https://b.example","quietStart":"22:15","quietEnd":"06:45"})";
  const std::string torn = R"({"serverUrl":"https://a.exa)";
  const StartCase cases[] = {
      {"first start", std::nullopt, std::nullopt, AppConfig::defaults(), false},
      {"readable settings", a, std::nullopt, record("https://a.example", true), false},
      {"readable settings delete the recover file", a, b, record("https://a.example", true), false},
      {"readable settings delete even an unreadable recover file", a, torn, record("https://a.example", true),
       false},
      {"unreadable settings fall back to the recover file", torn, b, record("https://b.example", false), true},
      {"unreadable settings without recover file block", torn, std::nullopt, std::nullopt, false},
      {"paused null blocks", R"({"paused":null})", std::nullopt, std::nullopt, false},
      {"paused the string true blocks", R"({"paused":"true"})", std::nullopt, std::nullopt, false},
      {"text after the closing brace blocks", "{} x", std::nullopt, std::nullopt, false},
      {"array of six blocks", R"(["s","t",false,"01:00","02:00","x"])", std::nullopt, std::nullopt, false},
      {"both unreadable block", torn, torn, std::nullopt, true},
      {"only a readable recover file", std::nullopt, b, record("https://b.example", false), true},
      {"only an unreadable recover file blocks", std::nullopt, torn, std::nullopt, true},
      {"array of three takes the defaults for the tail", R"(["https://a.example","t",true])", std::nullopt,
       AppConfig{"https://a.example", "t", true, "23:00", "08:00"}, false},
  };
  for (const StartCase& c : cases) {
    TempDir temp;
    const std::string path = temp.file("settings.json");
    if (c.settings) write_file(path, *c.settings);
    if (c.recover) write_file(path + ".recover", *c.recover);
    Result<AppConfig> loaded = load_settings_from(path);
    if (c.expected) {
      ASSERT_TRUE(loaded.ok()) << c.behaviour << ": " << loaded.error();
      EXPECT_EQ(*loaded, *c.expected) << c.behaviour;
    } else {
      ASSERT_FALSE(loaded.ok()) << c.behaviour;
      EXPECT_EQ(loaded.error(), kSettingsUnreadableText) << c.behaviour;
    }
    // The rule writes nothing: the files stay as found, but for a stale
    // recover file beside readable settings.
    EXPECT_EQ(file_text(path), c.settings) << c.behaviour;
    // recover_remains is false in every case with readable settings, even when a recover file was
    // written beforehand.
    EXPECT_EQ(exists(path + ".recover"), c.recover_remains) << c.behaviour;
    if (c.recover_remains) {
      EXPECT_EQ(file_text(path + ".recover"), c.recover) << c.behaviour;
    }
  }
}

// A directory at the settings path blocks start-up instead of counting as a first start.
TEST(SettingsStoreTest, SettingsThatAreADirectoryBlock) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  std::filesystem::create_directory(path);
  Result<AppConfig> loaded = load_settings_from(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), kSettingsUnreadableText);
}

// Unknown keys are tolerated when loading, but the next safe write keeps only known fields.
TEST(SettingsStoreTest, UnknownKeyIsDroppedAtTheNextWrite) {
  TempDir temp;
  const std::string path = temp.file("settings.json");
  write_file(path, R"({"theme":"dark","paused":true})");
  Result<AppConfig> loaded = load_settings_from(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(write_settings_safely(path, *loaded).ok());
  EXPECT_EQ(file_text(path)->find("theme"), std::string::npos);
  EXPECT_EQ(read_settings(path), loaded.value());
}

// A child rewrites the settings in a loop, alternating two records, and is
// killed at a random moment; each time the start-up rule must find one of
// the two complete records.
TEST(SettingsStoreTest, KilledDuringSafeWritesLeavesACompleteRecord) {
  // A kill ends the process, not the machine: what the device has flushed is
  // beside the point, and a memory file system keeps the rounds quick.
  TempDir temp(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ::testing::TempDir());
  const std::string path = temp.file("settings.json");
  // Long URLs of different lengths make each write take longer and give the two files distinct
  // sizes, so a torn or mixed file would fail to match either record.
  const AppConfig first = record("https://first.example/" + std::string(2000, 'a'), false);
  const AppConfig second = record("https://second.example/" + std::string(3000, 'b'), true);
  const auto started = std::chrono::steady_clock::now();
  // Four writes are timed, and the kill window is three quarters of their total, about three
  // writes' time. For example, 400 microseconds for four writes gives a window of 300.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(write_settings_safely(path, i % 2 ? second : first).ok());
  long window_us = 3 * std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - started).count() / 4;

  // The child counts its finished writes where the parent can see them, so
  // the kill window follows the machine's real pace (a loaded machine may
  // write far slower than the calm measurement above).
  void* shared = ::mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // The atomic lives in anonymous shared memory, so the forked child's increments reach the
  // parent's mapping; ordinary memory would be copied at fork.
  auto* finished = new (shared) std::atomic<unsigned>(0);

  // The seed is put in the trace so a failing run can be replayed with the same delays.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::set<std::string> seen;
  constexpr int kRounds = 200;
  constexpr int kMostRounds = 2000;
  // The loop runs at least kRounds rounds and continues until both records have been seen, but
  // never past kMostRounds.
  for (int round = 0; round < kMostRounds && (round < kRounds || seen.size() < 2); ++round) {
    // The counter is reset before each fork, so done counts only this round's finished writes.
    finished->store(0);
    // The child says when its loop starts, so the delay counts from there.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child never leaves this loop; only SIGKILL ends it. Its first write (i = 0) uses the
    // second record.
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      for (unsigned i = 0;; ++i) {
        (void)write_settings_safely(path, i % 2 ? first : second);
        finished->fetch_add(1);
      }
    }
    ::close(ready[1]);
    char byte;
    // Blocking on the pipe byte makes the random delay start when the child's loop starts, not
    // when fork returns.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The delay is drawn uniformly from zero to window_us inclusive.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, window_us)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // WIFSIGNALED confirms that the child ended by the kill and not by some other exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    Result<AppConfig> loaded = load_settings_from(path);
    ASSERT_TRUE(loaded.ok()) << "round " << round << ": " << loaded.error();
    // The loaded record must equal one of the two written records exactly; defaults or a mix of
    // fields fail the test.
    ASSERT_TRUE(*loaded == first || *loaded == second) << "round " << round;
    seen.insert(loaded->server_url);

    // Aim the kills at a span of about two writes.
    const unsigned done = finished->load();
    // The window adapts to the real pace. Fewer than two finished writes doubles it plus one,
    // while it is below one second; more than four halves it, with a minimum of 1. For example, a
    // window of 300 with 7 writes done becomes 150.
    if (done < 2 && window_us < 1'000'000) window_us = window_us * 2 + 1;
    if (done > 4) window_us = std::max(1L, window_us / 2);
  }
  ::munmap(shared, sizeof(std::atomic<unsigned>));
  // Writes did complete between the kills: both records were found.
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tovik
