// The base options as the tosser reads them: "-$" with or without arguments, "/" for "-", and
// the last base option deciding.
#include "mail/base_format.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(BaseFormatTest, TheLastBaseOptionDecides) {
  const struct {
    const char* options;
    bool squish;
  } cases[] = {
      {"", false},
      {"-0", false},
      {"-$", true},
      {"-$m500", true},
      {"-$M", true},
      {"-$s", true},
      {"-$d30", true},
      {"/$", true},
      {"/$m500", true},
      {"-0 -$m500 -p2:50/1", true},
      {"-$\t-x", true},
      {"-$ -f", false},
      {"-$m500 /f", false},
      {"-f -$", true},
      {"-F", false},
      {"-$ -fx", true},  // no base option
      {"x-$", false},
      {"-", false},
      {"$", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(IsSquishBaseOptions(c.options), c.squish);
  }
}

}  // namespace
}  // namespace tolm
