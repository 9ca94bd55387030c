// One program per desktop session. The first start owns the application
// identifier on the session bus (GApplication); a later start asks it to
// bring its main window back and ends, and `--quit` asks it to end. A quit
// request is heard and answered on the bus connection's own thread, so that
// it is heard also while the main loop is held up (starting again after the
// engine gave up).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/result.h"

namespace tovik::shell::gtk {

class SingleInstance {
 public:
  // Registers under the identifier. Answers null when another start of the
  // program runs already: it has been asked to show itself. Without a
  // session bus the program runs unshared; that is reported once on
  // standard error.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier, bool& handed_over);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Main thread, once each. `on_activate`'s handler runs on the main loop,
  // `on_quit`'s on the bus's thread, before the request is answered.
  void on_activate(std::function<void()> handler) { on_activate_ = std::move(handler); }
  void on_quit(std::function<void()> handler);

  // Around a restart: the name is given up so that the new program becomes
  // the owner, and taken back when the new program could not be started.
  void release();
  void reclaim();
  // Shows a desktop notification under the program's name (GNotification),
  // replacing an earlier one of the same id. False when the program runs
  // unshared, without an application on the bus to send it.
  bool notify(const std::string& id, const std::string& title, const std::string& body);
  // Writes out what waits to leave on the bus (the answer to a later
  // start's quit request among it) before the process ends.
  void flush();

 private:
  explicit SingleInstance(GApplication* application) : application_(application) {}
  static void activated(GApplication*, gpointer self);

  GApplication* application_;  // null when running unshared
  std::function<void()> on_activate_;
};

// Asks the running program to end. Answers false when none runs.
Result<bool> quit_running_instance(const std::string& identifier);

}  // namespace tovik::shell::gtk
