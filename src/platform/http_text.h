#pragma once
// Header lines, request targets and host names as they may travel on the wire, checked and cut
// byte by byte for both request stand-ins.
#include <string>
#include <string_view>
#include <vector>

namespace tsly::http_text {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Blanks and tabs cut from both ends.
std::string_view Trim(std::string_view s);
// The name in front of a header line's colon, trimmed.
std::string HeaderName(std::string_view line);

// A byte that may stand in a header name or a method (an HTTP token).
bool IsTokenChar(unsigned char c);

// Splits CRLF-separated header lines (empty lines skipped) and checks each: a header name of
// token characters, a colon, no lone CR or LF and no zero byte. Appends them only when all pass.
bool ParseHeaderLines(const std::string& text, std::vector<std::string>& lines);

// Whether the text holds a control byte (below 0x20, or 0x7F): no cookie may carry one.
bool HoldsControlByte(std::string_view text);

// A request target as it may travel in a request line: blanks, control bytes and bytes of
// 0x7F and above are percent-escaped, everything else goes out as given.
std::string EscapeTarget(std::string_view path);
// A host name that can stand in a URL: not empty, no blanks, controls or URL delimiters.
bool ValidHost(std::string_view host);

// The value of the first header line of that name (ignoring case) in a raw block, or "".
std::string HeaderValue(const std::string& block, const std::string& name);
// The values of every header line of that name, in order.
std::vector<std::string> HeaderValues(const std::string& block, const std::string& name);

}  // namespace tsly::http_text
