// String values and entry objects read from the site's JSON in code page 936 text.
#include <gtest/gtest.h>

#include "site/json_text.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

TEST(DecodeJsonEscapesTest, EscapesBecomeTheirCharacters) {
  const std::pair<Text, Text> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"\\u003cb\\u003e", "<b>"},
      {"http:\\/\\/i0.hdslb.com\\/bfs\\/face.jpg", "http://i0.hdslb.com/bfs/face.jpg"},
      {"a\\nb\\r\\tc", "a\nb\r\tc"},
      {"\\\"q\\\" \\\\ \\b\\f", "\"q\" \\ \b\f"},
      {"\\u4E2D\\u6587", "中文"},            // either case of hex digits
      {"\\ud83d\\ude00!", "?!"},             // a pair: one character 936 cannot show
      {"\\ud83d!", "?!"},                    // a lone half
      {"\\ude00\\ud83d", "??"},              // halves the wrong way round
      {"a\\u0000b", "ab"},                   // a zero would end the text
      {"100%原创 %22x%22", "100%原创 %22x%22"},  // percent signs are not escapes
      {"\\x \\u12 \\u12G4 end\\", "\\x \\u12 \\u12G4 end\\"},  // malformed escapes stay
      {"\\\\u0041", "\\u0041"},              // an escaped backslash, then plain text
      {"淺n", "淺n"},  // the character's second byte is "\": it starts no escape
  };
  for (const auto& [value, decoded] : cases) EXPECT_TEXT_EQ(DecodeJsonEscapes(value), decoded) << value;
}

TEST(StringFieldTest, ValueEndsAtTheFirstUnescapedQuote) {
  struct Case {
    Text text;
    Text left;
    Text value;
  };
  const Case cases[] = {
      {"{\"uname\":\"a\\\"b\\\\\",\"x\":1}", "uname\":\"", "a\"b\\"},
      {"{\"name\":\"淺\",\"x\":\"y\"}", "name\":\"", "淺"},  // a trail byte "\" before the quote
      {"{\"UName\":\"Big\"}", "uname\":\"", "Big"},           // markers match in any case
      {"{\"face\":\"\"}", "face\":\"", ""},
      {"{\"face\":\"cut", "face\":\"", ""},                   // no closing quote
      {"{\"x\":1}", "face\":\"", ""},
      {"", "face\":\"", ""},
      {"{\"sign\":\"\\u003cb\\u003e\",\"sign\":\"second\"}", "sign\":\"", "<b>"},  // the first one
  };
  for (const Case& c : cases) EXPECT_TEXT_EQ(StringField(c.text, c.left), c.value) << c.text;
}

TEST(StringFieldTest, AllValuesAppendInOrder) {
  TextArray out{"kept"};
  AllStringFields("[{\"n\":\"a\\\"\"},{\"n\":\"\"},{\"N\":\"\\u8fa3\\u6761\"},{\"n\":\"cut", "n\":\"", out);
  EXPECT_EQ(out, (TextArray{"kept", "a\"", "", "辣条"}));
}

TEST(IsWholeJsonObjectTest, CutAndTrailingTextsAreNot) {
  const std::pair<Text, bool> cases[] = {
      {"{}", true},
      {" \r\n{\"a\":[1,{\"b\":\"}]\\\"\"}]}\n", true},
      {"{\"n\":\"淺\"}", true},  // the trail byte "\" does not escape the quote
      {"{\"a\":1", false},
      {"{\"a\":\"}", false},
      {"{\"a\":[1}", false},
      {"{\"a\":1}x", false},
      {"{\"a\":1}{}", false},
      {"[{\"a\":1}]", false},
      {"<html>{}</html>", false},
      {"", false},
      {"{\"a\":" + Text(511, '[') + Text(511, ']') + "}", true},
      {"{\"a\":" + Text(512, '[') + Text(512, ']') + "}", false},  // deeper than any answer
  };
  for (const auto& [text, whole] : cases) EXPECT_EQ(IsWholeJsonObject(text), whole) << text;
}

TEST(TopLevelValueTest, OnlyTheObjectsOwnMembersAsWritten) {
  struct Case {
    Text text;
    Text name;
    Text value;
  };
  const Case cases[] = {
      {"{\"code\":-101,\"message\":\"账号未登录\"}", "code", "-101"},
      {"{\"code\":-101,\"message\":\"账号未登录\"}", "message", "\"账号未登录\""},
      {"{\n  \"code\" : 0 ,\n  \"msg\": \"\\u4e0b\\u7ebf \\\"x\\\"\"\n}", "code", "0"},
      {"{\n  \"code\" : 0 ,\n  \"msg\": \"\\u4e0b\\u7ebf \\\"x\\\"\"\n}", "msg", "\"\\u4e0b\\u7ebf \\\"x\\\"\""},
      {"{\"code\":1}", "code", "1"},  // the last member, ended by its object
      {"{\"message\":\"m\",\"data\":{\"a\":[1,{\"b\":2}]},\"code\":0}", "code", "0"},  // last, after nested ones
      {"\r\n {\"code\"\t:\r\n-400 }\n", "code", "-400"},
      // Members of objects inside it are not its own, whatever comes first.
      {"{\"data\":{\"code\":1}}", "code", ""},
      {"{\"data\":{\"status_code\":0,\"x\":1},\"code\":-101,\"message\":\"账号未登录\"}", "code", "-101"},
      {"{\"data\":{\"code\":0},\"code\":-101}", "code", "-101"},
      {"{\"list\":[{\"code\":0}],\"code\":2}", "code", "2"},
      {"{\"data\":{\"message\":\"inner\"},\"x\":1}", "message", ""},
      {"{\"x\":\"code\",\"code\":2}", "code", "2"},      // a value that reads like the name
      {"{\"x\":\"\\\"code\\\":0\",\"code\":3}", "code", "3"},  // a name inside a string value
      {"{\"status_code\":0,\"code\":4}", "code", "4"},   // a name that merely ends in it
      {"{\"\\u0063ode\":5}", "code", "5"},               // a name written with an escape
      {"{\"code\":00,\"x\":1}", "code", "00"},           // as written: not 0
      {"{\"code\":\"0\"}", "code", "\"0\""},             // a string keeps its quotes: not 0
      {"{\"code\":0,\"code\":1}", "code", "0"},          // the first of a name
      {"{\"code\":{\"a\":1},\"b\":2}", "code", "{\"a\":1}"},
      {"{\"code\":null}", "code", "null"},
      {"{\"Code\":1}", "code", ""},
      {"{\"a\":1,\"code\":-10", "code", ""},  // cut in the value: maybe part of it
      {"{\"a\":1,\"code\":-101,\"x\":\"cut", "code", "-101"},  // cut after it
      {"{\"a\":\"cut,\"code\":1", "code", ""},
      {"{\"message\":\"cut", "message", ""},
      {"{\"a\":1 \"code\":1}", "code", ""},  // no JSON after the first member
      {"{\"code\":0\"x\"}", "code", ""},
      {"{}", "code", ""},
      {"[{\"code\":0}]", "code", ""},
      {"<html>{\"code\":0}</html>", "code", ""},
      {"", "code", ""},
  };
  for (const Case& c : cases) EXPECT_TEXT_EQ(TopLevelValue(c.text, c.name), c.value) << c.text;
}

TEST(StringValueTest, AStringsTextAndNothingForOtherValues) {
  const std::pair<Text, Text> cases[] = {
      {"\"账号未登录\"", "账号未登录"},
      {"\"\\u4e0b\\u7ebf \\\"x\\\"\"", "下线 \"x\""},
      {"\"\"", ""},
      {"\"淺\"", "淺"},  // the trail byte "\" does not escape the closing quote
      {"0", ""},
      {"null", ""},
      {"{\"a\":\"b\"}", ""},
      {"\"cut", ""},
      {"\"", ""},
      {"", ""},
  };
  for (const auto& [value, text] : cases) EXPECT_TEXT_EQ(StringValue(value), text) << value;
}

TEST(ObjectsHoldingTest, EachEntryIsItsOwnObject) {
  const Text list =
      "{\"code\":0,\"data\":{\"list\":["
      "{\"bag_id\":1,\"name\":\"}{\\\"\",\"card\":{\"id\":9}},"
      "{\"gift_name\":\"first\",\"BAG_ID\":2},"
      "{\"bag_id\":3,\"bag_id\":3},"
      "{\"x\":{\"bag_id\":4}}"
      "]}}";
  EXPECT_EQ(ObjectsHolding(list, "bag_id\":"),
            (std::vector<std::string_view>{"{\"bag_id\":1,\"name\":\"}{\\\"\",\"card\":{\"id\":9}}",
                               "{\"gift_name\":\"first\",\"BAG_ID\":2}", "{\"bag_id\":3,\"bag_id\":3}",
                               "{\"bag_id\":4}"}));
}

TEST(ObjectsHoldingTest, CutTextsAndTextsThatAreNotJson) {
  EXPECT_EQ(ObjectsHolding("{\"list\":[{\"bag_id\":1},{\"bag_id\":2,\"gift", "bag_id\":"),
            (std::vector<std::string_view>{"{\"bag_id\":1}", "{\"bag_id\":2,\"gift"}));
  EXPECT_EQ(ObjectsHolding("bag_id\":1,", "bag_id\":"), (std::vector<std::string_view>{"bag_id\":1,"}));
  EXPECT_TRUE(ObjectsHolding("{\"x\":1}", "bag_id\":").empty());
  EXPECT_TRUE(ObjectsHolding("", "bag_id\":").empty());
  // Nesting deeper than any answer gives nothing, however long the text.
  const Text deep = "{\"bag_id\":1," + Text(1000000, '{');
  EXPECT_TRUE(ObjectsHolding(deep, "bag_id\":").empty());
  EXPECT_FALSE(IsWholeJsonObject(deep));
  // A marker inside a value that holds a trail byte "\" before its closing quote.
  EXPECT_EQ(ObjectsHolding("[{\"n\":\"淺\",\"bag_id\":1}]", "bag_id\":"),
            (std::vector<std::string_view>{"{\"n\":\"淺\",\"bag_id\":1}"}));
}

}  // namespace
}  // namespace tsly
