// One program per desktop session. The first start owns the application
// identifier on the session bus (GApplication); a later start asks it to
// bring its main window back and ends, and `--quit` asks it to end. A quit
// request is heard and answered on the bus connection's own thread from
// the moment the name is owned, so that it is heard also before the
// windows exist and while the main loop is held up (starting again after
// the engine gave up). A program started in another's place (a restart)
// takes the name over from it: the old one keeps the name, and hears
// quits, until the new one owns it, so that no quit falls between them.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/result.h"

namespace tovik::shell::gtk {

// Set ("NAME=1") in the environment of a program started in this one's
// place: it takes the name over instead of handing over to this one.
inline constexpr const char* kTakeOverVariable = "TOVIK_TAKE_OVER";
inline constexpr const char* kTakeOverEntry = "TOVIK_TAKE_OVER=1";

struct QuitListener;

class SingleInstance {
 public:
  // Registers under the identifier, or with `take_over` takes the name
  // from the program that started this one. Answers null when another
  // start of the program runs already: it has been asked to show itself.
  // Without a session bus the program runs unshared; that is reported once
  // on standard error.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier, bool take_over, bool& handed_over);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Main thread, once each. `on_activate`'s handler runs on the main loop,
  // `on_quit`'s on the bus's thread after the request is answered, or at
  // once when a quit was asked for before the handler was given.
  void on_activate(std::function<void()> handler) { on_activate_ = std::move(handler); }
  void on_quit(std::function<void()> handler);

  // Waits until the program `successor` (started with kTakeOverVariable)
  // owns the name. False when it ended first; the name stays this one's.
  bool wait_until_taken_over(pid_t successor);
  // Shows a desktop notification under the program's name (GNotification),
  // replacing an earlier one of the same id. False when the program runs
  // unshared, without an application on the bus to send it.
  bool notify(const std::string& id, const std::string& title, const std::string& body);
  // Writes out what waits to leave on the bus (the answer to a later
  // start's quit request among it) before the process ends.
  void flush();

 private:
  SingleInstance(GApplication* application, QuitListener* listener)
      : application_(application), listener_(listener) {}
  static void activated(GApplication*, gpointer self);

  GApplication* application_;  // null when running unshared
  QuitListener* listener_;     // null without a bus; kept for the process's life
  std::function<void()> on_activate_;
};

// Asks the running program to end. Answers false when none runs.
Result<bool> quit_running_instance(const std::string& identifier);

}  // namespace tovik::shell::gtk
