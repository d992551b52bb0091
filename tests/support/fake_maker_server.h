#pragma once
// The maker's file server for tests: files under their paths on 127.0.0.1, with the ways a real
// server answers a download (Range honoured or ignored, a body cut off, 404, compressed when
// asked), the ways a careless or hostile one does (a length it does not keep, a part from the
// wrong offset, a body that never ends, a body or a head that drips), and minisign keys and
// signatures made with the real minisign tool.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_http_server.h"

namespace tsly::test {

class FakeMakerServer {
 public:
  // kPartFromZero answers a range with 206 and the whole file from byte 0, as a careless server
  // might.
  enum class RangeMode { kHonour, kIgnore, kPartFromZero };

  FakeMakerServer();
  ~FakeMakerServer();

  std::string Base() const;  // http://127.0.0.1:port, the TSLY_MAKER_SERVER value
  std::string Url(const std::string& path) const;

  void Put(const std::string& path, std::string bytes);
  void Remove(const std::string& path);
  void SetRangeMode(RangeMode mode);
  // Announces the whole length of `path` but closes after `bytes` body bytes.
  void CutAfter(const std::string& path, size_t bytes);
  // Announces `bytes` more than the body of `path`'s answers, whose body then ends cleanly
  // (chunked, which outranks the length).
  void AnnounceMore(const std::string& path, size_t bytes);
  // Answers whole and as long as they say again (undoes CutAfter and AnnounceMore).
  void ClearCuts();
  // Answers `path` with 200, no length and a body that goes on until the client hangs up (or
  // 1 GiB, so that a test that fails still ends).
  void Endless(const std::string& path);
  // Answers `path` with 200 and `chunk` bytes every `intervalMs`, with or without a length (of
  // 1 MiB), until the client hangs up (or 20 seconds, so that a test that fails still ends).
  void Drip(const std::string& path, size_t chunk, int intervalMs, bool withLength);
  // Answers `path` with a status line and then one short header line every `intervalMs`, the head
  // never ending (until the client hangs up, or 20 seconds).
  void DripHead(const std::string& path, int intervalMs);
  // kWhenAsked compresses the answers for `path` (gzip, the whole file, Range ignored) when the
  // request's Accept-Encoding names gzip, as ordinary servers do; kAlways whatever the request
  // says, as no honest server does.
  enum class Compression { kNever, kWhenAsked, kAlways };
  void Compress(const std::string& path, Compression mode);
  // Answers for `path` wait until Release (a gate, so a test decides when the answer comes).
  void Hold(const std::string& path);
  // Sends the head and the first `bytes` body bytes of `path`'s answers, then the rest only after
  // Release (a download seen midway).
  void PauseAfter(const std::string& path, size_t bytes);
  void Release();

  std::vector<RawRequest> Requests() const;
  // The paths asked for, in order.
  std::vector<std::string> Paths() const;
  // The Range header of each request for `path` ("" when it had none).
  std::vector<std::string> RangesAsked(const std::string& path) const;

 private:
  static std::string PathOf(const RawRequest& request);
  bool IsEndless(const RawRequest& request) const;
  // True when `request` is for a dripped path (and then it has been answered).
  bool ServeDrip(const RawRequest& request, RawConnection& connection);
  void Serve(RawConnection& connection);
  // The whole answer; `pauseAt` (when given) gets where a paused answer stops until Release.
  std::string Respond(const RawRequest& request, size_t* pauseAt = nullptr);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, size_t> cuts_;
  std::vector<std::string> endless_;
  std::map<std::string, size_t> announcedMore_;
  struct DripPlan {
    size_t chunk;
    int intervalMs;
    bool withLength;
    bool head = false;  // the drip is in header lines
  };
  std::map<std::string, DripPlan> drips_;
  std::map<std::string, Compression> compression_;
  RangeMode rangeMode_ = RangeMode::kHonour;
  std::mutex gateMutex_;
  std::condition_variable gate_;
  std::string heldPath_;
  std::map<std::string, size_t> pauses_;
  bool pauseHeld_ = false;
  std::unique_ptr<RawHttpServer> server_;
};

// A minisign key pair in a directory of its own (removed with the object).
class MinisignKey {
 public:
  MinisignKey();
  ~MinisignKey();
  MinisignKey(const MinisignKey&) = delete;
  MinisignKey& operator=(const MinisignKey&) = delete;

  std::string PublicKeyText() const;  // the whole public key file
  std::string KeyLine() const;        // its base64 line
  struct SignOptions {
    std::string fileName = "Tessaly1.0.3";  // what minisign's default trusted comment names
    bool legacy = false;                    // sign the bytes themselves ("Ed"), not their hash
    std::string trustedComment;             // "" keeps minisign's default

    static SignOptions Named(std::string name) {
      SignOptions o;
      o.fileName = std::move(name);
      return o;
    }
    static SignOptions Legacy() {
      SignOptions o;
      o.legacy = true;
      return o;
    }
    static SignOptions Commented(std::string comment) {
      SignOptions o;
      o.trustedComment = std::move(comment);
      return o;
    }
  };
  // The .minisig text for `bytes`, as the maker makes it for a file of that name.
  std::string Sign(const std::string& bytes, const SignOptions& options) const;
  std::string Sign(const std::string& bytes) const { return Sign(bytes, SignOptions{}); }

 private:
  std::string dir_;
};

// `bytes` as a gzip stream.
std::string Gzip(const std::string& bytes);

// Makes a fresh empty directory under /tmp; the caller removes it.
std::string MakeTempDir(const char* prefix);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tsly::test
