#include "platform/http_query.h"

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
    default:
      return false;
  }
}

bool WriteQueryNumber(const std::string& value, void* buffer, std::uint32_t* bufferLength) {
  if (!buffer || *bufferLength < 4) {
    *bufferLength = 4;
    return false;
  }
  auto number = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
  std::memcpy(buffer, &number, 4);
  *bufferLength = 4;
  return true;
}

}  // namespace tsly::http_engine
