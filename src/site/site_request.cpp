#include "site/site_request.h"

#include <cmath>

#include "shell/app_state.h"
#include "web/marker_extraction.h"
#include "web/text_helpers.h"

namespace tsly {

Text SiteCall(const Text& url, HttpMethod method, const Text& postText) {
  WinHttpRequestParams params;
  params.url = url;
  params.method = method;
  if (method == 1) params.postText = postText;
  params.cookies = &session.cookie;
  const Text body = HttpRequestWinHttp(params);
  return UrlDecode(body, true);
}

Text Field(const Text& text, const Text& left, const Text& right) {
  return ExtractBetween(text, left, right);
}

void AllFields(const Text& text, const Text& left, const Text& right, TextArray& out) {
  ExtractBetween(text, left, right, 1, out);
}

Text PercentEncode(const Text& value) {
  static const char* const kHex = "0123456789ABCDEF";
  Text out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Text FormEncode(const Text& value) { return PercentEncode(value); }

Text PercentageText(const Text& part, const Text& whole) {
  const long long divisor = ToInt(whole);
  if (divisor == 0) return "0";
  const double quotient = static_cast<double>(ToInt(part)) / static_cast<double>(divisor);
  const double percent = RoundNumber(quotient * 100.0, 2);
  if (!std::isfinite(percent)) return "0";
  return ToText(percent);
}

}  // namespace tsly
