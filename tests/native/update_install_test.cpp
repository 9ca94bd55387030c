// Installation: the new version replaces the program directory as a whole,
// only a directory that is the program's own, within size limits, with safe
// modes, only when its program starts, and every refused or broken archive
// leaves the installed program as it was, with no unpacked copy left behind.
// A full disk and a kill part way are tried in the update child.
#include "lib/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/linux/program_path.h"
#include "shell/linux/install_platform.h"
#include "support/update_fixtures.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::make_archive;
using testing::runnable;
using testing::tree_of;

// An installation as the update component runs one: under the lock, as the
// version the test programs print.
Status install_into(const InstallTarget& target, std::string_view archive, const InstallLimits& limits = {}) {
  auto lock = InstallLock::take(target);
  if (!lock) return lock.failure();
  return install_archive(archive, *lock, testing::kChildInstallVersion, limits);
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(program_dir / "tovik-desk", runnable("old"), true);
    testing::write_file(program_dir / "share/old-only.txt", "old");
    testing::write_file(program_dir / kOwnDirectoryMarker, "");
  }

  // Everything beside the program directory but its lock file, which stays:
  // only the directory itself.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.path())) {
      if (entry.path().filename() != ".tovik-desk.lock") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // An archive packed from a directory built by `fill`, with its modes.
  static std::string archive_of_tree(const std::function<void(const fs::path&)>& fill) {
    testing::TempDir content;
    fill(content.path());
    return testing::make_archive_of(content.path(), {"."});
  }

  testing::TempDir root;
  fs::path program_dir = root.path() / "tovik-desk";
  InstallTarget target{program_dir, "tovik-desk", shell::linux_install_platform()};
  const std::map<std::string, std::string> old_tree{
      {".tovik-desk-install", ""}, {"share/old-only.txt", "old"}, {"tovik-desk", runnable("old")}};
};

TEST_F(UpdateInstallTest, ReplacesTheProgramDirectory) {
  fs::permissions(program_dir, fs::perms(0750));
  auto installed = install_into(target, make_archive({{"tovik-desk", runnable("new")}, {"share/new.txt", "new"}}));
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The new directory is marked as the program's own, as packaging marks it.
  EXPECT_EQ(tree_of(program_dir), (std::map<std::string, std::string>{
                                      {".tovik-desk-install", ""}, {"share/new.txt", "new"}, {"tovik-desk", runnable("new")}}));
  EXPECT_NE(fs::status(program_dir / "tovik-desk").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms(0750));
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

TEST_F(UpdateInstallTest, LeavesTheProgramAsItWasWhenRefused) {
  testing::TempDir outside;
  testing::write_file(outside.path() / "base/program", "x");
  testing::write_file(outside.path() / "evil", "x");
  fs::create_symlink("/etc/passwd", outside.path() / "base/link");
  const std::string good = make_archive({{"tovik-desk", runnable("new")}});

  struct Case {
    const char* name;
    std::string archive;
    std::string error_start;
  };
  const Case cases[] = {
      {"not an archive", "plain bytes", "unreadable archive: "},
      {"cut short", good.substr(0, good.size() / 2), "unreadable archive: "},
      {"no program inside", make_archive({{"readme.txt", "hi"}}), "the archive holds no executable tovik-desk"},
      {"program is a directory", make_archive({{"bin/tovik-desk", "x"}, {"tovik-desk/readme", "x"}}),
       "the archive holds no executable tovik-desk"},
      {"parent directory", testing::make_archive_of(outside.path() / "base", {"../evil"}),
       "archive entry outside the program directory: ../evil"},
      {"absolute path", testing::make_archive_of(outside.path(), {(outside.path() / "evil").string()}),
       "archive entry outside the program directory: " + (outside.path() / "evil").string()},
      {"symbolic link", testing::make_archive_of(outside.path() / "base", {"program", "link"}),
       "archive entry of an unsupported type: link"},
      {"empty archive", testing::make_archive_of(outside.path() / "base", {"--files-from=/dev/null"}),
       "the archive holds no files"},
  };
  for (const Case& c : cases) {
    auto installed = install_into(target, c.archive);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_TRUE(installed.error().starts_with(c.error_start)) << c.name << ": " << installed.error();
    EXPECT_EQ(tree_of(program_dir), old_tree) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << c.name;
  }
  EXPECT_FALSE(fs::exists(root.path() / "evil"));
}

// The exchange is the last step: when it fails, the installed program stays
// whole and the unpacked copy goes.
TEST_F(UpdateInstallTest, AFailedExchangeLeavesTheProgramAsItWas) {
  EXPECT_EQ(shell::exchange_directories(root.path() / "absent", program_dir).error(),
            "cannot switch to the new version: No such file or directory");
  target.platform.exchange = [](const fs::path&, const fs::path&) -> Status {
    return fail("cannot switch to the new version: Device or resource busy");
  };
  auto installed = install_into(target, make_archive({{"tovik-desk", runnable("new")}}));
  EXPECT_EQ(installed.error(), "cannot switch to the new version: Device or resource busy");
  EXPECT_EQ(tree_of(program_dir), old_tree);
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

TEST_F(UpdateInstallTest, FailsWithoutAnInstalledDirectory) {
  InstallTarget missing{root.path() / "absent", "tovik-desk", shell::linux_install_platform()};
  EXPECT_EQ(install_into(missing, make_archive({{"tovik-desk", runnable("new")}})).error(),
            "the program directory " + (root.path() / "absent").string() + " is missing");
}

// A program kept in a shared folder such as ~/.local/bin: replacing the
// folder would take its neighbours with it.
TEST_F(UpdateInstallTest, RefusesAFolderThatIsNotTheProgramsOwn) {
  fs::path shared = root.path() / "bin";
  testing::write_file(shared / "tovik-desk", runnable("old"), true);
  testing::write_file(shared / "other-tool", "neighbour", true);
  InstallTarget in_shared{shared, "tovik-desk", shell::linux_install_platform()};
  const std::string expected =
      "the program's folder " + shared.string() +
      " is not marked as its own (it has no file .tovik-desk-install), and an update replaces the whole folder "
      "with everything in it; move tovik-desk and its files into a folder of their own, such as "
      "~/.local/share/tovik-desk, and create an empty file named .tovik-desk-install there";
  EXPECT_EQ(check_own_directory(in_shared).error(), expected);
  EXPECT_EQ(install_into(in_shared, make_archive({{"tovik-desk", runnable("new")}})).error(), expected);
  EXPECT_EQ(tree_of(shared), (std::map<std::string, std::string>{{"other-tool", "neighbour"},
                                                                 {"tovik-desk", runnable("old")}}));
  // A directory of that name is no marker.
  fs::create_directory(shared / kOwnDirectoryMarker);
  EXPECT_FALSE(check_own_directory(in_shared).ok());
  EXPECT_TRUE(check_own_directory(target).ok());
}

TEST_F(UpdateInstallTest, DropsSetIdAndSharedWriteModes) {
  std::string archive = archive_of_tree([](const fs::path& dir) {
    testing::write_file(dir / "tovik-desk", runnable("new"));
    testing::write_file(dir / "lib/helper", "helper");
    ::chmod((dir / "tovik-desk").c_str(), 06777);
    ::chmod((dir / "lib/helper").c_str(), 02664);
    ::chmod((dir / "lib").c_str(), 03777);
  });
  auto installed = install_into(target, archive);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(testing::permissions((program_dir / "tovik-desk").string()), 0755u);
  EXPECT_EQ(testing::permissions((program_dir / "lib/helper").string()), 0644u);
  EXPECT_EQ(testing::permissions((program_dir / "lib").string()), 01755u);
}

TEST_F(UpdateInstallTest, RefusesAProgramThatDoesNotStart) {
  struct Case {
    const char* name;
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"another platform's binary", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(200, '\0'),
       "the new program does not start: Exec format error"},
      {"fails at start", "#!/bin/sh\nexit 3\n", "the new program does not start: --version exited with status 3"},
      {"crashes at start", "#!/bin/sh\nkill -SEGV $$\n", "the new program does not start: ended by signal 11"},
      {"never answers", "#!/bin/sh\nsleep 30 &\nwait\n",
       "the new program does not start: no answer to --version within 300 ms"},
      // Signed as one version, it must be that version.
      {"another version", runnable("new", "9.9.9"), "the new program is not version 0.6.3: its --version printed \"9.9.9\""},
      {"silent", "#!/bin/sh\nexit 0\n", "the new program is not version 0.6.3: its --version printed \"\""},
      {"more than the version", "#!/bin/sh\necho 0.6.3\necho 0.6.3\n",
       "the new program is not version 0.6.3: its --version printed \"0.6.3?0.6.3\""},
  };
  // Only the program that never answers meets the short limit; the others
  // have the usual one, however slowly a loaded machine starts them.
  InstallLimits short_limit;
  short_limit.start_limit = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    const bool hangs = c.error.ends_with("300 ms");
    auto installed = install_into(target, make_archive({{"tovik-desk", c.program}}), hangs ? short_limit : InstallLimits{});
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(tree_of(program_dir), old_tree) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << c.name;
  }
}

TEST_F(UpdateInstallTest, RefusesAnArchiveThatUnpacksPastTheLimit) {
  InstallLimits limits;
  limits.max_unpacked = 1 << 20;
  std::map<std::string, std::string> many_empty{{"tovik-desk", runnable("new")}};
  for (int i = 0; i < 300; ++i) many_empty["empty/" + std::to_string(i)] = "";
  std::map<std::string, std::string> many_small{{"tovik-desk", runnable("new")}};
  for (int i = 0; i < 8; ++i) many_small["part/" + std::to_string(i)] = std::string(200000, 'x');
  testing::TempDir bomb_dir;
  testing::write_file(bomb_dir.path() / "tovik-desk", runnable("new"), true);
  // A sparse file: 64 MiB of zeros that pack into a few tens of kilobytes.
  ASSERT_EQ(testing::run_program({"truncate", "-s", "64M", (bomb_dir.path() / "zeros").string()}), 0);

  const std::pair<const char*, std::string> cases[] = {
      {"one large file", testing::make_archive_of(bomb_dir.path(), {"tovik-desk", "zeros"})},
      {"many files", make_archive(many_small)},
      {"many empty files", make_archive(many_empty)},
  };
  for (const auto& [name, archive] : cases) {
    EXPECT_LT(archive.size(), 1u << 20) << name;
    EXPECT_EQ(install_into(target, archive, limits).error(), "the archive unpacks to more than 1 MiB") << name;
    EXPECT_EQ(tree_of(program_dir), old_tree) << name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << name;
  }
}

// A full disk while unpacking: a tmpfs of 256 KiB where this machine lets a
// process mount one in a namespace of its own, else a file-size limit.
TEST_F(UpdateInstallTest, AFullDiskNamesTheFileAndTheReason) {
  testing::TempDir archives;
  const std::string archive_file = archives.file("update.tar.gz");
  testing::write_file(archive_file, make_archive({{"tovik-desk", runnable("new")}, {"share/big.bin", std::string(1 << 20, 'b')}}));
  testing::TempDir mount_point;
  auto run = testing::run_child({"unshare", "--user", "--map-root-user", "--mount", testing::update_child(),
                                 "install-on-tmpfs", archive_file, mount_point.path().string(), "256k"});
  if (run.status == 0) {
    EXPECT_EQ(run.output, "cannot unpack share/big.bin: Write failed (No space left on device)\n");
    return;
  }
  std::cout << "no tmpfs here (" << run.output << "): a file-size limit instead\n";
  run = testing::run_child(
      {testing::update_child(), "install-with-file-limit", archive_file, program_dir.string(), "65536"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "cannot unpack share/big.bin: Write failed (File too large)\n");
  EXPECT_EQ(tree_of(program_dir), old_tree);
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

// A kill at each step of an installation leaves the installed program whole
// (old or new) and hidden leftovers that the next installation removes.
TEST_F(UpdateInstallTest, ANextRunCleansUpAfterAKill) {
#ifndef TOVIK_TEST_HOOKS
  GTEST_SKIP() << "needs a build with TOVIK_TEST_HOOKS";
#endif
  testing::TempDir archives;
  const std::string archive_file = archives.file("update.tar.gz");
  testing::write_file(archive_file, make_archive({{"tovik-desk", runnable("new")}, {"share/a.txt", "a"}}));
  const std::pair<const char*, const char*> steps[] = {
      {"unpacking", "old"}, {"unpacked", "old"}, {"swapped", "new"}};
  for (const auto& [step, running] : steps) {
    auto run = testing::run_child({testing::update_child(), "install", archive_file, program_dir.string()},
                                  {std::string("TOVIK_TEST_UPDATE_CRASH_AT=") + step});
    ASSERT_EQ(run.status, -SIGKILL) << step << ": " << run.output;
    EXPECT_EQ(testing::read_file(program_dir / "tovik-desk"), runnable(running)) << step;
    auto left = siblings();
    ASSERT_EQ(left.size(), 2u) << step;
    EXPECT_TRUE(left[0].starts_with(".tovik-desk.update-") || left[1].starts_with(".tovik-desk.update-")) << step;

    auto next = install_into(target, make_archive({{"tovik-desk", runnable("next")}}));
    ASSERT_TRUE(next.ok()) << step << ": " << next.error();
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << step;
    EXPECT_EQ(testing::read_file(program_dir / "tovik-desk"), runnable("next")) << step;
    testing::write_file(program_dir / "tovik-desk", runnable("old"), true);
  }
}

// A second process on the same folder while an installation waits at each
// of its steps: the clean-up of a start leaves the installation's copy alone,
// a second installation is refused, and the first one ends with the new
// version whole in place.
TEST_F(UpdateInstallTest, AnotherProcessLeavesARunningInstallationAlone) {
#ifndef TOVIK_TEST_HOOKS
  GTEST_SKIP() << "needs a build with TOVIK_TEST_HOOKS";
#endif
  testing::TempDir archives;
  const std::string first_archive = archives.file("first.tar.gz");
  const std::string second_archive = archives.file("second.tar.gz");
  testing::write_file(first_archive, make_archive({{"tovik-desk", runnable("first")}, {"share/a.txt", "a"}}));
  testing::write_file(second_archive, make_archive({{"tovik-desk", runnable("second")}}));
  const std::map<std::string, std::string> first_tree{
      {".tovik-desk-install", ""}, {"share/a.txt", "a"}, {"tovik-desk", runnable("first")}};
  const std::string busy = "another update of the program in " + program_dir.string() +
                           " is being installed; try again when it has finished\n";
  for (const char* step : {"unpacking", "unpacked", "swapped"}) {
    testing::PausedChild first({testing::update_child(), "install", first_archive, program_dir.string()}, step);
    ASSERT_TRUE(first.wait_until_paused()) << step;
    remove_install_leftovers(target);  // what every start does
    auto second = testing::run_child({testing::update_child(), "install", second_archive, program_dir.string()});
    EXPECT_EQ(second.output, busy) << step;
    auto run = first.resume();
    EXPECT_EQ(run.output, "ok\n") << step;
    EXPECT_EQ(tree_of(program_dir), first_tree) << step;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << step;
    // Once it has ended, the folder is free again.
    auto again = testing::run_child({testing::update_child(), "install", second_archive, program_dir.string()});
    EXPECT_EQ(again.output, "ok\n") << step;
    EXPECT_EQ(testing::read_file(program_dir / "tovik-desk"), runnable("second")) << step;
  }
}

// A second channel's program folder in the same folder (a beta beside a
// stable install) installs while this one's installation is under way, and
// the lock file beside the folder is the same file before and after the
// folder is swapped.
TEST_F(UpdateInstallTest, ASiblingFolderInstallsAtOnceAndTheLockFileStays) {
#ifndef TOVIK_TEST_HOOKS
  GTEST_SKIP() << "needs a build with TOVIK_TEST_HOOKS";
#endif
  const fs::path sibling = root.path() / "tovik-desk-stable";
  testing::write_file(sibling / "tovik-desk", runnable("old"), true);
  testing::write_file(sibling / kOwnDirectoryMarker, "");
  testing::TempDir archives;
  const std::string first_archive = archives.file("first.tar.gz");
  const std::string sibling_archive = archives.file("sibling.tar.gz");
  testing::write_file(first_archive, make_archive({{"tovik-desk", runnable("first")}}));
  testing::write_file(sibling_archive, make_archive({{"tovik-desk", runnable("sibling")}}));
  const fs::path lock_file = install_lock_file(target);
  EXPECT_EQ(lock_file, root.path() / ".tovik-desk.lock");

  testing::PausedChild first({testing::update_child(), "install", first_archive, program_dir.string()}, "unpacked");
  ASSERT_TRUE(first.wait_until_paused());
  struct stat held{};
  ASSERT_EQ(::stat(lock_file.c_str(), &held), 0);
  auto beside = testing::run_child({testing::update_child(), "install", sibling_archive, sibling.string()});
  EXPECT_EQ(beside.output, "ok\n");
  EXPECT_EQ(testing::read_file(sibling / "tovik-desk"), runnable("sibling"));
  EXPECT_EQ(first.resume().output, "ok\n");
  EXPECT_EQ(testing::read_file(program_dir / "tovik-desk"), runnable("first"));

  struct stat kept{};
  ASSERT_EQ(::stat(lock_file.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, held.st_ino);
  // The same file keeps the next installation apart.
  auto lock = InstallLock::take(target);
  ASSERT_TRUE(lock.ok()) << lock.error();
  auto refused = testing::run_child({testing::update_child(), "install", first_archive, program_dir.string()});
  EXPECT_EQ(refused.output, "another update of the program in " + program_dir.string() +
                                " is being installed; try again when it has finished\n");
}

// Read-only folders, in the installed version and in the new one, for a
// user whom they bind (the child runs without capabilities, so root too):
// what an installation removes goes all the same, and one program folder is
// left after each update, failed or not.
TEST_F(UpdateInstallTest, ReadOnlyFoldersLeaveNoCopyBehind) {
  testing::TempDir archives;
  const std::string good = archives.file("good.tar.gz");
  const std::string wrong_version = archives.file("wrong.tar.gz");
  auto read_only_tree = [](const std::string& program) {
    return archive_of_tree([&](const fs::path& dir) {
      testing::write_file(dir / "tovik-desk", program, true);
      testing::write_file(dir / "lib/helper", "helper");
      ::chmod((dir / "lib").c_str(), 0555);
    });
  };
  testing::write_file(good, read_only_tree(runnable("new")));
  testing::write_file(wrong_version, read_only_tree(runnable("new", "9.9.9")));
  ::chmod((program_dir / "share").c_str(), 0555);
  ::chmod(program_dir.c_str(), 0555);

  const std::pair<const std::string*, std::string> runs[] = {
      {&good, "ok\n"},
      {&good, "ok\n"},
      {&wrong_version, "the new program is not version 0.6.3: its --version printed \"9.9.9\"\n"},
  };
  for (const auto& [archive, output] : runs) {
    auto run = testing::run_child({testing::update_child(), "as-owner", "install", *archive, program_dir.string()});
    EXPECT_EQ(run.output, output);
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << output;
    EXPECT_EQ(testing::read_file(program_dir / "tovik-desk"), runnable("new"));
  }
  EXPECT_EQ(testing::permissions(program_dir.string()), 0555u);
}

// A program folder that is a mount point cannot be swapped: that is said
// before anything is downloaded, with what to do.
TEST_F(UpdateInstallTest, AMountedFolderIsRefusedBeforeTheDownload) {
  testing::TempDir mount_root;
  const fs::path mounted = mount_root.path() / "tovik-desk";
  fs::create_directories(mounted);
  auto run = testing::run_child({"unshare", "--user", "--map-root-user", "--mount", testing::update_child(),
                                 "update-mounted", mounted.string()});
  if (run.status != 0) GTEST_SKIP() << "no mount namespace here: " << run.output;
  EXPECT_EQ(run.output, "the program's folder " + mounted.string() +
                            " is a mount point, and an update replaces the whole folder, which a mount point does "
                            "not allow; move tovik-desk and its files into a folder of their own that is not "
                            "mounted on its own, such as ~/.local/share/tovik-desk, with its file "
                            ".tovik-desk-install\n");
  EXPECT_TRUE(check_own_directory(target).ok());
}

TEST_F(UpdateInstallTest, RemovesOnlyItsOwnLeftovers) {
  fs::create_directories(root.path() / ".tovik-desk.update-AbC123/share");
  testing::write_file(root.path() / ".tovik-desk.update-XyZ789", "download");
  testing::write_file(root.path() / ".other.update-AbC123", "someone else's");
  testing::write_file(root.path() / "tovik-desk.update-AbC123", "not hidden");
  remove_install_leftovers(target);
  auto left = siblings();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.update-AbC123", "tovik-desk", "tovik-desk.update-AbC123"}));
}

// A sibling program folder whose name begins like this folder's leftovers
// ("tovik-desk.update-beta" beside "tovik-desk") installs under a lock file
// and an unpacked copy of its own, which this folder's start-up clean-up
// leaves alone: removing the lock file while its installation holds it
// would let a second installation of the sibling run at once.
TEST_F(UpdateInstallTest, TheCleanUpLeavesASiblingsLockAndCopyAlone) {
  const fs::path sibling_dir = root.path() / "tovik-desk.update-beta";
  testing::write_file(sibling_dir / "tovik-desk", runnable("old"), true);
  testing::write_file(sibling_dir / kOwnDirectoryMarker, "");
  const InstallTarget sibling{sibling_dir, "tovik-desk", shell::linux_install_platform()};
  auto held = InstallLock::take(sibling);
  ASSERT_TRUE(held.ok()) << held.error();
  const fs::path sibling_copy = root.path() / ".tovik-desk.update-beta.update-AbC123";
  testing::write_file(sibling_copy / "tovik-desk", "unpacking");

  remove_install_leftovers(target);

  EXPECT_TRUE(fs::exists(install_lock_file(sibling)));
  EXPECT_TRUE(fs::exists(sibling_copy / "tovik-desk"));
  auto second = InstallLock::take(sibling);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "another update of the program in " + sibling_dir.string() +
                                " is being installed; try again when it has finished");
}

// The lock must be a regular file of its own: whatever else stands at its
// path is refused with the system's reason, and nothing is installed.
TEST_F(UpdateInstallTest, ALockPathThatIsNoRegularFileIsRefused) {
  const fs::path lock_path = install_lock_file(target);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"directory", [&] { fs::create_directory(lock_path); }, "Is a directory"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(lock_path.c_str(), 0644), 0); }, "not a regular file"},
      {"symbolic link", [&] { fs::create_symlink(program_dir / "tovik-desk", lock_path); },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    c.make();
    auto lock = InstallLock::take(target);
    ASSERT_FALSE(lock.ok()) << c.name;
    EXPECT_EQ(lock.error(), "cannot lock the program's folder " + program_dir.string() + " with the file " +
                                lock_path.string() + ": " + c.reason)
        << c.name;
    fs::remove(lock_path);
  }
}

TEST_F(UpdateInstallTest, FindsTheRunningProgram) {
  auto program = shell::running_program_path();
  ASSERT_TRUE(program.ok()) << program.error();
  InstallTarget running = install_target_of(*program, shell::linux_install_platform());
  EXPECT_EQ(running.executable, "native_tests");
  EXPECT_TRUE(fs::exists(running.directory / running.executable));
}

TEST(UpdateSizeText, NamesWholeMebibytesAndElseBytes) {
  EXPECT_EQ(size_text(256u << 20), "256 MiB");
  EXPECT_EQ(size_text(1 << 20), "1 MiB");
  EXPECT_EQ(size_text((1 << 20) + 1), "1048577 bytes");
  EXPECT_EQ(size_text(0), "0 bytes");
}

}  // namespace
}  // namespace tovik
