// Reading the command line.
#include "lib/command_line.h"

#include <array>
#include <utility>

namespace tovik {

Result<LaunchMode> read_command_line(std::span<const std::string_view> arguments, std::string_view program) {
  static constexpr std::array<std::pair<std::string_view, LaunchMode>, 3> kOptions{
      {{"--version", LaunchMode::Version}, {"--help", LaunchMode::Help}, {"--quit", LaunchMode::Quit}}};
  // The hint ends every refusal so that the user learns how to see the usage; it is built before
  // the checks, even when no refusal follows.
  const std::string hint = "；运行 " + std::string(program) + " --help 查看用法";
  if (arguments.empty()) return LaunchMode::Start;
  // Two or more arguments are refused before any is looked at, so "--help --version" fails rather
  // than answering either.
  if (arguments.size() > 1) return fail("一次只能给一个选项" + hint);
  for (const auto& [name, mode] : kOptions) {
    // Matching is exact and case-sensitive: "--Version" or "--version=1" falls through to the
    // unknown-option refusal.
    if (arguments.front() == name) return mode;
  }
  return fail("未知选项“" + std::string(arguments.front()) + "”" + hint);
}

std::string usage_text(std::string_view program) {
  const std::string name(program);
  return "用法：" + name + " [选项]\n"
         "Tovik Beta：朋友每天一句话，由Bimo送到桌面右下角。\n"
         "\n"
         "  （不带选项）  启动Tovik；已在运行时打开它的主窗口\n"
         "  --quit        退出正在运行的Tovik\n"
         "  --version     显示版本后结束\n"
         "  --help        显示本说明后结束\n";
}

}  // namespace tovik
