// The command line: each option alone, nothing at all, and what is refused.
#include "lib/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

// An empty argument list and each option alone map to one launch mode; the second argument is the
// launcher name used in texts.
TEST(CommandLine, ReadsEachOptionAlone) {
  struct Case {
    std::vector<std::string_view> arguments;
    LaunchMode expected;
  };
  const Case cases[] = {{{}, LaunchMode::Start},
                        {{"--version"}, LaunchMode::Version},
                        {{"--help"}, LaunchMode::Help},
                        {{"--quit"}, LaunchMode::Quit}};
  for (const Case& c : cases) {
    auto mode = read_command_line(c.arguments, "tovik-desk");
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, c.expected);
  }
}

TEST(CommandLine, RefusesWithAHintToTheUsage) {
  struct Case {
    std::vector<std::string_view> arguments;
    const char* expected;
  };
  // Options match exactly and with case: another case, a short form or an empty argument is
  // unknown, and two options, even the same one twice, are refused; every text ends with a hint
  // naming the launcher.
  const Case cases[] = {
      {{"--Version"}, "未知选项“--Version”；运行 tovik-desk --help 查看用法"},
      {{"-v"}, "未知选项“-v”；运行 tovik-desk --help 查看用法"},
      {{""}, "未知选项“”；运行 tovik-desk --help 查看用法"},
      {{"--version", "--help"}, "一次只能给一个选项；运行 tovik-desk --help 查看用法"},
      {{"--quit", "--quit"}, "一次只能给一个选项；运行 tovik-desk --help 查看用法"},
  };
  for (const Case& c : cases) {
    auto mode = read_command_line(c.arguments, "tovik-desk");
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), c.expected);
  }
}

TEST(CommandLine, UsageNamesTheLauncherAndEveryOption) {
  const std::string usage = usage_text("tovik-desk");
  EXPECT_TRUE(usage.starts_with("用法：tovik-desk [选项]\n"));
  // Every option must appear somewhere in the usage text.
  for (const char* option : {"--quit", "--version", "--help"}) EXPECT_NE(usage.find(option), std::string::npos);
}

}  // namespace
}  // namespace tovik
