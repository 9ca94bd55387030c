// The program's name on the session bus.
#include "shell/gtk/single_instance.h"

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>

namespace tovik::shell::gtk {

// Lives for the life of the process, like the connection whose thread
// runs its filter.
struct QuitListener {
  QuitListener(std::string bus_name, std::string object_path) : name(std::move(bus_name)), path(std::move(object_path)) {}
  std::string name;
  std::string path;
  std::mutex mutex;
  std::condition_variable name_lost_now;
  bool quit_asked = false;
  bool name_lost = false;
  std::function<void()> quit;
};

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr int kCallLimitMs = 5000;
// A later start's `--quit` activates this action of GApplication's.
constexpr const char* kActionsInterface = "org.gtk.Actions";
constexpr const char* kQuitAction = "quit";
// How often a wait for the successor looks whether it ended meanwhile.
constexpr std::chrono::milliseconds kSuccessorLook{100};

// GApplication's object path for an identifier.
std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// Sends what waits to leave on the application's bus connection.
void flush_bus(GApplication* application) {
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

bool is_quit_request(GDBusMessage* message, const std::string& path) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), path.c_str()) != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), kActionsInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0) {
    return false;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sava{sv})"))) return false;
  const gchar* action = nullptr;
  g_variant_get_child(body, 0, "&s", &action);
  return g_strcmp0(action, kQuitAction) == 0;
}

// The bus's word that another connection took the name from this one.
bool is_name_lost(GDBusMessage* message, const std::string& name) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_sender(message), kBusName) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "NameLost") != 0) {
    return false;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) return false;
  const gchar* lost = nullptr;
  g_variant_get_child(body, 0, "&s", &lost);
  return name == lost;
}

// Runs on the connection's thread for every message, in the order they
// came: takes the quit requests out of GApplication's dispatch, which runs
// on the main loop, and notes the loss of the name.
GDBusMessage* hear(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  auto* listener = static_cast<QuitListener*>(data);
  if (!incoming) return message;
  if (is_name_lost(message, listener->name)) {
    std::lock_guard lock(listener->mutex);
    listener->name_lost = true;
    listener->name_lost_now.notify_all();
    return message;
  }
  if (!is_quit_request(message, listener->path)) return message;
  // Answered before the quit is set going, which may end the process.
  if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
  g_object_unref(message);
  std::function<void()> quit;
  {
    std::lock_guard lock(listener->mutex);
    listener->quit_asked = true;
    quit = listener->quit;
  }
  if (quit) quit();
  return nullptr;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier, bool take_over,
                                                      bool& handed_over) {
  handed_over = false;
  // The same shared connection GApplication registers on, kept with its
  // filter for the life of the process. The filter goes on before the name
  // is owned, so that no quit comes before it.
  QuitListener* listener = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    listener = new QuitListener(identifier, object_path(identifier));
    g_dbus_connection_add_filter(bus, hear, listener, nullptr);
  }
  // Every program lets the one started in its place take the name over.
  GApplicationFlags flags = G_APPLICATION_ALLOW_REPLACEMENT;
  if (take_over) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_REPLACE);
  GApplication* application = g_application_new(identifier.c_str(), flags);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::cerr << "cannot tell whether Tovik runs already, so this start runs on its own: " << error->message
              << std::endl;
    g_error_free(error);
    g_object_unref(application);
    return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr, nullptr));
  }
  if (g_application_get_is_remote(application)) {
    g_application_activate(application);
    // The request is only queued; it must leave before this process ends.
    flush_bus(application);
    g_object_unref(application);
    handed_over = true;
    return nullptr;
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance(application, listener));
  g_signal_connect(application, "activate", G_CALLBACK(activated), self.get());
  return self;
}

SingleInstance::~SingleInstance() {
  if (application_) g_object_unref(application_);
}

void SingleInstance::activated(GApplication*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->on_activate_) instance->on_activate_();
}

void SingleInstance::on_quit(std::function<void()> handler) {
  if (!listener_) return;
  bool asked;
  {
    std::lock_guard lock(listener_->mutex);
    listener_->quit = handler;
    asked = listener_->quit_asked;
  }
  if (asked) handler();
}

bool SingleInstance::wait_until_taken_over(pid_t successor) {
  if (!application_ || !listener_) return true;  // no name to hand over
  std::unique_lock lock(listener_->mutex);
  while (!listener_->name_lost_now.wait_for(lock, kSuccessorLook, [this] { return listener_->name_lost; })) {
    int status = 0;
    if (waitpid(successor, &status, WNOHANG) != 0) return false;
  }
  return true;
}

bool SingleInstance::notify(const std::string& id, const std::string& title, const std::string& body) {
  if (!application_) return false;
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  g_application_send_notification(application_, id.c_str(), notification);
  g_object_unref(notification);
  return true;
}

void SingleInstance::flush() {
  if (application_) flush_bus(application_);
}

Result<bool> quit_running_instance(const std::string& identifier) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = error->message;
    g_error_free(error);
    return fail(text);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, identifier.c_str(), object_path(identifier).c_str(), kActionsInterface, "Activate",
      g_variant_new("(sava{sv})", kQuitAction, nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCallLimitMs, nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
  std::string text = error->message;
  g_error_free(error);
  if (absent) return false;
  return fail(text);
}

}  // namespace tovik::shell::gtk
