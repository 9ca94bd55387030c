// The update commands over the update component.
#include "lib/desktop_updater.h"

#include <cstdlib>
#include <memory>

#include "lib/json.h"
#include "lib/placeholder_build.h"

namespace tovik {
namespace {

// Emissions that fail are ignored: the download goes on without them.
void emit_progress(shell::App& app, const Json& payload) {
  (void)app.emit_all(kUpdateProgressEvent, payload.dump());
}

}  // namespace

// Builds "major.minor.patch", then adds "-" and the pre-release and "+" and the build only when
// each is non-empty; for example 0.6.2 with pre-release "beta.5" and no build gives
// "0.6.2-beta.5".
std::string running_version(const BuiltInConfig& config) {
  const SemanticVersion& v = config.package.version;
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + std::string(v.pre_release);
  if (!v.build.empty()) text += "+" + std::string(v.build);
  return text;
}

Result<UpdaterSettings> built_in_updater_settings(const BuiltInConfig& config, InstallTarget target) {
  const UpdateSettings& update = config.update;
  // No endpoints and several endpoints both fail here, so `front()` below is only reached with
  // exactly one feed.
  if (update.endpoints.size() != 1) return fail("exactly one update feed is needed");
  UpdaterSettings settings;
  settings.feed = std::string(update.endpoints.front());
  settings.public_key = std::string(update.public_key);
#ifdef TOVIK_TEST_HOOKS
  if (const char* key = std::getenv("TOVIK_TEST_UPDATE_PUBLIC_KEY")) settings.public_key = key;
#endif
  settings.allow_downgrades = update.allow_downgrades;
  settings.require_signed_version = update.require_signed_version;
  settings.current_version = running_version(config);
  // Carrying the placeholder flag in the settings lets `check_for_update` refuse before making any
  // checker or request.
  settings.placeholder_feed = placeholder_parts().update_feed;
  settings.target = std::move(target);
  return settings;
}

Status register_updater(shell::App& app, UpdaterSettings settings) {
  // The checker is made only to prove the settings usable and is then dropped; on failure nothing
  // is registered and no leftovers are removed.
  if (auto checker = make_update_checker(settings); !checker) return checker.failure();
  remove_install_leftovers(settings.target);
  // `check_for_update` later finds these settings through `get<UpdateComponent>`; when this
  // registration never ran, the check fails with the settings text.
  app.state().manage(std::make_shared<UpdateComponent>(UpdateComponent{std::move(settings)}));
  return {};
}

Status register_updater(shell::App& app, const BuiltInConfig& config, InstallTarget target) {
  auto settings = built_in_updater_settings(config, std::move(target));
  if (!settings) return settings.failure();
  return register_updater(app, std::move(settings.value()));
}

Result<std::string> desktop_info(shell::App&, const BuiltInConfig& config) {
  RecordWriter info;
  // "updatesEnabled" and "backendLocked" are fixed true; only the placeholder fields vary with the
  // build.
  info.field("version", running_version(config)).field("updatesEnabled", true).field("backendLocked", true);
  // Only a build without a real backend names its placeholders.
  const PlaceholderParts placeholders = placeholder_parts();
  if (placeholders.backend) info.field("placeholderBackend", true);
  if (placeholders.update_feed) info.field("placeholderUpdateFeed", true);
  return info.compact();
}

Result<std::string> check_for_update(shell::App& app, PendingUpdate& pending) {
  auto component = app.state().get<UpdateComponent>();
  if (!component) return fail(std::string(kUpdateSettingsText) + "the update component is not registered");
  // No request at all: not even the placeholder host's name is looked up.
  if (component->settings.placeholder_feed) return fail(std::string(kUpdateSettingsText) + kNoUpdateFeedText);
  // A new checker is made from the stored settings on every check, so no checker outlives a call.
  auto checker = make_update_checker(component->settings);
  if (!checker) return fail(kUpdateSettingsText + checker.error());
  auto found = checker->check();
  if (!found) return fail(kUpdateCheckText + found.error());

  // When nothing newer is offered, the answer stays "null" and `update` stays empty; storing that
  // empty pointer below clears any update an earlier check left pending.
  std::string answer = "null";
  std::shared_ptr<const AvailableUpdate> update;
  if (found->has_value()) {
    const AvailableUpdate& offered = **found;
    answer = RecordWriter()
                 .field("version", offered.version)
                 .field("currentVersion", offered.current_version)
                 .field("notes", offered.notes ? Json(*offered.notes) : Json(nullptr))
                 .compact();
    // The offered update is moved only after the answer has read its fields.
    update = std::make_shared<const AvailableUpdate>(std::move(**found));
  }
  // The lock is taken only after the network check has finished and only to replace the slot, so a
  // slow check never blocks an installation.
  auto slot = pending.slot.lock();
  if (!slot) return fail(kUpdateStateText);
  **slot = std::move(update);
  return answer;
}

Status install_update(shell::App& app, PendingUpdate& pending) {
  std::shared_ptr<const AvailableUpdate> update;
  {
    auto slot = pending.slot.lock();
    if (!slot) return fail(kUpdateStateText);
    // The update is taken out of the slot, so a failed download cannot be retried without a new
    // check; a second call fails with the no-pending text.
    update = std::exchange(**slot, nullptr);
  }
  if (!update) return fail(kNoPendingUpdateText);

  // `started` makes the "started" event, with the total length or null, come exactly once, before
  // the first "progress" event.
  bool started = false;
  auto on_chunk = [&](std::size_t chunk_length, std::optional<std::uint64_t> total) {
    if (!started) {
      started = true;
      emit_progress(app, Json{{"phase", "started"}, {"contentLength", total ? Json(*total) : Json(nullptr)}});
    }
    emit_progress(app, Json{{"phase", "progress"}, {"chunkLength", chunk_length}});
  };
  auto on_finished = [&] { emit_progress(app, Json{{"phase", "downloaded"}}); };
  if (auto installed = download_and_install(*update, on_chunk, on_finished); !installed)
    return fail(kUpdateInstallText + installed.error());
  // The installation already succeeded when the restart fails, so the failure text tells the page
  // the new version runs at the next start.
  if (auto restarted = app.restart(); !restarted) return fail(kUpdateRestartText + restarted.error());
  return {};
}

CommandTable desktop_updater_commands(UpdaterBodies b) {
  return {
      {"desktop_info", false,
       [b](shell::App& app, const shell::CommandCall& call) {
         // `desktop_info` needs no managed state, so only the window is checked.
         if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
         answer_text(*call.answer, b.desktop_info(app));
       }},
      {"check_for_update", true,
       [b](shell::App& app, const shell::CommandCall& call) {
         // The pending slot is looked up before the window check, so a missing registration
         // rejects with its own error even for a call from another window.
         auto pending = managed<PendingUpdate>(app, "pending", call.name);
         if (!pending) return call.answer->reject(pending.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
         answer_text(*call.answer, b.check_for_update(app, **pending));
       }},
      {"install_update", true,
       [b](shell::App& app, const shell::CommandCall& call) {
         auto pending = managed<PendingUpdate>(app, "pending", call.name);
         if (!pending) return call.answer->reject(pending.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
         auto status = b.install_update(app, **pending);
         // Success sends no answer: the restart ends this program with the page's promise still
         // open.
         if (!status) call.answer->reject(status.error());
       }},
  };
}

}  // namespace tovik
