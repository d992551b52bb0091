/*
 * Tests the code page 936 text routines of runtime/text.h: clipping, searching, replacing, case
 * change, trimming, splitting, comparison, number parsing and formatting, rounding, date text and
 * a test-settable clock. Positions are 1-based and -1 means not found. Text is walked character by
 * character, with a byte of 0x80 or more starting a two-byte character. A match can therefore
 * begin only at a character start, and a trail byte that equals an ASCII letter is never treated
 * as one. RefMatchesAt and RefMatches spell this walk out, and a randomized test checks FindText,
 * FindTextReverse, ReplaceSubtext and SplitText against them.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_clock.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

// "\x81\x41" and "\x81\x61" are two-byte characters whose trail bytes read as "A" and "a".
constexpr const char* kTrailA = "\x81\x41";

TEST(TextClipping, ClipsToTheText) {
  EXPECT_TEXT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_TEXT_EQ(TextLeft("abc", 9), "abc");
  // Clipping never fails: lengths past the text are cut to it, and zero or negative lengths give
  // empty text.
  EXPECT_TEXT_EQ(TextLeft("abc", 0), "");
  EXPECT_TEXT_EQ(TextRight("abc", 2), "bc");
  EXPECT_TEXT_EQ(TextRight("abc", 9), "abc");
  EXPECT_TEXT_EQ(TextRight("abc", -1), "");
  EXPECT_TEXT_EQ(TextMid("abcd", 2, 2), "bc");
  EXPECT_TEXT_EQ(TextMid("abcd", 3, 99), "cd");
  EXPECT_TEXT_EQ(TextMid("abcd", 5, 1), "");
  // Position 0 is outside the 1-based range and yields empty text.
  EXPECT_TEXT_EQ(TextMid("abcd", 0, 2), "");
  // BytesMid keeps the zero byte, which is why it returns bytes rather than text.
  EXPECT_TEXT_EQ(BytesMid(std::string("a\0b", 3), 2, 2), std::string("\0b", 2));
  EXPECT_EQ(BlankBytes(3), std::string(3, '\0'));
  EXPECT_EQ(BlankBytes(-1), "");
  // Converting bytes to text stops at the first zero byte.
  EXPECT_TEXT_EQ(BytesToText(std::string("ab\0cd", 5)), "ab");
}

// start is the 1-based position to search from; expected is the 1-based position found, or -1.
struct FindCase {
  Text text;
  Text sought;
  long start;
  bool ignoreCase;
  long expected;
};

TEST(FindText, FindsWholeCharactersOnly) {
  // A start below 1 is treated as 1, and an empty sought text reports 1 even when searching from
  // 2. In B0 A1 A1 A1 the pair B0 A1 is one character, so A1 A1 is found at 3, not at 2.
  const std::vector<FindCase> cases = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 7, false, -1},
      {"abcabc", "c", -5, false, 3},
      {"abc", "", 2, false, 1},
      {"", "a", 1, false, -1},
      {"abc", "abcd", 1, false, -1},
      {"aBc", "b", 1, false, -1},
      {"aBc", "b", 1, true, 2},
      {"中文", "文", 1, false, 3},
      // The trail byte of a two-byte character never starts a match.
      {"\xD6\xD0", "\xD0", 1, false, -1},
      {Text(kTrailA) + "A", "A", 1, false, 3},
      {kTrailA, "A", 1, false, -1},
      {"\x81\x61", "A", 1, true, -1},
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      // A lone lead byte at the end does not run past the text.
      {"ab\x81", "b", 1, false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected)
        << test::Describe(c.text) << " / " << test::Describe(c.sought) << " from " << c.start;
  }
}

// Passing 7 for "abcabc" finds the match at 4, since it ends at 6; passing 99 is clamped the same
// way.
TEST(FindTextReverse, FindsTheLastOccurrenceWhollyBeforeStart) {
  EXPECT_EQ(FindTextReverse("abcabc", "abc"), 4);
  EXPECT_EQ(FindTextReverse("abcabc", "abc", 7), 4);
  EXPECT_EQ(FindTextReverse("abcabc", "abc", 6), 1);  // the second one ends at 6
  EXPECT_EQ(FindTextReverse("abcabc", "abc", 3), -1);
  EXPECT_EQ(FindTextReverse("abcabc", "abc", 99), 4);
  EXPECT_EQ(FindTextReverse("abc", "x"), -1);
  // Unlike FindText, an empty sought text is not found here.
  EXPECT_EQ(FindTextReverse("abc", ""), -1);
  EXPECT_EQ(FindTextReverse("aBc", "b", std::nullopt, true), 2);
  // The 0x41 after the lead byte 0x81 is a trail byte, so only the first "A" counts.
  EXPECT_EQ(FindTextReverse(Text("A") + kTrailA, "A"), 1);
}

TEST(ReplaceSubtext, ReplacesFromStartAndUpToCount) {
  EXPECT_TEXT_EQ(ReplaceSubtext("a,b,c", ",", ";"), "a;b;c");
  // The arguments are start, count and case sensitivity. Starting at 3 skips the comma at 2, count
  // 1 stops after one replacement, and count 0 replaces nothing.
  EXPECT_TEXT_EQ(ReplaceSubtext("a,b,c", ",", ";", 3), "a,b;c");
  EXPECT_TEXT_EQ(ReplaceSubtext("a,b,c", ",", ";", 1, 1), "a;b,c");
  EXPECT_TEXT_EQ(ReplaceSubtext("a,b,c", ",", ";", 1, 0), "a,b,c");
  // false makes the match ignore case, so "X" is replaced as well; by default case must match.
  EXPECT_TEXT_EQ(ReplaceSubtext("aXbx", "x", "-", 1, std::nullopt, false), "a-b-");
  EXPECT_TEXT_EQ(ReplaceSubtext("aXbx", "x", "-"), "aXb-");
  EXPECT_TEXT_EQ(ReplaceSubtext("aa", "a", "aa"), "aaaa");  // no second pass
  // An empty sought text leaves the input unchanged instead of looping.
  EXPECT_TEXT_EQ(ReplaceSubtext("abc", "", "x"), "abc");
  EXPECT_TEXT_EQ(ReplaceSubtext(Text(kTrailA) + "A", "A", "x"), Text(kTrailA) + "x");
  // A sought text with two-byte characters is replaced as a whole.
  EXPECT_TEXT_EQ(ReplaceSubtext("say #引号hi#引号", "#引号", "\""), "say \"hi\"");
}

TEST(CaseConversion, ChangesAsciiLettersAndNoTrailByte) {
  // Only ASCII letters change; the trail byte 0x41 after 0x81 stays as it is.
  EXPECT_TEXT_EQ(ToLowerCase(Text("AbC") + kTrailA + "Z"), Text("abc") + kTrailA + "z");
  EXPECT_TEXT_EQ(ToUpperCase("ab\x81\x61z"), "AB\x81\x61Z");
  EXPECT_TEXT_EQ(ToLowerCase("中文"), "中文");
}

TEST(Blanks, TrimAndRemoveTheSpaceAndTheFullWidthSpace) {
  // Only the blank and the A1 A1 full-width space are trimmed; a tab is kept.
  const std::vector<std::pair<Text, Text>> trims = {
      {"  a b  ", "a b"},
      {"\xA1\xA1 中 \xA1\xA1", "中"},
      {"\xA1\xA1\xA1\xA1", ""},
      {"", ""},
      {"\tx\t", "\tx\t"},
      // The last A1 is a lone lead byte after the character B0 A1, not half a blank.
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
  };
  for (const auto& [in, out] : trims) EXPECT_TEXT_EQ(TrimBothEnds(in), out);
  EXPECT_TEXT_EQ(RemoveAllSpaces(" a \xA1\xA1 b "), "ab");
  // B0 A1 is one character, so the following A1 A1 is a full-width space and is removed.
  EXPECT_TEXT_EQ(RemoveAllSpaces("\xB0\xA1\xA1\xA1x"), "\xB0\xA1x");
}

TEST(SplitText, KeepsInnerEmptyPiecesAndDropsAnEmptyLastOne) {
  // The separator defaults to ",". Only one empty last piece is dropped: "a,b,," keeps one empty
  // piece, and "," gives one empty piece.
  const std::vector<std::pair<Text, TextArray>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {"a,b,,", {"a", "b", ""}},
      {",", {""}},
      {",a", {"", "a"}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(SplitText(text), pieces) << text;
  EXPECT_EQ(SplitText("a; b; c", "; "), (TextArray{"a", "b", "c"}));
  EXPECT_EQ(SplitText("a/-/b", "/-/"), (TextArray{"a", "b"}));
  // An empty separator leaves the text as a single piece.
  EXPECT_EQ(SplitText("abc", ""), TextArray{"abc"});
  // A separator byte inside a two-byte character does not split it.
  EXPECT_EQ(SplitText(Text(kTrailA) + "A", "A"), TextArray{kTrailA});
}

// The plain rule the searches follow: walk the text character by character from its first byte
// and try each character start; after a consumed match the walk goes on right behind it.
bool RefMatchesAt(const Text& text, size_t at, const Text& sought, bool ignoreCase) {
  // Folding only maps A-Z up by 32, so bytes of 0x80 and above never fold.
  auto fold = [&](unsigned char b) { return ignoreCase && b >= 'A' && b <= 'Z' ? b + 32 : b; };
  for (size_t j = 0; j < sought.size(); ++j) {
    const unsigned char s = static_cast<unsigned char>(sought[j]);
    const unsigned char t = static_cast<unsigned char>(text[at + j]);
    // A sought byte of 0x80 or more must match exactly together with its trail byte, so trail
    // bytes are never case-folded. The caller's bound keeps at + j + 1 inside the text.
    if (s >= 0x80) {
      if (s != t) return false;
      if (j + 1 < sought.size() && sought[j + 1] != text[at + j + 1]) return false;
      ++j;
    } else if (fold(s) != fold(t)) {
      return false;
    }
  }
  return true;
}

// Every match of the walk from index `from`, each consumed (the walk resumes behind it) or not.
std::vector<size_t> RefMatches(const Text& text, const Text& sought, size_t from, bool ignoreCase,
                               bool consume) {
  std::vector<size_t> found;
  // A lone lead byte at the end steps i past the text, and the loop bound then ends the walk.
  for (size_t i = 0; i + sought.size() <= text.size();) {
    // Matches before `from` are skipped, but the walk still steps through them, so character
    // boundaries always count from byte 0.
    if (i >= from && RefMatchesAt(text, i, sought, ignoreCase)) {
      found.push_back(i);
      if (consume) {
        i += sought.size();
        continue;
      }
    }
    // Moves one character ahead: two bytes after a lead byte, one byte otherwise.
    i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
  }
  return found;
}

TEST(TextSearches, AgreeWithACharacterWalkOnMixedBytes) {
  // Lead bytes, trail bytes that read as letters, and letters of both cases, in every mix.
  const char alphabet[] = {'a', 'A', ',', '\x81', '\xA1', '\x41'};
  // A fixed seed makes every run generate the same cases, so failures repeat.
  std::mt19937 random(20190728);
  auto make = [&](size_t length) {
    Text t;
    for (size_t i = 0; i < length; ++i) t += alphabet[random() % sizeof alphabet];
    return t;
  };
  for (int round = 0; round < 4000; ++round) {
    // Now and then a long text, which the searches may handle another way.
    const Text text = make(round % 10 == 0 ? 300 + random() % 40 : random() % 12);
    const Text sought = make(1 + random() % 3);
    const bool ignoreCase = random() % 2 == 0;
    // from is 0-based for the reference walk and passed as from + 1 to the 1-based functions.
    const size_t from = random() % 4;
    SCOPED_TRACE(test::Describe(text) + " / " + test::Describe(sought) +
                 (ignoreCase ? " ignoring case" : "") + " from " + std::to_string(from + 1));

    const std::vector<size_t> all = RefMatches(text, sought, from, ignoreCase, false);
    EXPECT_EQ(FindText(text, sought, static_cast<long>(from) + 1, ignoreCase),
              all.empty() ? -1 : static_cast<long>(all.front()) + 1);

    // end ranges from from + 1 to from + size + 2, so it can fall before, inside or past the text.
    const long end = static_cast<long>(from) + 1 + static_cast<long>(random() % (text.size() + 2));
    long last = -1;
    for (size_t at : RefMatches(text, sought, 0, ignoreCase, false))
      if (static_cast<long>(at + sought.size()) + 1 <= end) last = static_cast<long>(at) + 1;
    EXPECT_EQ(FindTextReverse(text, sought, end, ignoreCase), last) << "before " << end;

    Text replaced;
    size_t copied = 0;
    // Consumed matches from `from` are replaced with "<>", and the text between them is copied
    // unchanged.
    for (size_t at : RefMatches(text, sought, from, ignoreCase, true)) {
      replaced += text.substr(copied, at - copied) + "<>";
      copied = at + sought.size();
    }
    replaced += text.substr(std::min(copied, text.size()));
    // The last argument means case-sensitive, hence the negated ignoreCase.
    EXPECT_EQ(ReplaceSubtext(text, sought, "<>", static_cast<long>(from) + 1, std::nullopt,
                             !ignoreCase),
              replaced);

    TextArray pieces;
    size_t start = 0;
    // Splitting uses case-sensitive matches from the first byte, each consumed.
    for (size_t at : RefMatches(text, sought, 0, false, true)) {
      pieces.push_back(text.substr(start, at - start));
      start = at + sought.size();
    }
    // An empty last piece is dropped, as SplitText does; empty inner pieces remain.
    if (start < text.size()) pieces.push_back(text.substr(start));
    EXPECT_EQ(SplitText(text, sought), pieces);
  }
}

// The third argument is case sensitivity; false folds ASCII letters only.
TEST(CompareText, ComparesBytesWithOptionalCaseFolding) {
  EXPECT_EQ(CompareText("abc", "abc"), 0);
  EXPECT_NE(CompareText("abc", "ABC"), 0);
  EXPECT_EQ(CompareText("Location: ", "location: ", false), 0);
  EXPECT_LT(CompareText("a", "b"), 0);
  EXPECT_GT(CompareText("ab", "a"), 0);
  // Bytes compare as unsigned, so 0xD6 sorts after 'a'.
  EXPECT_GT(CompareText("\xD6\xD0", "a"), 0);  // unsigned bytes
  // Even with folding, the trail bytes 0x41 and 0x61 are not treated as letters, so the texts
  // differ.
  EXPECT_NE(CompareText(kTrailA, "\x81\x61", false), 0);
}

TEST(ToInt, TakesTheLeadingDecimalInteger) {
  // Parsing skips leading blanks, including the full-width space, accepts a sign and stops at the
  // first non-digit. Full-width digits and minus count like ASCII ones, and values beyond long
  // long are clamped to its limits.
  const std::vector<std::pair<Text, long long>> cases = {
      {"123", 123},
      {"10002|x", 10002},
      {"  -12x", -12},
      {"+5", 5},
      {"12.9", 12},
      {"1 2", 1},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"\xA3\xB1\xA3\xB2", 12},          // full-width digits
      {"1\xA3\xB0", 10},                 // mixed
      {"\xA3\xAD\xA3\xB3", -3},          // full-width minus
      {"\xA1\xA1" "7", 7},               // full-width space before
      {"99999999999999999999", std::numeric_limits<long long>::max()},
      {"-99999999999999999999", std::numeric_limits<long long>::min()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ToInt(text), value) << test::Describe(text);
}

// Reals print like "%.13g": 13 significant digits hide the binary error in 0.1 + 0.2, so it prints
// "0.3", and whole values print without ".0".
TEST(ToText, WritesIntegersAndRealsLikePercentPoint13g) {
  EXPECT_TEXT_EQ(ToText(-42), "-42");
  EXPECT_TEXT_EQ(ToText(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_TEXT_EQ(ToText(18446744073709551615ull), "18446744073709551615");
  for (double x : {0.0, 1.0, -0.5, 0.1 + 0.2, 1.0 / 3, 123456.789, 1e20, 1.5e-7, 33.33,
                   1234567890123.4, 98.7654321}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.13g", x);
    EXPECT_TEXT_EQ(ToText(x), expected);
  }
  EXPECT_TEXT_EQ(ToText(0.1 + 0.2), "0.3");
  EXPECT_TEXT_EQ(ToText(50.0), "50");
}

TEST(Numbers, RoundHalfAwayFromZeroAndFloor) {
  // Halves round away from zero, and negative digits round to tens. 1.005 and 2.675 are stored
  // slightly below their decimal values, yet are expected to round up to 1.01 and 2.68.
  const std::vector<std::tuple<double, int, double>> rounds = {
      {2.5, 0, 3},         {-2.5, 0, -3},       {2.4, 0, 2},
      {2.675, 2, 2.68},    {1.005, 2, 1.01},    {-1.005, 2, -1.01},
      {0.125, 2, 0.13},    {1234.5, -1, 1230},  {1235, -1, 1240},
      {33.333333, 2, 33.33}, {66.666666, 2, 66.67},
  };
  for (const auto& [x, digits, expected] : rounds) {
    EXPECT_DOUBLE_EQ(RoundNumber(x, digits), expected) << x << " at " << digits;
  }
  // 1.5 × 1024 × 1024 / 1048576 is 1.5, and after rounding to 2 digits it prints without trailing
  // zeros.
  EXPECT_TEXT_EQ(ToText(RoundNumber(1.5 * 1024 * 1024 / 1048576.0, 2)), "1.5");
  EXPECT_EQ(FloorToInt(2.9), 2);
  EXPECT_EQ(FloorToInt(-0.5), -1);
  // NaN gives 0, and values beyond long long clamp to its limits.
  EXPECT_EQ(FloorToInt(std::nan("")), 0);
  EXPECT_EQ(FloorToInt(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(FloorToInt(-1e300), std::numeric_limits<long long>::min());
}

TEST(DateTimeText, ShortensTheTimeWhenItsLastFieldsAreZero) {
  // Zero fields are dropped only from the end: seconds alone, then minutes, then the hour. A zero
  // hour or minute before a non-zero later field is still written.
  const std::vector<std::pair<DateTime, Text>> cases = {
      {{2019, 7, 28, 9, 5, 3}, "2019年7月28日9时5分3秒"},
      {{2019, 7, 28, 14, 30, 0}, "2019年7月28日14时30分"},
      {{2019, 7, 28, 14, 0, 0}, "2019年7月28日14时"},
      {{2019, 7, 28, 0, 0, 0}, "2019年7月28日"},
      {{2019, 7, 28, 0, 0, 5}, "2019年7月28日0时0分5秒"},
      {{2019, 7, 28, 0, 5, 0}, "2019年7月28日0时5分"},
      {{2020, 12, 1, 23, 0, 7}, "2020年12月1日23时0分7秒"},
  };
  for (const auto& [when, text] : cases) EXPECT_TEXT_EQ(ToText(when), text);
}

TEST(Clock, TestsCanSetTheCurrentDateTime) {
  const DateTime fixed{2019, 7, 28, 0, 59, 59};
  // Replaces the clock with a function returning a fixed time.
  test::SetClock([fixed] { return fixed; });
  EXPECT_EQ(GetCurrentDateTime(), fixed);
  EXPECT_EQ(GetHour(GetCurrentDateTime()), 0);
  // A null clock restores the system time, so the checks below and later tests see the real date.
  test::SetClock(nullptr);
  const DateTime now = GetCurrentDateTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

}  // namespace
}  // namespace tsly
