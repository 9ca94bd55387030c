// The session credential: its secret's forms, the start-up account load with
// the move of a token out of the settings file, and the account commands
// get_config and save_config with their checks, blocks and rollback.
#include "lib/credential.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lib/quiet_hours.h"
#include "lib/settings_store.h"
#include "shell/headless/headless_shell.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using testing::exists;
using testing::file_text;
using testing::MemoryKeychain;
using testing::TempDir;
using testing::write_file;

// The built-in backend address from the defaults; save_config accepts it, and with no settings
// file the start-up load binds items against it.
const std::string kOrigin = AppConfig::defaults().server_url;

// Builds a keychain secret exactly as BoundCredential::body writes it, so tests can compare a
// stored item with what save_config or the migration stores, and can plant items that match or
// miss on purpose.
std::string secret_for(const std::string& server_url, const std::string& token) {
  return BoundCredential{server_url, token}.body();
}

// A settings file's text holding this serverUrl and token.
std::string settings_text(const std::string& server_url, const std::string& token, bool paused = false) {
  return R"({"serverUrl":")" + server_url + R"(","token":")" + token + R"(","paused":)" +
         (paused ? "true" : "false") + R"(,"quietStart":"22:00","quietEnd":"07:00"})";
}

// Uses the same 22:00 and 07:00 quiet times as settings_text, so the record read from a file that
// settings_text wrote compares equal to account() with the same arguments.
AppConfig account(const std::string& server_url, const std::string& token, bool paused = false) {
  return AppConfig{server_url, token, paused, "22:00", "07:00"};
}

// A configuration directory, the test shell pointing at it, and a keychain.
class CredentialTest : public ::testing::Test {
 protected:
  // Every load and save in the fixture then resolves its settings path under this test's own
  // temporary directory.
  CredentialTest() { app->set_config_dir(dir()); }

  // Only a path until write_settings or a save creates it, which lets tests use
  // exists(settings_path()) to prove nothing was written.
  std::string dir() const { return temp.file("app.tovik.beta"); }
  std::string settings_path() const { return dir() + "/settings.json"; }
  void write_settings(const std::string& text) {
    // The directory is made first because dir() does not exist until something creates it.
    std::filesystem::create_directories(dir());
    write_file(settings_path(), text);
  }
  // The token field as the settings file holds it now.
  std::optional<std::string> file_token() {
    // Parses with read_settings, the reader the app itself uses, so a test sees the token as a
    // later load would; with no record there is no token value.
    std::optional<AppConfig> stored = read_settings(settings_path());
    if (!stored) return std::nullopt;
    return stored->token;
  }
  // Managing the state in the app is what lets get_config(*app) find it; the returned pointer is
  // handed to save_config, which takes the state itself. A present error makes both commands
  // answer with that text.
  std::shared_ptr<NativeState> register_state(std::optional<std::string> error, AppConfig config) {
    auto state = std::make_shared<NativeState>(std::move(error), std::move(config));
    app->state().manage(state);
    return state;
  }

  TempDir temp;
  std::shared_ptr<shell::HeadlessApp> app = std::make_shared<shell::HeadlessApp>();
  MemoryKeychain keychain;
};

TEST(BoundCredentialTest, SecretReadingFollowsTheRecordRules) {
  struct Case {
    const char* behaviour;
    std::string text;
    std::optional<BoundCredential> expected;  // absent: unusable
  };
  // Accepted forms are an object holding server_url and token in any order, with unknown keys
  // skipped and white space around, or an array of exactly two strings; a wrong array length, a
  // missing, repeated, numeric or null token, trailing text, or anything that is neither object
  // nor array makes the secret unusable.
  const Case cases[] = {
      {"object", R"({"server_url":"https://a","token":"t"})", BoundCredential{"https://a", "t"}},
      {"keys in another order", R"({"token":"t","server_url":"https://a"})", BoundCredential{"https://a", "t"}},
      {"unknown key skipped", R"({"server_url":"https://a","x":[1],"token":"t"})", BoundCredential{"https://a", "t"}},
      {"white space around", " {\"server_url\":\"s\",\"token\":\"t\"}\n", BoundCredential{"s", "t"}},
      {"array of two", R"(["https://a","t"])", BoundCredential{"https://a", "t"}},
      {"array of one", R"(["https://a"])", std::nullopt},
      {"array of three", R"(["https://a","t","x"])", std::nullopt},
      {"missing token", R"({"server_url":"https://a"})", std::nullopt},
      {"token given twice", R"({"server_url":"s","token":"t","token":"t"})", std::nullopt},
      {"token a number", R"({"server_url":"s","token":5})", std::nullopt},
      {"token null", R"({"server_url":"s","token":null})", std::nullopt},
      {"text after the object", R"({"server_url":"s","token":"t"} x)", std::nullopt},
      {"not JSON", "token", std::nullopt},
      {"a string", R"("t")", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<BoundCredential> read = BoundCredential::deserialize(c.text);
    // ASSERT ends the test at the first case whose success differs, so *read below is never taken
    // from a failed result.
    ASSERT_EQ(read.ok(), c.expected.has_value()) << c.behaviour;
    if (c.expected) {
      EXPECT_EQ(*read, *c.expected) << c.behaviour;
    }
  }
}

// Compact JSON with server_url before token and the quote in t"ok escaped as \"; paused and the
// quiet times are left out of the keychain data.
TEST(BoundCredentialTest, CredentialDataIsCompactInDeclaredOrder) {
  EXPECT_EQ(credential_data(account("https://a.example/", "t\"ok")),
            R"({"server_url":"https://a.example/","token":"t\"ok"})");
}

TEST(BoundCredentialTest, TokenIsGivenOnlyForTheSameAddressByteForByte) {
  struct Case {
    const char* behaviour;
    std::string secret;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"same address", secret_for("https://a.example", "t"), "t"},
      {"trailing slash", secret_for("https://a.example/", "t"), std::nullopt},
      {"other letter case", secret_for("https://A.example", "t"), std::nullopt},
      {"empty token", secret_for("https://a.example", ""), std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(token_for_url(c.secret, "https://a.example"), c.token) << c.behaviour;
}

// The start-up load without a token in the settings file.
struct LoadCase {
  const char* behaviour;
  std::optional<std::string> settings;  // absent: no settings file
  std::optional<std::string> item;      // absent: no keychain item
  std::string failing_operation;        // "" or a keychain operation that fails with "denied"
  // When a block is expected this is AppConfig::defaults(), since a blocked load falls back to the
  // defaults.
  AppConfig expected;
  std::optional<std::string> block;
};

TEST_F(CredentialTest, StartUpLoadsTheCredentialOrBlocks) {
  const AppConfig d = AppConfig::defaults();
  const std::string url = "https://a.example";
  // The item must be bound to the settings' serverUrl byte for byte; any other item, including one
  // with a trailing slash, an empty token or non-JSON text, blocks with kCredentialMismatchText.
  // With no settings file the address is kOrigin, and the record carries quiet times 23:00 and
  // 08:00 instead of the written files' 22:00 and 07:00. Keychain failures block with their prefix
  // followed by the keychain's message.
  const LoadCase cases[] = {
      {"no item, no token: signed out", settings_text(url, ""), std::nullopt, "", account(url, ""), std::nullopt},
      {"item for the settings' address", settings_text(url, ""), secret_for(url, "tok"), "", account(url, "tok"),
       std::nullopt},
      {"item with a trailing slash", settings_text(url, ""), secret_for(url + "/", "tok"), "", d,
       kCredentialMismatchText},
      {"item with an empty token", settings_text(url, ""), secret_for(url, ""), "", d, kCredentialMismatchText},
      {"item that is not JSON", settings_text(url, ""), "tok", "", d, kCredentialMismatchText},
      {"files removed, item of the built-in origin", std::nullopt, secret_for(kOrigin, "tok"), "",
       AppConfig{kOrigin, "tok", false, "23:00", "08:00"}, std::nullopt},
      {"files removed, item of another address", std::nullopt, secret_for(url, "tok"), "", d,
       kCredentialMismatchText},
      {"keychain unreachable", settings_text(url, ""), secret_for(url, "tok"), "open", d,
       std::string(kKeychainUnavailableText) + "denied"},
      {"keychain read fails", settings_text(url, ""), secret_for(url, "tok"), "read", d,
       std::string(kCredentialReadFailedText) + "denied"},
  };
  for (const LoadCase& c : cases) {
    // A fresh directory per case, with the app pointed at it, keeps one case's settings file from
    // being read by the next.
    TempDir case_temp;
    app->set_config_dir(case_temp.file("app.tovik.beta"));
    const std::string path = case_temp.file("app.tovik.beta/settings.json");
    if (c.settings) {
      std::filesystem::create_directories(case_temp.file("app.tovik.beta"));
      write_file(path, *c.settings);
    }
    // A new keychain per case starts with an empty log, so the log check below covers this case's
    // load alone.
    MemoryKeychain item;
    item.secret = c.item;
    if (!c.failing_operation.empty()) item.fail(c.failing_operation, "denied");

    AccountLoad loaded = load_account(*app, item);
    EXPECT_EQ(loaded.config, c.expected) << c.behaviour;
    EXPECT_EQ(loaded.block, c.block) << c.behaviour;
    // Loading never writes: the item and the files stay as found.
    EXPECT_EQ(item.secret, c.item) << c.behaviour;
    EXPECT_EQ(file_text(path), c.settings) << c.behaviour;
    // Only opening and reading appear: with no token in the file the load neither writes nor
    // removes an item.
    for (const std::string& operation : item.log) EXPECT_TRUE(operation == "open" || operation == "read") << operation;
  }
}

// The null paused value makes the file unreadable; the load blocks with kSettingsUnreadableText,
// and the empty log shows the keychain was not opened even though it holds a matching item.
TEST_F(CredentialTest, UnreadableSettingsBlockBeforeTheKeychainIsAsked) {
  write_settings(R"({"paused":null})");
  keychain.secret = secret_for(kOrigin, "tok");
  AccountLoad loaded = load_account(*app, keychain);
  EXPECT_EQ(loaded.block, kSettingsUnreadableText);
  EXPECT_EQ(loaded.config, AppConfig::defaults());
  EXPECT_TRUE(keychain.log.empty());
}

// The shell's own error text becomes the block unchanged, with the default record.
TEST_F(CredentialTest, ConfigDirectoryFailureBlocksWithTheShellsText) {
  app->fail_operation("config_dir", "no directory");
  AccountLoad loaded = load_account(*app, keychain);
  EXPECT_EQ(loaded.block, "no directory");
  EXPECT_EQ(loaded.config, AppConfig::defaults());
}

// A token found in the file is stored in the keychain bound to the file's serverUrl, then the file
// is rewritten without it; paused stays true through the rewrite, and the loaded record still
// carries the token.
TEST_F(CredentialTest, TokenInTheSettingsFileMovesIntoTheKeychain) {
  write_settings(settings_text("https://a.example", "tok", true));
  AccountLoad loaded = load_account(*app, keychain);
  EXPECT_EQ(loaded.block, std::nullopt);
  EXPECT_EQ(loaded.config, account("https://a.example", "tok", true));
  EXPECT_EQ(keychain.secret, secret_for("https://a.example", "tok"));
  EXPECT_EQ(file_token(), "");
  EXPECT_EQ(read_settings(settings_path()), account("https://a.example", "", true));
}

// The item already holds the same address and token in the array form with spaces around; it
// counts as equal, so the log has no write and the item keeps its text, while the file still loses
// its token.
TEST_F(CredentialTest, MigrationFindingTheSameCredentialOnlyRewritesTheFile) {
  write_settings(settings_text("https://a.example", "tok"));
  keychain.secret = R"( ["https://a.example","tok"] )";
  AccountLoad loaded = load_account(*app, keychain);
  EXPECT_EQ(loaded.block, std::nullopt);
  EXPECT_EQ(loaded.config.token, "tok");
  EXPECT_EQ(keychain.log, (std::vector<std::string>{"open", "read"}));
  EXPECT_EQ(keychain.secret, R"( ["https://a.example","tok"] )");
  EXPECT_EQ(file_token(), "");
}

TEST_F(CredentialTest, MigrationNeverOverwritesAnotherCredential) {
  // A different token, a different address, the same address with a trailing slash, and
  // unparseable text each count as another credential.
  const std::string others[] = {secret_for("https://a.example", "other"), secret_for("https://b.example", "tok"),
                                secret_for("https://a.example/", "tok"), "corrupt"};
  // For each, the load blocks and leaves both the item and the file's token as they were, so
  // neither credential is lost.
  for (const std::string& other : others) {
    write_settings(settings_text("https://a.example", "tok"));
    MemoryKeychain item;
    item.secret = other;
    AccountLoad loaded = load_account(*app, item);
    EXPECT_EQ(loaded.block, kCredentialMismatchText) << other;
    EXPECT_EQ(loaded.config, AppConfig::defaults()) << other;
    EXPECT_EQ(item.secret, other);
    EXPECT_EQ(file_token(), "tok") << other;
  }
}

TEST_F(CredentialTest, MigrationBlocksWhenTheKeychainFails) {
  struct Case {
    const char* operation;
    std::string block;
  };
  // Each failing step has its own prefix before the keychain's message; even a failed write leaves
  // no item, and the file keeps its token for the next start.
  const Case cases[] = {
      {"open", std::string(kKeychainUnavailableText) + "denied"},
      {"read", std::string(kCredentialReadFailedText) + "denied"},
      {"write", std::string(kMigrationFailedText) + "denied"},
  };
  for (const Case& c : cases) {
    write_settings(settings_text("https://a.example", "tok"));
    MemoryKeychain item;
    item.fail(c.operation, "denied");
    AccountLoad loaded = load_account(*app, item);
    EXPECT_EQ(loaded.block, c.block) << c.operation;
    EXPECT_EQ(loaded.config, AppConfig::defaults()) << c.operation;
    EXPECT_EQ(item.secret, std::nullopt) << c.operation;
    EXPECT_EQ(file_token(), "tok") << c.operation;
  }
}

TEST_F(CredentialTest, MigrationWithAFailedFileWriteBlocksAndRunsAgainNextStart) {
  write_settings(settings_text("https://a.example", "tok"));
  // A directory at settings.json.pending makes the settings write fail with EISDIR, after the
  // keychain write has already succeeded.
  std::filesystem::create_directory(settings_path() + ".pending");
  AccountLoad first = load_account(*app, keychain);
  EXPECT_EQ(first.block, std::strerror(EISDIR));
  EXPECT_EQ(first.config, AppConfig::defaults());
  // The stored item is kept and the file still holds the token, so the token exists in both places
  // after the failure.
  EXPECT_EQ(keychain.secret, secret_for("https://a.example", "tok"));
  EXPECT_EQ(file_token(), "tok");

  // With the obstacle gone, the next load finds the same credential already in the keychain, as in
  // the earlier test, and only rewrites the file.
  std::filesystem::remove(settings_path() + ".pending");
  AccountLoad second = load_account(*app, keychain);
  EXPECT_EQ(second.block, std::nullopt);
  EXPECT_EQ(second.config.token, "tok");
  EXPECT_EQ(file_token(), "");
}

// get_config is called before any state is managed; the other thread manages one 100 ms later, and
// the answer shows get_config waited for it rather than failing.
TEST_F(CredentialTest, GetConfigWaitsForTheStateAndAnswersTheTokenToo) {
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    register_state(std::nullopt, account(kOrigin, "tok", true));
  });
  Result<std::string> answer = get_config(*app);
  // Joined before any ASSERT can return, since destroying a still-joinable std::thread calls
  // std::terminate.
  later.join();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer is the whole record's body, token included.
  EXPECT_EQ(*answer, account(kOrigin, "tok", true).body());
}

TEST_F(CredentialTest, BlockedAccountAnswersTheBlockAndTouchesNothing) {
  auto state = register_state("blocked for a reason", AppConfig::defaults());
  Result<std::string> read = get_config(*app);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "blocked for a reason");
  // save_config reports the same block text and stops before opening the keychain or writing the
  // settings file.
  Status saved = save_config(*app, *state, account(kOrigin, "tok"), keychain);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "blocked for a reason");
  EXPECT_TRUE(keychain.log.empty());
  EXPECT_FALSE(exists(settings_path()));
}

TEST_F(CredentialTest, BrokenSettingsLockIsReportedByBothCommands) {
  auto state = register_state(std::nullopt, account(kOrigin, "tok"));
  try {
    // The guard is alive while the exception leaves this block, which the test expects to leave
    // the config lock broken for every later locker.
    auto held = state->config.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  Result<std::string> read = get_config(*app);
  ASSERT_FALSE(read.ok());
  // The two commands report a broken lock with different texts: get_config with
  // kConfigReadFailedText, save_config with kConfigLockBrokenText.
  EXPECT_EQ(read.error(), kConfigReadFailedText);
  Status saved = save_config(*app, *state, account(kOrigin, "new"), keychain);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kConfigLockBrokenText);
  EXPECT_TRUE(keychain.log.empty());
  EXPECT_FALSE(exists(settings_path()));
}

TEST_F(CredentialTest, SaveConfigRefusesBadRecordsBeforeTouchingAnything) {
  struct Case {
    const char* behaviour;
    AppConfig config;
    std::string text;
  };
  // The backend must be the built-in origin over https with no path; the quiet times must be two
  // different HH:MM values with a two-digit hour below 24.
  const Case cases[] = {
      {"another backend", account("https://b.example", "tok"), kBackendRefusedText},
      {"plain http", account("http://api.tovik.example", "tok"), kBackendRefusedText},
      {"built-in origin with a path", account(kOrigin + "/x", "tok"), kBackendRefusedText},
      {"equal quiet times", AppConfig{kOrigin, "tok", false, "22:00", "22:00"}, kQuietTimesInvalidText},
      {"24:00", AppConfig{kOrigin, "tok", false, "24:00", "07:00"}, kQuietTimesInvalidText},
      {"one-digit hour", AppConfig{kOrigin, "tok", false, "22:00", "7:00"}, kQuietTimesInvalidText},
  };
  auto state = register_state(std::nullopt, account(kOrigin, "old"));
  // Every rejected save leaves the live record at token "old", checked at the end.
  for (const Case& c : cases) {
    Status saved = save_config(*app, *state, c.config, keychain);
    ASSERT_FALSE(saved.ok()) << c.behaviour;
    EXPECT_EQ(saved.error(), c.text) << c.behaviour;
  }
  // With a record that passes the checks, the configuration directory failure is reported with the
  // shell's own text, still before the keychain or the file is touched.
  app->fail_operation("config_dir", "no directory");
  Status saved = save_config(*app, *state, account(kOrigin, "tok"), keychain);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "no directory");
  EXPECT_TRUE(keychain.log.empty());
  EXPECT_FALSE(exists(settings_path()));
  EXPECT_EQ(**state->config.lock(), account(kOrigin, "old"));
}

TEST_F(CredentialTest, SaveConfigKeepsTheQuietTimesTheSettingsAlreadyHold) {
  struct Case {
    const char* behaviour;
    const char* start;
    const char* end;
    bool new_end_passes;  // "22:00"-"23:30" is valid; "24:00"-"23:30" is not
  };
  // Both stored pairs are invalid, one equal and one malformed, yet a save that repeats them
  // unchanged is accepted; only a changed pair is checked.
  const Case cases[] = {{"equal", "22:00", "22:00", true}, {"malformed", "24:00", "7:00", false}};
  for (const Case& c : cases) {
    const AppConfig held{kOrigin, "", false, c.start, c.end};
    auto state = register_state(std::nullopt, held);
    // Signing in keeps the stored times: the save goes through.
    const AppConfig signed_in{kOrigin, "tok", false, c.start, c.end};
    ASSERT_TRUE(save_config(*app, *state, signed_in, keychain).ok()) << c.behaviour;
    EXPECT_EQ(**state->config.lock(), signed_in) << c.behaviour;
    // The file holds the stored record unchanged, its token empty, since the token goes to the
    // keychain.
    EXPECT_EQ(read_settings(settings_path()), held) << c.behaviour;
    // Neither stored pair counts as quiet at 22:00.
    EXPECT_FALSE(quiet_at(signed_in, "22:00")) << c.behaviour;
    // Changing only one of them is checked again.
    Status changed = save_config(*app, *state, AppConfig{kOrigin, "tok", false, c.start, "23:30"}, keychain);
    // With the end changed to 23:30, the equal pair becomes 22:00 to 23:30 and passes; the
    // malformed start 24:00 fails once the pair has changed.
    EXPECT_EQ(changed.ok(), c.new_end_passes) << c.behaviour;
    if (!changed.ok()) {
      EXPECT_EQ(changed.error(), kQuietTimesInvalidText);
    }
  }
}

TEST_F(CredentialTest, SaveConfigStoresTheItemTheFileAndTheLiveRecord) {
  auto state = register_state(std::nullopt, AppConfig::defaults());
  // One save stores the bound item, the tokenless file and the live record; get_config then
  // answers the record's body with the token.
  ASSERT_TRUE(save_config(*app, *state, account(kOrigin, "tok"), keychain).ok());
  EXPECT_EQ(keychain.secret, secret_for(kOrigin, "tok"));
  EXPECT_EQ(file_token(), "");
  EXPECT_EQ(**state->config.lock(), account(kOrigin, "tok"));
  EXPECT_EQ(get_config(*app).value(), account(kOrigin, "tok").body());

  // A change of pause rewrites the item with the same token.
  ASSERT_TRUE(save_config(*app, *state, account(kOrigin, "tok", true), keychain).ok());
  // The keychain log records a write as "write " followed by the secret, so a save that changes
  // only paused writes the same bound secret again.
  EXPECT_EQ(keychain.log.back(), "write " + secret_for(kOrigin, "tok"));
  EXPECT_EQ(read_settings(settings_path()), account(kOrigin, "", true));

  // Signing out deletes the item.
  ASSERT_TRUE(save_config(*app, *state, account(kOrigin, ""), keychain).ok());
  // An empty token removes the item rather than storing an empty one.
  EXPECT_EQ(keychain.secret, std::nullopt);
  EXPECT_EQ(**state->config.lock(), account(kOrigin, ""));
}

// Having no item to remove is not a failure; the file is still written with paused true.
TEST_F(CredentialTest, SignOutWithoutAnItemStillWritesTheFile) {
  auto state = register_state(std::nullopt, AppConfig::defaults());
  ASSERT_TRUE(save_config(*app, *state, account(kOrigin, "", true), keychain).ok());
  EXPECT_EQ(keychain.secret, std::nullopt);
  EXPECT_EQ(read_settings(settings_path()), account(kOrigin, "", true));
}

// The address with a trailing slash passes save_config's check and is bound exactly as written;
// the next load reads the same address from the file and matches the item byte for byte.
TEST_F(CredentialTest, OriginWithASlashIsBoundAsWrittenAndFoundAgainNextStart) {
  auto state = register_state(std::nullopt, AppConfig::defaults());
  ASSERT_TRUE(save_config(*app, *state, account(kOrigin + "/", "tok"), keychain).ok());
  EXPECT_EQ(keychain.secret, secret_for(kOrigin + "/", "tok"));
  AccountLoad next = load_account(*app, keychain);
  EXPECT_EQ(next.block, std::nullopt);
  EXPECT_EQ(next.config, account(kOrigin + "/", "tok"));
}

TEST_F(CredentialTest, SaveConfigKeychainFailuresChangeNothing) {
  struct Case {
    const char* operation;
    std::string token;  // the saved record's token
    std::string text;
  };
  // A remove happens only when signing out, hence the empty token for that case; a failed read of
  // the current item uses kPreviousReadFailedText, not the load's kCredentialReadFailedText.
  const Case cases[] = {
      {"open", "new", std::string(kKeychainUnavailableText) + "denied"},
      {"read", "new", std::string(kPreviousReadFailedText) + "denied"},
      {"write", "new", std::string(kCredentialSaveFailedText) + "denied"},
      {"remove", "", std::string(kCredentialDeleteFailedText) + "denied"},
  };
  for (const Case& c : cases) {
    // A state not managed by the app is enough, since save_config takes it directly.
    NativeState state(std::nullopt, account(kOrigin, "old"));
    MemoryKeychain item;
    item.secret = secret_for(kOrigin, "old");
    item.fail(c.operation, "denied");
    Status saved = save_config(*app, state, account(kOrigin, c.token, true), item);
    ASSERT_FALSE(saved.ok()) << c.operation;
    EXPECT_EQ(saved.error(), c.text) << c.operation;
    // Whichever step fails, the item keeps the old secret, no settings file appears and the live
    // record stays at "old".
    EXPECT_EQ(item.secret, secret_for(kOrigin, "old")) << c.operation;
    EXPECT_FALSE(exists(settings_path())) << c.operation;
    EXPECT_EQ(**state.config.lock(), account(kOrigin, "old")) << c.operation;
  }
}

TEST_F(CredentialTest, FailedFileWriteRestoresThePreviousItem) {
  struct Case {
    const char* behaviour;
    std::optional<std::string> previous;
    std::string token;
  };
  // After the file write fails the item is put back as it was: removed when none existed, or
  // rewritten with the previous text byte for byte, including an object with spaces around and its
  // keys in reverse order.
  const Case cases[] = {
      {"no item before, signing in", std::nullopt, "new"},
      {"an item before, signing in again", R"( {"token":"old","server_url":")" + kOrigin + R"("} )", "new"},
      {"an item before, signing out", secret_for(kOrigin, "old"), ""},
  };
  for (const Case& c : cases) {
    NativeState state(std::nullopt, account(kOrigin, "old"));
    MemoryKeychain item;
    item.secret = c.previous;
    // create_directories leaves an existing directory in place, so each case meets the same
    // obstacle.
    std::filesystem::create_directories(settings_path() + ".pending");
    Status saved = save_config(*app, state, account(kOrigin, c.token), item);
    ASSERT_FALSE(saved.ok()) << c.behaviour;
    EXPECT_EQ(saved.error(), std::strerror(EISDIR)) << c.behaviour;
    EXPECT_EQ(item.secret, c.previous) << c.behaviour;
    // The live record changes only after the file is written, so it stays at "old".
    EXPECT_EQ(**state.config.lock(), account(kOrigin, "old")) << c.behaviour;
  }
}

TEST_F(CredentialTest, FailedRestoreIsAddedToTheFileWritesText) {
  std::filesystem::create_directories(settings_path() + ".pending");
  // The message is the file error followed by kRestoreFailedText.
  const std::string restore_failure = std::string(std::strerror(EISDIR)) + kRestoreFailedText;

  NativeState state(std::nullopt, account(kOrigin, "old"));
  MemoryKeychain without_previous;
  // Without a previous item, restoring means removing the new one, so the failing remove makes the
  // restore fail.
  without_previous.fail("remove", "denied");
  Status saved = save_config(*app, state, account(kOrigin, "new"), without_previous);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), restore_failure);
  // The item stays as the new secret the save stored.
  EXPECT_EQ(without_previous.secret, secret_for(kOrigin, "new"));

  MemoryKeychain with_previous;
  with_previous.secret = secret_for(kOrigin, "old");
  // The first write, of the new secret, must succeed for the item to end as new, so only the
  // restoring write is refused here.
  with_previous.fail("write", "denied", 1);
  saved = save_config(*app, state, account(kOrigin, "new"), with_previous);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), restore_failure);
  EXPECT_EQ(with_previous.secret, secret_for(kOrigin, "new"));
  EXPECT_EQ(**state.config.lock(), account(kOrigin, "old"));
}

TEST_F(CredentialTest, TokenNeverReachesTheSettingsFileOrStandardError) {
  const std::string token = "very-secret-session-token";
  // The token starts in the settings file, so the run passes through the migration before a save
  // and get_config.
  write_settings(settings_text(kOrigin, token));
  ::testing::internal::CaptureStderr();
  AccountLoad loaded = load_account(*app, keychain);
  auto state = register_state(loaded.block, loaded.config);
  Status saved = save_config(*app, *state, account(kOrigin, token, true), keychain);
  Result<std::string> answered = get_config(*app);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded.block, std::nullopt);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(answered.value(), account(kOrigin, token, true).body());
  // Nothing written to standard error during the load, the save or the answer contains the token.
  EXPECT_EQ(errors.find(token), std::string::npos);
  // Every file in the configuration directory is searched, including any the migration or the save
  // left behind.
  for (const auto& file : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(file_text(file.path().string())->find(token), std::string::npos) << file.path();
  }
}

}  // namespace
}  // namespace tovik
