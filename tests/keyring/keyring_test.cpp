// The Secret Service keychain against real buses. run.sh starts one process
// per set-up and names it in TOVIK_KEYRING_SETUP; each set-up runs its own
// suite: no session bus, a bus without a Secret Service (and one whose
// service never answers), gnome-keyring unlocked, and gnome-keyring locked.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "lib/credential.h"
#include "lib/settings_store.h"
#include "shell/headless/headless_shell.h"
#include "shell/linux/secret_keychain.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

using shell::SecretKeychain;

// A service name used only by these tests; the ".other" variant in ItemsOfOtherServicesAreSeparate
// is derived from it. The keyring tests remove their item before ending, so each test starts with
// no item under this name.
constexpr const char* kService = "app.tovik.beta.keyring-test";
// Each AppConfig and BoundCredential here uses the default server address as its origin.
const std::string kOrigin = AppConfig::defaults().server_url;

// Opens an entry. On failure it records a non-fatal failure carrying the keychain's error and
// answers null, so callers can ASSERT_TRUE on the pointer and stop the test.
std::unique_ptr<KeychainEntry> open_entry(Keychain& keychain) {
  Result<std::unique_ptr<KeychainEntry>> entry = keychain.open();
  EXPECT_TRUE(entry.ok()) << entry.error();
  if (!entry) return nullptr;
  return std::move(entry).value();
}

// The account load of a settings file without token, through this keychain.
AccountLoad load_with(Keychain& keychain, testing::TempDir& temp) {
  // A fresh app whose config directory lies inside the temporary directory and holds no settings
  // file yet. The outcome of load_account therefore depends only on the keychain.
  auto app = std::make_shared<shell::HeadlessApp>();
  app->set_config_dir(temp.file("config"));
  return load_account(*app, keychain);
}

// ---- No session bus ----

TEST(NoSessionBus, AccountIsBlockedAsKeychainUnavailable) {
  SecretKeychain keychain(kService);
  // Without a session bus, open fails. Its error text is kept so the test can check that
  // load_account appends it unchanged.
  Result<std::unique_ptr<KeychainEntry>> entry = keychain.open();
  ASSERT_FALSE(entry.ok());
  EXPECT_FALSE(entry.error().empty());

  testing::TempDir temp;
  AccountLoad loaded = load_with(keychain, temp);
  ASSERT_TRUE(loaded.block);
  // The block is the unavailable prefix followed by exactly the open error, and the config falls
  // back to the defaults.
  EXPECT_EQ(*loaded.block, kKeychainUnavailableText + entry.error());
  EXPECT_EQ(loaded.config, AppConfig::defaults());
}

// ---- A bus without a Secret Service ----

TEST(NoSecretService, AccountIsBlockedAsKeychainUnavailable) {
  SecretKeychain keychain(kService);
  testing::TempDir temp;
  AccountLoad loaded = load_with(keychain, temp);
  ASSERT_TRUE(loaded.block);
  // The reason text depends on the bus, so only the prefix is checked, together with the fact that
  // some reason follows it.
  EXPECT_TRUE(loaded.block->starts_with(kKeychainUnavailableText)) << *loaded.block;
  EXPECT_NE(*loaded.block, kKeychainUnavailableText);
}

// Owns the service's name on a connection of its own that drops every call
// it receives, as a service that hangs would.
class SilentService {
 public:
  // Opens a private connection to the session bus address rather than the shared bus object, so
  // the filter affects only this connection. On any failure it records it and returns with
  // connection_ left null, and the destructor then does nothing.
  SilentService() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (!connection_) {
      ADD_FAILURE() << (error ? error->message : "no connection");
      g_clear_error(&error);
      return;
    }
    // The filter is installed before the name is requested, so no call addressed to the new owner
    // can reach a handler.
    g_dbus_connection_add_filter(connection_, drop_calls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Any other answer means the name went elsewhere, and the keychain would talk to that owner
    // instead of this silent one.
    EXPECT_EQ(result, 1u) << "the name was not granted";
  }
  ~SilentService() {
    if (connection_) {
      // Closing the connection gives up the name, so later tests on the same bus do not find a
      // silent owner.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

 private:
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      // Returning null drops the message, and the filter owns it, hence the unref. The caller gets
      // no reply and waits until its own limit.
      g_object_unref(message);
      return nullptr;
    }
    // Replies and outgoing messages pass through untouched; the RequestName reply needs this to
    // arrive.
    return message;
  }

  GDBusConnection* connection_ = nullptr;
};

TEST(NoSecretService, ServiceThatNeverAnswersBlocksWithinTheLimit) {
  SilentService silent;
  // The second argument bounds the wait. Open must fail with the timeout text within 300 ms
  // instead of hanging on the silent owner.
  SecretKeychain keychain(kService, std::chrono::milliseconds(300));
  Result<std::unique_ptr<KeychainEntry>> entry = keychain.open();
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error(), shell::kSecretServiceTimeoutText);

  testing::TempDir temp;
  AccountLoad loaded = load_with(keychain, temp);
  // Start-up reports the same timeout text behind the unavailable prefix.
  EXPECT_EQ(loaded.block, std::string(kKeychainUnavailableText) + shell::kSecretServiceTimeoutText);
}

// ---- gnome-keyring, unlocked ----

TEST(GnomeKeyring, ItemIsWrittenReadReplacedAndDeleted) {
  SecretKeychain keychain(kService);
  auto entry = open_entry(keychain);
  ASSERT_TRUE(entry);
  // With no item stored, read succeeds with nullopt and remove succeeds with false. Absence is an
  // answer, not an error.
  Result<std::optional<std::string>> absent = entry->read();
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);
  Result<bool> nothing_removed = entry->remove();
  ASSERT_TRUE(nothing_removed.ok()) << nothing_removed.error();
  EXPECT_FALSE(*nothing_removed);

  // Two secrets with non-ASCII text and different JSON shapes are stored in turn. Each write
  // replaces the item, and read returns exactly the last bytes written.
  for (const std::string secret : {R"({"server_url":"https://a","token":"一"})", R"(["https://b","二"])"}) {
    ASSERT_TRUE(entry->write(secret).ok());
    Result<std::optional<std::string>> read = entry->read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, secret);
  }
  // A second entry sees the same single item.
  auto again = open_entry(keychain);
  ASSERT_TRUE(again);
  // A separately opened entry reads the last write, so the item belongs to the service name, not
  // to the entry object.
  EXPECT_EQ(again->read().value(), R"(["https://b","二"])");

  Result<bool> removed = entry->remove();
  ASSERT_TRUE(removed.ok()) << removed.error();
  // remove answers true because an item existed; afterwards the item reads as absent.
  EXPECT_TRUE(*removed);
  EXPECT_EQ(entry->read().value(), std::nullopt);
}

TEST(GnomeKeyring, ItemsOfOtherServicesAreSeparate) {
  SecretKeychain ours(kService);
  SecretKeychain other(std::string(kService) + ".other");
  auto our_entry = open_entry(ours);
  auto other_entry = open_entry(other);
  ASSERT_TRUE(our_entry && other_entry);
  ASSERT_TRUE(our_entry->write("ours").ok());
  ASSERT_TRUE(other_entry->write("theirs").ok());
  // Removing our item leaves the item stored under the other service name untouched.
  EXPECT_TRUE(our_entry->remove().value());
  EXPECT_EQ(other_entry->read().value(), "theirs");
  EXPECT_EQ(our_entry->read().value(), std::nullopt);
  EXPECT_TRUE(other_entry->remove().value());
}

TEST(GnomeKeyring, SecretThatIsNotUtf8IsAFailure) {
  // Stored with the item's two attributes and no schema of its own.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(kKeychainAccount));
  // Stored straight through libsecret with the attributes SecretKeychain looks up, so the entry
  // finds these bytes. The read must then fail with kSecretNotTextText instead of handing them
  // back, and remove must still clear them.
  SecretValue* bytes = secret_value_new("\xff\xfe", 2, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT, "bytes", bytes,
                                        nullptr, &error))
      << (error ? error->message : "");
  // The table was built without destroy functions, so unref frees only the table and not the
  // string literals.
  g_hash_table_unref(attributes);
  secret_value_unref(bytes);

  SecretKeychain keychain(kService);
  auto entry = open_entry(keychain);
  ASSERT_TRUE(entry);
  Result<std::optional<std::string>> read = entry->read();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), shell::kSecretNotTextText);
  EXPECT_TRUE(entry->remove().value());
}

TEST(GnomeKeyring, SignInSignOutAndStartUpGoThroughTheKeyring) {
  SecretKeychain keychain(kService);
  testing::TempDir temp;
  auto app = std::make_shared<shell::HeadlessApp>();
  app->set_config_dir(temp.file("config"));
  NativeState state(std::nullopt, AppConfig::defaults());
  // Fields in order: server URL, token, paused, quiet start, quiet end.
  const AppConfig signed_in{kOrigin, "keyring-token", true, "21:00", "06:00"};

  ASSERT_TRUE(save_config(*app, state, signed_in, keychain).ok());
  AccountLoad next = load_account(*app, keychain);
  EXPECT_EQ(next.block, std::nullopt);
  EXPECT_EQ(next.config, signed_in);
  // The token goes to the keyring only; the settings file keeps an empty token, while load_account
  // still returns the full config.
  EXPECT_EQ(read_settings(temp.file("config/settings.json"))->token, "");

  AppConfig signed_out = signed_in;
  signed_out.token.clear();
  // Saving with an empty token deletes the keyring item instead of storing an empty secret.
  ASSERT_TRUE(save_config(*app, state, signed_out, keychain).ok());
  EXPECT_EQ(open_entry(keychain)->read().value(), std::nullopt);
}

// Calls with item limits from none to a few milliseconds: some end in time,
// some are given up before they change the item, and some are given up
// while the service is already carrying them out (late). Whatever each was
// answered, the item must show it once the next call has run.
constexpr int kHurriedLimitsMs = 40;

TEST(GnomeKeyring, LateWritesAndDeletesLeaveTheItemAsAnswered) {
  SecretKeychain keychain(kService);
  auto entry = open_entry(keychain);
  ASSERT_TRUE(entry);
  int given_up = 0;
  for (int ms = 0; ms < kHurriedLimitsMs; ++ms) {
    SCOPED_TRACE("limit " + std::to_string(ms) + " ms");
    // The third argument is the item limit: 0 to 39 ms, while the service limit keeps its usual
    // value, so only the item call is hurried.
    SecretKeychain hurried(kService, shell::kSecretServiceLimit, std::chrono::milliseconds(ms));
    auto quick = open_entry(hurried);
    ASSERT_TRUE(quick);
    const std::string before = "before " + std::to_string(ms);
    const std::string after = "after " + std::to_string(ms);
    // The patient entry resets the item, so a given-up write can be told apart from one that
    // landed.
    ASSERT_TRUE(entry->write(before).ok());

    Status written = quick->write(after);
    if (!written) {
      // A timeout is the only failure allowed here.
      EXPECT_EQ(written.error(), shell::kSecretServiceTimeoutText);
    }
    given_up += !written.ok();
    // If the write was answered as succeeding the item holds `after`; if it was given up it must
    // hold `before`, even when the service had already begun the write. The patient entry reads
    // only after the hurried call has returned.
    const std::string stands = written.ok() ? after : before;
    EXPECT_EQ(entry->read().value(), stands);

    Result<bool> removed = quick->remove();
    if (!removed) {
      EXPECT_EQ(removed.error(), shell::kSecretServiceTimeoutText);
    }
    given_up += !removed.ok();
    // The same rule applies to the delete: gone if answered as done, otherwise still `stands`.
    EXPECT_EQ(entry->read().value(), removed.ok() ? std::nullopt : std::optional<std::string>(stands));
  }
  // Across the 80 hurried calls at least one must time out, or the late path was never exercised.
  EXPECT_GT(given_up, 0) << "no call passed its limit";
  // Leaves no item for the following tests.
  entry->remove().value();
}

TEST(GnomeKeyring, LateWriteOfASaveIsUndoneAndTheNextSaveStands) {
  testing::TempDir temp;
  auto app = std::make_shared<shell::HeadlessApp>();
  app->set_config_dir(temp.file("config"));
  SecretKeychain keychain(kService);
  NativeState state(std::nullopt, AppConfig::defaults());
  int failed = 0;
  for (int ms = 0; ms < kHurriedLimitsMs; ++ms) {
    SCOPED_TRACE("limit " + std::to_string(ms) + " ms");
    const AppConfig first{kOrigin, "first-" + std::to_string(ms), false, "23:00", "08:00"};
    const AppConfig hurried_save{kOrigin, "hurried-" + std::to_string(ms), false, "23:00", "08:00"};
    const AppConfig next{kOrigin, "next-" + std::to_string(ms), false, "23:00", "08:00"};
    // `first` is written to both the file and the keyring through the patient keychain.
    ASSERT_TRUE(save_config(*app, state, first, keychain).ok());

    SecretKeychain hurried(kService, shell::kSecretServiceLimit, std::chrono::milliseconds(ms));
    Status saved = save_config(*app, state, hurried_save, hurried);
    failed += !saved.ok();
    // The next start signs in with what the page was told.
    AccountLoad loaded = load_account(*app, keychain);
    EXPECT_EQ(loaded.block, std::nullopt);
    // A given-up save must leave `first` in place, including any part the service had already
    // carried out late.
    EXPECT_EQ(loaded.config, saved.ok() ? hurried_save : first) << (saved.ok() ? "saved" : saved.error());

    // A normal save after a given-up one must be what loads next, so no late undo may land on top
    // of it.
    ASSERT_TRUE(save_config(*app, state, next, keychain).ok());
    EXPECT_EQ(load_account(*app, keychain).config, next);
  }
  EXPECT_GT(failed, 0) << "no save passed its limit";
  AppConfig signed_out = AppConfig::defaults();
  // Saving the defaults, whose token is empty, deletes the item.
  ASSERT_TRUE(save_config(*app, state, signed_out, keychain).ok());
}

// A process that saves with an item limit of `ms` and ends as soon as the
// save has answered, the way the program ends on quit (after finishing its
// keychain calls); see the helper in main().
bool saved_by_a_process_that_ends_at_once(const std::filesystem::path& config_dir, int ms, const std::string& token) {
  const std::string limit = std::to_string(ms);
  // /proc/self/exe runs this same binary again; main sends these five arguments to save_then_end.
  // The c_str pointers stay valid because the strings outlive the synchronous spawn.
  gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("--save-then-end"),
                   const_cast<gchar*>(config_dir.c_str()), const_cast<gchar*>(limit.c_str()),
                   const_cast<gchar*>(token.c_str()), nullptr};
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    return false;
  }
  // 0 and 3 are the helper's two answers; any other status, or a killed child, is a test failure.
  // Only 0 counts as saved.
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(GnomeKeyring, SaveThatFailedAtItsLimitStaysUndoneWhenTheProcessEndsAtOnce) {
  testing::TempDir temp;
  auto app = std::make_shared<shell::HeadlessApp>();
  app->set_config_dir(temp.file("config"));
  SecretKeychain keychain(kService);
  NativeState state(std::nullopt, AppConfig::defaults());
  int failed = 0;
  for (int ms = 0; ms < kHurriedLimitsMs; ++ms) {
    SCOPED_TRACE("limit " + std::to_string(ms) + " ms");
    const AppConfig first{kOrigin, "first-" + std::to_string(ms), false, "23:00", "08:00"};
    AppConfig hurried = first;
    hurried.token = "hurried-" + std::to_string(ms);
    ASSERT_TRUE(save_config(*app, state, first, keychain).ok());
    // The save runs in the child, which exits at once. The parent then loads through its own
    // patient keychain.
    const bool saved = saved_by_a_process_that_ends_at_once(temp.file("config"), ms, hurried.token);
    failed += !saved;
    // What the next start finds is what the page was told.
    EXPECT_EQ(load_account(*app, keychain).config.token, (saved ? hurried : first).token);
  }
  EXPECT_GT(failed, 0) << "no save passed its limit";
  ASSERT_TRUE(save_config(*app, state, AppConfig::defaults(), keychain).ok());
}

// ---- gnome-keyring, locked by the test ----

void lock_default_keyring() {
  GError* error = nullptr;
  // Ends only this helper on failure, since ASSERT in a void function just returns; the calling
  // test then sees no lock.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  SecretCollection* keyring =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(keyring) << (error ? error->message : "no default keyring");
  GList* objects = g_list_append(nullptr, keyring);
  GList* locked = nullptr;
  // The lock call answers with how many objects it locked, which must be exactly the one
  // collection.
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, &locked, &error), 1) << (error ? error->message : "");
  g_list_free_full(locked, g_object_unref);
  g_list_free(objects);
  EXPECT_TRUE(secret_collection_get_locked(keyring));
  g_object_unref(keyring);
  g_object_unref(service);
}

TEST(LockedKeyring, LockedItemIsAFailureNeverAnAbsentItem) {
  SecretKeychain keychain(kService);
  auto entry = open_entry(keychain);
  ASSERT_TRUE(entry);
  // The secret has the same shape as a saved credential, so a later start-up would try to sign in
  // with it.
  const std::string stored = BoundCredential{kOrigin, "locked-token"}.body();
  ASSERT_TRUE(entry->write(stored).ok());
  // The item exists before the lock, so each failure below comes from the lock and not from
  // absence.
  lock_default_keyring();

  Result<std::optional<std::string>> read = entry->read();
  ASSERT_FALSE(read.ok());
  // Read, write and remove each fail with the locked text. A read must never answer nullopt, which
  // would look like a signed-out account.
  EXPECT_EQ(read.error(), shell::kKeyringLockedText);
  Status written = entry->write("other");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), shell::kKeyringLockedText);
  Result<bool> removed = entry->remove();
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), shell::kKeyringLockedText);

  // Start-up blocks, and save_config changes nothing.
  testing::TempDir temp;
  AccountLoad loaded = load_with(keychain, temp);
  // Start-up blocks with the read-failure prefix, not the unavailable one: the keyring answered,
  // but refused.
  EXPECT_EQ(loaded.block, std::string(kCredentialReadFailedText) + shell::kKeyringLockedText);
  auto app = std::make_shared<shell::HeadlessApp>();
  app->set_config_dir(temp.file("config"));
  NativeState state(std::nullopt, AppConfig::defaults());
  Status saved = save_config(*app, state, AppConfig{kOrigin, "new", false, "23:00", "08:00"}, keychain);
  ASSERT_FALSE(saved.ok());
  // save_config first reads the previous secret; that read fails, so the save stops with
  // kPreviousReadFailedText before changing anything.
  EXPECT_EQ(saved.error(), std::string(kPreviousReadFailedText) + shell::kKeyringLockedText);
}

}  // namespace
}  // namespace tovik

// The helper process of SaveThatFailedAtItsLimitStaysUndoneWhenTheProcessEndsAtOnce:
// saves {the built-in origin, TOKEN} with item limit MS ms, then ends the
// process at once as the program does: 0 when the save succeeded, 3 when it
// failed.
[[noreturn]] void save_then_end(const char* config_dir, const char* limit_ms, const char* token) {
  auto app = std::make_shared<tovik::shell::HeadlessApp>();
  app->set_config_dir(config_dir);
  tovik::NativeState state(std::nullopt, tovik::AppConfig::defaults());
  tovik::shell::SecretKeychain hurried(tovik::kService, tovik::shell::kSecretServiceLimit,
                                       std::chrono::milliseconds(std::atoi(limit_ms)));
  const tovik::AppConfig config{tovik::kOrigin, token, false, "23:00", "08:00"};
  const tovik::Status saved = tovik::save_config(*app, state, config, hurried);
  // Waits for outstanding keychain calls, as the program does on quit. _Exit then skips
  // destructors and atexit handlers, so only work finished by this point can reach the keyring.
  tovik::shell::finish_keychain_calls();
  std::_Exit(saved.ok() ? 0 : 3);
}

int main(int argc, char** argv) {
  // Checked before InitGoogleTest, so the helper's arguments never reach gtest.
  if (argc == 5 && std::string(argv[1]) == "--save-then-end") save_then_end(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  // Maps each set-up name that run.sh puts in TOVIK_KEYRING_SETUP to the one suite that fits it.
  const std::map<std::string, std::string> suites = {
      {"no-bus", "NoSessionBus.*"},
      {"no-service", "NoSecretService.*"},
      {"keyring", "GnomeKeyring.*"},
      {"locked-keyring", "LockedKeyring.*"},
  };
  const char* setup = std::getenv("TOVIK_KEYRING_SETUP");
  auto suite = setup ? suites.find(setup) : suites.end();
  // A missing or unknown set-up exits with 2 and runs nothing, since each suite needs its own bus
  // and keyring.
  if (suite == suites.end()) {
    std::fprintf(stderr, "keyring_tests runs only through tests/keyring/run.sh\n");
    return 2;
  }
  // Set after InitGoogleTest, this replaces any filter given on the command line.
  GTEST_FLAG_SET(filter, suite->second);
  return RUN_ALL_TESTS();
}
