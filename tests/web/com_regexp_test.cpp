/*
 * Tests ComRegExp, which wraps a COM regular-expression object, and an Adodb.Stream driven through
 * the generic COM helpers. Each ComRegExp test calls Init first, then Create with a pattern, a
 * text and optional flags, then reads matches and groups by 1-based index. Destroy undoes what
 * Init did, and test::ComDepth tracks how deep COM initialisation goes on the thread. Two tests
 * call CoInitialize themselves or run on a thread without COM, because no COM object can be made
 * without it.
 */
#include "web/com_regexp.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/codepage.h"
#include "platform/com.h"
#include "support/bounded_wait.h"
#include "support/com_depth.h"

namespace tsly {
namespace {

// The lazy ".+?" stops at the first "charset=", one optional non-word byte skips a quote, and
// group 1 takes hyphens and word characters: in charset="UTF-8" the quote is skipped and the group
// ends at the closing quote.
const Text kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

TEST(ComRegExp, CharsetPatternFindsTheName) {
  struct Case {
    Text text;
    Text charset;
  };
  // In the last case "." cannot cross the first line's break, so the match can only begin at the
  // second <meta.
  const Case cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "gb2312"},
      {"<META CHARSET=\"UTF-8\">", "UTF-8"},
      {"<meta\ncharset=utf-8>", ""},  // "." never takes the line break
      {"{\"code\":0}", ""},
      {"<meta name=x>\n<meta charset='big5'>", "big5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ComRegExp re;
    re.Init();
    ASSERT_TRUE(re.Create(kCharsetPattern, c.text));
    EXPECT_EQ(re.GetSubMatchText(1, 1), c.charset);
    // A found charset is always exactly one match; no charset gives no match at all.
    EXPECT_EQ(re.GetMatchCount(), c.charset.empty() ? 0 : 1);
    re.Destroy();
  }
}

TEST(ComRegExp, OptionsNumbersAndPositions) {
  ComRegExp re;
  re.Init();
  // Before any Create, every query gives an empty or zero answer rather than failing.
  EXPECT_EQ(re.GetPattern(), "");
  EXPECT_EQ(re.GetMatchCount(), 0);
  EXPECT_EQ(re.GetMatchText(1), "");

  ASSERT_TRUE(re.Create("a", "aaa"));
  EXPECT_EQ(re.GetPattern(), "a");
  // Global matching is the default, so "a" over "aaa" gives three matches, and index 4 is past the
  // end.
  EXPECT_EQ(re.GetMatchCount(), 3);
  int position = 99;
  EXPECT_EQ(re.GetMatchText(2, &position), "a");
  EXPECT_EQ(position, 0);  // the search starts at byte FirstIndex (1-based), so it finds byte 1
  EXPECT_EQ(re.GetMatchText(1, &position), "a");
  EXPECT_EQ(position, 0);
  EXPECT_EQ(re.GetMatchText(4), "");

  // A fifth argument of false turns global off, so only "1" matches. Group 2, (x)?, took no part,
  // and group 3 does not exist.
  ASSERT_TRUE(re.Create("(\\d)(x)?", "1 2", std::nullopt, std::nullopt, false));
  EXPECT_EQ(re.GetMatchCount(), 1);
  EXPECT_EQ(re.GetMatchText(2), "");
  EXPECT_EQ(re.GetSubMatchCount(), 2);
  EXPECT_EQ(re.GetSubMatchText(1, 2), "");  // a group that took no part
  EXPECT_EQ(re.GetSubMatchText(1, 3), "");

  ASSERT_TRUE(re.Create("ABC", "xabc", true));  // case-sensitive
  EXPECT_EQ(re.GetMatchCount(), 0);
  ASSERT_TRUE(re.Create("^b", "a\nb", std::nullopt, false));  // not multi-line
  EXPECT_EQ(re.GetMatchCount(), 0);
  // With the fourth argument left out, "^" also matches after a line break, so multi-line is the
  // default.
  ASSERT_TRUE(re.Create("^b", "a\nb"));
  EXPECT_EQ(re.GetMatchCount(), 1);

  // "#引号" stands for a double quote only when asked.
  ASSERT_TRUE(re.Create("#引号(\\w+)#引号", "say \"hi\"", std::nullopt, std::nullopt, std::nullopt, true));
  // GetPattern reports the pattern after the marker was replaced.
  EXPECT_EQ(re.GetPattern(), "\"(\\w+)\"");
  EXPECT_EQ(re.GetSubMatchText(1, 1), "hi");
  // Without the sixth argument the marker is matched as literal text.
  ASSERT_TRUE(re.Create("#引号", "a#引号b"));
  EXPECT_EQ(re.GetMatchText(1), "#引号");
  re.Destroy();
}

TEST(ComRegExp, TwoByteTextsAndPositions) {
  ComRegExp re;
  re.Init();
  const Text text = "直播站签到完成";
  ASSERT_TRUE(re.Create("签(到)", text));
  int position = 0;
  EXPECT_EQ(re.GetMatchText(1, &position), "签到");
  // FirstIndex counts 3 UTF-16 units; the byte search from byte 3 finds the match at byte 7.
  EXPECT_EQ(position, 6);
  // A group's position is counted the same way: 签 takes two bytes, so 到 comes two bytes after the
  // match, 6 + 2 = 8.
  EXPECT_EQ(re.GetSubMatchText(1, 1, &position), "到");
  EXPECT_EQ(position, 8);
}

TEST(ComRegExp, ReplaceFollowsGlobal) {
  ComRegExp re;
  re.Init();
  ASSERT_TRUE(re.Create("(\\w)=(\\d)", "a=1; b=2"));
  // With global on, both pairs are swapped; "$&" below stands for the whole match, which is only
  // the first one.
  EXPECT_EQ(re.Replace("$2:$1"), "1:a; 2:b");
  ASSERT_TRUE(re.Create("(\\w)=(\\d)", "a=1; b=2", std::nullopt, std::nullopt, false));
  EXPECT_EQ(re.Replace("[$&]"), "[a=1]; b=2");
}

TEST(ComRegExp, BadOrRunawayPatternsFailQuietly) {
  ComRegExp re;
  re.Init();
  // A failed Create leaves the object answering empty, as before any Create.
  EXPECT_FALSE(re.Create("(unclosed", "text"));
  EXPECT_EQ(re.GetMatchCount(), 0);
  EXPECT_EQ(re.GetSubMatchText(1, 1), "");
  EXPECT_EQ(re.Replace("x"), "");
  // Catastrophic backtracking is cut off by the engine instead of running for ages.
  EXPECT_FALSE(re.Create("(a+)+$", std::string(40, 'a') + "!"));
}

TEST(ComRegExp, ComInitialisationBalancesPerObjectAndThread) {
  const int before = test::ComDepth();
  {
    ComRegExp re;
    re.Init();
    EXPECT_EQ(test::ComDepth(), before + 1);
    ASSERT_TRUE(re.Create("(b)", "abc"));
    // The copy keeps the current match and takes its own COM initialisation, one level deeper.
    auto copy = re.CopyFrom();
    EXPECT_EQ(test::ComDepth(), before + 2);
    EXPECT_EQ(copy->GetSubMatchText(1, 1), "b");
    copy->Destroy();
    copy->Destroy();  // a second Destroy uninitialises nothing more
    EXPECT_EQ(test::ComDepth(), before + 1);
  }  // the owner forgot Destroy: the destructor balances it
  EXPECT_EQ(test::ComDepth(), before);

  // Without COM on its thread no object can be created.
  std::thread withoutCom([] {
    // A new thread starts without COM, so the creation fails and its depth stays at 0.
    EXPECT_EQ(ComObjectCreate("VBScript.RegExp"), nullptr);
    ComRegExp re;  // never initialised
    EXPECT_FALSE(re.Create("a", "a"));
    EXPECT_EQ(test::ComDepth(), 0);
  });
  test::JoinWithin(withoutCom);
}

TEST(AdodbStream, DecodesBytesByCharsetName) {
  CoInitialize(nullptr);
  struct Case {
    std::string bytes;
    const char* charset;
    std::u16string text;  // empty: ReadText fails
  };
  const Case cases[] = {
      {"\xE7\x9B\xB4\xE6\x92\xAD", "utf-8", u"直播"},
      {"\xD6\xB1\xB2\xA5", "GBK", u"直播"},
      {"\xAA\xBD\xBC\xBD", "big5", u"直播"},
      {"\xE7\x9B", "utf-8", u"\xFFFD\xFFFD"},  // a cut-off sequence
      {"abc", "x-no-such-charset", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    ComObjectPtr stream = ComObjectCreate("Adodb.Stream");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(ComSetProperty(stream, "Type", 1));
    EXPECT_TRUE(ComSetProperty(stream, "Mode", 3));
    ComCallMethod(stream, "Open");
    // The bytes are written while the stream is binary (Type 1), then it is rewound and switched
    // to text (Type 2) to decode them.
    ComCallMethod(stream, "Write", {ComVariant::FromBytes(c.bytes)});
    EXPECT_TRUE(ComSetProperty(stream, "Position", 0));
    EXPECT_TRUE(ComSetProperty(stream, "Type", 2));
    // An unknown charset name makes this setter fail, and ReadText then returns an empty value.
    bool known = ComSetProperty(stream, "Charset", Utf8ToUtf16(c.charset));
    ComVariant text = ComCallMethod(stream, "ReadText");
    EXPECT_EQ(known, !c.text.empty());
    EXPECT_EQ(text.IsEmpty(), c.text.empty());
    EXPECT_EQ(text.AsString(), c.text);
    ComCallMethod(stream, "Close");
  }
  // Setting a property the object does not have reports false.
  EXPECT_FALSE(ComSetProperty(ComObjectCreate("VBScript.RegExp"), "Singleline", true));
  EXPECT_EQ(ComObjectCreate("No.Such.Object"), nullptr);
  CoUninitialize();
}

}  // namespace
}  // namespace tsly
