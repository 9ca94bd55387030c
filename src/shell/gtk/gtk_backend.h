// The GTK 3 + WebKitGTK backend of the shell: the real program's windows,
// pages, command bridge and tray on X11.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/engine_restart.h"
#include "shell/backend.h"
#include "shell/gtk/page_assets.h"

namespace tovik::shell::gtk {

class GtkApp;

class GtkBackend : public Backend {
 public:
  // Serves the embedded asset table; `program` is what a restart starts.
  // Takes the restart's state out of the environment: made at start, before
  // the program starts threads of its own.
  explicit GtkBackend(std::filesystem::path program);
  // Serves the given pages instead (the shell's tests).
  explicit GtkBackend(PageAssets assets, std::filesystem::path program = {});
  ~GtkBackend() override;

  // Hands over to the program when it runs already (then run() only
  // answers 0); otherwise forces X11 and opens the display, and fails when
  // no display can be opened.
  Status build(const BuiltInConfig& config, Handlers handlers) override;
  // After a hand-over answers 0; otherwise runs the loop and, once it ends,
  // ends the process itself with the status asked for, so that threads
  // still running never see the program torn down.
  int run() override;
  bool started_again() const override { return restarted_.has_value(); }

  // Work that must be over before the process ends, however it ends (quit,
  // a signal, restart, a start-up failure, the engine giving up), and
  // before a new program starts in its place; bounded by the work itself,
  // and safe to run more than once (a restart that failed, then the end).
  void before_end(std::function<void()> work);

 private:
  void finish_work();
  [[noreturn]] void end(int status);
  // The engine has given up the process (engine_failure.h): starts the
  // program again within the bound, or ends it and says why. A quit asked
  // for meanwhile (`--quit`, an end signal, the tray) ends it instead, at
  // once or once its keychain work is over. Test builds: with
  // TOVIK_TEST_HOLD_RESTART set, the pause before the new start lasts a
  // day, so that a test can ask for a quit in it.
  void start_again_after_engine_failure();
  // The status of a quit asked for, if one has been.
  std::optional<int> asked_to_end();
  [[noreturn]] void stop_after_engine_failure(const char* body);

  PageAssets assets_;
  std::filesystem::path program_;
  // Started in another program's place: takes its name over.
  bool take_over_ = false;
  bool handed_over_ = false;
  std::shared_ptr<GtkApp> app_;
  // What the program before this one handed over, when it started this one
  // after the engine gave it up.
  std::optional<RestartState> restarted_;
  std::mutex work_mutex_;
  std::vector<std::function<void()>> before_end_;
};

}  // namespace tovik::shell::gtk
