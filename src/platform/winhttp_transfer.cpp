/*
 * Runs HTTP/1.1 exchanges through libcurl's multi interface: each Transfer owns one easy handle,
 * driven by a multi handle shared by its thread. Start sets the fixed options, then loops hop by
 * hop. SetUpHop configures the handle for one request, and Step pumps libcurl until a final header
 * block is complete. Redirects are followed here, with scheme checks, method rewrites and header
 * stripping. OnHeader keeps the last non-interim header block in Hop, and OnBody buffers body
 * bytes in State, pausing past kMaxBuffered. Available, Read and Broken all go through WaitForBody
 * and consume what the last hop of Start left flowing; the free helpers parse and check header
 * text, URLs, proxy lists and query values.
 */
#include "platform/winhttp_transfer.h"

#include "platform/codepage.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>

namespace tsly::http_transfer {
namespace {

// A response whose header lines run past this is refused: endless headers end here.
constexpr size_t kMaxHeaderBytes = 1 << 20;

// curl_global_init must run before any handle is made; call_once gives one call per process even
// when threads race, and both the Transfer constructor and ClearSharedCookies come here first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII case folding only; bytes go through unsigned char so high bytes never reach tolower as
// negative values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}


// Only spaces and tabs are stripped, from both ends; CR, LF and other whitespace stay.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The name is the trimmed text before the first colon, or the whole trimmed line when there is
// none: " X-A : 1" gives "X-A".
std::string HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  return std::string(Trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon)));
}

// The process-wide cookie store of WinINet's own cookie handling (in memory only).
class SharedCookies {
 public:
  // All four options must be set before any easy handle attaches the share; only cookie data is
  // shared, and one mutex serves every lock kind libcurl asks for.
  SharedCookies() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCookies::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCookies::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<SharedCookies*>(user)->mutex_.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* user) {
    static_cast<SharedCookies*>(user)->mutex_.unlock();
  }
  CURLSH* share_;
  std::mutex mutex_;
};

// Function-local static initialisation runs once even under concurrent first calls, so every
// transfer and ClearSharedCookies see the same store.
CURLSH* SharedCookieStore() {
  static SharedCookies* store = new SharedCookies();  // lives as long as the process
  return store->get();
}

// Header state of one hop: block holds the current response's lines, each ending CRLF, with the
// blank line last. headerBytes counts every header byte the hop received, interim blocks and
// trailers included, against kMaxHeaderBytes.
struct Hop {
  std::string block;
  bool blockComplete = false;
  bool sawStatus = false;
  size_t headerBytes = 0;
};

// libcurl calls this once per header line, status lines and the blank line included; returning
// anything but `length` makes it abort the transfer with an error.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t length = size * count;
  hop->headerBytes += length;
  if (hop->headerBytes > kMaxHeaderBytes) return 0;  // aborts the transfer
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a fresh block only before the first one or after a finished one. So
  // "HTTP/1.1 100 Continue", blank, "HTTP/1.1 200 OK" leaves only the 200 block.
  if ((hop->blockComplete || !hop->sawStatus) && line.substr(0, 5) == "HTTP/") {
    // A new block: the interim (1xx) one before it is dropped.
    hop->block.clear();
    hop->blockComplete = false;
    hop->sawStatus = true;
  }
  // Lines before any status line, and lines after a finished block's blank line, are counted but
  // not kept.
  if (!hop->sawStatus || hop->blockComplete) return length;  // trailers are not headers
  hop->block.append(line);
  hop->block += "\r\n";
  // The blank line finishes the block; Start stops waiting once this is set and the response code
  // is at least 200.
  if (line.empty()) hop->blockComplete = true;
  return length;
}

// Port 0 stands for the scheme's default; SameOrigin and UrlOf both read it so.
struct Target {
  bool secure = false;
  std::string host;
  int port = 0;
  std::string path;  // path and query
};

int DefaultPort(bool secure) { return secure ? 443 : 80; }

bool SameOrigin(const Target& a, const Target& b) {
  return a.secure == b.secure && EqualsIgnoreCase(a.host, b.host) &&
         (a.port ? a.port : DefaultPort(a.secure)) == (b.port ? b.port : DefaultPort(b.secure));
}

std::string UrlOf(const Target& t) {
  std::string url = t.secure ? "https://" : "http://";
  url += t.host;
  if (t.port && t.port != DefaultPort(t.secure)) {
    url += ':';
    url += std::to_string(t.port);
  }
  if (t.path.empty() || t.path[0] != '/') url += '/';
  url += t.path;
  return url;
}

// Splits a URL (relative to `base` when given) into its parts; false when it is no http(s) URL.
bool ParseRedirect(const char* url, Target& out, const char* base = nullptr) {
  CURLU* u = curl_url();
  bool ok = !base || curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK;
  ok = ok && curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK;
  auto part = [&](CURLUPart which, unsigned flags, std::string& value) {
    char* p = nullptr;
    if (curl_url_get(u, which, &p, flags) != CURLUE_OK) return false;
    value = p;
    curl_free(p);
    return true;
  };
  std::string scheme, host, port, path, query;
  // CURLU_DEFAULT_PORT fills in 80 or 443 when the URL names none, so a parsed port is never
  // empty.
  ok = ok && part(CURLUPART_SCHEME, 0, scheme) && part(CURLUPART_HOST, 0, host) &&
       part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port) && part(CURLUPART_PATH, 0, path);
  // A URL without a query fails this get, which must not fail the parse, so its result is ignored.
  if (ok) part(CURLUPART_QUERY, 0, query);
  curl_url_cleanup(u);
  if (!ok || (scheme != "http" && scheme != "https")) return false;
  out.secure = scheme == "https";
  out.host = host;
  out.port = std::atoi(port.c_str());
  out.path = path + (query.empty() ? "" : "?" + query);
  return true;
}

// SSL_CERT_FILE wins over CURL_CA_BUNDLE; empty values count as unset, and the directory is set
// independently of the file.
void SetCaFromEnvironment(CURL* curl) {
  // The tests (and a user) trust their own CA through these, as OpenSSL's tools do.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  else if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

// 0 until a status line has arrived; later the code of the latest response libcurl has read.
long ResponseCode(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Owns a curl_slist; move assignment swaps, so the list it held is freed when the moved-from
// object is destroyed.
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

}  // namespace

// All or nothing: lines gather in `out` and join `lines` only when every one passes, so a failing
// call adds nothing. Empty lines, such as the one after a trailing CRLF, are skipped.
bool ParseHeaderLines(const std::string& text, std::vector<std::string>& lines) {
  static const auto kToken = [] {
    std::array<bool, 256> table{};
    // Token characters are visible ASCII except the separators listed; every other byte stays
    // false.
    for (int c = 0x21; c < 0x7F; ++c) table[c] = !std::strchr("()<>@,;:\\\"/[]?={}", c);
    return table;
  }();
  auto isToken = [](unsigned char c) { return kToken[c]; };
  std::vector<std::string> out;
  size_t start = 0;
  // The `<=` checks the piece after the last CRLF too. "A: 1\r\n" yields "A: 1", then start 6
  // equals the size, an empty piece is skipped, and start 8 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    for (char c : line)
      if (c == '\r' || c == '\n' || c == '\0') return false;
    size_t colon = line.find(':');
    // A line needs a colon with a nonempty name made only of token characters; the value is
    // checked only for CR, LF and NUL above.
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i)
      if (!isToken(static_cast<unsigned char>(line[i]))) return false;
    out.emplace_back(line);
  }
  lines.insert(lines.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  return true;
}

// Bytes at or below space and from DEL up become %XX in upper-case hex: a space gives "%20", byte
// 0xC4 gives "%C4". A '%' passes unchanged, so existing escapes stay as they are.
std::string EscapeTarget(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || std::strchr("/?#@\\", c)) return false;
  return true;
}

// An empty path becomes "/", and the port comes back filled in with the scheme's default when the
// URL has none.
bool SplitUrl(const std::string& url, bool& secure, std::string& host, int& port, std::string& target) {
  Target t;
  if (!ParseRedirect(url.c_str(), t)) return false;
  secure = t.secure;
  host = t.host;
  port = t.port;
  target = t.path.empty() ? "/" : t.path;
  return true;
}

// A throwaway handle attached to the share empties the whole store with "ALL"; cleaning up the
// handle leaves the share itself in place.
void ClearSharedCookies() {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return;
  curl_easy_setopt(curl, CURLOPT_SHARE, SharedCookieStore());
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(curl);
}

// ASCII (nearly every header, host and path) converts unit for unit in one pass; the check is
// an OR over the text, which the compiler turns into wide loads.
std::u16string Widen(std::string_view text) {
  unsigned char high = 0;
  for (unsigned char c : text) high |= c;
  // One byte of 0x80 or above sends the whole text through Cp936ToUtf16.
  if (high >= 0x80) return Cp936ToUtf16(text);
  return std::u16string(text.begin(), text.end());
}

// Any unit of 0x80 or above sends the whole text through Utf16ToCp936; otherwise each unit becomes
// one byte.
std::string Narrow(std::u16string_view text) {
  char16_t high = 0;
  for (char16_t c : text) high |= c;
  if (high >= 0x80) return Utf16ToCp936(text);
  return std::string(text.begin(), text.end());
}

// Entries are separated by ';' or ' ' and are either "scheme=host:port" or a bare "host:port". The
// first entry for the scheme wins over the first bare one: "http=a:1;b:2" gives "a:1" for http and
// "b:2" for https. An empty result means no proxy.
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme) {
  std::string generic, specific;
  size_t i = 0;
  while (i < proxyList.size()) {
    size_t end = proxyList.find_first_of("; ", i);
    if (end == std::string::npos) end = proxyList.size();
    std::string entry = proxyList.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (generic.empty()) generic = entry;
    } else if (EqualsIgnoreCase(std::string_view(entry).substr(0, eq), scheme) &&
               specific.empty()) {
      specific = entry.substr(eq + 1);
    }
  }
  return specific.empty() ? generic : specific;
}

bool QueryValue(const Transfer& transfer, std::uint32_t infoLevel, std::string& value) {
  // Modifier flags such as WINHTTP_QUERY_FLAG_NUMBER sit above the low 16 bits, so only the level
  // itself is switched on.
  switch (infoLevel & 0xFFFF) {
    case 22:
      value = transfer.headerBlock();
      return true;
    case 19:
      value = std::to_string(transfer.status());
      return true;
    case 5:
      value = HeaderValue(transfer.headerBlock(), "Content-Length");
      // A missing Content-Length and an empty one both fail.
      return !value.empty();
    default:
      return false;
  }
}

// The number needs 4 bytes: a null buffer or a smaller length sets the 4 needed and fails. Text
// that is not a number stores 0, in host byte order.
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

// Returns the trimmed value of the first line whose name matches without regard to case; a missing
// header and an empty value both give "".
std::string HeaderValue(const std::string& block, const std::string& name) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    std::string_view line(block.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(Trim(line.substr(0, colon)), name))
      return std::string(Trim(line.substr(colon + 1)));
    start = end + 2;
  }
  return "";
}

// Body bytes waiting beyond this pause the transfer until the reader catches up.
constexpr size_t kMaxBuffered = 8 << 20;

// One multi handle per thread drives the transfers of that thread (setting one up costs as much
// as a small request). Connections are still never reused: each transfer forbids it.
CURLM* ThreadMulti() {
  // thread_local gives each thread its own multi handle on first use, cleaned up when that thread
  // ends; a Transfer keeps the multi of the thread that built it.
  struct Holder {
    CURLM* multi = curl_multi_init();
    ~Holder() { curl_multi_cleanup(multi); }
  };
  thread_local Holder holder;
  return holder.multi;
}

// Per-transfer state, kept behind a pointer because libcurl is handed its address through
// CURLOPT_PRIVATE and WRITEDATA.
struct Transfer::State {
  Request request;
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  bool added = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Hop hop;
  std::string pending;  // body bytes not yet read, from `offset` on
  size_t offset = 0;
  bool discard = false;  // the body of a redirect being followed
  bool paused = false;
  bool done = false;
  CURLcode code = CURLE_OK;
  SList headerList;
  std::string url;

  // Redirect bodies are swallowed whole. CURL_WRITEFUNC_PAUSE makes libcurl hold this chunk and
  // deliver it again after Resume, so nothing is lost.
  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    size_t length = size * count;
    if (state->discard) return length;
    // The limit is checked before appending, so unread bytes may exceed kMaxBuffered by up to one
    // chunk.
    if (state->pending.size() - state->offset >= kMaxBuffered) {
      state->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // When everything buffered has been read, the buffer is emptied before appending: offset 100
    // of size 100 resets both to 0.
    if (state->offset > 0 && state->offset == state->pending.size()) {
      state->pending.clear();
      state->offset = 0;
    }
    state->pending.append(data, length);
    return length;
  }

  // One round of the transfer: lets libcurl work, then waits a little for the socket.
  void Step() {
    // The multi handle is shared, so a message may belong to another transfer of this thread; its
    // State is found through CURLINFO_PRIVATE and marked done there.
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
    // curl_multi_poll waits at most 100 ms for socket activity before the next round.
    if (!done && running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    // With no transfer running and no message for this one, done is forced so that no wait loops
    // forever.
    if (!done && !running) done = true;  // nothing left to run
  }

  void Resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(curl, CURLPAUSE_CONT);  // may deliver the held data right away
  }

  // Waits until body bytes are buffered or the transfer has ended.
  void WaitForBody() {
    while (pending.size() == offset && !done) {
      Resume();
      if (pending.size() == offset && !done) Step();
    }
  }

  // The easy handle is removed from the multi before it is changed; adding it back at the end
  // starts the hop. All per-hop fields are reset so no state from the previous hop leaks in.
  void SetUpHop(const Target& target, const std::string& verb, bool hasBody,
                const std::vector<std::string>& headers, bool sendCredentials, bool firstHop) {
    if (added) curl_multi_remove_handle(multi, curl);
    added = false;
    hop = Hop();
    pending.clear();
    offset = 0;
    discard = false;
    paused = false;
    done = false;
    code = CURLE_OK;
    errorBuffer[0] = 0;

    std::string proxy;
    if (request.proxyMode == ProxyMode::kNamed)
      proxy = ProxyForScheme(request.proxyList, target.secure ? "https" : "http");
    std::string proxyUrl = proxy.empty() ? "" : "http://" + proxy;
    // A null proxy lets libcurl take the proxy from the environment; an empty string turns
    // proxying off even when the environment names one.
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
    // NOBODY 0 and HTTPGET 1 undo a HEAD or POST set by an earlier hop on the same handle.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (verb == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (hasBody || verb == "POST") {
      // libcurl does not copy POSTFIELDS, so the body must outlive the hop; it lives in `request`
      // inside State. A verb such as PUT with a body goes out as POST mechanics under its own
      // name.
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hasBody ? request.body.size() : 0));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? request.body.data() : "");
      if (verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Header lines: ours in order; libcurl's own Accept, Expect and Content-Type are held back.
    headerList = SList();
    bool hasAccept = false, hasContentType = false, hasAgent = false;
    for (const std::string& line : headers) {
      std::string name = HeaderName(line);
      hasAccept |= EqualsIgnoreCase(name, "Accept");
      hasContentType |= EqualsIgnoreCase(name, "Content-Type");
      hasAgent |= EqualsIgnoreCase(name, "User-Agent");
      size_t colon = line.find(':');
      // A line like "X-A:" would remove libcurl's own header of that name, so "X-A;" is sent for
      // an empty value.
      if (colon != std::string::npos && Trim(std::string_view(line).substr(colon + 1)).empty())
        headerList.Add(name + ";");  // libcurl's form of a header line with an empty value
      else
        headerList.Add(line);
    }
    // A header name with nothing after the colon removes libcurl's default; "Expect:" stops it
    // waiting for 100 Continue before sending a body.
    if (!hasAccept) headerList.Add("Accept:");
    headerList.Add("Expect:");
    if (!hasContentType) headerList.Add("Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT,
                     !hasAgent && !request.userAgent.empty() ? request.userAgent.c_str() : nullptr);

    // Without credentials both options are cleared, so a hop after a cross-origin redirect sends
    // none.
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

// curl_easy_init may return null; Start checks for that before any option is set.
Transfer::Transfer(Request request) : state_(new State()) {
  GlobalInit();
  state_->request = std::move(request);
  state_->multi = ThreadMulti();
  state_->curl = curl_easy_init();
}

// The handle must leave the multi before curl_easy_cleanup.
Transfer::~Transfer() {
  if (state_->added) curl_multi_remove_handle(state_->multi, state_->curl);
  if (state_->curl) curl_easy_cleanup(state_->curl);
  delete state_;
}

Stage Transfer::Start() {
  State& s = *state_;
  const Request& request = s.request;
  CURL* curl = s.curl;
  if (!curl || !s.multi) {
    error_ = "no libcurl handle";
    return Stage::kSendFailed;
  }
  // Step finds this State through CURLINFO_PRIVATE when the transfer's message arrives.
  curl_easy_setopt(curl, CURLOPT_PRIVATE, &s);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, s.errorBuffer);
  // NOSIGNAL keeps libcurl from using signals, which this threaded use needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, hop by hop
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The proxy's reply to CONNECT never reaches OnHeader, so it cannot be taken for the server's
  // response.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  SetCaFromEnvironment(curl);
  if (request.connectTimeoutMs > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.idleTimeoutMs > 0) {
    // No byte for this long while waiting or reading is a time-out, however long the body.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds: 1500 ms gives 2 s and 1 ms gives 1 s; under 1 byte per second
    // for that long aborts.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (request.idleTimeoutMs + 999) / 1000);
  }
  switch (request.cookies) {
    case CookieMode::kOff:
      break;
    case CookieMode::kPerCall:
      // An empty COOKIEFILE turns the cookie engine on without reading any file.
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // an empty jar of this call only
      break;
    case CookieMode::kShared:
      curl_easy_setopt(curl, CURLOPT_SHARE, SharedCookieStore());
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      break;
  }
  // Only Basic is offered, to servers and proxies alike.
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s.hop);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);

  Target target{request.secure, request.host, request.port, request.target};
  std::string verb = request.verb;
  bool hasBody = request.hasBody;
  // The request's own lines serve every hop until a redirect to another origin drops some.
  const std::vector<std::string>* headers = &request.headers;
  std::vector<std::string> keptHeaders;
  bool sendCredentials = !request.serverUser.empty() || !request.serverPassword.empty();
  int redirects = 0;

  for (;;) {
    s.SetUpHop(target, verb, hasBody, *headers, sendCredentials, redirects == 0);
    while (!s.done && !(s.hop.blockComplete && ResponseCode(curl) >= 200)) s.Step();
    status_ = static_cast<int>(ResponseCode(curl));
    if (!(s.hop.blockComplete && status_ >= 200)) {
      curl_off_t requestSize = 0;
      curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize);
      error_ = s.errorBuffer[0] ? s.errorBuffer : curl_easy_strerror(s.code);
      // Nothing of the request went out (no name, no connection, no trusted peer, no time
      // left): the send failed. Sent without a whole answer: the receive failed.
      return redirects == 0 && requestSize <= 0 ? Stage::kSendFailed : Stage::kReceiveFailed;
    }
    headerBlock_ = s.hop.block;

    // Only these five codes are redirects; any other status ends the loop with that response.
    bool redirect = status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    std::string location = HeaderValue(headerBlock_, "Location");
    Target next;
    // A redirect that is not followed is the response: its headers stay and its body is left to
    // read.
    if (!request.followRedirects || !redirect || location.empty() ||
        !ParseRedirect(location.c_str(), next, s.url.c_str()))
      return Stage::kOk;
    // A refused scheme change also returns kOk, with redirectRefused_ set and the redirect
    // response kept.
    if ((target.secure && !next.secure && !request.allowHttpsToHttp) ||
        (!target.secure && next.secure && !request.allowHttpToHttps)) {
      redirectRefused_ = true;
      return Stage::kOk;
    }
    // With maxRedirects 0 the first redirect already fails; the cleared header block leaves no
    // response to query.
    if (++redirects > request.maxRedirects) {
      headerBlock_.clear();
      error_ = "too many redirects";
      return Stage::kReceiveFailed;
    }
    s.discard = true;  // the redirect's own body is read to its end and dropped
    while (!s.done) s.Step();
    // 303 turns everything but HEAD into GET; 301 and 302 do so only for POST; 307 and 308 keep
    // the verb and the body.
    if ((status_ == 303 && verb != "HEAD") || ((status_ == 301 || status_ == 302) && verb == "POST")) {
      verb = "GET";
      hasBody = false;
    }
    // The comparison is with the first origin, not the previous hop. Once dropped, Cookie,
    // Authorization and credentials stay dropped, even if a later hop returns to the first origin.
    if (!SameOrigin(next, Target{request.secure, request.host, request.port, request.target})) {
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

// Blocks until bytes are buffered or the transfer has ended; 0 means the body is over.
size_t Transfer::Available() {
  state_->WaitForBody();
  return state_->pending.size() - state_->offset;
}

// Returns 0 only at the end of the body or when `max` is 0.
size_t Transfer::Read(char* buffer, size_t max) {
  State& s = *state_;
  s.WaitForBody();
  size_t n = std::min(max, s.pending.size() - s.offset);
  if (n) std::memcpy(buffer, s.pending.data() + s.offset, n);
  s.offset += n;
  return n;
}

bool Transfer::Broken() {
  State& s = *state_;
  s.WaitForBody();
  // Broken only when every byte has been read, the transfer has ended and libcurl reported an
  // error; an earlier message in error_ is kept.
  if (s.pending.size() != s.offset || !s.done || s.code == CURLE_OK) return false;
  if (error_.empty()) error_ = s.errorBuffer[0] ? s.errorBuffer : curl_easy_strerror(s.code);
  return true;
}

}  // namespace tsly::http_transfer
