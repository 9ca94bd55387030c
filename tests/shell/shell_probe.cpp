// A small program on the real GTK shell for the shell's tests: the
// program's own windows with test pages, a command handler that records
// every call, and a driver that reads one instruction per line from
// standard input. Everything it observes goes to standard output, one line
// each, for the test scripts to wait on.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "lib/built_in_config.h"
#include "lib/commands.h"
#include "lib/embedded_assets.h"
#include "shell/gtk/gtk_backend.h"

namespace {

using namespace tovik;
using namespace tovik::shell;

std::mutex out_mutex;
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << std::endl;
}

std::optional<std::string> read_page(std::string_view key) {
  std::ifstream file(std::string(TOVIK_PROBE_PAGES) + std::string(key), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::shared_ptr<App> the_app;

// Stands for what the program's detached threads use to the very end: were
// it destroyed as the process ends, its thread would see that and abort.
struct UsedToTheEnd {
  std::atomic<bool> gone{false};
  std::atomic<bool> noticed{false};
  ~UsedToTheEnd() {
    gone = true;
    for (int i = 0; i < 200 && !noticed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};
UsedToTheEnd used_to_the_end;

std::string describe(const Status& status) { return status ? "ok" : "failed: " + status.error(); }

// One instruction from the test script.
void drive(const std::string& line) {
  std::istringstream in(line);
  std::string verb, label;
  in >> verb >> label;
  auto window = the_app->get_window(label);
  if (verb == "emit") {
    std::string payload;
    std::getline(in >> std::ws, payload);
    say("emit " + label + " " + describe(the_app->emit_to(label, "probe-event", payload)));
  } else if (verb == "navigate") {
    std::string address;
    in >> address;
    say("navigate " + describe(the_app->emit_to(label, "probe-navigate", "\"" + address + "\"")));
  } else if (verb == "emit-all") {
    say("emit-all " + describe(the_app->emit_all("probe-event", "\"all\"")));
  } else if (verb == "move" && window) {
    int x = 0, y = 0;
    in >> x >> y;
    say("move " + describe(window->set_position({x, y})));
  } else if (verb == "show" && window) {
    say("show " + describe(window->show()));
  } else if (verb == "hide" && window) {
    say("hide " + describe(window->hide()));
  } else if (verb == "wake" && window) {
    say("wake " + describe(window->wake_page()));
  } else if (verb == "click-through" && window) {
    std::string on;
    in >> on;
    say("click-through " + describe(window->set_ignore_cursor_events(on == "on")));
  } else if (verb == "geometry" && window) {
    auto position = window->inner_position();
    auto inner = window->inner_size();
    auto outer = window->outer_size();
    auto visible = window->is_visible();
    auto monitor = window->current_monitor();
    std::ostringstream text;
    text << "geometry " << label;
    if (position) text << " inner_position " << position->x << "," << position->y;
    if (inner) text << " inner_size " << inner->width << "x" << inner->height;
    if (outer) text << " outer_size " << outer->width << "x" << outer->height;
    if (visible) text << " visible " << (*visible ? "true" : "false");
    if (monitor && *monitor) text << " monitor " << (*monitor)->size.width << "x" << (*monitor)->size.height;
    say(text.str());
  } else if (verb == "worker") {
    // Queries and an operation from a worker thread: the queries wait for
    // the main loop's answers, the operation counts as done once queued.
    std::thread([window] {
      auto inner = window->inner_size();
      auto visible = window->is_visible();
      auto cursor = the_app->cursor_position();
      auto shown = window->show();
      std::ostringstream text;
      text << "worker inner_size " << (inner ? std::to_string(inner->width) + "x" + std::to_string(inner->height) : inner.error())
           << " visible " << (visible ? (*visible ? "true" : "false") : visible.error()) << " cursor "
           << (cursor ? std::to_string(cursor->x) + "," + std::to_string(cursor->y) : cursor.error()) << " show "
           << describe(shown);
      say(text.str());
    }).detach();
  } else if (verb == "busy-at-exit") {
    std::thread([] {
      while (!used_to_the_end.gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      used_to_the_end.noticed = true;
      std::fputs("torn down under a live thread\n", stderr);
      std::abort();
    }).detach();
    say("busy-at-exit ok");
  } else if (verb == "quit") {
    the_app->exit(0);
  } else {
    say("unknown instruction " + line);
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if ((condition & G_IO_IN) && g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL) {
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) drive(text);
    return TRUE;
  }
  return FALSE;
}

// The page commands of the test pages; other names are refused as the
// program's dispatcher refuses them.
void on_command(App&, CommandCall call) {
  if (call.page_resumed) say("resumed " + call.window_label + " " + call.name + " " + call.args.text);
  say("command " + call.window_label + " " + call.name + " " + call.args.text);
  if (call.name == "echo") {
    call.answer->resolve(call.args.text);
  } else if (call.name == "fail") {
    call.answer->reject("探针失败：按要求拒绝");
  } else if (call.name == "report") {
    call.answer->resolve("null");
  } else if (call.name == "worker_answer") {
    // Answered from a worker thread, as the asynchronous commands are.
    std::thread([answer = call.answer] { answer->resolve("\"from a worker\""); }).detach();
  } else {
    call.answer->reject(tovik::unknown_command_text(call.name));
  }
}

}  // namespace

int main() {
  const BuiltInConfig& real = build_context();
  // The program's own windows, showing the test pages.
  static std::vector<WindowConfig> windows(real.windows.begin(), real.windows.end());
  for (auto& window : windows) window.url = window.label == "bimo" ? "probe-bimo.html" : "probe-main.html";
  static BuiltInConfig config = real;
  config.windows = windows;

  gtk::PageAssets pages{read_page, [](std::string_view key) { return std::string(content_type_for(key)); },
                        [](std::string_view key) { return page_policy_for(key); }};
  gtk::GtkBackend backend(pages);
  Handlers handlers{[](App& app) -> Status {
                      the_app = app.shared_from_this();
                      GIOChannel* input = g_io_channel_unix_new(0);
                      g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
                      say("ready");
                      return {};
                    },
                    [](Window& window, WindowEvent& event) {
                      if (event.kind() == WindowEventKind::CloseRequested) say("close-requested " + window.label());
                    },
                    on_command};
  if (auto built = backend.build(config, handlers); !built) {
    std::cerr << built.error() << std::endl;
    return 101;
  }
  return backend.run();
}
