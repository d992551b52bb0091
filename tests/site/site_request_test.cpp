// The values the site requests put into URLs and bodies, and the percentage of the log lines.
#include <gtest/gtest.h>

#include "site/site_request.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

// Digits, letters, "-" and "." stay as they are. Separators, spaces, control bytes and non-ASCII
// bytes become %XX with upper-case hex, so "1&vmid=2" becomes "1%26vmid%3D2" and cannot add a
// parameter of its own. A character outside ASCII is escaped byte by byte in its code page 936
// form.
TEST(PercentEncodeTest, NumbersAndPlainTextStayAndTheRestIsEscaped) {
  const std::pair<Text, Text> cases[] = {
      {"293793435", "293793435"},
      {"", ""},
      {"-1", "-1"},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"1&vmid=2", "1%26vmid%3D2"},
      {"1#x", "1%23x"},
      {"1/../2?a", "1%2F..%2F2%3Fa"},
      {" 1", "%201"},
      {"a+b%", "a%2Bb%25"},
      {"\r\n", "%0D%0A"},
      {"中", "%D6%D0"},  // code page 936 bytes of the character
  };
  for (const auto& [value, encoded] : cases) {
    EXPECT_TEXT_EQ(PercentEncode(value), encoded);
  }
}

// The value is part / whole × 100, rounded to two decimals with trailing zeros dropped: 1/8 gives
// 12.5, 27125/28800 = 94.184… gives 94.18, and 1/800 = 0.125 rounds up to 0.13. A zero, empty or
// non-numeric divisor, or a non-numeric part, shows 0.
TEST(PercentageTextTest, RoundsToTwoDecimalsAndShowsZeroForNoDivisor) {
  struct Case {
    Text part, whole, shown;
  };
  const Case cases[] = {
      {"1", "3", "33.33"},   {"2", "3", "66.67"},       {"1", "8", "12.5"},
      {"3", "3", "100"},     {"1", "800", "0.13"},      {"1", "-3", "-33.33"},
      {"27125", "28800", "94.18"}, {"798000", "800000", "99.75"},
      {"5", "0", "0"},       {"5", "", "0"},            {"0", "0", "0"},
      {"", "", "0"},         {"5", "--", "0"},          {"x", "7", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_TEXT_EQ(PercentageText(c.part, c.whole), c.shown) << c.part << " / " << c.whole;
  }
}

// 2xx texts succeed, and other codes show as "HTTP " plus the text. Empty, unparsable or
// four-digit texts and 711 or 712 share the cannot-connect cause. 713 gives the incomplete-answer
// cause, and 701 shows as it is.
TEST(StatusFailureCauseTest, SaysWhatFailed) {
  struct Case {
    Text statusText;
    bool success;
    Text cause;
  };
  const Case cases[] = {
      {"200 OK", true, "HTTP 200 OK"},
      {"204 No Content", true, "HTTP 204 No Content"},
      {"412 Precondition Failed", false, "HTTP 412 Precondition Failed"},
      {"302 Found", false, "HTTP 302 Found"},
      {"500", false, "HTTP 500"},
      {"", false, "无法连接服务器"},
      {"712 服务器未响应!", false, "无法连接服务器"},
      {"711 发送请求失败!", false, "无法连接服务器"},
      {"713 读取数据失败!", false, "服务器的回答不完整"},
      {"701 解析URL地址失败!", false, "701 解析URL地址失败!"},
      {"2000 x", false, "无法连接服务器"},
      {"abc", false, "无法连接服务器"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSuccessStatus(c.statusText), c.success) << c.statusText;
    EXPECT_TEXT_EQ(StatusFailureCause(c.statusText), c.cause);
  }
}

// IsApiAnswer needs a whole JSON object with its own top-level code; a code inside data does not
// count. The cause is the message or msg string followed by the code, or the code alone when
// neither is a string. With message 1 beside msg "words", the msg text is used. A cut object gives
// the incomplete-answer cause, and other non-API text gives the unrecognised one. A failed HTTP
// status wins even over an API body.
TEST(SiteAnswerTest, ApiAnswersAndTheirVerdict) {
  struct Case {
    Text text;
    Text statusText;
    bool api;
    Text cause;
  };
  const Case cases[] = {
      {"{\"code\":-101,\"message\":\"账号未登录\",\"ttl\":1}", "200 OK", true, "账号未登录（code -101）"},
      {" \r\n{\"code\":1,\"msg\":\"\\u4e0b\\u7ebf\"}", "200 OK", true, "下线（code 1）"},
      {"{\"code\":-400}", "200 OK", true, "code -400"},
      {"{\n  \"code\": 0,\n  \"message\": \"0\"\n}", "200 OK", true, "0（code 0）"},
      {"<html>{\"code\":1}</html>", "200 OK", false, "无法识别的回答"},
      {"{\"code\":0,\"data\":{\"text\":\"x\"", "200 OK", false, "服务器的回答不完整"},
      {"{\"data\":1}", "200 OK", false, "无法识别的回答"},
      // Only the answer's own members: a code or message inside data is not the API's.
      {"{\"data\":{\"code\":0,\"message\":\"ok\"}}", "200 OK", false, "无法识别的回答"},
      {"{\"data\":{\"code\":0},\"code\":-101,\"message\":\"账号未登录\"}", "200 OK", true, "账号未登录（code -101）"},
      {"{\"data\":{\"message\":\"inner\"},\"code\":1}", "200 OK", true, "code 1"},
      {"{\"message\":\"m\",\"data\":{\"status_code\":0},\"code\" : -412}", "200 OK", true, "m（code -412）"},
      {"{\"message\":1,\"msg\":\"words\",\"code\":2}", "200 OK", true, "words（code 2）"},
      {"", "200 OK", false, "无法识别的回答"},
      {"{\"code\":0}", "412 Precondition Failed", true, "HTTP 412 Precondition Failed"},
      {"", "", false, "无法连接服务器"},
  };
  for (const Case& c : cases) {
    const SiteAnswer answer{c.text, c.statusText};
    EXPECT_EQ(answer.IsApiAnswer(), c.api) << c.text;
    EXPECT_TEXT_EQ(answer.FailureCause(), c.cause);
  }
}

}  // namespace
}  // namespace tsly
