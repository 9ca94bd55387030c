// The Secret Service keychain. libsecret's synchronous calls run on a
// detached worker thread each, with a GCancellable that is cancelled when the
// caller stops waiting; the worker keeps what it uses alive until it ends.
#include "shell/linux/secret_keychain.h"

#include <libsecret/secret.h>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace tovik::shell {
namespace {

constexpr const char* kNoSecretText = "无法取得凭证内容";

const SecretSchema* item_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    // Items are found by the two attributes alone.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

using ServicePtr = std::shared_ptr<SecretService>;

Failure gerror_failure(GError* error) {
  Failure failure{error ? error->message : "unknown error"};
  g_clear_error(&error);
  return failure;
}

// Runs `work` on its own thread; answers its result, or a failure when the
// limit passes first (the work is then cancelled and left to end alone).
template <class T>
Result<T> within_limit(std::chrono::milliseconds limit, std::function<Result<T>(GCancellable*)> work) {
  struct Call {
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    std::promise<Result<T>> done;
  };
  auto call = std::make_shared<Call>();
  std::future<Result<T>> answer = call->done.get_future();
  try {
    std::thread([call, work = std::move(work)] { call->done.set_value(work(call->cancellable.get())); }).detach();
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (answer.wait_for(limit) != std::future_status::ready) {
    g_cancellable_cancel(call->cancellable.get());
    return fail(kSecretServiceTimeoutText);
  }
  return answer.get();
}

GHashTable* item_attributes(const std::string& service) {
  return secret_attributes_build(item_schema(), "service", service.c_str(), "account", kKeychainAccount, nullptr);
}

// The program's items, in any collection, without unlocking anything.
Result<GList*> find_items(SecretService* service, const std::string& name, SecretSearchFlags flags,
                          GCancellable* cancellable) {
  GHashTable* attributes = item_attributes(name);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, item_schema(), attributes,
                                            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), cancellable,
                                            &error);
  g_hash_table_unref(attributes);
  if (error) return gerror_failure(error);
  return items;
}

void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

bool any_locked(GList* items) {
  for (GList* at = items; at; at = at->next) {
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
  }
  return false;
}

Result<std::optional<std::string>> read_item(SecretService* service, const std::string& name,
                                             GCancellable* cancellable) {
  Result<GList*> found = find_items(service, name, SECRET_SEARCH_LOAD_SECRETS, cancellable);
  if (!found) return found.failure();
  GList* items = *found;
  if (!items) return std::optional<std::string>();
  if (any_locked(items)) {
    free_items(items);
    return fail(kKeyringLockedText);
  }
  SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
  free_items(items);
  if (!value) return fail(kNoSecretText);
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::optional<std::string> secret;
  if (g_utf8_validate(data, static_cast<gssize>(length), nullptr)) secret = std::string(data, length);
  secret_value_unref(value);
  if (!secret) return fail(kSecretNotTextText);
  return secret;
}

Result<bool> write_item(SecretService* service, const std::string& name, const std::string& secret,
                        GCancellable* cancellable) {
  // Storing into a locked keyring would make the service prompt for its
  // password; refuse instead.
  GError* error = nullptr;
  GObjectPtr<SecretCollection> keyring(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
  if (error) return gerror_failure(error);
  if (!keyring) return fail(kNoDefaultKeyringText);
  if (secret_collection_get_locked(keyring.get())) return fail(kKeyringLockedText);

  GHashTable* attributes = item_attributes(name);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = name + " " + kKeychainAccount;
  secret_service_store_sync(service, item_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                            cancellable, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (error) return gerror_failure(error);
  return true;
}

Result<bool> remove_items(SecretService* service, const std::string& name, GCancellable* cancellable) {
  Result<GList*> found = find_items(service, name, SECRET_SEARCH_NONE, cancellable);
  if (!found) return found.failure();
  GList* items = *found;
  if (!items) return false;
  if (any_locked(items)) {
    free_items(items);
    return fail(kKeyringLockedText);
  }
  for (GList* at = items; at; at = at->next) {
    GError* error = nullptr;
    secret_item_delete_sync(SECRET_ITEM(at->data), cancellable, &error);
    if (error) {
      free_items(items);
      return gerror_failure(error);
    }
  }
  free_items(items);
  return true;
}

class SecretEntry : public KeychainEntry {
 public:
  SecretEntry(ServicePtr service, std::string name, std::chrono::milliseconds limit)
      : service_(std::move(service)), name_(std::move(name)), limit_(limit) {}

  Result<std::optional<std::string>> read() override {
    return within_limit<std::optional<std::string>>(
        limit_, [service = service_, name = name_](GCancellable* c) { return read_item(service.get(), name, c); });
  }

  Status write(std::string_view secret) override {
    Result<bool> written = within_limit<bool>(
        limit_, [service = service_, name = name_, text = std::string(secret)](GCancellable* c) {
          return write_item(service.get(), name, text, c);
        });
    if (!written) return written.failure();
    return {};
  }

  Result<bool> remove() override {
    return within_limit<bool>(
        limit_, [service = service_, name = name_](GCancellable* c) { return remove_items(service.get(), name, c); });
  }

 private:
  ServicePtr service_;
  std::string name_;
  std::chrono::milliseconds limit_;
};

}  // namespace

SecretKeychain::SecretKeychain(std::string service, std::chrono::milliseconds limit)
    : service_(std::move(service)), limit_(limit) {}

Result<std::unique_ptr<KeychainEntry>> SecretKeychain::open() {
  Result<ServicePtr> connected = within_limit<ServicePtr>(limit_, [](GCancellable* cancellable) -> Result<ServicePtr> {
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                                      cancellable, &error);
    if (error) return gerror_failure(error);
    ServicePtr held(service, GObjectUnref<SecretService>());
    gchar* name_owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    if (!name_owner) return fail(kNoSecretServiceText);
    g_free(name_owner);
    return held;
  });
  if (!connected) return connected.failure();
  return std::unique_ptr<KeychainEntry>(new SecretEntry(std::move(connected).value(), service_, limit_));
}

}  // namespace tovik::shell
