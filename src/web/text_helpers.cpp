#include "web/text_helpers.h"

#include "platform/codepage.h"

namespace tsly {
namespace {

// A digit's value as its position in the table minus 1: -2 for a byte not in it, 0 for a digit
// that lies past the end of the text.
int DigitValue(const Text& text, size_t index) {
  const Text digit = index < text.size() ? ToUpperCase(text.substr(index, 1)) : Text();
  return static_cast<int>(FindText("0123456789ABCDEF", digit)) - 1;
}

}  // namespace

Text UrlDecode(const Text& text, bool decodeUtf8) {
  Text result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      result += text[i];
      ++i;
      continue;
    }
    const int high = DigitValue(text, i + 1);
    const int low = DigitValue(text, i + 2);
    i += 3;
    const auto byte = static_cast<unsigned char>((16 * high + low) & 0xFF);
    if (byte != 0) result += static_cast<char>(byte);  // a zero byte would end the text
  }
  return decodeUtf8 ? Utf8ToGbk(result) : result;
}

Text Utf8ToGbk(const Text& text) { return Utf16ToMultiByte(MultiByteToUtf16(text), 936); }

Bytes MultiByteToUtf16(const Text& text, std::optional<int> codePage) {
  const auto page = static_cast<unsigned>(codePage.value_or(65001));
  const char* zeroEnded = text.c_str();
  const int n = MultiByteToWideChar(kCpAcp, 0, zeroEnded, -1, nullptr, 0);
  if (n <= 0) return Bytes(2, '\0');
  std::u16string units(static_cast<size_t>(n), u'\0');
  if (MultiByteToWideChar(page, 0, zeroEnded, -1, units.data(), n) == 0) {
    // Malformed UTF-8 can need more units than the ANSI count: keep what fits, zero-ended.
    units.back() = u'\0';
  }
  return Bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

Text Utf16ToMultiByte(const Bytes& utf16, std::optional<int> codePage) {
  const auto page = static_cast<unsigned>(codePage.value_or(0));
  // Copied into units with a terminator of our own, so a set without a zero unit is never
  // read past its end.
  std::u16string units(utf16.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * k]) |
                                     (static_cast<unsigned char>(utf16[2 * k + 1]) << 8));
  }
  const int n = WideCharToMultiByte(kCpAcp, 0, units.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  Text buffer(2 * static_cast<size_t>(n), ' ');
  if (WideCharToMultiByte(page, 0, units.c_str(), -1, buffer.data(), 2 * n) == 0) return {};
  return buffer.substr(0, buffer.find('\0'));
}

Text FindTextBetween(const Text& text, const Text& leftMarker, const Text& rightMarker,
                     long start, bool ignoreCase) {
  const Text left = ReplaceSubtext(leftMarker, "#引号", "\"");
  const Text right = ReplaceSubtext(rightMarker, "#引号", "\"");
  const long a = FindText(text, left, start, ignoreCase);
  if (a == -1) return {};
  const long b = a + TextLength(left);
  const long c = FindText(text, right, b, ignoreCase);
  if (c == -1) return {};
  return TextMid(text, b, c - b);
}

Text TextLeftOf(const Text& text, const Text& marker, long start, bool ignoreCase) {
  if (start < 1) start = 1;
  const long p = FindText(text, marker, start, ignoreCase);
  if (p == -1) return {};
  return TextLeft(text, p - 1);
}

}  // namespace tsly
