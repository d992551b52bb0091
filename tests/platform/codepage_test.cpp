/*
 * Tests the byte-to-UTF-16 and UTF-16-to-byte conversions that carry the Windows names
 * MultiByteToWideChar and WideCharToMultiByte, and the UTF-8, UTF-16 and code page 936 helpers
 * built on them. Wide and Narrow make the usual pair of calls, the first with no buffer to learn
 * the length and the second to fill exactly that much. The case tables fix how each code page
 * decodes and encodes, how malformed or unmappable input is replaced, and the counts and buffer
 * limits callers rely on.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsly {
namespace {

// A count of 0 is never passed on, since the functions reject a zero length; empty input thus
// skips the second call and returns an empty string.
std::u16string Wide(unsigned codePage, const std::string& bytes) {
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                  out.data(), n),
              n);
  }
  return out;
}

std::string Narrow(unsigned codePage, const std::u16string& units) {
  const int n = WideCharToMultiByte(codePage, 0, units.data(), static_cast<int>(units.size()),
                                    nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, units.data(), static_cast<int>(units.size()),
                                  out.data(), n),
              n);
  }
  return out;
}

struct DecodeCase {
  unsigned codePage;
  std::string bytes;
  std::u16string expected;
};

TEST(MultiByteToWideChar, DecodesEachCodePage) {
  // 65001 is the UTF-8 page, as the malformed-UTF-8 cases show; given an explicit length, an
  // embedded zero byte converts like any other byte instead of ending the input.
  const std::vector<DecodeCase> cases = {
      {65001, "a\xE4\xB8\xAD", u"a\u4E2D"},
      {65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {936, "a\xD6\xD0", u"a\u4E2D"},
      {0, "a\xD6\xD0", u"a\u4E2D"},  // the ANSI code page is 936
      {936, "\xA1\xA1", u"\u3000"},
      {936, "\x80", u"\u20AC"},
      // Malformed UTF-8: one U+FFFD for each maximal invalid part, never more bytes consumed.
      {65001, "\xC3", u"\uFFFD"},
      {65001, "\xE4\xB8", u"\uFFFD"},
      {65001, "\xE4\xB8x", u"\uFFFDx"},
      {65001, "\xFF\xFE", u"\uFFFD\uFFFD"},
      {65001, "\xC0\x80", u"\uFFFD\uFFFD"},
      {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Bytes that start no character of 936 become "?"; a lone lead byte at the end too.
      {936, "a\x81", u"a?"},
      {936, "\x81\x30z", u"?0z"},
      {936, "\xFF", u"?"},
      {936, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wide(c.codePage, c.bytes), c.expected) << "code page " << c.codePage;
  }
}

TEST(MultiByteToWideChar, CountsLikeWindows) {
  // -1 takes the terminator along and counts it.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(0, 0, "", -1, nullptr, 0), 1);
  // An explicit length adds no terminator, so the count matches the two characters.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", 2, nullptr, 0), 2);
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  // Only the two units needed, the character and its terminator, are written; out[2] keeps its x.
  EXPECT_EQ(MultiByteToWideChar(936, 0, "\xD6\xD0", -1, out, 4), 2);
  EXPECT_EQ(out[0], u'\u4E2D');
  EXPECT_EQ(out[1], u'\0');
  EXPECT_EQ(out[2], u'x');
  // Invalid calls fail with 0.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", 0, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(65001, 0, nullptr, -1, nullptr, 0), 0);
  // An unsupported code page such as 1252 is refused too.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "ab", -1, nullptr, 3), 0);
}

TEST(MultiByteToWideChar, TooSmallBufferFailsWithoutWritingPastIt) {
  // Two U+FFFD and the terminator do not fit in two units.
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "\xC0\x80", -1, out, 2), 0);
  EXPECT_EQ(out[2], u'x');
  EXPECT_EQ(out[3], u'x');
  // A surrogate pair is never cut in half.
  char16_t one[2] = {u'x', u'x'};
  // The four bytes need a surrogate pair of two units, so a one-unit buffer fails and its only
  // unit stays untouched.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "\xF0\x9F\x98\x80", 4, one, 1), 0);
  EXPECT_EQ(one[0], u'x');
}

struct EncodeCase {
  unsigned codePage;
  std::u16string units;
  std::string expected;
};

TEST(WideCharToMultiByte, EncodesEachCodePage) {
  // One '?' stands for each unmappable character, even one that takes two UTF-16 units.
  const std::vector<EncodeCase> cases = {
      {936, u"a\u4E2D", "a\xD6\xD0"},
      {0, u"a\u4E2D", "a\xD6\xD0"},
      {936, u"\u20AC", "\x80"},
      // What 936 cannot show becomes "?", one for each character.
      {936, u"x\u2022y", "x?y"},
      {936, u"\U0001F600", "?"},
      {936, u"\xD800z", "?z"},  // a lone surrogate
      {65001, u"a\u4E2D", "a\xE4\xB8\xAD"},
      {65001, u"\U0001F600", "\xF0\x9F\x98\x80"},
      {65001, u"\xDC00", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(c.codePage, c.units), c.expected) << "code page " << c.codePage;
  }
}

TEST(WideCharToMultiByte, CountsAndReportsTheDefaultCharacter) {
  // One 936 character takes two bytes, plus one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u4E2D", -1, nullptr, 0), 3);
  bool usedDefault = false;
  char out[8] = {};
  // The default character and the terminator make 2 bytes, and usedDefault reports the
  // substitution.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u2022", -1, out, 8, nullptr, &usedDefault), 2);
  EXPECT_TRUE(usedDefault);
  EXPECT_STREQ(out, "?");
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u2022", -1, out, 8, "*", nullptr), 2);
  EXPECT_STREQ(out, "*");
  // UTF-8 takes no default character, as on Windows.
  EXPECT_EQ(WideCharToMultiByte(65001, 0, u"a", -1, out, 8, nullptr, &usedDefault), 0);
}

TEST(WideCharToMultiByte, CompositeCheckComposesBeforeConverting) {
  const std::u16string decomposed = u"e\u0301";  // e and a combining acute accent
  char out[8] = {};
  // With the flag the pair composes into one character 936 can show; without it the same count of
  // 2 comes from e and a '?'.
  EXPECT_EQ(WideCharToMultiByte(936, kWcCompositeCheck, decomposed.data(), 2, out, 8), 2);
  EXPECT_EQ(std::string(out, 2), "\xA8\xA6");  // the precomposed letter of 936
  EXPECT_EQ(WideCharToMultiByte(936, 0, decomposed.data(), 2, nullptr, 0), 2);  // "e?"
}

TEST(WideCharToMultiByte, TooSmallBufferNeverSplitsACharacter) {
  char out[4] = {'x', 'x', 'x', 'x'};
  // Four bytes are needed but three fit: the call fails, yet the first whole character is already
  // written and the third byte never holds half a character.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u4E2D\u6587", 2, out, 3), 0);
  EXPECT_EQ(out[0], '\xD6');
  EXPECT_EQ(out[1], '\xD0');
  EXPECT_EQ(out[2], 'x');
  EXPECT_EQ(out[3], 'x');
}

TEST(CodePageHelpers, RoundTripThroughUtf8AndUtf16) {
  const std::string gbk = "直播站今日已签到过了，　";
  EXPECT_EQ(Utf8ToCp936(Cp936ToUtf8(gbk)), gbk);
  EXPECT_EQ(Utf16ToCp936(Cp936ToUtf16(gbk)), gbk);
  EXPECT_EQ(Cp936ToUtf8("\xD6\xD0"), std::string(reinterpret_cast<const char*>(u8"中")));
  EXPECT_EQ(Utf8ToCp936(u8"中·"), "\xD6\xD0\xA1\xA4");
  // A character 936 lacks becomes '?' on the way from UTF-8.
  EXPECT_EQ(Utf8ToCp936(u8"a•b"), "a?b");
  // The last character lies outside the 16-bit range, so the UTF-16 step must pair surrogates and
  // join them back.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(u8"é中\U0001F600")),
            std::string(reinterpret_cast<const char*>(u8"é中\U0001F600")));
}

}  // namespace
}  // namespace tsly
