#include "platform/http_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/http_cookies.h"
#include "platform/http_text.h"
#include "platform/http_url.h"
#include "platform/proxy_list.h"
#include "platform/ui_wait.h"

namespace tsly::http_engine {
namespace {

using Clock = std::chrono::steady_clock;
using http_text::EqualsIgnoreCase;
using http_text::HeaderName;
using http_text::Trim;

// A response whose header lines run past this is refused: endless headers end here.
constexpr size_t kMaxHeaderBytes = 1 << 20;
// Body bytes waiting beyond this pause the transfer until the reader catches up.
constexpr size_t kMaxBuffered = 8 << 20;

}  // namespace

void InitLibcurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

void SetCaFromEnvironment(CURL* curl) {
  // A user trusts a CA of their own through these, as OpenSSL's tools do.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  else if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

long ResponseCode(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

class SList {
 public:
  SList() = default;
  SList(const SList&) = delete;
  SList& operator=(SList&& other) noexcept {
    std::swap(list_, other.list_);
    return *this;
  }
  ~SList() { curl_slist_free_all(list_); }
  void Add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// One libcurl multi handle per thread drives the transfers of that thread (setting one up costs
// as much as a small request). Connections are still never reused: each transfer forbids it.
CURLM* ThreadMulti() {
  struct Holder {
    CURLM* multi = curl_multi_init();
    ~Holder() { curl_multi_cleanup(multi); }
  };
  thread_local Holder holder;
  return holder.multi;
}

long Elapsed(Clock::time_point since, Clock::time_point now) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

}  // namespace

struct Transfer::State {
  struct Hop {
    std::string block;
    bool blockComplete = false;
    bool sawStatus = false;
    size_t headerBytes = 0;
  };

  Request request;
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  // A transfer of the UI thread waits on worker threads, one after another, so the multi handle
  // of one thread cannot be its own: it has one for itself.
  bool ownMulti = false;
  bool added = false;
  Hop hop;
  std::string pending;  // body bytes not yet read, from `offset` on
  size_t offset = 0;
  bool paused = false;
  bool done = false;
  CURLcode code = CURLE_OK;
  SList headerList;
  std::string url;
  CallCookies callCookies;

  // The clocks of the time-outs.
  long deadlineMs = 0;
  Clock::time_point started, hopStarted, lastActivity;
  bool connected = false;
  bool sending = false;
  curl_off_t uploaded = 0;
  // The rate floor's stretch: it starts at the first connection and runs across redirects.
  bool floorRunning = false;
  Clock::time_point floorStart;
  long long floorBytes = 0;
  bool belowFloor = false;

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    Hop& hop = state->hop;
    size_t length = size * count;
    state->lastActivity = Clock::now();
    state->floorBytes += static_cast<long long>(length);
    hop.headerBytes += length;
    if (hop.headerBytes > kMaxHeaderBytes) return 0;  // aborts the transfer
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if ((hop.blockComplete || !hop.sawStatus) && line.substr(0, 5) == "HTTP/") {
      // A new block: the interim (1xx) one before it is dropped.
      hop.block.clear();
      hop.blockComplete = false;
      hop.sawStatus = true;
    }
    if (!hop.sawStatus || hop.blockComplete) return length;  // trailers are not headers
    hop.block.append(line);
    hop.block += "\r\n";
    if (line.empty()) hop.blockComplete = true;
    return length;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    size_t length = size * count;
    state->lastActivity = Clock::now();
    if (state->pending.size() - state->offset >= kMaxBuffered) {
      state->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (state->offset > 0 && state->offset == state->pending.size()) {
      state->pending.clear();
      state->offset = 0;
    }
    state->pending.append(data, length);
    state->floorBytes += static_cast<long long>(length);
    return length;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow) {
    auto* state = static_cast<State*>(user);
    if (uploadNow != state->uploaded) {
      state->floorBytes += static_cast<long long>(uploadNow - state->uploaded);
      state->uploaded = uploadNow;
      state->lastActivity = Clock::now();
    }
    state->sending = uploadTotal > 0 && uploadNow < uploadTotal;
    return 0;
  }

  // Ends the exchange as timed out and drops its connection.
  void TimeOut() {
    code = CURLE_OPERATION_TIMEDOUT;
    done = true;
    if (added) curl_multi_remove_handle(multi, curl);
    added = false;
  }

  void CheckTimeouts() {
    const Clock::time_point now = Clock::now();
    if (deadlineMs > 0 && Elapsed(started, now) > deadlineMs)
      return TimeOut();
    if (!connected) {
      curl_off_t lookupUs = 0, connectUs = 0;
      curl_easy_getinfo(curl, CURLINFO_NAMELOOKUP_TIME_T, &lookupUs);
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectUs);
      if (connectUs > 0) {
        connected = true;
        lastActivity = std::max(lastActivity, now);
        if (!floorRunning) RestartFloorStretch(now);
        return;
      }
      const long resolveMs = request.resolveTimeoutMs, connectMs = request.connectTimeoutMs;
      if (resolveMs > 0 && lookupUs == 0) {
        if (Elapsed(hopStarted, now) > resolveMs) TimeOut();
        return;
      }
      // Without a resolve time-out of its own, resolving counts against the connect time-out.
      const long connectingMs = Elapsed(hopStarted, now) - (resolveMs > 0 ? static_cast<long>(lookupUs / 1000) : 0);
      if (connectMs > 0 && connectingMs > connectMs) TimeOut();
      return;
    }
    if (paused) return;  // waiting for our reader, not for the peer
    if (BelowRateFloor(now)) {
      belowFloor = true;
      return TimeOut();
    }
    const long idleMs = sending ? request.sendTimeoutMs : request.receiveTimeoutMs;
    if (idleMs > 0 && Elapsed(lastActivity, now) > idleMs) TimeOut();
  }

  void RestartFloorStretch(Clock::time_point now) {
    floorRunning = true;
    floorStart = now;
    floorBytes = 0;
  }

  // True once a whole stretch has moved less than the floor; a stretch that made it starts the
  // count again, so a fast start does not carry a crawl after it.
  bool BelowRateFloor(Clock::time_point now) {
    if (request.rateFloorWindowMs <= 0 || !floorRunning) return false;
    if (Elapsed(floorStart, now) < request.rateFloorWindowMs) return false;
    if (floorBytes < request.rateFloorBytes) return true;
    RestartFloorStretch(now);
    return false;
  }

  // One round of the transfer: lets libcurl work, checks the clocks, then waits a little for
  // the socket.
  void Step() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      State* owner = nullptr;  // another transfer of this thread may have ended too
      if (message->msg == CURLMSG_DONE &&
          curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner) == CURLE_OK && owner) {
        owner->done = true;
        owner->code = message->data.result;
      }
    }
    if (!done && added) CheckTimeouts();
    if (!done && running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    if (!done && (!running || !added)) done = true;  // nothing left to run
  }

  void Resume() {
    if (!paused) return;
    paused = false;
    lastActivity = Clock::now();
    // The time our reader took is not the peer's.
    if (floorRunning) RestartFloorStretch(lastActivity);
    curl_easy_pause(curl, CURLPAUSE_CONT);  // may deliver the held data right away
  }

  // Waits until body bytes are buffered or the transfer has ended.
  void WaitForBody() {
    while (pending.size() == offset && !done) {
      Resume();
      if (pending.size() == offset && !done) Step();
    }
  }

  // The same, keeping the windows alive when the UI thread waits.
  void AwaitBody() {
    if (pending.size() != offset || done) return;
    Wait([this] { WaitForBody(); });
  }

  void Wait(const std::function<void()>& part) {
    if (ownMulti)
      RunWithoutFreezingUi(part);
    else
      part();
  }

  void SetUpHop(const Target& target, const std::string& verb, bool hasBody,
                const std::vector<std::string>& headers, bool sendCredentials, bool firstHop) {
    if (added) curl_multi_remove_handle(multi, curl);
    added = false;
    hop = Hop();
    pending.clear();
    offset = 0;
    paused = false;
    done = false;
    code = CURLE_OK;
    hopStarted = lastActivity = Clock::now();
    connected = false;
    sending = false;
    uploaded = 0;

    std::string proxy;
    if (request.proxyMode == ProxyMode::kNamed)
      proxy = ProxyForScheme(request.proxyList, target.secure ? "https" : "http");
    std::string proxyUrl = proxy.empty() ? "" : "http://" + proxy;
    if (request.proxyMode == ProxyMode::kEnvironment)
      curl_easy_setopt(curl, CURLOPT_PROXY, nullptr);  // the environment's, as preconfigured
    else
      curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str());

    url = UrlOf(target);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The first hop's path goes out byte for byte (a fragment too), unless an http proxy
    // needs the absolute form, which libcurl then builds from the URL.
    bool plainProxy = !target.secure && (!proxy.empty() || request.proxyMode == ProxyMode::kEnvironment);
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET,
                     firstHop && !plainProxy ? request.target.c_str() : nullptr);

    // Method and body.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (verb == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (hasBody || verb == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hasBody ? request.body.size() : 0));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? request.body.data() : "");
      if (verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // A hop after an answer that set cookies sends one Cookie line: the request's own, under
    // what this origin set along the way.
    const std::string origin = OriginOf(target);
    std::string cookieLine;
    bool mergeCookieLines = request.cookies == CookieMode::kPerCall && callCookies.Has(origin);
    if (mergeCookieLines) {
      std::vector<std::string> given;
      for (const std::string& line : headers)
        if (EqualsIgnoreCase(HeaderName(line), "Cookie")) given.emplace_back(Trim(std::string_view(line).substr(line.find(':') + 1)));
      cookieLine = callCookies.Line(origin, given);
    }

    // Header lines: ours in order; libcurl's own Accept, Expect and Content-Type are held back.
    headerList = SList();
    bool hasAccept = false, hasContentType = false, hasAgent = false;
    for (const std::string& line : headers) {
      std::string name = HeaderName(line);
      if (mergeCookieLines && EqualsIgnoreCase(name, "Cookie")) {
        if (!cookieLine.empty()) headerList.Add("Cookie: " + cookieLine);
        cookieLine.clear();
        continue;
      }
      hasAccept |= EqualsIgnoreCase(name, "Accept");
      hasContentType |= EqualsIgnoreCase(name, "Content-Type");
      hasAgent |= EqualsIgnoreCase(name, "User-Agent");
      size_t colon = line.find(':');
      if (colon != std::string::npos && Trim(std::string_view(line).substr(colon + 1)).empty())
        headerList.Add(name + ";");  // libcurl's form of a header line with an empty value
      else
        headerList.Add(line);
    }
    if (!cookieLine.empty()) headerList.Add("Cookie: " + cookieLine);
    if (!hasAccept) headerList.Add("Accept:");
    headerList.Add("Expect:");
    if (!hasContentType) headerList.Add("Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT,
                     !hasAgent && !request.userAgent.empty() ? request.userAgent.c_str() : nullptr);

    if (sendCredentials) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, request.serverUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, request.serverPassword.c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    }
    curl_multi_add_handle(multi, curl);
    added = true;
  }
};

Transfer::Transfer(Request request) : state_(new State()) {
  InitLibcurl();
  state_->request = std::move(request);
  state_->ownMulti = OnUiThread();
  state_->multi = state_->ownMulti ? curl_multi_init() : ThreadMulti();
  state_->curl = curl_easy_init();
}

Transfer::~Transfer() {
  if (state_->added) curl_multi_remove_handle(state_->multi, state_->curl);
  if (state_->curl) curl_easy_cleanup(state_->curl);
  if (state_->ownMulti && state_->multi) curl_multi_cleanup(state_->multi);
  delete state_;
}

const std::string& Transfer::url() const { return state_->url; }

bool Transfer::belowRateFloor() const { return state_->belowFloor; }

bool Transfer::timedOut() const { return state_->code == CURLE_OPERATION_TIMEDOUT; }

Stage Transfer::Start() {
  Stage stage = Stage::kSendFailed;
  state_->Wait([&] { stage = StartHere(); });
  return stage;
}

Stage Transfer::StartHere() {
  State& s = *state_;
  const Request& request = s.request;
  CURL* curl = s.curl;
  if (!curl || !s.multi) return Stage::kSendFailed;
  curl_easy_setopt(curl, CURLOPT_PRIVATE, &s);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, hop by hop
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  SetCaFromEnvironment(curl);
  // libcurl's own bound, behind the finer ones checked at every step.
  if (request.connectTimeoutMs > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(0L, request.resolveTimeoutMs) + request.connectTimeoutMs);
  if (request.wholeExchangeDeadline && request.sendTimeoutMs > 0 && request.receiveTimeoutMs > 0)
    s.deadlineMs = std::max(0L, request.resolveTimeoutMs) + std::max(0L, request.connectTimeoutMs) +
                   request.sendTimeoutMs + request.receiveTimeoutMs;
  if (request.cookies == CookieMode::kShared) {
    curl_easy_setopt(curl, CURLOPT_SHARE, SharedCookieStore());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s);

  const Target first{request.secure, request.host, request.port, request.target};
  Target target = first;
  std::string verb = request.verb;
  bool hasBody = request.hasBody;
  // The request's own lines serve every hop until a redirect to another origin drops some.
  const std::vector<std::string>* headers = &request.headers;
  std::vector<std::string> keptHeaders;
  bool sendCredentials = !request.serverUser.empty() || !request.serverPassword.empty();
  int redirects = 0;
  s.started = Clock::now();

  for (;;) {
    s.SetUpHop(target, verb, hasBody, *headers, sendCredentials, redirects == 0);
    while (!s.done && !(s.hop.blockComplete && ResponseCode(curl) >= 200)) s.Step();
    status_ = static_cast<int>(ResponseCode(curl));
    if (!(s.hop.blockComplete && status_ >= 200)) {
      curl_off_t requestSize = 0;
      curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize);
      // Nothing of the request went out (no name, no connection, no trusted peer, no time
      // left): the send failed. Sent without a whole answer: the receive failed.
      return redirects == 0 && requestSize <= 0 ? Stage::kSendFailed : Stage::kReceiveFailed;
    }
    headerBlock_ = s.hop.block;
    if (request.cookies == CookieMode::kPerCall) s.callCookies.Collect(OriginOf(target), headerBlock_);

    bool redirect = status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    std::string location = http_text::HeaderValue(headerBlock_, "Location");
    Target next;
    if (!request.followRedirects || !redirect || location.empty() ||
        !ParseUrl(location.c_str(), next, s.url.c_str()))
      return Stage::kOk;
    if ((target.secure && !next.secure && !request.allowHttpsToHttp) ||
        (!target.secure && next.secure && !request.allowHttpToHttps)) {
      redirectRefused_ = true;
      return Stage::kOk;
    }
    if (++redirects > request.maxRedirects) {
      headerBlock_.clear();
      return Stage::kReceiveFailed;
    }
    // The redirect's own body is not read: its connection is dropped with the next hop.
    if ((status_ == 303 && verb != "HEAD") || ((status_ == 301 || status_ == 302) && verb == "POST")) {
      verb = "GET";
      hasBody = false;
    }
    if (OriginOf(next) != OriginOf(first)) {
      // The session's cookie and credentials are for the first host only.
      if (headers != &keptHeaders) keptHeaders = *headers;
      headers = &keptHeaders;
      std::erase_if(keptHeaders, [](const std::string& line) {
        std::string name = HeaderName(line);
        return EqualsIgnoreCase(name, "Cookie") || EqualsIgnoreCase(name, "Authorization");
      });
      sendCredentials = false;
    }
    target = next;
  }
}

size_t Transfer::Available() {
  state_->AwaitBody();
  return state_->pending.size() - state_->offset;
}

size_t Transfer::Read(char* buffer, size_t max) {
  State& s = *state_;
  s.AwaitBody();
  size_t n = std::min(max, s.pending.size() - s.offset);
  if (n) std::memcpy(buffer, s.pending.data() + s.offset, n);
  s.offset += n;
  return n;
}

bool Transfer::Broken() {
  State& s = *state_;
  s.AwaitBody();
  return s.pending.size() == s.offset && s.done && s.code != CURLE_OK;
}



}  // namespace tsly::http_engine
