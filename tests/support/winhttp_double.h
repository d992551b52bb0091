#pragma once
// The WinHTTP functions for a request routine under test: each call goes to the real function,
// except one the test told to fail, which fails as the real one would (false or a null handle)
// without being made. The time-outs a request set are kept for the test to read.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/winhttp.h"

namespace tsly::test {

class WinHttpDouble : public WinHttpFunctions {
 public:
  // A later call of the named function ("WinHttpOpen", ...) fails: the next one, or the one
  // after `skip` calls that pass.
  void FailNextCall(std::string_view functionName, int skip = 0);

  // The four time-outs of the last WinHttpSetTimeouts that passed (resolve, connect, send, receive).
  struct Timeouts {
    int resolveMs = 0, connectMs = 0, sendMs = 0, receiveMs = 0;
  };
  Timeouts LastTimeouts() const { return lastTimeouts_; }

  bool WinHttpCheckPlatform() override;
  bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t flags,
                       URL_COMPONENTS* components) override;
  HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass, std::uint32_t flags) override;
  HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName, std::uint16_t port,
                           std::uint32_t reserved) override;
  HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t* verb, const char16_t* objectName,
                               const char16_t* version, const char16_t* referrer,
                               const char16_t** acceptTypes, std::uint32_t flags) override;
  bool WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs,
                          int receiveMs) override;
  bool WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets, std::uint32_t authScheme,
                             const char16_t* user, const char16_t* password, void* authParams) override;
  bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t bufferLength) override;
  bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, std::uint32_t length,
                                std::uint32_t modifiers) override;
  bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, std::uint32_t headersLength,
                          const void* optional, std::uint32_t optionalLength, std::uint32_t totalLength,
                          std::uintptr_t context) override;
  bool WinHttpReceiveResponse(HINTERNET request, void* reserved) override;
  bool WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available) override;
  bool WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead, std::uint32_t* read) override;
  bool WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name, void* buffer,
                           std::uint32_t* bufferLength, std::uint32_t* index) override;

 private:
  bool Fails(std::string_view function);
  std::vector<std::pair<std::string, int>> failNext_;  // function, calls to let pass first
  Timeouts lastTimeouts_;
};

}  // namespace tsly::test
