// A test's temp folder goes as a whole, read-only folders in it too, so that
// a run as an ordinary user leaves nothing in the system temp folder.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, ReadOnlyFoldersGoWithIt) {
  testing::TempDir outside;
  ::chmod(outside.path().c_str(), 0500);
  fs::path kept;
  {
    testing::TempDir dir;
    kept = dir.path();
    testing::write_file(kept / "open/shut/deep/file", "x");
    fs::create_symlink(outside.path(), kept / "open/link");
    for (const char* folder : {"open/shut/deep", "open/shut"}) ::chmod((kept / folder).c_str(), 0555);
    ::chmod((kept / "open").c_str(), 0500);
  }
  EXPECT_FALSE(fs::exists(kept));
  // A link to a folder elsewhere is not followed.
  EXPECT_EQ(fs::status(outside.path()).permissions(), fs::perms(0500));
}

}  // namespace
}  // namespace tovik
