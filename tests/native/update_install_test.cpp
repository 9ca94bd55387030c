// Installation: the new version replaces the program directory as a whole,
// and every refused or broken archive leaves the installed program as it was,
// with no unpacked copy left behind.
#include "lib/update_install.h"

#include <gtest/gtest.h>

#include "support/update_fixtures.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::make_archive;
using testing::tree_of;

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(program_dir / "tovik-desk", "old program", true);
    testing::write_file(program_dir / "share/old-only.txt", "old");
  }

  // Everything beside the program directory: only the directory itself.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.path())) names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TempDir root;
  fs::path program_dir = root.path() / "tovik-desk";
  InstallTarget target{program_dir, "tovik-desk"};
  const std::map<std::string, std::string> old_tree{{"share/old-only.txt", "old"}, {"tovik-desk", "old program"}};
};

TEST_F(UpdateInstallTest, ReplacesTheProgramDirectory) {
  fs::permissions(program_dir, fs::perms(0750));
  auto installed = install_archive(make_archive({{"tovik-desk", "new program"}, {"share/new.txt", "new"}}), target);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(tree_of(program_dir),
            (std::map<std::string, std::string>{{"share/new.txt", "new"}, {"tovik-desk", "new program"}}));
  EXPECT_NE(fs::status(program_dir / "tovik-desk").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms(0750));
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

TEST_F(UpdateInstallTest, LeavesTheProgramAsItWasWhenRefused) {
  testing::TempDir outside;
  testing::write_file(outside.path() / "base/program", "x");
  testing::write_file(outside.path() / "evil", "x");
  fs::create_symlink("/etc/passwd", outside.path() / "base/link");
  const std::string good = make_archive({{"tovik-desk", "new program"}});

  struct Case {
    const char* name;
    std::string archive;
    std::string error_start;
  };
  const Case cases[] = {
      {"not an archive", "plain bytes", "unreadable archive: "},
      {"cut short", good.substr(0, good.size() / 2), "unreadable archive: "},
      {"no program inside", make_archive({{"readme.txt", "hi"}}), "the archive holds no executable tovik-desk"},
      {"program is a directory", make_archive({{"bin/tovik-desk", "x"}, {"tovik-desk/readme", "x"}}),
       "the archive holds no executable tovik-desk"},
      {"parent directory", testing::make_archive_of(outside.path() / "base", {"../evil"}),
       "archive entry outside the program directory: ../evil"},
      {"absolute path", testing::make_archive_of(outside.path(), {(outside.path() / "evil").string()}),
       "archive entry outside the program directory: " + (outside.path() / "evil").string()},
      {"symbolic link", testing::make_archive_of(outside.path() / "base", {"program", "link"}),
       "archive entry of an unsupported type: link"},
      {"empty archive", testing::make_archive_of(outside.path() / "base", {"--files-from=/dev/null"}),
       "the archive holds no files"},
  };
  for (const Case& c : cases) {
    auto installed = install_archive(c.archive, target);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_TRUE(installed.error().starts_with(c.error_start)) << c.name << ": " << installed.error();
    EXPECT_EQ(tree_of(program_dir), old_tree) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << c.name;
  }
  EXPECT_FALSE(fs::exists(root.path() / "evil"));
}

TEST_F(UpdateInstallTest, FailsWithoutAnInstalledDirectory) {
  InstallTarget missing{root.path() / "absent", "tovik-desk"};
  EXPECT_EQ(install_archive(make_archive({{"tovik-desk", "new"}}), missing).error(),
            "the program directory " + (root.path() / "absent").string() + " is missing");
}

TEST_F(UpdateInstallTest, FindsTheRunningProgram) {
  auto running = running_install_target();
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_EQ(running->executable, "native_tests");
  EXPECT_TRUE(fs::exists(running->directory / running->executable));
}

}  // namespace
}  // namespace tovik
