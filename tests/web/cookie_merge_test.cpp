#include "web/cookie_merge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/bounded_wait.h"
#include "web/cookie_variable.h"

namespace tsly {
namespace {

struct MergeCase {
  const char* before;
  const char* received;
  const char* after;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, MergedTextAndBothVariables) {
  Text cookies = GetParam().before;
  Text received = GetParam().received;
  Text result = MergeCookies(cookies, received);
  EXPECT_EQ(result, GetParam().after);
  EXPECT_EQ(cookies, GetParam().after);
  EXPECT_EQ(received, RemoveAllSpaces(GetParam().received));
}

INSTANTIATE_TEST_SUITE_P(
    Rule, MergeTable,
    ::testing::Values(MergeCase{"a=1; b=2", "b=3", "b=3; a=1"}, MergeCase{"a=1; b=2", "b=deleted", "a=1"},
                      MergeCase{"a=1; b=deleted", "", "a=1"}, MergeCase{"a=1;a=2", "", "a=1"},
                      MergeCase{"", "a=1; a=2", "a=1; a=2"}, MergeCase{"", "a=1; a=1", "a=1"},
                      MergeCase{"x=a b; y = 2", "", "x=ab; y=2"}, MergeCase{"A=1", "a=2", "a=2; A=1"},
                      MergeCase{"a=1", "b=DELETED", "b=DELETED; a=1"}, MergeCase{"", "", ""},
                      MergeCase{"a=1;", "", "a=1"}, MergeCase{";a=1", "", "; a=1"},
                      // A full-width blank is a blank too; a tab is not.
                      MergeCase{"a=1;\xA1\xA1" "b=2", "", "a=1; b=2"},
                      MergeCase{"a=1;\tb=2", "", "a=1; \tb=2"},
                      MergeCase{"noequals; a=1", "noequals", "noequals; a=1"},
                      // A ";" right after a lone lead byte is that byte's second half, no separator.
                      MergeCase{"a=\x81;b=2", "", "a=\x81;b=2"},
                      MergeCase{"b=1", "a=\x81;b=2", "a=\x81;b=2; b=1"},
                      // Line breaks and zero bytes never reach the merged text, from either side.
                      MergeCase{"a=1\r\nX: 1; b=2", "c=\n3", "b=2"}));

struct CollectCase {
  const char* block;
  const char* received;
};

class CollectTable : public ::testing::TestWithParam<CollectCase> {};

TEST_P(CollectTable, ReceivedText) { EXPECT_EQ(CollectSetCookies(GetParam().block), GetParam().received); }

INSTANTIATE_TEST_SUITE_P(
    Lines, CollectTable,
    ::testing::Values(
        CollectCase{"HTTP/1.1 200 OK\r\nSet-Cookie: k=v; Path=/; HttpOnly\r\n\r\n", "k=v"},
        CollectCase{"HTTP/1.1 200 OK\r\nSet-Cookie: k=v\r\n\r\n", "k=v"},
        CollectCase{"HTTP/1.1 200 OK\r\nSet-Cookie: k=v\r\nSet-Cookie: m=w; Path=/\r\n\r\n", "k=v; m=w"},
        // The site's lower-case header name is collected as well (the name ignores case).
        CollectCase{"HTTP/1.1 200 OK\r\nset-cookie: k=v; Path=/\r\n\r\n", "k=v"},
        CollectCase{"HTTP/1.1 200 OK\r\nSET-COOKIE: k=v\r\n\r\n", "k=v"},
        // The value is what follows the first colon, whatever the header name's case.
        CollectCase{"set-cookie:  k=v:1 ;x\r\n", "k=v:1"},
        CollectCase{"HTTP/1.1 200 OK\r\nX-Set-Cookie: k=v\r\nSet-Cookie2: a=b\r\n\r\n", ""},
        CollectCase{"Set-Cookie:k=v\r\n", "k=v"},  // the blank after the colon is optional
        CollectCase{"Set-Cookie :k=v;Path=/\r\nSet-Cookie:\tm=w\r\n", "k=v; m=w"},
        CollectCase{"Set-Cookie :k=v\r\n", "k=v"},  // counts on its own as beside another line
        // Items that would put a control byte or a broken character into the session are dropped;
        // the lines around them still count.
        CollectCase{"Set-Cookie: a=1\rInjected: x\r\nSet-Cookie: b=2\r\n", "b=2"},
        CollectCase{"Set-Cookie: a=1\nX: y\r\nSet-Cookie: b=2\r\n", "b=2"},
        CollectCase{"Set-Cookie: a=\x80\r\nSet-Cookie: b=2\r\n", "b=2"},
        CollectCase{"Set-Cookie: a=\x81; Path=/\r\nSet-Cookie: b=\xD6\xD0\r\n", "b=\xD6\xD0"},
        CollectCase{"Set-Cookie: a=\x01\r\nSet-Cookie: c=\x7F\r\nSet-Cookie: b=2\r\n", "b=2"},
        CollectCase{"", ""}, CollectCase{"HTTP/1.1 200 OK\r\n\r\n", ""}));

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TESSALY_FIXTURES_DIR) + "/site-api/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // The captures are stored with LF line ends; the wire has CRLF.
  std::string crlf;
  for (char c : s.str()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

TEST(CollectSetCookies, SiteLoginAnswersOldAndNew) {
  const char* kFiles[] = {"headers_qrcode_poll_login_2022.http", "headers_qrcode_getLoginInfo_login_2020.http",
                          "headers_password_login_2024.http"};
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    Text received = CollectSetCookies(ReadFixture(file));
    TextArray items = SplitText(received, "; ");
    ASSERT_EQ(items.size(), 5u) << received;
    for (const char* name : {"SESSDATA", "bili_jct", "DedeUserID", "DedeUserID__ckMd5", "sid"})
      EXPECT_TRUE(CookieListHasName(items, name)) << name;
  }
  EXPECT_EQ(CollectSetCookies(ReadFixture("headers_www_buvid3_b_nut_2024.http")),
            "buvid3=805E4894-96A2-0684-6F00-C6EA1FFB911023315infoc; b_nut=1721975923");
}

TEST(CookieHelpers, NamesSearchesAndJoins) {
  EXPECT_EQ(GetCookieName(" a b =1"), "a b");
  EXPECT_EQ(GetCookieName(" solo "), "solo");
  EXPECT_EQ(GetCookieName("=v"), "");
  EXPECT_FALSE(CookieListHasName({}, "a"));
  EXPECT_TRUE(CookieListHasName({"x=1", " a =2"}, "a"));
  EXPECT_EQ(FindInTextArray({"a", "b", "a"}, "a"), 1);
  EXPECT_EQ(FindInTextArray({"a", "b"}, "c"), -1);
  EXPECT_EQ(FindInTextArray({}, ""), -1);
  EXPECT_EQ(JoinUnique("a, b, a, c", ", ", true), "a, b, c");
  EXPECT_EQ(JoinUnique("", ", ", true), "");
  // Two letters a, one two-byte character, a line break: the break counts as one character.
  const Text twoByte = "\xD6\xD0";
  EXPECT_EQ(JoinUnique("aa" + twoByte + "\r\n", ",", false), "a," + twoByte + ",\r\n");
  TextArray items;
  EXPECT_EQ(SplitIntoCharacters("a" + twoByte + "\r\nb\xB0", items), 5);
  EXPECT_EQ(items, (TextArray{"a", twoByte, "\r\n", "b", "\xB0"}));
}

TEST(MergeCookies, ZeroBytesNeverReachTheSession) {
  const char kOld[] = "a=1; z=\0x; b=2", kReceived[] = "c=3; y=\0";
  Text cookies(kOld, sizeof kOld - 1);
  Text received(kReceived, sizeof kReceived - 1);
  EXPECT_EQ(MergeCookies(cookies, received), "c=3; a=1; b=2");
  GuardedText session("s=1");
  const char kBlock[] = "Set-Cookie: n=\0\r\nSet-Cookie: k=\r1\r\n";
  EXPECT_EQ(session.Merge(CollectSetCookies(Text(kBlock, sizeof kBlock - 1))), "s=1");
}

TEST(MergeCookies, ThousandsOfItemsStayLinearAndCorrect) {
  Text cookies, received;
  for (int i = 0; i < 20000; ++i) cookies += "k" + std::to_string(i) + "=" + std::to_string(i) + "; ";
  for (int i = 0; i < 20000; i += 2) received += "k" + std::to_string(i) + "=new; ";
  Text merged = MergeCookies(cookies, received);
  TextArray items = SplitText(merged, "; ");
  ASSERT_EQ(items.size(), 20000u);
  EXPECT_EQ(items.front(), "k0=new");
  EXPECT_EQ(items[10000], "k1=1");
}

TEST(GuardedText, ConcurrentMergesLoseNothing) {
  GuardedText shared("base=1");
  constexpr int kThreads = 8, kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < kPerThread; ++i)
        shared.Merge("t" + std::to_string(t) + "_" + std::to_string(i) + "=v");
    });
  }
  for (auto& th : threads) test::JoinWithin(th, "a merging thread");
  TextArray items = SplitText(shared.Read(), "; ");
  EXPECT_EQ(items.size(), static_cast<size_t>(kThreads * kPerThread + 1));
  EXPECT_TRUE(CookieListHasName(items, "base"));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(CookieListHasName(items, "t" + std::to_string(t) + "_" + std::to_string(kPerThread - 1)));
}

TEST(PlainCookies, MergesIntoTheCallersText) {
  Text text = "a=1; b=2";
  PlainCookies cookies(text);
  EXPECT_EQ(cookies.Merge("b=deleted; c=3"), "c=3; a=1");
  EXPECT_EQ(text, "c=3; a=1");
}

// A merge that would grow the text past its bound keeps it as it was and says how large it would
// have been; merges within the bound, and merges that do not make a text already past it larger,
// go through.
TEST(GuardedText, AMergePastItsBoundKeepsTheTextAndSaysSo) {
  static std::vector<size_t> refused;
  refused.clear();
  GuardedText cookies(64, [](size_t wouldBe) { refused.push_back(wouldBe); });
  cookies.Set("a=1; b=2");
  EXPECT_EQ(cookies.Merge("c=3"), "c=3; a=1; b=2");
  Text many;
  for (int i = 0; i < 20; ++i) many += "k" + std::to_string(i) + "=v; ";
  EXPECT_EQ(cookies.Merge(many), "c=3; a=1; b=2");
  EXPECT_EQ(cookies.Read(), "c=3; a=1; b=2");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_GT(refused[0], 64u);
  // Set by its owner, the text may be larger; a merge that does not grow it still goes through.
  const Text large = "x=" + std::string(100, 'y');
  cookies.Set(large);
  EXPECT_EQ(cookies.Merge("x=short"), "x=short");
  EXPECT_EQ(refused.size(), 1u);
}

}  // namespace
}  // namespace tsly
