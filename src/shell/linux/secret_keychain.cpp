// The Secret Service keychain. libsecret's synchronous calls run on a
// detached worker thread each, with a GCancellable that is cancelled when the
// caller stops waiting; the worker keeps what it uses alive until it ends.
// Cancelling reaches only our side of the bus: the service may still carry
// out a call that was answered as failed, which is why calls wait in line
// and a late change is undone.
#include "shell/linux/secret_keychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// The item's secret as stored (any bytes), or nothing when there is none.
using Snapshot = std::optional<std::string>;

Result<Snapshot> snapshot_item(SecretService* service, const std::string& name, GCancellable* cancellable) {
  Result<GList*> found = find_items(service, name, SECRET_SEARCH_LOAD_SECRETS, cancellable);
  if (!found) return found.failure();
  GList* items = *found;
  if (!items) return Snapshot();
  if (any_locked(items)) {
    free_items(items);
    return fail(kKeyringLockedText);
  }
  SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
  free_items(items);
  if (!value) return fail(kNoSecretText);
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  Snapshot secret(std::in_place, data, length);
  secret_value_unref(value);
  return secret;
}

Result<std::optional<std::string>> read_item(SecretService* service, const std::string& name,
                                             GCancellable* cancellable) {
  Result<Snapshot> secret = snapshot_item(service, name, cancellable);
  if (!secret) return secret.failure();
  if (*secret && !g_utf8_validate((*secret)->data(), static_cast<gssize>((*secret)->size()), nullptr)) {
    return fail(kSecretNotTextText);
  }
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

// An item to put back as it was.
struct Owed {
  ServicePtr service;
  std::string name;
  Snapshot item;
};

// Makes the item hold `owed.item` again, unless it already does. Not
// cancellable: it runs after the caller has gone.
Status put_back(const Owed& owed) {
  Result<Snapshot> now = snapshot_item(owed.service.get(), owed.name, nullptr);
  if (!now) return now.failure();
  if (*now == owed.item) return {};
  Result<bool> done = owed.item ? write_item(owed.service.get(), owed.name, *owed.item, nullptr)
                                : remove_items(owed.service.get(), owed.name, nullptr);
  if (!done) return done.failure();
  return {};
}

// The calls of one service, one at a time for the whole process: the item
// is one, whichever keychain or entry reaches it.
struct CallLine {
  std::mutex mutex;
  std::condition_variable freed;
  bool busy = false;
  std::optional<Owed> owed;  // an undo that failed, tried again before any other call
};

struct CallLines {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<CallLine>> by_service;
};

CallLines& call_lines() {
  static CallLines lines;
  return lines;
}

std::shared_ptr<CallLine> call_line(const std::string& service) {
  CallLines& lines = call_lines();
  std::lock_guard lock(lines.mutex);
  std::shared_ptr<CallLine>& line = lines.by_service[service];
  if (!line) line = std::make_shared<CallLine>();
  return line;
}

// One call, shared by its caller and its worker.
class CallState {
 public:
  GCancellable* cancellable() const { return cancellable_.get(); }

  // Called by a write or delete just before it changes the item, with the
  // item as it is: answers false, and the change must not be made, when the
  // caller has already stopped waiting; otherwise the item is put back to
  // `before` should the call end after its caller stopped waiting.
  bool will_change(Owed before) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    undo_ = std::move(before);
    return true;
  }

 protected:
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  std::mutex mutex_;
  std::condition_variable answered_;
  bool abandoned_ = false;
  std::optional<Owed> undo_;
};

template <class T>
class Call : public CallState {
 public:
  // Worker side: hands the result to a waiting caller, or answers the undo
  // that is due because the caller has gone.
  std::optional<Owed> finish(Result<T> result) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return std::move(undo_);
    answer_.emplace(std::move(result));
    answered_.notify_all();
    return std::nullopt;
  }

  // Caller side: the result, or a failure once the deadline passes.
  Result<T> await(std::chrono::steady_clock::time_point deadline) {
    {
      std::unique_lock lock(mutex_);
      if (answered_.wait_until(lock, deadline, [this] { return answer_.has_value(); })) return std::move(*answer_);
      abandoned_ = true;
    }
    g_cancellable_cancel(cancellable_.get());
    return fail(kSecretServiceTimeoutText);
  }

 private:
  std::optional<Result<T>> answer_;
};

// Frees the line once the worker is done with it.
void release(CallLine& line) {
  {
    std::lock_guard lock(line.mutex);
    line.busy = false;
  }
  line.freed.notify_all();
}

// Runs `work` on its own thread once the line is free, first putting back
// an item that an earlier late call left changed. Answers the work's result,
// or a failure when `limit` passes first, waiting in line included.
template <class T>
Result<T> call_in_line(std::shared_ptr<CallLine> line, std::chrono::milliseconds limit,
                       std::function<Result<T>(CallState&)> work) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(line->mutex);
    if (!line->freed.wait_until(lock, deadline, [&] { return !line->busy; })) return fail(kSecretServiceTimeoutText);
    line->busy = true;
  }
  auto call = std::make_shared<Call<T>>();
  try {
    std::thread([line, call, work = std::move(work)] {
      std::optional<Owed> owed;
      {
        std::lock_guard lock(line->mutex);
        owed = line->owed;
      }
      Status settled = owed ? put_back(*owed) : Status();
      if (owed && settled) {
        std::lock_guard lock(line->mutex);
        line->owed.reset();
      }
      std::optional<Owed> undo = call->finish(settled ? work(*call) : Result<T>(settled.failure()));
      if (undo && !put_back(*undo)) {
        std::lock_guard lock(line->mutex);
        line->owed = std::move(undo);
      }
      release(*line);
    }).detach();
  } catch (const std::exception& error) {
    release(*line);
    return fail(error.what());
  }
  return call->await(deadline);
}

class SecretEntry : public KeychainEntry {
 public:
  SecretEntry(std::shared_ptr<CallLine> line, ServicePtr service, std::string name, std::chrono::milliseconds limit)
      : line_(std::move(line)), service_(std::move(service)), name_(std::move(name)), limit_(limit) {}

  Result<std::optional<std::string>> read() override {
    return call_in_line<std::optional<std::string>>(
        line_, limit_, [service = service_, name = name_](CallState& call) {
          return read_item(service.get(), name, call.cancellable());
        });
  }

  Status write(std::string_view secret) override {
    Result<bool> written = call_in_line<bool>(
        line_, limit_, [service = service_, name = name_, text = std::string(secret)](CallState& call) {
          return change_item(call, service, name, [&] { return write_item(service.get(), name, text, call.cancellable()); });
        });
    if (!written) return written.failure();
    return {};
  }

  Result<bool> remove() override {
    return call_in_line<bool>(line_, limit_, [service = service_, name = name_](CallState& call) {
      return change_item(call, service, name, [&] { return remove_items(service.get(), name, call.cancellable()); });
    });
  }

 private:
  // Notes the item as it is, then makes the change unless the caller has gone.
  static Result<bool> change_item(CallState& call, const ServicePtr& service, const std::string& name,
                                  const std::function<Result<bool>()>& change) {
    Result<Snapshot> before = snapshot_item(service.get(), name, call.cancellable());
    if (!before) return before.failure();
    if (!call.will_change(Owed{service, name, std::move(before).value()})) return fail(kSecretServiceTimeoutText);
    return change();
  }

  std::shared_ptr<CallLine> line_;
  ServicePtr service_;
  std::string name_;
  std::chrono::milliseconds limit_;
};

}  // namespace

void finish_keychain_calls(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<CallLine>> lines;
  {
    CallLines& all = call_lines();
    std::lock_guard lock(all.mutex);
    for (const auto& [service, line] : all.by_service) lines.push_back(line);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& line : lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A call that does nothing: its turn comes once the calls before it
    // and their undos are over, and it settles a failed undo first.
    (void)call_in_line<bool>(line, std::max(left, std::chrono::milliseconds(0)),
                             [](CallState&) -> Result<bool> { return true; });
  }
}

SecretKeychain::SecretKeychain(std::string service, std::chrono::milliseconds limit)
    : SecretKeychain(std::move(service), limit, limit) {}

SecretKeychain::SecretKeychain(std::string service, std::chrono::milliseconds open_limit,
                               std::chrono::milliseconds item_limit)
    : service_(std::move(service)), open_limit_(open_limit), item_limit_(item_limit) {}

Result<std::unique_ptr<KeychainEntry>> SecretKeychain::open() {
  std::shared_ptr<CallLine> line = call_line(service_);
  Result<ServicePtr> connected = call_in_line<ServicePtr>(line, open_limit_, [](CallState& call) -> Result<ServicePtr> {
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                                      call.cancellable(), &error);
    if (error) return gerror_failure(error);
    ServicePtr held(service, GObjectUnref<SecretService>());
    gchar* name_owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    if (!name_owner) return fail(kNoSecretServiceText);
    g_free(name_owner);
    return held;
  });
  if (!connected) return connected.failure();
  return std::unique_ptr<KeychainEntry>(
      new SecretEntry(std::move(line), std::move(connected).value(), service_, item_limit_));
}

}  // namespace tovik::shell
