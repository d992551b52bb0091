#include "shell/update_download.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/wininet.h"
#include "runtime/files.h"
#include "support/temp_dir.h"

namespace tsly {
namespace {

void SetDefaultWaits(std::uint32_t ms) {
  for (std::uint32_t option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                               INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(nullptr, option, &ms, sizeof ms);
}

struct PaceCase {
  const char* what;
  int blocks, blockBytes, intervalMs;
  bool withLength;
  std::uint32_t slowWindowMs;
  std::int64_t slowMinBytes;
  int result;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.what; }

class DownloadPace : public ::testing::TestWithParam<PaceCase> {};

// A download that keeps arriving is bounded by its size and its rate, not by the time its waits
// add up to: a large update on a slow but steady line must finish. One that drips, with a length
// or without, ends once a stretch brought less than the floor, long before its size would end it.
TEST_P(DownloadPace, EndsOnlyBelowTheRateFloor) {
  const PaceCase& c = GetParam();
  httplib::Server server;
  server.Get("/file", [&c](const httplib::Request&, httplib::Response& res) {
    auto block = [&c](size_t offset, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.intervalMs));
      if (offset >= static_cast<size_t>(c.blocks * c.blockBytes)) {
        sink.done();
        return true;
      }
      const std::string bytes(static_cast<size_t>(c.blockBytes), static_cast<char>('a' + offset % 26));
      return sink.write(bytes.data(), bytes.size());
    };
    if (c.withLength) {
      res.set_content_provider(static_cast<size_t>(c.blocks * c.blockBytes), "application/octet-stream",
                               [block](size_t offset, size_t, httplib::DataSink& sink) { return block(offset, sink); });
    } else {
      res.set_chunked_content_provider("application/octet-stream",
                                       [block](size_t offset, httplib::DataSink& sink) { return block(offset, sink); });
    }
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Waits of 300 ms each: the three together would end any exchange after 0.9 s.
  SetDefaultWaits(300);
  test::TempDir dir;
  const Text file = dir.path() + "/Tessaly9.9.9.temp";
  DownloadProgress progress;
  DownloadLimits limits;
  limits.slowWindowMs = c.slowWindowMs;
  limits.slowMinBytes = c.slowMinBytes;
  const auto start = std::chrono::steady_clock::now();
  const int result =
      HttpDownloadResumable("http://127.0.0.1:" + std::to_string(port) + "/file", file, progress, limits);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  SetDefaultWaits(60000);
  server.stop();
  serving.join();

  EXPECT_EQ(result, c.result);
  const long long size = FileGetSize(file);
  ASSERT_GE(size, 0);
  EXPECT_EQ(size, progress.written.load());
  if (c.result == kDownloadDone) {
    EXPECT_EQ(size, c.blocks * c.blockBytes);
  } else {
    EXPECT_LT(size, c.blocks * c.blockBytes);
    EXPECT_LT(tookMs, c.blocks * c.intervalMs / 2) << "not ended by the floor";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPace,
    ::testing::Values(
        // 1.5 s, more than the waits allow together; the default floor's stretch is a minute.
        PaceCase{"steady", 15, 100, 100, true, 60000, 60 * 1024, kDownloadDone},
        PaceCase{"slow but above the floor", 20, 100, 50, false, 300, 200, kDownloadDone},
        PaceCase{"dripping without a length", 200, 2, 20, false, 300, 1000, kDownloadTooSlow},
        PaceCase{"dripping with a length", 200, 2, 20, true, 300, 1000, kDownloadTooSlow}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace tsly
