#pragma once
// The two Windows code-page conversions, for code pages 65001 (UTF-8), 936 (GBK) and 0 (the
// ANSI code page, which is 936 here), with Windows' counting rules:
// - a source length of -1 converts up to and including the zero terminator, and the count
//   returned includes it; a length of 0 fails;
// - an output size of 0 writes nothing and returns the count the conversion needs;
// - a too small output gets the whole characters that fit, and the call returns 0;
// - a character that code page 936 cannot show becomes "?"; malformed input becomes U+FFFD
//   (from UTF-8) or "?" (from 936). Nothing is ever read or written outside the given buffers.
#include <string>
#include <string_view>

namespace tsly {

inline constexpr unsigned kCpAcp = 0;
inline constexpr unsigned kCpGbk = 936;
inline constexpr unsigned kCpUtf8 = 65001;
// WideCharToMultiByte flag: compose base characters with their combining marks first.
inline constexpr unsigned long kWcCompositeCheck = 0x200;

// Returns the number of UTF-16 units written (or needed when wideSize is 0), 0 on failure.
int MultiByteToWideChar(unsigned codePage, unsigned long flags, const char* multiByte,
                        int multiByteLength, char16_t* wide, int wideSize);
// Returns the number of bytes written (or needed when multiByteSize is 0), 0 on failure.
// `defaultChar` replaces "?" for code page 936; `usedDefaultChar` tells whether one was used.
// Both must be null for code page 65001, as on Windows.
int WideCharToMultiByte(unsigned codePage, unsigned long flags, const char16_t* wide,
                        int wideLength, char* multiByte, int multiByteSize,
                        const char* defaultChar = nullptr, bool* usedDefaultChar = nullptr);

// Whole-string helpers for the edges of the program (Qt, file names, decoded bodies).
std::u16string Cp936ToUtf16(std::string_view text);
std::string Utf16ToCp936(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);
// For u8"..." literals, which are char8_t in C++20.
std::u16string Utf8ToUtf16(std::u8string_view text);
std::string Utf8ToCp936(std::u8string_view text);

}  // namespace tsly
