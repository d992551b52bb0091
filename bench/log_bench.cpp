// How long one log line holds the UI thread in the console (a box of the log box's size, shown):
//  1. an ordinary line, with the console already holding many lines;
//  2. a 1 MB line from outside, with and without blanks to wrap at;
//  3. the same text put into the box as it is, uncut (what the console no longer does), for a
//     smaller size, to show what the cut saves.
// Usage: log_bench [lines]   (built on demand: cmake --build <dir> --target log_bench)
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kit/kit.h"
#include "shell/log_console.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ConsoleWindow : public tsly::KitWindow {
 public:
  ConsoleWindow() : KitWindow(0, 0, 800, 420, "log") {}
  void Build() override { box.Create(*this, 28, 20, 760, 376, "", true, true); }
  tsly::EditboxEx box;
};

// The time until the box has taken the line in and drawn itself.
double TimeOne(const std::function<void()>& append) {
  const auto start = Clock::now();
  append();
  QApplication::processEvents();
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

  auto window = std::make_shared<ConsoleWindow>();
  tsly::LoadWindow(window);
  tsly::BindLogBox(window->box, *window);
  QApplication::processEvents();

  const auto fill = Clock::now();
  for (int i = 0; i < lines; ++i) tsly::AppendLogLine("直播站签到完成 - 今日签到奖励：辣条x2 " + tsly::ToText(i));
  QApplication::processEvents();
  std::printf("log_bench: %d ordinary lines in %.1f ms (%.4f ms a line)\n", lines, Ms(Clock::now() - fill),
              Ms(Clock::now() - fill) / lines);
  std::printf("%-52s %10.2f ms\n", "one more ordinary line",
              TimeOne([] { tsly::AppendLogLine("检测到新版本：1.0.3"); }));

  const tsly::Text solid(1 << 20, 'z');
  tsly::Text words;
  while (words.size() < (1u << 20)) words += "说明 word ";
  std::printf("%-52s %10.2f ms\n", "1 MB line without blanks (cut by the console)",
              TimeOne([&] { tsly::AppendLogLine(solid); }));
  std::printf("%-52s %10.2f ms\n", "1 MB line of words (cut by the console)",
              TimeOne([&] { tsly::AppendLogLine(words); }));
  for (std::size_t size : {std::size_t{8192}, std::size_t{65536}, std::size_t{262144}}) {
    char what[80];
    std::snprintf(what, sizeof what, "%zu bytes of words put in the box uncut", size);
    std::printf("%-52s %10.2f ms\n", what,
                TimeOne([&] { window->box.Append(words.substr(0, size) + "\r\n"); }));
  }
  tsly::DestroyUnitWindow(*window);
  return 0;
}
