// Text helpers: the byte rules that configuration files and mail texts rely on.
#include "base/text.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(StringCrc32Test, CheckValues) {
  EXPECT_EQ(StringCrc32("abc"), 0x352441c2u);
  EXPECT_EQ(StringCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(StringCrc32(""), 0u);
}

}  // namespace
}  // namespace tolm
