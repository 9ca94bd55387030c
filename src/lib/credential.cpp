// The session credential, its start-up load and the account commands.
#include "lib/credential.h"

#include <array>

#include "lib/backend_pin.h"
#include "lib/json.h"
#include "lib/quiet_hours.h"
#include "lib/settings_store.h"

namespace tovik {
namespace {

// The migration of a token found in the settings file. The item is read
// first so that another account's credential is never overwritten.
Result<AppConfig> migrate_token(KeychainEntry& entry, const std::string& settings_path, AppConfig config) {
  Result<std::optional<std::string>> existing = entry.read();
  // A read error stops the migration with the item and the file both left as they were.
  if (!existing) return fail(kCredentialReadFailedText + existing.error());
  const BoundCredential wanted{config.server_url, config.token};
  if (*existing) {
    Result<BoundCredential> stored = BoundCredential::deserialize(**existing);
    // An existing item must hold exactly this address and token; a different or unreadable one
    // refuses rather than being overwritten.
    if (!stored || *stored != wanted) return fail(kCredentialMismatchText);
  } else if (Status written = entry.write(wanted.body()); !written) {
    return fail(kMigrationFailedText + written.error());
  }
  // The file is rewritten only once the keychain holds the token; if the item write fails, the
  // file keeps its token for the next start.
  if (Status rewritten = write_settings_safely(settings_path, config); !rewritten) return rewritten.failure();
  // The returned record still carries the token, so the live settings are signed in.
  return config;
}

// Puts the item back as it was before save_config changed it.
Status restore_item(KeychainEntry& entry, const std::optional<std::string>& previous) {
  if (previous) return entry.write(*previous);
  // No earlier item means the new one is removed; the boolean result of remove is not looked at.
  Result<bool> removed = entry.remove();
  if (!removed) return removed.failure();
  return {};
}

}  // namespace

std::string BoundCredential::body() const {
  RecordWriter out;
  out.field("server_url", server_url).field("token", token);
  return out.compact();
}

Result<BoundCredential> BoundCredential::deserialize(std::string_view text) {
  Result<JsonDoc> doc = parse_json(text);
  if (!doc) return doc.failure();
  BoundCredential credential;
  const std::array<RecordField, 2> fields{{
      {"server_url", [&](const JsonNode& n) { return read_into(n, credential.server_url); }},
      {"token", [&](const JsonNode& n) { return read_into(n, credential.token); }},
  }};
  // Refuse makes both keys required: a secret missing either one fails to read.
  if (Status read = read_record(doc->root(), "BoundCredential", fields, MissingFields::Refuse); !read) {
    return read.failure();
  }
  return credential;
}

Result<std::unique_ptr<KeychainEntry>> keyring_entry(Keychain& keychain) {
  Result<std::unique_ptr<KeychainEntry>> entry = keychain.open();
  if (!entry) return fail(kKeychainUnavailableText + entry.error());
  return entry;
}

std::string credential_data(const AppConfig& config) { return BoundCredential{config.server_url, config.token}.body(); }

std::optional<std::string> token_for_url(std::string_view secret, std::string_view server_url) {
  Result<BoundCredential> credential = BoundCredential::deserialize(secret);
  if (!credential || credential->server_url != server_url || credential->token.empty()) return std::nullopt;
  return std::move(credential->token);
}

Result<AppConfig> load_credential(Keychain& keychain, const std::string& settings_path, AppConfig config) {
  Result<std::unique_ptr<KeychainEntry>> entry = keyring_entry(keychain);
  if (!entry) return entry.failure();
  // A token still in the settings file takes the migration path instead of the plain keychain
  // read.
  if (!config.token.empty()) return migrate_token(**entry, settings_path, std::move(config));

  Result<std::optional<std::string>> secret = (*entry)->read();
  if (!secret) return fail(kCredentialReadFailedText + secret.error());
  // No item is not an error: the settings come back signed out.
  if (!*secret) return config;
  std::optional<std::string> token = token_for_url(**secret, config.server_url);
  // An item bound to another address blocks instead of being replaced.
  if (!token) return fail(kCredentialMismatchText);
  config.token = std::move(*token);
  return config;
}

AccountLoad load_account(shell::App& app, Keychain& keychain) {
  // Every block hands out the defaults, signed out, together with the message.
  auto blocked = [](std::string message) { return AccountLoad{AppConfig::defaults(), std::move(message)}; };
  Result<std::string> path = cfg_path(app);
  if (!path) return blocked(path.error());
  Result<AppConfig> settings = load_settings_from(*path);
  if (!settings) return blocked(settings.error());
  Result<AppConfig> account = load_credential(keychain, *path, std::move(settings).value());
  if (!account) return blocked(account.error());
  return AccountLoad{std::move(account).value(), std::nullopt};
}

Result<std::string> get_config(shell::App& app) {
  Result<std::shared_ptr<NativeState>> state = initialized_state(app);
  if (!state) return state.failure();
  // A block found at start-up keeps answering with its message instead of any settings.
  if ((*state)->config_error) return fail(*(*state)->config_error);
  std::optional<AppConfig> copy = (*state)->settings_snapshot();
  if (!copy) return fail(kConfigReadFailedText);
  // The compact form includes the token, so only the main window may receive it.
  return copy->body();
}

// Only quiet times that change are checked. Times the settings already hold
// pass as they stand: a file edited by hand or written by another version may
// hold equal times (never quiet) or a malformed one (also never quiet), and
// refusing them would refuse every sign-in's save for good.
static bool quiet_times_acceptable(const AppConfig& config, const std::optional<AppConfig>& stored) {
  if (stored && stored->quiet_start == config.quiet_start && stored->quiet_end == config.quiet_end) {
    return true;
  }
  // A changed pair needs two valid times that also differ; a start equal to its end is refused.
  return valid_quiet_time(config.quiet_start) && valid_quiet_time(config.quiet_end) &&
         config.quiet_start != config.quiet_end;
}

Status save_config(shell::App& app, NativeState& state, AppConfig config, Keychain& keychain) {
  if (state.config_error) return fail(*state.config_error);
  // The address is checked before any lock, keychain or file work, so a refused address changes
  // nothing.
  if (!is_valid_backend(config.server_url)) return fail(kBackendRefusedText);
  if (!quiet_times_acceptable(config, state.settings_snapshot())) {
    return fail(kQuietTimesInvalidText);
  }
  Result<std::string> path = cfg_path(app);
  if (!path) return path.failure();

  // Held across the keychain and file work, so that the item, the file and
  // the live record change as one.
  auto live = state.config.lock();
  if (!live) return fail(kConfigLockBrokenText);

  Result<std::unique_ptr<KeychainEntry>> opened = keyring_entry(keychain);
  if (!opened) return opened.failure();
  KeychainEntry& entry = **opened;

  // The earlier item is read before any change so that restore_item can put it back; a failed read
  // stops here with nothing changed.
  Result<std::optional<std::string>> previous = entry.read();
  if (!previous) return fail(kPreviousReadFailedText + previous.error());

  // A non-empty token is written bound to this address; an empty one is a sign-out and removes the
  // item.
  if (!config.token.empty()) {
    if (Status written = entry.write(credential_data(config)); !written) {
      return fail(kCredentialSaveFailedText + written.error());
    }
  } else if (Result<bool> removed = entry.remove(); !removed) {
    return fail(kCredentialDeleteFailedText + removed.error());
  }

  if (Status stored = write_settings_safely(*path, config); !stored) {
    // When putting the item back also fails, the file error and the restore warning are joined
    // into one text.
    if (!restore_item(entry, *previous)) return fail(stored.error() + kRestoreFailedText);
    return stored;
  }
  **live = std::move(config);
  return {};
}

CommandTable credential_commands(CredentialBodies b) {
  return {
      {"get_config", true,
       [b](shell::App& app, const shell::CommandCall& call) {
         // get_config runs as a task, so its only check before the body is the calling window.
         if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
         answer_text(*call.answer, b.get_config(app));
       }},
      {"save_config", false,
       [b](shell::App& app, const shell::CommandCall& call) {
         // The order is state, then arguments, then window: a wrong window with bad arguments gets
         // the argument error.
         auto state = managed<NativeState>(app, "state", call.name);
         if (!state) return call.answer->reject(state.error());
         auto config = ArgReader(call).app_config("config");
         if (!config) return call.answer->reject(config.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
         // The keychain comes from the bound body; this row only supplies the app, the state and
         // the parsed settings.
         answer_null(*call.answer, b.save_config(app, **state, std::move(config.value())));
       }},
  };
}

}  // namespace tovik
