// The GTK 3 + WebKitGTK backend of the shell: the real program's windows,
// pages, command bridge and tray on X11.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/page_assets.h"

namespace tovik::shell::gtk {

class GtkApp;

class GtkBackend : public Backend {
 public:
  // Serves the embedded asset table; `program` is what a restart starts.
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

  // Work that must be over before the process ends, however it ends (quit,
  // restart, a start-up failure, the engine giving up); run once, on the
  // thread that ends the process, and bounded by the work itself.
  void before_end(std::function<void()> work);

 private:
  void finish_work();
  [[noreturn]] void end(int status);
  // The engine has given up the process (engine_failure.h).
  void start_again_after_engine_failure();

  PageAssets assets_;
  std::filesystem::path program_;
  bool handed_over_ = false;
  std::shared_ptr<GtkApp> app_;
  std::vector<std::function<void()>> before_end_;
};

}  // namespace tovik::shell::gtk
