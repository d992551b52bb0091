#include "support/fake_maker_server.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/threads.h"

namespace tsly::test {

FakeMakerServer::FakeMakerServer() {
  // Each connection's handler calls `Serve` on a server thread, so every setting it reads goes
  // through `mutex_` or `gateMutex_`.
  server_ = std::make_unique<RawHttpServer>([this](RawConnection& connection) { Serve(connection); });
}

void FakeMakerServer::Serve(RawConnection& connection) {
  RawRequest request;
  if (!connection.ReadRequest(request)) return;
  // Recorded before any answer, so `Requests` and `Paths` also list requests whose answers are
  // held, dripped or endless.
  server_->Record(request);
  if (IsEndless(request)) {
    if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) return;
    const std::string block(65536, 'z');
    // Writes 64 KiB blocks until a write fails (the client closed) or 1 GiB, which is 16384
    // blocks, has gone out.
    for (size_t sent = 0; sent < (1u << 30) && connection.Write(block); sent += block.size()) {
    }
    return;
  }
  if (ServeDrip(request, connection)) return;
  size_t pauseAt = std::string::npos;
  const std::string response = Respond(request, &pauseAt);
  // npos, meaning no pause, is never below the size, so the answer goes out in one write.
  if (pauseAt >= response.size()) {
    connection.Write(response);
    return;
  }
  if (!connection.Write(response.substr(0, pauseAt))) return;
  {
    std::unique_lock gateLock(gateMutex_);
    // The predicate makes a `Release` that came before this wait count, and it ignores spurious
    // wake-ups.
    gate_.wait(gateLock, [&] { return !pauseHeld_; });
  }
  connection.Write(response.substr(pauseAt));
}

bool FakeMakerServer::ServeDrip(const RawRequest& request, RawConnection& connection) {
  // The plan is copied under the lock so the long drip runs without holding `mutex_`, and tests
  // can change settings meanwhile.
  DripPlan plan{};
  {
    std::lock_guard lock(mutex_);
    const auto drip = drips_.find(PathOf(request));
    if (drip == drips_.end()) return false;
    plan = drip->second;
  }
  const size_t length = 1u << 20;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  // Both kinds of drip stop at this deadline.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (plan.head) {
    if (!connection.Write(head)) return true;
    // The blank line that would end the head is never sent; the header lines are numbered from 0
    // ("X-Wait: 0", "X-Wait: 1", ...).
    for (int line = 0; std::chrono::steady_clock::now() < end; ++line) {
      std::this_thread::sleep_for(std::chrono::milliseconds(plan.intervalMs));
      if (!connection.Write("X-Wait: " + std::to_string(line) + "\r\n")) break;
    }
    return true;
  }
  // The announced length is always 1 MiB, whatever the chunk size. For example, with 4096-byte
  // chunks every 10 ms, the 256 chunks take at least 2.56 s.
  if (plan.withLength) head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (!connection.Write(head + "\r\n")) return true;
  // A chunk of 0 never advances `sent`, so only the deadline or a failed write ends such a drip.
  for (size_t sent = 0; sent < length && std::chrono::steady_clock::now() < end; sent += plan.chunk) {
    if (!connection.Write(std::string(plan.chunk, 'd'))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.intervalMs));
  }
  return true;
}

void FakeMakerServer::Drip(const std::string& path, size_t chunk, int intervalMs, bool withLength) {
  std::lock_guard lock(mutex_);
  drips_[path] = DripPlan{chunk, intervalMs, withLength};
}

void FakeMakerServer::DripHead(const std::string& path, int intervalMs) {
  std::lock_guard lock(mutex_);
  // The `head` flag selects the header-line drip; the chunk and length fields go unused there.
  drips_[path] = DripPlan{0, intervalMs, false, true};
}

void FakeMakerServer::Compress(const std::string& path, Compression mode) {
  std::lock_guard lock(mutex_);
  compression_[path] = mode;
}

void FakeMakerServer::PauseAfter(const std::string& path, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    pauses_[path] = bytes;
  }
  std::lock_guard gateLock(gateMutex_);
  // A single flag serves every paused path, so one `Release` lets all paused answers continue.
  pauseHeld_ = true;
}

FakeMakerServer::~FakeMakerServer() {
  // Opens the gates first so that handlers blocked in a hold or a pause can end before the server
  // is stopped.
  Release();
  // The handlers still running reach the server through server_: they end before it goes.
  server_->Stop();
  server_.reset();
}

void FakeMakerServer::Hold(const std::string& path) {
  std::lock_guard lock(gateMutex_);
  heldPath_ = path;
}

void FakeMakerServer::Release() {
  {
    std::lock_guard lock(gateMutex_);
    heldPath_.clear();
    // Clears both gates together: the held path and the paused writes.
    pauseHeld_ = false;
  }
  gate_.notify_all();
}

std::string FakeMakerServer::Base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
std::string FakeMakerServer::Url(const std::string& path) const { return Base() + path; }

void FakeMakerServer::Put(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
}

void FakeMakerServer::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void FakeMakerServer::SetRangeMode(RangeMode mode) {
  std::lock_guard lock(mutex_);
  rangeMode_ = mode;
}

void FakeMakerServer::CutAfter(const std::string& path, size_t bytes) {
  std::lock_guard lock(mutex_);
  cuts_[path] = bytes;
}

void FakeMakerServer::AnnounceMore(const std::string& path, size_t bytes) {
  std::lock_guard lock(mutex_);
  announcedMore_[path] = bytes;
}

void FakeMakerServer::Endless(const std::string& path) {
  std::lock_guard lock(mutex_);
  endless_.push_back(path);
}

bool FakeMakerServer::IsEndless(const RawRequest& request) const {
  const std::string path = PathOf(request);
  std::lock_guard lock(mutex_);
  return std::find(endless_.begin(), endless_.end(), path) != endless_.end();
}

void FakeMakerServer::ClearCuts() {
  std::lock_guard lock(mutex_);
  cuts_.clear();
  announcedMore_.clear();
}

std::vector<RawRequest> FakeMakerServer::Requests() const { return server_->Requests(); }

// The path is the second space-separated word of the request line. For "GET /a.bin HTTP/1.1", a=3
// and b=10, giving "/a.bin". With no space the result is empty; with no second space it is the
// rest of the line.
std::string FakeMakerServer::PathOf(const RawRequest& request) {
  const std::string line = request.RequestLine();
  const auto a = line.find(' ');
  const auto b = line.find(' ', a + 1);
  return a == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
}

std::vector<std::string> FakeMakerServer::Paths() const {
  std::vector<std::string> paths;
  for (const RawRequest& r : Requests()) paths.push_back(PathOf(r));
  return paths;
}

// Pairs each recorded request with its path by position in the two lists.
std::vector<std::string> FakeMakerServer::RangesAsked(const std::string& path) const {
  std::vector<std::string> ranges;
  const std::vector<RawRequest> requests = Requests();
  const std::vector<std::string> paths = Paths();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (paths[i] == path) ranges.push_back(requests[i].Header("Range"));
  }
  return ranges;
}

std::string FakeMakerServer::Respond(const RawRequest& request, size_t* pauseAt) {
  const std::string path = PathOf(request);
  {
    std::unique_lock gateLock(gateMutex_);
    // Blocks while this path is held. Only one path can be held: a later `Hold` replaces the
    // earlier one, and `Release` clears it.
    gate_.wait(gateLock, [&] { return heldPath_ != path; });
  }

  std::lock_guard lock(mutex_);
  const auto file = files_.find(path);
  if (file == files_.end()) {
    return HttpResponse("HTTP/1.1 404 Not Found", {"Content-Type: text/html"},
                        "<html><body>404 Not Found</body></html>");
  }
  const std::string& bytes = file->second;
  std::string status = "HTTP/1.1 200 OK";
  std::vector<std::string> headers{"Content-Type: application/octet-stream"};
  std::string body = bytes;
  const std::string range = request.Header("Range");
  const auto compression = compression_.find(path);
  // Paths with no setting are answered uncompressed.
  const Compression mode = compression == compression_.end() ? Compression::kNever : compression->second;
  const bool compress = mode == Compression::kAlways ||
                        (mode == Compression::kWhenAsked &&
                         request.Header("Accept-Encoding").find("gzip") != std::string::npos);
  // Compression comes before Range: the whole file is gzipped and answered with 200, even when a
  // range was asked.
  if (compress) {
    headers.push_back("Content-Encoding: gzip");
    body = Gzip(bytes);
  } else if (rangeMode_ == RangeMode::kPartFromZero && range.rfind("bytes=", 0) == 0 && !bytes.empty()) {
    status = "HTTP/1.1 206 Partial Content";
    headers.push_back("Content-Range: bytes 0-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
  } else if (rangeMode_ == RangeMode::kHonour && range.rfind("bytes=", 0) == 0) {
    // Only the start of the range is read. "bytes=100-199" gives from=100, and the answer still
    // runs to the end: for a 1000-byte file, "bytes 100-999/1000" and a 900-byte body.
    const size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
    // A start at or past the end of a non-empty file is refused; an empty file instead gets 206
    // "bytes 0-0/0" with an empty body.
    if (from >= bytes.size() && !bytes.empty()) {
      return HttpResponse("HTTP/1.1 416 Range Not Satisfiable",
                          {"Content-Range: bytes */" + std::to_string(bytes.size())}, "");
    }
    status = "HTTP/1.1 206 Partial Content";
    headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                      std::to_string(bytes.empty() ? 0 : bytes.size() - 1) + "/" +
                      std::to_string(bytes.size()));
    body = bytes.substr(std::min(from, bytes.size()));
  }
  // Content-Length is the body size plus the extra bytes, but the body goes chunked and ends with
  // the zero chunk; pauses and cuts are not applied here. For example, a 10-byte body with 5 more
  // gives "Content-Length: 15", chunk size "a", the body, then "0".
  if (const auto more = announcedMore_.find(path); more != announcedMore_.end()) {
    std::string response = status + "\r\n";
    for (const std::string& header : headers) response += header + "\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx", body.size());
    response += "Content-Length: " + std::to_string(body.size() + more->second) +
                "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!body.empty()) response += size + std::string("\r\n") + body + "\r\n";
    return response + "0\r\n\r\n";
  }
  std::string response = HttpResponse(status, headers, body);
  // The pause point is an offset into the whole answer: the head's size plus the paused body
  // bytes. A pause at or past the body size leaves `pauseAt` at npos.
  if (const auto pause = pauses_.find(path); pauseAt != nullptr && pause != pauses_.end() &&
                                             pause->second < body.size()) {
    *pauseAt = response.size() - body.size() + pause->second;
  }
  // The head keeps its full Content-Length while the body is cut. With a 200-byte head, a
  // 1000-byte body and a cut at 300, 500 bytes are sent.
  if (const auto cut = cuts_.find(path); cut != cuts_.end() && cut->second < body.size()) {
    response.resize(response.size() - body.size() + cut->second);
  }
  return response;
}

std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  // Window bits of 15 + 16 make zlib write a gzip wrapper instead of a zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The buffer is sized by `deflateBound`, so one `Z_FINISH` call must complete the stream; any
  // other result is thrown.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string MakeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // `mkdtemp` replaces XXXXXX in place, so `pattern` becomes the new directory's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened yields an empty string rather than an error.
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

bool Minisign(const std::vector<std::string>& args) {
  std::vector<Text> argv{"/usr/bin/minisign"};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  // Succeeds only when the program could be run and exited with code 0.
  return RunProgram(argv, true, &code) && code == 0;
}

}  // namespace

MinisignKey::MinisignKey() : dir_(MakeTempDir("tsly-key")) {
  // `-W` makes a secret key without a password, so later signing needs no input.
  if (!Minisign({"-G", "-W", "-p", dir_ + "/pk", "-s", dir_ + "/sk"})) {
    throw std::runtime_error("minisign -G failed");
  }
}

MinisignKey::~MinisignKey() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string MinisignKey::PublicKeyText() const { return ReadWholeFile(dir_ + "/pk"); }

std::string MinisignKey::KeyLine() const {
  const std::string pk = PublicKeyText();
  // The key line is the second line of the public key file, after its comment line.
  const auto start = pk.find('\n') + 1;
  return pk.substr(start, pk.find('\n', start) - start);
}

std::string MinisignKey::Sign(const std::string& bytes, const SignOptions& options) const {
  // The signed file is written under `fileName`, since minisign's default trusted comment names
  // the file it signs.
  const std::string file = dir_ + "/" + options.fileName;
  WriteWholeFile(file, bytes);
  std::vector<std::string> args{"-S", "-s", dir_ + "/sk", "-m", file, "-x", file + ".minisig"};
  // `-l` asks minisign for a legacy signature over the bytes themselves.
  if (options.legacy) args.push_back("-l");
  if (!options.trustedComment.empty()) {
    args.push_back("-t");
    args.push_back(options.trustedComment);
  }
  if (!Minisign(args)) throw std::runtime_error("minisign -S failed");
  return ReadWholeFile(file + ".minisig");
}

}  // namespace tsly::test
