#pragma once
// Readable failures for code page 936 texts: EXPECT_TEXT_EQ shows both sides as UTF-8 and, when
// they hold bytes outside ASCII, as hex too.
#include <gtest/gtest.h>

#include <string>

#include "runtime/text.h"

namespace tsly::test {

// The text as UTF-8, for messages (a character 936 cannot decode shows as "?").
std::string Utf8(const Text& text);
// UTF-8 in quotes, plus the bytes in hex when any is not printable ASCII.
std::string Describe(const Text& text);

::testing::AssertionResult TextsEqual(const char* actualExpr, const char* expectedExpr,
                                      const Text& actual, const Text& expected);

}  // namespace tsly::test

#define EXPECT_TEXT_EQ(actual, expected) \
  EXPECT_PRED_FORMAT2(::tsly::test::TextsEqual, actual, expected)
#define ASSERT_TEXT_EQ(actual, expected) \
  ASSERT_PRED_FORMAT2(::tsly::test::TextsEqual, actual, expected)
