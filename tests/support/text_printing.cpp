/*
 * Formats code page 936 texts for gtest failure messages. TextsEqual compares the raw bytes, and
 * on a mismatch prints both sides through Describe, which shows the UTF-8 in quotes plus hex
 * bytes.
 */
#include "support/text_printing.h"

#include <cstdio>

#include "platform/codepage.h"

namespace tsly::test {

std::string Utf8(const Text& text) { return Cp936ToUtf8(text); }

std::string Describe(const Text& text) {
  std::string out = "\"" + Utf8(text) + "\"";
  bool plain = true;
  // An empty text counts as plain, so it prints as "" with no hex part.
  for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x7F;
  if (!plain) {
    out += " [";
    char hex[4];
    for (size_t i = 0; i < text.size(); ++i) {
      // Only the first byte lacks a leading space, so bytes 0x41 0xB0 print as "41 B0". hex[4]
      // holds a space, two digits and the terminator.
      std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<unsigned char>(text[i]));
      out += hex;
    }
    out += "]";
  }
  return out;
}

::testing::AssertionResult TextsEqual(const char* actualExpr, const char* expectedExpr,
                                      const Text& actual, const Text& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualExpr << " is " << Describe(actual) << "\n"
                                       << expectedExpr << " is " << Describe(expected);
}

}  // namespace tsly::test
