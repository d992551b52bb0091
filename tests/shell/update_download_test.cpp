#include "shell/update_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/wininet.h"
#include "runtime/files.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace tsly {
namespace {

void SetDefaultWaits(std::uint32_t ms) {
  for (std::uint32_t option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                               INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(nullptr, option, &ms, sizeof ms);
}

// How the test's server frames the body.
enum class Framing {
  kLength,                     // Content-Length: the whole body
  kChunked,                    // no length
  kChunkedUnderALongerLength,  // chunked, so it ends cleanly, under a length twice as long
};

struct PaceCase {
  const char* what;
  int fastBytes;  // sent at once, before the paced blocks
  int blocks, blockBytes, intervalMs;
  Framing framing;
  std::uint32_t slowWindowMs;
  std::int64_t slowMinBytes;
  int result;
  bool pacedHead = false;  // the blocks are header lines (the head never ends before them)
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.what; }

class DownloadPace : public ::testing::TestWithParam<PaceCase> {};

// Answers as the case says: the head, the fast part at once, then one block every intervalMs.
void ServePaced(const PaceCase& c, test::RawConnection& connection) {
  test::RawRequest request;
  if (!connection.ReadRequest(request)) return;
  auto pause = [&c] { std::this_thread::sleep_for(std::chrono::milliseconds(c.intervalMs)); };
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (c.pacedHead) {
    if (!connection.Write(head)) return;
    for (int i = 0; i < c.blocks; ++i) {
      pause();
      if (!connection.Write("X-Wait: " + std::to_string(i) + "\r\n")) return;
    }
    connection.Write("Content-Length: 0\r\n\r\n");
    return;
  }
  const size_t body = static_cast<size_t>(c.fastBytes + c.blocks * c.blockBytes);
  const bool chunked = c.framing != Framing::kLength;
  if (c.framing == Framing::kLength) head += "Content-Length: " + std::to_string(body) + "\r\n";
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  if (c.framing == Framing::kChunkedUnderALongerLength) head += "Content-Length: " + std::to_string(2 * body) + "\r\n";
  auto framed = [chunked](const std::string& bytes) {
    if (!chunked || bytes.empty()) return bytes;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
  };
  if (!connection.Write(head + "\r\n" + framed(std::string(static_cast<size_t>(c.fastBytes), 'f')))) return;
  for (int i = 0; i < c.blocks; ++i) {
    pause();
    if (!connection.Write(framed(std::string(static_cast<size_t>(c.blockBytes), static_cast<char>('a' + i % 26))))) return;
  }
  if (chunked) connection.Write("0\r\n\r\n");
}

// A download that keeps arriving is bounded by its size and its rate, not by the time its waits
// add up to: a large update on a slow but steady line must finish. One that drips, in its body
// or its head, with a length or without, ends once a stretch brought less than the floor, long
// before its size would end it.
TEST_P(DownloadPace, EndsOnlyBelowTheRateFloor) {
  const PaceCase& c = GetParam();
  test::RawHttpServer server([&c](test::RawConnection& connection) { ServePaced(c, connection); });

  // Waits of 300 ms each: the three together would end any exchange after 0.9 s.
  SetDefaultWaits(300);
  test::TempDir dir;
  const Text file = dir.path() + "/Tessaly9.9.9.temp";
  DownloadProgress progress;
  DownloadLimits limits;
  limits.slowWindowMs = c.slowWindowMs;
  limits.slowMinBytes = c.slowMinBytes;
  const auto start = std::chrono::steady_clock::now();
  const int result = HttpDownloadResumable(server.Url("/file"), file, progress, limits);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  SetDefaultWaits(60000);

  EXPECT_EQ(result, c.result);
  if (c.result == kDownloadTooSlow) {
    EXPECT_LT(tookMs, c.blocks * c.intervalMs / 2) << "not ended by the floor";
  }
  const long long size = FileGetSize(file);
  if (c.pacedHead) {
    EXPECT_EQ(size, -1) << "a file opened before the head had come";
    return;
  }
  ASSERT_GE(size, 0);
  EXPECT_EQ(size, progress.written.load());
  const long long sent = c.fastBytes + c.blocks * c.blockBytes;
  if (c.result == kDownloadTooSlow) {
    EXPECT_LT(size, sent);
  } else {
    EXPECT_EQ(size, sent);  // all that came, finished or not
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPace,
    ::testing::Values(
        // 1.5 s, more than the waits allow together; the default floor's stretch is a minute.
        PaceCase{"steady", 0, 15, 100, 100, Framing::kLength, 60000, 60 * 1024, kDownloadDone},
        PaceCase{"slow but above the floor", 0, 20, 100, 50, Framing::kChunked, 300, 200, kDownloadDone},
        PaceCase{"dripping without a length", 0, 200, 2, 20, Framing::kChunked, 300, 1000, kDownloadTooSlow},
        PaceCase{"dripping with a length", 0, 200, 2, 20, Framing::kLength, 300, 1000, kDownloadTooSlow},
        // The first stretch brings far more than the floor; each later one is measured afresh.
        PaceCase{"fast then crawling", 200000, 200, 2, 20, Framing::kLength, 300, 1000, kDownloadTooSlow},
        // A status line and then one short header line at a time: the head counts too.
        PaceCase{"dripping header lines", 0, 200, 0, 20, Framing::kLength, 300, 1000, kDownloadTooSlow, true},
        // The body ends cleanly, short of what the head announced: incomplete, not done.
        PaceCase{"ending before its length", 0, 10, 100, 10, Framing::kChunkedUnderALongerLength, 60000,
                 60 * 1024, kDownloadReadFailed}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace tsly
