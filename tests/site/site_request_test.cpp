// The values the site requests put into URLs and bodies, and the percentage of the log lines.
#include <gtest/gtest.h>

#include "site/site_request.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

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
    EXPECT_TEXT_EQ(FormEncode(value), encoded);
  }
}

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

}  // namespace
}  // namespace tsly
