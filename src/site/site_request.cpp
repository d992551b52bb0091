/*
 * The request step that every site reader shares. RequestSiteAnswer sends the session's cookie and
 * turns the UTF-8 body into code page 936 text. SiteAnswer then judges the answer in order: the
 * status first, then whether the body is a whole JSON object, then the API code. FailureCause
 * names the first of these that failed. Helpers read the top-level code and message, encode values
 * for URLs and forms, and format percentages.
 */
#include "site/site_request.h"

#include <cmath>

#include "shell/app_state.h"
#include "site/json_text.h"
#include "web/marker_extraction.h"
#include "web/text_helpers.h"

namespace tsly {

namespace {

// The three digits a status text starts with, or -1.
int StatusCode(const Text& statusText) {
  // Examples: "412 Precondition Failed" gives 412, "20x" gives -1, and an empty text gives -1.
  if (statusText.size() < 3) return -1;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    const char c = statusText[i];
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  // Only a space or the end may follow the digits, so "2000" gives -1 and never 200.
  if (statusText.size() > 3 && statusText[3] != ' ') return -1;
  return code;
}

// This tells a cut JSON body from an unreadable one; an empty or all-blank text gives false.
bool StartsAnObject(const Text& text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

bool IsSuccessStatus(const Text& statusText) {
  const int code = StatusCode(statusText);
  return code >= 200 && code <= 299;
}

Text StatusFailureCause(const Text& statusText) {
  const int code = StatusCode(statusText);
  // -1 means the text carried no status at all, so it reads the same as the unconnected errors 711
  // and 712.
  if (code < 0 || code == 711 || code == 712) return "无法连接服务器";
  if (code == 713) return "服务器的回答不完整";
  // The request's other numbered errors say themselves what went wrong.
  if (code >= 700) return statusText;
  // For example, "412 Precondition Failed" becomes "HTTP 412 Precondition Failed".
  return "HTTP " + statusText;
}

bool SiteAnswer::Received() const { return IsSuccessStatus(statusText); }

bool SiteAnswer::IsApiAnswer() const { return IsWholeJsonObject(text) && !ApiCode(text).empty(); }

bool SiteAnswer::IsWholeApiAnswer() const { return Received() && IsApiAnswer(); }

Text SiteAnswer::FailureCause() const {
  if (!Received()) return StatusFailureCause(statusText);
  if (!IsApiAnswer()) {
    // A body that opens with "{" but never closes counts as cut rather than unknown.
    if (StartsAnObject(text) && !IsWholeJsonObject(text)) return "服务器的回答不完整";
    return "无法识别的回答";
  }
  return ApiVerdict(text);
}

SiteAnswer RequestSiteAnswer(SiteSession& session, const Text& url, HttpMethod method, const Text& postText) {
  WinHttpRequestParams params;
  params.url = url;
  params.method = method;
  // A GET sends no body, even when a post text was passed.
  if (method == HttpMethod::kPost) params.postText = postText;
  // The request gets a pointer so it can merge the cookies the answer sets into the session.
  params.cookies = &session.cookie;
  const Text body = HttpRequestWinHttp(params);
  SiteAnswer answer;
  // The site's JSON is UTF-8; its values are not percent-encoded, so a "%" stays as it is.
  answer.text = Utf8ToGbk(body);
  answer.statusText = params.statusText;
  return answer;
}

Text RequestSiteBody(SiteSession& session, const Text& url, HttpMethod method, const Text& postText) {
  return RequestSiteAnswer(session, url, method, postText).text;
}

Text RequestWholeApiAnswer(SiteSession& session, const Text& url, HttpMethod method, const Text& postText) {
  SiteAnswer answer = RequestSiteAnswer(session, url, method, postText);
  return answer.IsWholeApiAnswer() ? std::move(answer.text) : Text();
}

Text ApiCode(const Text& text) { return TopLevelValue(text, "code"); }

Text ApiMessage(const Text& text) {
  const Text message = StringValue(TopLevelValue(text, "message"));
  // An empty "message" falls back to "msg" just as a missing one does.
  return message.empty() ? StringValue(TopLevelValue(text, "msg")) : message;
}

Text ApiVerdict(const Text& text) {
  const Text code = ApiCode(text);
  const Text message = ApiMessage(text);
  // For example, code -400 with no message gives "code -400".
  if (message.empty()) return "code " + code;
  return message + "（code " + code + "）";
}

Text Field(const Text& text, const Text& left, const Text& right) {
  return ExtractBetween(text, left, right);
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
      // Each byte becomes two upper-case hex digits: a space becomes "%20", and a two-byte
      // character becomes two %XX groups.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Text PercentageText(const Text& part, const Text& whole) {
  const long long divisor = ToInt(whole);
  if (divisor == 0) return "0";
  // For example, a part of "150" and a whole of "200" give 0.75, which shows as 75.
  const double quotient = static_cast<double>(ToInt(part)) / static_cast<double>(divisor);
  const double percent = RoundNumber(quotient * 100.0, 2);
  // Any infinite or undefined result is shown as "0".
  if (!std::isfinite(percent)) return "0";
  return ToText(percent);
}

}  // namespace tsly
