/*
 * Tests the marker helpers with table rows and single cases. ExtractBetween returns the text
 * between a left and a right marker. It either returns the first match or, in mode 1, returns a
 * count and appends every match to the caller's array. EscapeRegexMarker lower-cases a marker and
 * escapes its metacharacters. TextRightOfLast returns what follows the last occurrence of a
 * marker.
 */
#include "web/marker_extraction.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/text_printing.h"

namespace tsly {
namespace {

// One first-match row; the expected text is empty whenever a marker is empty or no right marker
// follows the left one.
struct FirstCase {
  Text text;
  Text left;
  Text right;
  Text expected;
};

TEST(ExtractBetween, FirstMatchIsTheShortestRunAfterTheFirstLeftMarker) {
  // By default the case of the key is ignored ("CODE" and "Code" both match), and the match ends
  // at the nearest right marker ("x1y2y" gives "1", not "1y2"). Line breaks are kept, and an empty
  // match, no match, empty input or an empty marker all give an empty text.
  const std::vector<FirstCase> cases = {
      {"x1y2y", "x", "y", "1"},
      {"{\"code\":0,\"data\":{\"code\":5,}}", "code\":", ",", "0"},
      {"{\"CODE\":-400,\"msg\"}", "code\":", ",", "-400"},
      {"{\"Code\":403,}", "CODE\":", ",", "403"},
      {"x1\r\n2y", "x", "y", "1\r\n2"},
      {"xy", "x", "y", ""},
      {"abc", "x", "y", ""},
      {"", "x", "y", ""},
      {"abc", "", "c", ""},
      {"abc", "a", "", ""},
      // Metacharacters in a marker match only themselves.
      {"xzyx.y1;", "x.y", ";", "1"},
      {"xzy1;", "x.y", ";", ""},
      {"a\\b1;", "a\\b", ";", "1"},
      {"(a|b)[c]{2}?^$*+-/7;", "(a|b)[c]{2}?^$*+-/", ";", "7"},
      {"face\":\"http://i0/a.jpg\",", "face\":\"", "\"", "http://i0/a.jpg"},
      // Chinese markers and values pass through as 936 bytes.
      {"\"text\":\"签到成功\"", "text\":\"", "\"", "签到成功"},
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(ExtractBetween(c.text, c.left, c.right), c.expected)
        << test::Describe(c.text) << " between " << c.left << " and " << c.right;
  }
}

TEST(ExtractBetween, MarkerWithAMetacharacterTrailByteMatchesLiterally) {
  // 0x5C ("\") and 0x7C ("|") as trail bytes of two-byte characters.
  const Text left = "\x95\x5C\x81\x7C";
  EXPECT_TEXT_EQ(ExtractBetween(left + "v;", left, ";"), "v");
}

TEST(ExtractBetween, CaseSensitiveMatchesOnlyLowerCaseMarkers) {
  TextArray out;
  // With the last argument true, the marker "Code" matches only the lower-case "code" in the text,
  // so "CODE" is skipped and "2" comes back; mode 0 writes nothing to the array.
  EXPECT_TEXT_EQ(ExtractBetween("CODE\":1,code\":2,", "Code\":", ",", 0, out, true), "2");
  EXPECT_TEXT_EQ(ExtractBetween("CODE\":1,", "code\":", ",", 0, out, true), "");
  EXPECT_TRUE(out.empty());
}

TEST(ExtractBetween, AllMatchesAppendInOrderAndReturnTheirCount) {
  TextArray out = {"old1", "old2"};
  // Mode 1 returns the match count as text and appends after what the array held: "x1y", "x2y" and
  // the empty "xy" make "3".
  EXPECT_TEXT_EQ(ExtractBetween("x1yx2yxy", "x", "y", 1, out), "3");
  EXPECT_EQ(out, (TextArray{"old1", "old2", "1", "2", ""}));

  TextArray none;
  EXPECT_TEXT_EQ(ExtractBetween("abc", "x", "y", 1, none), "0");
  EXPECT_TRUE(none.empty());

  TextArray untouched = {"keep"};
  // Empty input or an empty left marker returns an empty text, not "0", and leaves the array as it
  // was.
  EXPECT_TEXT_EQ(ExtractBetween("", "x", "y", 1, untouched), "");
  EXPECT_TEXT_EQ(ExtractBetween("x1y", "", "y", 1, untouched), "");
  EXPECT_EQ(untouched, TextArray{"keep"});

  // Another mode value is the first-match mode and leaves the array alone.
  EXPECT_TEXT_EQ(ExtractBetween("x1yx2y", "x", "y", 2, untouched), "1");
  EXPECT_EQ(untouched, TextArray{"keep"});
}

TEST(ExtractBetween, LargeResponsesAreHandled) {
  Text text;
  for (int i = 0; i < 20000; ++i) text += "{\"gift_name\":\"x" + ToText(i) + "\",";
  TextArray names;
  EXPECT_TEXT_EQ(ExtractBetween(text, "gift_name\":\"", "\"", 1, names), "20000");
  ASSERT_EQ(names.size(), 20000u);
  EXPECT_TEXT_EQ(names.back(), "x19999");
  // A left marker with no right marker anywhere after it.
  EXPECT_TEXT_EQ(ExtractBetween("code\":" + Text(200000, '1'), "code\":", ","), "");
}

TEST(EscapeRegexMarker, LowerCasesAndEscapesEachMetacharacter) {
  EXPECT_TEXT_EQ(EscapeRegexMarker("Code\":"), "code\":");
  EXPECT_TEXT_EQ(EscapeRegexMarker("a\\b"), "a\\\\b");
  EXPECT_TEXT_EQ(EscapeRegexMarker("|(/)[]?.^$*+}{-"),
                 "\\|\\(\\/\\)\\[\\]\\?\\.\\^\\$\\*\\+\\}\\{\\-");
  EXPECT_TEXT_EQ(EscapeRegexMarker("\\."), "\\\\\\.");
}

TEST(TextRightOfLast, TakesEverythingAfterTheLastMarker) {
  const std::vector<std::pair<Text, Text>> cases = {
      {"SESSDATA=s; bili_jct=abc123", "abc123"},
      {"bili_jct=abc; DedeUserID=5", "abc; DedeUserID=5"},
      {"bili_jct=one; bili_jct=two", "two"},
      {"SESSDATA=s", ""},
      {"a=1; bili_jct=", ""},
      {"", ""},
  };
  for (const auto& [cookie, token] : cases) {
    EXPECT_TEXT_EQ(TextRightOfLast(cookie, "bili_jct="), token) << cookie;
  }
  EXPECT_TEXT_EQ(TextRightOfLast("a=1;a=2", "a=", 5), "1;a=2");
  // With the fourth argument true, "a=" finds "A=".
  EXPECT_TEXT_EQ(TextRightOfLast("A=1", "a=", std::nullopt, true), "1");
}

}  // namespace
}  // namespace tsly
