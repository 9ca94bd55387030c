// The program's name on the session bus.
#include "shell/gtk/single_instance.h"

#include <iostream>

namespace tovik::shell::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kDoNotQueue = 4;  // RequestName: fail rather than wait in line
constexpr int kCallLimitMs = 5000;
// A later start's `--quit` activates this action of GApplication's.
constexpr const char* kActionsInterface = "org.gtk.Actions";
constexpr const char* kQuitAction = "quit";

// GApplication's object path for an identifier.
std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

Status call_bus(GDBusConnection* connection, const char* method, GVariant* arguments) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, kBusPath, kBusName, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
  if (!reply) {
    std::string text = error->message;
    g_error_free(error);
    return fail(text);
  }
  g_variant_unref(reply);
  return {};
}

// Sends what waits to leave on the application's bus connection.
void flush_bus(GApplication* application) {
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

struct QuitListener {
  std::string path;
  std::function<void()> quit;
};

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

// Runs on the connection's thread for every message; takes the quit
// requests out of GApplication's dispatch, which runs on the main loop.
GDBusMessage* hear_quit(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  const auto* listener = static_cast<QuitListener*>(data);
  if (!incoming || !is_quit_request(message, listener->path)) return message;
  listener->quit();
  if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
  g_object_unref(message);
  return nullptr;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier, bool& handed_over) {
  handed_over = false;
  GApplication* application = g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::cerr << "cannot tell whether Tovik runs already, so this start runs on its own: " << error->message
              << std::endl;
    g_error_free(error);
    g_object_unref(application);
    return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr));
  }
  if (g_application_get_is_remote(application)) {
    g_application_activate(application);
    // The request is only queued; it must leave before this process ends.
    flush_bus(application);
    g_object_unref(application);
    handed_over = true;
    return nullptr;
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance(application));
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
  GDBusConnection* bus = application_ ? g_application_get_dbus_connection(application_) : nullptr;
  if (!bus) return;
  // Kept for the life of the process, like the connection.
  g_dbus_connection_add_filter(bus, hear_quit,
                               new QuitListener{g_application_get_dbus_object_path(application_), std::move(handler)},
                               nullptr);
}

bool SingleInstance::notify(const std::string& id, const std::string& title, const std::string& body) {
  if (!application_) return false;
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  g_application_send_notification(application_, id.c_str(), notification);
  g_object_unref(notification);
  return true;
}

void SingleInstance::release() {
  if (!application_) return;
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
    (void)call_bus(bus, "ReleaseName", g_variant_new("(s)", g_application_get_application_id(application_)));
  }
}

void SingleInstance::reclaim() {
  if (!application_) return;
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
    (void)call_bus(bus, "RequestName",
                   g_variant_new("(su)", g_application_get_application_id(application_), kDoNotQueue));
  }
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
      bus, identifier.c_str(), object_path(identifier).c_str(), "org.gtk.Actions", "Activate",
      g_variant_new("(sava{sv})", "quit", nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallLimitMs,
      nullptr, &error);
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
