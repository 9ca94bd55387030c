// dispatch_command: the one handler through which the pages reach the core,
// and what a module needs to write its own command rows. Each module exports
// its rows (a name, where it runs, and a body that reads the arguments by key
// in a fixed order, checks the calling window and settles the page's promise
// with the answer or one failure text); the program joins them into one
// table. Synchronous rows run on the calling (main) thread, asynchronous ones
// as detached tasks.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_config.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/window_labels.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kWrongWindowText = "当前窗口无权执行这项操作";

// One command: its name, whether it runs as a task off the calling thread,
// and what it does with the call. The body answers the call.
struct Command {
  std::string name;
  bool async = false;
  std::function<void(shell::App&, const shell::CommandCall&)> run;
};
using CommandTable = std::vector<Command>;

CommandTable join_commands(std::initializer_list<CommandTable> parts);

// Runs the command the call names; an unknown name is refused with
// unknown_command_text.
void dispatch_command(shell::App& app, shell::CommandCall call, const CommandTable& commands);

std::string unknown_command_text(const std::string& name);

// Reads the page arguments of one call, one key at a time, in the order the
// caller asks for them; the first failure is the call's failure text.
class ArgReader {
 public:
  explicit ArgReader(const shell::CommandCall& call);

  Result<std::string> string(const char* key);
  Result<bool> boolean(const char* key);
  // A missing key or null is absent.
  Result<std::optional<std::string>> optional_string(const char* key);
  Result<std::optional<Json>> optional_value(const char* key);
  Result<AppConfig> app_config(const char* key);

 private:
  Failure invalid(const char* key, const std::string& reason) const;
  template <class T>
  Result<T> wrap(const char* key, Result<T> read) const {
    if (read.ok()) return read;
    return invalid(key, read.error());
  }
  // The member under key if the arguments hold it; nothing when missing.
  Result<std::optional<JsonNode>> present(const char* key) const;
  Result<JsonNode> required(const char* key) const;

  const shell::CommandCall& call_;
  std::optional<JsonDoc> doc_;
  std::string doc_error_;
};

Failure state_not_managed(const char* field, const std::string& command);

// The registered state of type T, which the command's row names `field`.
template <class T>
Result<std::shared_ptr<T>> managed(shell::App& app, const char* field, const std::string& command) {
  auto value = app.state().get<T>();
  if (!value) return state_not_managed(field, command);
  return value;
}

// Settles with JSON null, or the failure text.
void answer_null(shell::Responder& answer, const Status& status);
// Settles with the JSON text, or the failure text.
void answer_text(shell::Responder& answer, const Result<std::string>& result);
// Whether the call came from the window with this label.
bool from(const shell::CommandCall& call, const char* label);

}  // namespace tovik
