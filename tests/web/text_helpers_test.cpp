#include "web/text_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/text_printing.h"

namespace tsly {
namespace {

struct UrlCase {
  Text in;
  bool decodeUtf8;
  Text out;
};

TEST(UrlDecode, DecodesEveryEscapeWithoutValidation) {
  const std::vector<UrlCase> cases = {
      {"a%41b", false, "aAb"},
      {"%4a", false, "J"},
      {"%4A", false, "J"},
      {"a+b", false, "a+b"},
      {"abc%", false, "abc"},
      {"abc%4", false, "abc\x40"},
      {"%zz", false, "\xDE"},
      {"%G1", false, "\xE1"},
      {"%%41", false, "\xE4" "1"},
      {"a%00b", false, "ab"},
      {"%2541", false, "%41"},
      {"%E4%B8%AD", false, "\xE4\xB8\xAD"},
      {"%E4%B8%AD", true, "\xD6\xD0"},
      {"%", false, ""},
      {"%%", false, "\xE0"},  // "%" as the high digit (-2), the low one past the end (0)
      {"", true, ""},
      {"%\xD6\xD0", false, "\xDE"},  // both digits outside the table: -2 each
      // A site body: URL escapes and raw UTF-8 side by side.
      {"{\"text\":\"%E7%AD%BE\xE5\x88\xB0\"}", true, "{\"text\":\"签到\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(UrlDecode(c.in, c.decodeUtf8), c.out) << "input " << test::Describe(c.in);
  }
}

TEST(UrlDecode, SurvivesLongRunsOfMalformedEscapes) {
  Text text;
  for (int i = 0; i < 5000; ++i) text += "%Z%\xFF%";
  const Text decoded = UrlDecode(text, true);
  EXPECT_FALSE(decoded.empty());
  EXPECT_EQ(decoded.find('\0'), Text::npos);
}

TEST(Utf8ToGbk, ConvertsAndReplacesWhat936CannotShow) {
  EXPECT_TEXT_EQ(Utf8ToGbk("plain ASCII 123"), "plain ASCII 123");
  EXPECT_TEXT_EQ(Utf8ToGbk(""), "");
  EXPECT_TEXT_EQ(Utf8ToGbk("\xE7\x9B\xB4\xE6\x92\xAD\xE7\xAB\x99"), "直播站");
  EXPECT_TEXT_EQ(Utf8ToGbk("a\xE2\x80\xA2" "b"), "a?b");            // U+2022
  EXPECT_TEXT_EQ(Utf8ToGbk("\xF0\x9F\x98\x80!"), "?!");               // outside the BMP
}

TEST(Utf8ToGbk, MalformedUtf8StaysInsideItsBuffer) {
  // Under the ANSI count these need more UTF-16 units than were counted; the result is cut
  // short but stays a zero-ended text.
  const std::vector<Text> inputs = {"\xC0\x80", "\xC0\x80\xC0\x80\xC0\x80", "\xFF\xFE\xFD",
                                    "\xE4\xB8", "x\xF4\x90\x80\x80y", "\xED\xA0\x80"};
  for (const Text& in : inputs) {
    const Text out = Utf8ToGbk(in);
    EXPECT_EQ(out.find('\0'), Text::npos);
    EXPECT_LE(out.size(), 2 * in.size() + 2) << test::Describe(in);
  }
  const Bytes wide = MultiByteToUtf16("\xC0\x80");
  ASSERT_EQ(wide.size() % 2, 0u);
  EXPECT_EQ(wide.substr(wide.size() - 2), std::string(2, '\0'));
}

TEST(MultiByteToUtf16, SizesByTheAnsiCountAndEndsWithAZeroUnit) {
  // "中" in UTF-8 reads under 936 as one character and a lone lead byte: 3 units with the zero.
  const Bytes wide = MultiByteToUtf16("\xE4\xB8\xAD");
  EXPECT_EQ(wide, std::string("\x2D\x4E\0\0\0\0", 6));
  EXPECT_EQ(MultiByteToUtf16("\xD6\xD0", 936), std::string("\x2D\x4E\0\0", 4));
  EXPECT_EQ(MultiByteToUtf16("\xD6\xD0", 0), std::string("\x2D\x4E\0\0", 4));
  EXPECT_EQ(MultiByteToUtf16(""), std::string(2, '\0'));
}

TEST(Utf16ToMultiByte, StopsAtTheFirstZeroUnitAndNeverReadsPastTheSet) {
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("\x2D\x4E" "a\0\0\0b\0", 8)), "\xD6\xD0" "a");
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("a\0b\0", 4)), "ab");  // no zero unit at all
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("a\0b", 3)), "a");     // odd byte dropped
  EXPECT_TEXT_EQ(Utf16ToMultiByte(""), "");
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("\x22\x20\0\0", 4)), "?");
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("\x2D\x4E\0\0", 4), 65001), "\xE4\xB8\xAD");
  // UTF-8 of two U+2022 needs 7 bytes; the buffer of twice the ANSI count holds 6.
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("\x22\x20\x22\x20\0\0", 6), 65001), "");
  EXPECT_TEXT_EQ(Utf16ToMultiByte(std::string("a\0\0\0", 4), 1252), "");
}

TEST(FindTextBetween, CutsBetweenTheFirstLeftMarkerAndTheNextRightOne) {
  EXPECT_TEXT_EQ(FindTextBetween("a=1;b=2", "a=", ";"), "1");
  EXPECT_TEXT_EQ(FindTextBetween("a=1;b=2", "b=", ";"), "");
  EXPECT_TEXT_EQ(FindTextBetween("a=1;b=2", "c=", ";"), "");
  EXPECT_TEXT_EQ(FindTextBetween("a=;b", "a=", ";"), "");
  EXPECT_TEXT_EQ(FindTextBetween("x \"y\" z", "#引号", "#引号"), "y");
  EXPECT_TEXT_EQ(FindTextBetween("user-agent: X\r\n", "User-Agent:", "\r\n"), "");
  EXPECT_TEXT_EQ(FindTextBetween("user-agent: X\r\n", "User-Agent: ", "\r\n", 0, true), "X");
  EXPECT_TEXT_EQ(FindTextBetween("a=1;a=2;", "a=", ";", 4), "2");
  // An empty left marker stands at position 1.
  EXPECT_TEXT_EQ(FindTextBetween("abc;", "", ";"), "abc");
}

TEST(TextLeftOf, GivesTheTextInFrontOfTheMarker) {
  EXPECT_TEXT_EQ(TextLeftOf("Set-Cookie: a=1", ": "), "Set-Cookie");
  EXPECT_TEXT_EQ(TextLeftOf(": a=1", ": "), "");
  EXPECT_TEXT_EQ(TextLeftOf("Set-Cookie a=1", ": "), "");
  EXPECT_TEXT_EQ(TextLeftOf("a=1=2", "=", -3), "a");
  EXPECT_TEXT_EQ(TextLeftOf("a=1=2", "=", 3), "a=1");
}

}  // namespace
}  // namespace tsly
