/*
 * Wraps each WinHTTP call so a test can make chosen calls fail. Every override first asks Fails
 * whether this call of its function name is scheduled to fail. If so, it returns false or a null
 * handle without calling WinHttpFunctions; otherwise it forwards to the base implementation and
 * returns its result. FailNextCall queues failures as pairs of name and skip count, and each pair
 * is used up by the one call it fails. WinHttpSetTimeouts also records its four values, but only
 * when both the schedule and the real call let it pass.
 */
#include "support/winhttp_double.h"

#include <algorithm>

namespace tsly::test {

// Entries are appended, so two schedules for one name are served in order: the second is not even
// counted down until the first has fired and been removed.
void WinHttpDouble::FailNextCall(std::string_view functionName, int skip) {
  failNext_.emplace_back(std::string(functionName), skip);
}

// Only the first entry with this name is consulted. Each passing call lowers its count, and the
// call that finds it at zero fails and erases it. Example with skip 2: call one passes (2 to 1),
// call two passes (1 to 0), call three fails and the entry is gone.
bool WinHttpDouble::Fails(std::string_view function) {
  auto it = std::find_if(failNext_.begin(), failNext_.end(),
                         [function](const auto& f) { return f.first == function; });
  if (it == failNext_.end()) return false;
  // Names no entry matches, including misspelt ones, never fail.
  if (it->second-- > 0) return false;
  failNext_.erase(it);
  return true;
}

bool WinHttpDouble::WinHttpCheckPlatform() {
  // The && stops at a scheduled failure, so the real function is not run at all and has no
  // effects.
  return !Fails("WinHttpCheckPlatform") && WinHttpFunctions::WinHttpCheckPlatform();
}

bool WinHttpDouble::WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t flags,
                                    URL_COMPONENTS* components) {
  return !Fails("WinHttpCrackUrl") && WinHttpFunctions::WinHttpCrackUrl(url, urlLength, flags, components);
}

HINTERNET WinHttpDouble::WinHttpOpen(const char16_t* agent, std::uint32_t accessType,
                                     const char16_t* proxyName, const char16_t* proxyBypass,
                                     std::uint32_t flags) {
  // A null handle is this function's failure value; when failing, the real WinHttpOpen is never
  // reached and no handle exists to close.
  if (Fails("WinHttpOpen")) return nullptr;
  return WinHttpFunctions::WinHttpOpen(agent, accessType, proxyName, proxyBypass, flags);
}

HINTERNET WinHttpDouble::WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                        std::uint16_t port, std::uint32_t reserved) {
  if (Fails("WinHttpConnect")) return nullptr;
  return WinHttpFunctions::WinHttpConnect(session, serverName, port, reserved);
}

HINTERNET WinHttpDouble::WinHttpOpenRequest(HINTERNET connection, const char16_t* verb,
                                            const char16_t* objectName, const char16_t* version,
                                            const char16_t* referrer, const char16_t** acceptTypes,
                                            std::uint32_t flags) {
  if (Fails("WinHttpOpenRequest")) return nullptr;
  return WinHttpFunctions::WinHttpOpenRequest(connection, verb, objectName, version, referrer,
                                              acceptTypes, flags);
}

bool WinHttpDouble::WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs,
                                       int receiveMs) {
  // A forced failure and a real failure both return false before the store, so LastTimeouts keeps
  // the values of the previous successful call (all zero if none).
  if (Fails("WinHttpSetTimeouts") ||
      !WinHttpFunctions::WinHttpSetTimeouts(handle, resolveMs, connectMs, sendMs, receiveMs))
    return false;
  lastTimeouts_ = {resolveMs, connectMs, sendMs, receiveMs};
  return true;
}

bool WinHttpDouble::WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets,
                                          std::uint32_t authScheme, const char16_t* user,
                                          const char16_t* password, void* authParams) {
  return !Fails("WinHttpSetCredentials") &&
         WinHttpFunctions::WinHttpSetCredentials(request, authTargets, authScheme, user, password,
                                                 authParams);
}

bool WinHttpDouble::WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                                     std::uint32_t bufferLength) {
  return !Fails("WinHttpSetOption") &&
         WinHttpFunctions::WinHttpSetOption(handle, option, buffer, bufferLength);
}

bool WinHttpDouble::WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                             std::uint32_t length, std::uint32_t modifiers) {
  return !Fails("WinHttpAddRequestHeaders") &&
         WinHttpFunctions::WinHttpAddRequestHeaders(request, headers, length, modifiers);
}

bool WinHttpDouble::WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                       std::uint32_t headersLength, const void* optional,
                                       std::uint32_t optionalLength, std::uint32_t totalLength,
                                       std::uintptr_t context) {
  // A forced failure here means nothing is sent, so the server sees no request from this call.
  return !Fails("WinHttpSendRequest") &&
         WinHttpFunctions::WinHttpSendRequest(request, headers, headersLength, optional,
                                              optionalLength, totalLength, context);
}

bool WinHttpDouble::WinHttpReceiveResponse(HINTERNET request, void* reserved) {
  return !Fails("WinHttpReceiveResponse") && WinHttpFunctions::WinHttpReceiveResponse(request, reserved);
}

bool WinHttpDouble::WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available) {
  return !Fails("WinHttpQueryDataAvailable") &&
         WinHttpFunctions::WinHttpQueryDataAvailable(request, available);
}

bool WinHttpDouble::WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead,
                                    std::uint32_t* read) {
  // When a failure is forced, neither the buffer nor *read is written, and they keep whatever the
  // caller put there.
  return !Fails("WinHttpReadData") && WinHttpFunctions::WinHttpReadData(request, buffer, toRead, read);
}

bool WinHttpDouble::WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name,
                                        void* buffer, std::uint32_t* bufferLength, std::uint32_t* index) {
  return !Fails("WinHttpQueryHeaders") &&
         WinHttpFunctions::WinHttpQueryHeaders(request, infoLevel, name, buffer, bufferLength, index);
}

}  // namespace tsly::test
