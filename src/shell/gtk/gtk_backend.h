// The GTK 3 + WebKitGTK backend of the shell: the real program's windows,
// pages, command bridge and tray on X11.
#pragma once

#include <filesystem>
#include <memory>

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

 private:
  PageAssets assets_;
  std::filesystem::path program_;
  bool handed_over_ = false;
  std::shared_ptr<GtkApp> app_;
};

}  // namespace tovik::shell::gtk
