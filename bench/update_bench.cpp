// Speed of the update download from a loopback server against `curl -o` of the same file, and
// the paint time of one shadow for the main window. Run through bench/update_bench.sh.
#include <QApplication>
#include <QWidget>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kit/shadow_window.h"
#include "runtime/threads.h"
#include "shell/update_download.h"
#include "shell/window_shadow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy and takes index size / 2, so with four values it returns the third smallest;
// it needs at least one value.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double TimeMs(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // The size in bytes, e.g. the default 64 MiB gives 67,108,864 bytes.
  const size_t size = static_cast<size_t>(megabytes) * 1024 * 1024;

  // The file, served the way a static server does (Range honoured by the library).
  std::string payload(size, '\0');
  // Every byte comes from its offset, so the file is the same in each round and not all zeros.
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
  httplib::Server server;
  server.Get("/tsly/Tessaly9.9.9", [&payload](const httplib::Request&, httplib::Response& res) {
    // The library asks for the body piece by piece from `offset`; each call sends at most 1 MiB,
    // and returning true keeps the transfer going.
    res.set_content_provider(payload.size(), "application/octet-stream",
                             [&payload](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(payload.data() + offset, std::min<size_t>(length, 1 << 20));
                               return true;
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tsly/Tessaly9.9.9";
  const std::string dir = std::filesystem::temp_directory_path() / "tsly-update-bench";
  std::filesystem::create_directories(dir);
  const std::string ours = dir + "/ours";
  const std::string theirs = dir + "/curl";

  std::vector<double> oursMs, curlMs;
  for (int i = 0; i < rounds; ++i) {
    // Both files are removed first, so each round downloads the whole file from nothing.
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    const std::int32_t zero = 0;
    int result = -9;
    tsly::DownloadProgress progress;
    oursMs.push_back(TimeMs([&] { result = tsly::HttpDownloadResumable(url, ours, progress, {}, &zero); }));
    int code = -1;
    curlMs.push_back(TimeMs([&] {
      tsly::RunProgram({"/usr/bin/curl", "-s", "-o", theirs, url}, true, &code);
    }));
    // One failed or short download ends the run: both must report 0 and both files must hold
    // exactly `size` bytes.
    if (result != 0 || code != 0 || std::filesystem::file_size(ours) != size ||
        std::filesystem::file_size(theirs) != size) {
      std::fprintf(stderr, "download failed: ours %d, curl %d\n", result, code);
      return 1;
    }
  }
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  // MiB over the median seconds, e.g. 64 MiB in 500 ms gives 128 MiB/s; a ratio above 1 means ours
  // was faster.
  const double oursRate = mb / (Median(oursMs) / 1000.0);
  const double curlRate = mb / (Median(curlMs) / 1000.0);
  std::printf("update download, %lld MiB, median of %d: ours %.1f MiB/s (%.1f ms), curl -o %.1f MiB/s "
              "(%.1f ms), ratio %.2fx\n",
              megabytes, rounds, oursRate, Median(oursMs), curlRate, Median(curlMs), oursRate / curlRate);

  // The main window's shadow: 1055 x 586 grown by 3 on every side.
  QApplication app(argc, argv);
  tsly::StartGdiplus();
  QWidget props;
  tsly::wnd::SetPropA(&props, tsly::kShadowColorProp, 0);
  tsly::wnd::SetPropA(&props, tsly::kShadowSizeProp, 3);
  tsly::wnd::SetPropA(&props, tsly::kShadowDarknessProp, 50);
  tsly::wnd::SetPropA(&props, tsly::kShadowCornerRadiusProp, 5);
  // The shadow size of 3 on each side adds 6 to each dimension: 1061 x 592.
  const int w = 1055 + 6, h = 586 + 6;
  std::vector<double> paintMs;
  for (int i = 0; i < 200; ++i) {
    // A fresh canvas each time, and the call to image() is timed too.
    paintMs.push_back(TimeMs([&] {
      tsly::ShadowCanvas canvas(w, h);
      tsly::PaintShadowOutlines(&props, canvas, w, h);
      canvas.image();
    }));
  }
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setGeometry(50, 50, 1055, 586);
  window.show();
  // The shadow is set only once the window is shown, and the whole layer update is timed apart
  // from the bare paint.
  tsly::SetWindowShadow(&window);
  std::vector<double> renderMs;
  for (int i = 0; i < 200; ++i) {
    renderMs.push_back(TimeMs([&] { tsly::RenderShadowLayer(&window, w, h); }));
  }
  std::printf("shadow of the main window (%d x %d), median of 200: paint %.3f ms, whole layer "
              "update %.3f ms\n",
              w, h, Median(paintMs), Median(renderMs));
  return 0;
}
