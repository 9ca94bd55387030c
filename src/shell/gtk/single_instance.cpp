// The program's name on the session bus.
#include "shell/gtk/single_instance.h"

#include <iostream>

namespace tovik::shell::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kDoNotQueue = 4;  // RequestName: fail rather than wait in line
constexpr int kCallLimitMs = 5000;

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
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(quit_requested), self.get());
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  g_object_unref(quit);
  return self;
}

SingleInstance::~SingleInstance() {
  if (application_) g_object_unref(application_);
}

void SingleInstance::activated(GApplication*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->on_activate_) instance->on_activate_();
}

void SingleInstance::quit_requested(GSimpleAction*, GVariant*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->on_quit_) instance->on_quit_();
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
