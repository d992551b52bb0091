#include <gtest/gtest.h>

#include "shell/ui_font.h"

namespace tsly {
namespace {

TEST(CreateUiFontTest, FillsTheDefaultsAndPassesTheStyleValuesThrough) {
  struct Case {
    UiFont made;
    UiFont expected;
  };
  const Case cases[] = {
      // The gift list's call.
      {CreateUiFont(14, false, 254, 7, 0x30000, "微软雅黑"), {"微软雅黑", 14, 0, 254, 7, 0x30000, 0, 50}},
      // Size 0 and an empty face ask the kit for "宋体" at 18; omitted values pass as 0.
      {CreateUiFont(0, true), {"宋体", 18, 1, 0, 0, 0, 0, 50}},
      {CreateUiFont(-3, false, std::nullopt, 9), {"宋体", -3, 0, 0, 9, 0, 0, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected) << c.expected.face;
}

}  // namespace
}  // namespace tsly
