// The command dispatcher and the argument reader of the command rows.
#include "lib/commands.h"

#include <utility>

#include "lib/async_runtime.h"

namespace tovik {

// A bytes payload leaves no document, and present reports that case itself. Otherwise a parse
// failure, or a top-level value that is not an object, is kept in doc_error_ and reported only
// when a key is first asked for.
ArgReader::ArgReader(const shell::CommandCall& call) : call_(call) {
  if (call.args.is_bytes) return;
  auto doc = parse_json(call.args.text);
  // A parsed document that is not an object gets the type error; a parse failure keeps the
  // parser's own text.
  if (doc.ok() && doc->value().is_object()) doc_.emplace(std::move(doc.value()));
  else doc_error_ = doc.ok() ? invalid_type(doc->value(), "a map") : doc.error();
}

Result<std::string> ArgReader::string(const char* key) {
  auto node = required(key);
  if (!node) return node.failure();
  return wrap(key, read_string(*node));
}

Result<bool> ArgReader::boolean(const char* key) {
  auto node = required(key);
  if (!node) return node.failure();
  return wrap(key, read_bool(*node));
}

Result<std::optional<std::string>> ArgReader::optional_string(const char* key) {
  auto node = present(key);
  if (!node) return node.failure();
  // A missing key is absent without reading; a present key, null or not, is handed to
  // read_optional_string.
  if (!*node) return std::optional<std::string>{};
  return wrap(key, read_optional_string(**node));
}

Result<std::optional<Json>> ArgReader::optional_value(const char* key) {
  auto node = present(key);
  if (!node) return node.failure();
  // Unlike optional_string, a present null is absent here without any reading, and any other JSON
  // value is returned as it stands.
  if (!*node || (*node)->value().is_null()) return std::optional<Json>{};
  return std::optional<Json>((*node)->value());
}

Result<AppConfig> ArgReader::app_config(const char* key) {
  auto node = required(key);
  if (!node) return node.failure();
  return wrap(key, AppConfig::deserialize(*node));
}

Failure ArgReader::invalid(const char* key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + reason);
}

Result<std::optional<JsonNode>> ArgReader::present(const char* key) const {
  if (call_.args.is_bytes) {
    return invalid(key, "command " + call_.name + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
  }
  // The document's error has no key of its own, so it is reported under each key that is asked
  // for.
  if (!doc_) return invalid(key, doc_error_);
  const Json& object = doc_->value();
  // The key is checked on the object first, so member is only reached for a key the object holds.
  if (!object.contains(key)) return std::optional<JsonNode>{};
  return std::optional<JsonNode>(doc_->root().member(key));
}

Result<JsonNode> ArgReader::required(const char* key) const {
  auto node = present(key);
  if (!node) return node.failure();
  // Present but required is the one extra rule over present: a missing key fails here.
  if (!*node) return invalid(key, "command " + call_.name + " missing required key " + key);
  return **node;
}

Failure state_not_managed(const char* field, const std::string& command) {
  return fail("state not managed for field `" + std::string(field) + "` on command `" + command +
              "`. You must call `.manage()` before using this command");
}

void answer_null(shell::Responder& answer, const Status& status) {
  // A success always settles with the JSON text null, whatever the command did.
  if (status.ok()) answer.resolve("null");
  else answer.reject(status.error());
}

void answer_text(shell::Responder& answer, const Result<std::string>& result) {
  if (result.ok()) answer.resolve(result.value());
  else answer.reject(result.error());
}

bool from(const shell::CommandCall& call, const char* label) { return call.window_label == label; }

CommandTable join_commands(std::initializer_list<CommandTable> parts) {
  CommandTable table;
  // Rows are appended in the order the parts are given; a duplicate name is kept, and
  // dispatch_command runs only the first row with that name.
  for (const CommandTable& part : parts) table.insert(table.end(), part.begin(), part.end());
  return table;
}

std::string unknown_command_text(const std::string& name) { return "Command " + name + " not found"; }

void dispatch_command(shell::App& app, shell::CommandCall call, const CommandTable& commands) {
  for (const Command& command : commands) {
    if (call.name != command.name) continue;
    // A synchronous row runs on the calling thread and answers the call itself before dispatch
    // returns.
    if (!command.async) return command.run(app, call);
    // The task keeps the application and its own copy of the body alive
    // until it answers.
    spawn_task([app = app.shared_from_this(), call = std::move(call), run = command.run] { run(*app, call); });
    return;
  }
  // Reached only when no row matches; the call is still answered, so the page's promise always
  // settles.
  call.answer->reject(unknown_command_text(call.name));
}

}  // namespace tovik
