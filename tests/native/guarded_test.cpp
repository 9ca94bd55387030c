// A lock left by a failing holder is broken for everyone after it; the
// state registry keeps the first value of a type.
#include "lib/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/state_registry.h"

namespace tovik {
namespace {

TEST(Guarded, HolderThatFailsLeavesTheLockBroken) {
  Guarded<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_EQ(**value.lock(), 2);
  try {
    auto guard = value.lock();
    **guard = 3;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.lock());
  EXPECT_FALSE(value.lock());  // and stays broken, without deadlock
}

TEST(StateRegistry, FirstRegistrationIsKept) {
  shell::StateRegistry registry;
  EXPECT_FALSE(registry.get<int>());
  EXPECT_TRUE(registry.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(registry.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*registry.get<int>(), 1);
}

}  // namespace
}  // namespace tovik
