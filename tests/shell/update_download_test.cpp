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

// A download that keeps arriving is bounded by its size, not by the time its waits add up to:
// a large update on a slow but steady line must finish.
TEST(UpdateDownloadTest, ASteadyDownloadOutlastsTheSumOfItsWaits) {
  constexpr int kBlocks = 15, kBlockBytes = 100;
  httplib::Server server;
  server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kBlocks * kBlockBytes, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               const std::string block(kBlockBytes, static_cast<char>('a' + offset / kBlockBytes));
                               return sink.write(block.data(), block.size());
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Waits of 300 ms each: the three together end any exchange after 0.9 s, the file takes 1.5 s.
  SetDefaultWaits(300);
  test::TempDir dir;
  const Text file = dir.path() + "/Tessaly9.9.9.temp";
  const int result = HttpDownloadResumable("http://127.0.0.1:" + std::to_string(port) + "/file", file);
  SetDefaultWaits(60000);
  server.stop();
  serving.join();

  EXPECT_EQ(result, kDownloadDone);
  const auto bytes = FileReadAll(file);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), static_cast<size_t>(kBlocks * kBlockBytes));
}

}  // namespace
}  // namespace tsly
