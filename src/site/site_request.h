#pragma once
// The request step every site reader shares, and the encodings that keep values taken from one
// answer from changing what the next request asks for.
#include "runtime/text.h"
#include "web/http_request.h"

namespace tsly {

// HttpRequestWinHttp with the URL, the method (given also for GET), the post text for POST and
// `session.cookie` (merged afterwards); the body URL-decoded and converted from UTF-8.
Text SiteCall(const Text& url, HttpMethod method, const Text& postText = Text());

// The first text between two markers ("" when there is none), case-insensitive.
Text Field(const Text& text, const Text& left, const Text& right);
// Appends every text between the two markers, in order, to `out`.
void AllFields(const Text& text, const Text& left, const Text& right, TextArray& out);

// A value placed into a URL's query: bytes other than letters, digits and "-._~" become %XX,
// so a number stays as it is.
Text PercentEncode(const Text& value);
// A value placed into a form body; the same rule, so a normal token stays as it is.
Text FormEncode(const Text& value);

// "percentage of a in b" as the log lines show it: the quotient times 100 rounded to two
// decimals; a divisor of 0 shows "0" rather than an undefined number.
Text PercentageText(const Text& part, const Text& whole);

}  // namespace tsly
