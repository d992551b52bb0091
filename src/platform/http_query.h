#pragma once
// The header queries of WinHTTP and WinINet over a transfer, and how their answers are written
// into the caller's buffer as the interfaces write them.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/http_engine.h"

namespace tsly::http_engine {

// A header query of either interface (both number their levels alike): the raw block (22), the
// status code (19) or the Content-Length (5); false for another level or an absent length.
bool QueryValue(const Transfer& transfer, std::uint32_t infoLevel, std::string& value);
// Writes a query's value as a 32-bit number when the number flag is set; false with the size
// needed (4) when the buffer is too small.
bool WriteQueryNumber(const std::string& value, void* buffer, std::uint32_t* bufferLength);
// Writes a query's text with its zero unit (char for WinINet, char16_t for WinHTTP); false with
// the bytes needed when the buffer is too small. *bufferLength then counts the bytes written
// without the zero unit.
template <typename String>
bool WriteQueryText(const String& value, void* buffer, std::uint32_t* bufferLength) {
  constexpr auto kUnit = static_cast<std::uint32_t>(sizeof(typename String::value_type));
  const auto needed = static_cast<std::uint32_t>((value.size() + 1) * kUnit);
  if (!buffer || *bufferLength < needed) {
    *bufferLength = needed;
    return false;
  }
  std::memcpy(buffer, value.c_str(), needed);
  *bufferLength = needed - kUnit;
  return true;
}

}  // namespace tsly::http_engine
