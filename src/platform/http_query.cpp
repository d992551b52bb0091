#include "platform/http_query.h"

#include <algorithm>
#include <cstdlib>

#include "platform/http_text.h"

namespace tsly::http_engine {

bool QueryValue(const Transfer& transfer, std::uint32_t infoLevel, std::string& value) {
  switch (infoLevel & 0xFFFF) {
    case 22:
      value = transfer.headerBlock();
      return true;
    case 19:
      value = std::to_string(transfer.status());
      return true;
    case 5:
      value = http_text::HeaderValue(transfer.headerBlock(), "Content-Length");
      return !value.empty();
    case 53:
      value = http_text::HeaderValue(transfer.headerBlock(), "Content-Range");
      return !value.empty();
    default:
      return false;
  }
}

bool WriteQueryNumber(const std::string& value, void* buffer, std::uint32_t* bufferLength) {
  if (!buffer || *bufferLength < 4) {
    *bufferLength = 4;
    return false;
  }
  // A number beyond 32 bits (a length of 5 GB, or a negative one) gives the largest, never a
  // wrapped small one that a size check would let through.
  const unsigned long long parsed = std::strtoull(value.c_str(), nullptr, 10);
  const auto number = static_cast<std::uint32_t>(std::min<unsigned long long>(parsed, 0xFFFFFFFFull));
  std::memcpy(buffer, &number, 4);
  *bufferLength = 4;
  return true;
}

}  // namespace tsly::http_engine
