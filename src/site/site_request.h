#pragma once
// The request step every site reader shares, and the encodings that keep values taken from one
// answer from changing what the next request asks for.
#include "runtime/text.h"
#include "web/winhttp_request.h"

namespace tsly {

struct SiteSession;

// One answer of the site: the body as text and what the request said about it.
struct SiteAnswer {
  Text text;        // the body converted from UTF-8 (a "%" in it is the site's own text)
  Text statusText;  // the status code and reason, or the request's numbered error text

  // The site answered with a 2xx status and the whole body.
  bool Received() const;
  // The text is an answer of the site's API: one whole JSON object that carries a code.
  bool IsApiAnswer() const;
  // Both: an answer to go by.
  bool IsWholeApiAnswer() const;
  // Why this is not the answer asked for, as a log line shows it: no connection, the HTTP
  // status, a cut or unreadable body, or the API's own message and code.
  Text FailureCause() const;
};

// HttpRequestWinHttp with the URL, the method (given also for GET), the post text for POST and
// `session.cookie` (merged afterwards): the whole answer, body and status.
SiteAnswer RequestSiteAnswer(SiteSession& session, const Text& url, HttpMethod method,
                             const Text& postText = Text());
// The body of RequestSiteAnswer's answer as it came, whatever the status; "" when the request
// failed.
Text RequestSiteBody(SiteSession& session, const Text& url, HttpMethod method, const Text& postText = Text());
// The text of a whole answer of the API, and "" for anything else (no answer, an error page, a
// cut or unreadable body), for readers that judge an answer by its fields: so no such answer can
// read as a success.
Text RequestWholeApiAnswer(SiteSession& session, const Text& url, HttpMethod method,
                           const Text& postText = Text());

// The API's code of an answer: its own top-level "code" member (never one of an object inside
// it), in any place among the members, with or without blanks around the colon, as written:
// `"code":0` gives 0, `"code":00` gives 00 and `"code":"0"` gives "0" with its quotes, so only
// the first is the success code "0". "" when the answer has none. Every verdict on a code, and
// every code a log line shows, is this one.
Text ApiCode(const Text& text);
// The API's message of an answer: its top-level string member "message", else "msg"; "" when
// neither is there.
Text ApiMessage(const Text& text);
// Message and code together, as a failure line carries them.
Text ApiVerdict(const Text& text);

// A status text as the requests give it ("200 OK", "412 Precondition Failed", or a numbered
// error text such as "712 服务器未响应!"): whether it is a 2xx status, and, when it is not, why no
// usable answer came ("HTTP 412 Precondition Failed", "无法连接服务器", ...).
bool IsSuccessStatus(const Text& statusText);
Text StatusFailureCause(const Text& statusText);

// The first text between two markers ("" when there is none), case-insensitive.
Text Field(const Text& text, const Text& left, const Text& right);

// A value placed into a URL's query or a form body: bytes other than letters, digits and "-._~"
// become %XX, so a number or a normal token stays as it is.
Text PercentEncode(const Text& value);

// "percentage of a in b" as the log lines show it: the quotient times 100 rounded to two
// decimals; a divisor of 0 shows "0" rather than an undefined number.
Text PercentageText(const Text& part, const Text& whole);

}  // namespace tsly
