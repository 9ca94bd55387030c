// The command dispatcher: names, argument reading, window rule, threads.
#include "lib/commands.h"

#include <memory>
#include <utility>

#include "lib/async_runtime.h"

namespace tovik {
namespace {

// Reads the page arguments of one call, one key at a time, in the order the
// caller asks for them; the first failure is the call's failure text.
class ArgReader {
 public:
  ArgReader(const shell::CommandCall& call) : call_(call) {
    if (call.args.is_bytes) return;
    auto doc = parse_json(call.args.text);
    if (doc.ok() && doc->value().is_object()) doc_.emplace(std::move(doc.value()));
    else doc_error_ = doc.ok() ? invalid_type(doc->value(), "a map") : doc.error();
  }

  Result<std::string> string(const char* key) {
    auto node = required(key);
    if (!node) return node.failure();
    return wrap(key, read_string(*node));
  }

  Result<bool> boolean(const char* key) {
    auto node = required(key);
    if (!node) return node.failure();
    return wrap(key, read_bool(*node));
  }

  // A missing key or null is absent.
  Result<std::optional<std::string>> optional_string(const char* key) {
    auto node = present(key);
    if (!node) return node.failure();
    if (!*node) return std::optional<std::string>{};
    return wrap(key, read_optional_string(**node));
  }

  Result<std::optional<Json>> optional_value(const char* key) {
    auto node = present(key);
    if (!node) return node.failure();
    if (!*node || (*node)->value().is_null()) return std::optional<Json>{};
    return std::optional<Json>((*node)->value());
  }

  Result<AppConfig> app_config(const char* key) {
    auto node = required(key);
    if (!node) return node.failure();
    return wrap(key, AppConfig::deserialize(*node));
  }

 private:
  Failure invalid(const char* key, const std::string& reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + reason);
  }

  template <class T>
  Result<T> wrap(const char* key, Result<T> read) const {
    if (read.ok()) return read;
    return invalid(key, read.error());
  }

  // The member under key if the arguments hold it; nothing when missing.
  Result<std::optional<JsonNode>> present(const char* key) const {
    if (call_.args.is_bytes) {
      return invalid(key, "command " + call_.name + " expected a value for key " + key +
                              " but the IPC call used a bytes payload");
    }
    if (!doc_) return invalid(key, doc_error_);
    const Json& object = doc_->value();
    if (!object.contains(key)) return std::optional<JsonNode>{};
    return std::optional<JsonNode>(doc_->root().member(key));
  }

  Result<JsonNode> required(const char* key) const {
    auto node = present(key);
    if (!node) return node.failure();
    if (!*node) return invalid(key, "command " + call_.name + " missing required key " + key);
    return **node;
  }

  const shell::CommandCall& call_;
  std::optional<JsonDoc> doc_;
  std::string doc_error_;
};

Failure state_not_managed(const char* field, const std::string& command) {
  return fail("state not managed for field `" + std::string(field) + "` on command `" + command +
              "`. You must call `.manage()` before using this command");
}

template <class T>
Result<std::shared_ptr<T>> managed(shell::App& app, const char* field, const std::string& command) {
  auto value = app.state().get<T>();
  if (!value) return state_not_managed(field, command);
  return value;
}

void answer_null(shell::Responder& answer, const Status& status) {
  if (status.ok()) answer.resolve("null");
  else answer.reject(status.error());
}

void answer_text(shell::Responder& answer, const Result<std::string>& result) {
  if (result.ok()) answer.resolve(result.value());
  else answer.reject(result.error());
}

bool from(const shell::CommandCall& call, const char* label) { return call.window_label == label; }

// One command: where it runs and what it does with the call.
struct Command {
  const char* name;
  bool async;
  void (*run)(shell::App&, const shell::CommandCall&, const CommandBodies&);
};

const Command kCommands[] = {
    {"get_config", true,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
       answer_text(*call.answer, b.get_config(app));
     }},
    {"save_config", false,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto state = managed<NativeState>(app, "state", call.name);
       if (!state) return call.answer->reject(state.error());
       auto config = ArgReader(call).app_config("config");
       if (!config) return call.answer->reject(config.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
       answer_null(*call.answer, b.save_config(app, **state, std::move(config.value())));
     }},
    {"api_request", true,
     [](shell::App&, const shell::CommandCall& call, const CommandBodies& b) {
       ArgReader args(call);
       ApiRequestArgs request;
       auto method = args.string("method");
       if (!method) return call.answer->reject(method.error());
       auto path = args.string("path");
       if (!path) return call.answer->reject(path.error());
       auto base_url = args.string("baseUrl");
       if (!base_url) return call.answer->reject(base_url.error());
       auto token = args.optional_string("token");
       if (!token) return call.answer->reject(token.error());
       auto body = args.optional_value("body");
       if (!body) return call.answer->reject(body.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
       answer_text(*call.answer, b.api_request({std::move(method.value()), std::move(path.value()),
                                                std::move(base_url.value()), std::move(token.value()),
                                                std::move(body.value())}));
     }},
    {"preview_bimo", false,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto state = managed<NativeState>(app, "state", call.name);
       if (!state) return call.answer->reject(state.error());
       ArgReader args(call);
       auto body = args.string("body");
       if (!body) return call.answer->reject(body.error());
       auto anonymous = args.boolean("anonymous");
       if (!anonymous) return call.answer->reject(anonymous.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
       answer_null(*call.answer, b.preview_bimo(app, **state, std::move(body.value()), *anonymous));
     }},
    {"open_wechat_authorization", false,
     [](shell::App&, const shell::CommandCall& call, const CommandBodies& b) {
       ArgReader args(call);
       auto address = args.string("authorizationUrl");
       if (!address) return call.answer->reject(address.error());
       auto base_url = args.string("baseUrl");
       if (!base_url) return call.answer->reject(base_url.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
       answer_null(*call.answer, b.open_wechat_authorization(std::move(address.value()), std::move(base_url.value())));
     }},
    {"desktop_info", false,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
       answer_text(*call.answer, b.desktop_info(app));
     }},
    {"check_for_update", true,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto pending = managed<PendingUpdate>(app, "pending", call.name);
       if (!pending) return call.answer->reject(pending.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
       answer_text(*call.answer, b.check_for_update(app, **pending));
     }},
    {"install_update", true,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto pending = managed<PendingUpdate>(app, "pending", call.name);
       if (!pending) return call.answer->reject(pending.error());
       if (!from(call, kMainWindow)) return call.answer->reject(kUpdateWindowText);
       auto status = b.install_update(app, **pending);
       if (!status) call.answer->reject(status.error());
     }},
    {"bimo_window_ready", true,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
       answer_null(*call.answer, b.bimo_window_ready(app, call.page_resumed));
     }},
    {"set_bimo_interactive", false,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto state = managed<NativeState>(app, "state", call.name);
       if (!state) return call.answer->reject(state.error());
       auto interactive = ArgReader(call).boolean("interactive");
       if (!interactive) return call.answer->reject(interactive.error());
       if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
       answer_null(*call.answer, b.set_bimo_interactive(**state, *interactive));
     }},
    {"complete_delivery", true,
     [](shell::App& app, const shell::CommandCall& call, const CommandBodies& b) {
       auto state = managed<NativeState>(app, "state", call.name);
       if (!state) return call.answer->reject(state.error());
       auto id = ArgReader(call).string("id");
       if (!id) return call.answer->reject(id.error());
       if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
       auto confirmed = b.complete_delivery(app, **state, std::move(id.value()));
       if (confirmed) call.answer->resolve(*confirmed ? "true" : "false");
       else call.answer->reject(confirmed.error());
     }},
};

}  // namespace

std::string unknown_command_text(const std::string& name) { return "Command " + name + " not found"; }

bool dispatch_command(shell::App& app, shell::CommandCall call, const CommandBodies& bodies) {
  for (const Command& command : kCommands) {
    if (call.name != command.name) continue;
    if (!command.async) {
      command.run(app, call, bodies);
      return true;
    }
    // The task keeps the application and its own copy of the bodies alive
    // until it answers.
    spawn_task([app = app.shared_from_this(), call = std::move(call), bodies, run = command.run] {
      run(*app, call, bodies);
    });
    return true;
  }
  return false;
}

}  // namespace tovik
