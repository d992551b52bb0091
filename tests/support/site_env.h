#pragma once
// What the site tests share: one Qt application, the fake site with the hosts pointed at it, a
// known session, and the log lines written since a test began.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "runtime/files.h"
#include "site/install.h"
#include <QPalette>
#include <QWidget>
#include "support/fake_site.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/text_printing.h"

namespace tsly::test {

inline void EnsureApp() { EnsureTestApp(); }

// Handles events until `done` holds; gives up after `guardMs` so a broken case fails instead of
// hanging (a guard, not a limit on how fast the code must be).
inline bool WaitFor(const std::function<bool()>& done, int guardMs = 30000) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(guardMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A click queued for the UI thread from any thread (the fake site's request observer, say): it
// lands while a request made on the UI thread lets the window's events through.
inline void QueueClick(const Control& control) {
  const Control* target = &control;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [target] { Click(*target); },
                            Qt::QueuedConnection);
}

// Lets queued UI work run.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The messages of the log lines written after it was made (time stamps taken off).
class LogWatch {
 public:
  LogWatch() : mark_(LogText().size()) {}
  std::vector<Text> Lines() const {
    const Text all = LogText();
    std::vector<Text> lines;
    if (all.size() <= mark_) return lines;
    const Text tail = all.substr(mark_);
    size_t at = 0;
    while (at < tail.size()) {
      size_t end = tail.find("\r\n", at);
      if (end == Text::npos) end = tail.size();
      Text line = tail.substr(at, end - at);
      const size_t stamp = line.find("]  ");
      if (!line.empty() && line[0] == '[' && stamp != Text::npos) line = line.substr(stamp + 3);
      lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }
  size_t Count() const { return Lines().size(); }
  bool Has(const Text& line) const {
    for (const Text& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  // Waits until `count` lines have been written.
  bool WaitForCount(size_t count, int guardMs = 30000) const {
    return WaitFor([&] { return Count() >= count; }, guardMs);
  }
  bool WaitForLine(const Text& line, int guardMs = 30000) const {
    return WaitFor([&] { return Has(line); }, guardMs);
  }

 private:
  size_t mark_;
};

inline const char* const kTestToken = "0123456789abcdef0123456789abcdef";

// A fresh fake site, the hosts pointed at it, a signed-in session and all flags off.
class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    site_ = std::make_unique<FakeSite>();
    site_->PointHostsHere();
    session.cookie.Set(std::string("SESSDATA=5f1e%2C1739265009%2Cabc; bili_jct=") + kTestToken +
                       "; DedeUserID=293793435");
    session.csrfToken.Set(kTestToken);
    for (auto* flag : {&featureFlags.dailyGiftBag, &featureFlags.doubleWatch,
                       &featureFlags.mainSiteSignIn, &featureFlags.liveSignIn,
                       &featureFlags.silverToCoin, &featureFlags.heartbeat}) {
      *flag = 0;
    }
  }
  void TearDown() override { Settle(); }

  FakeSite& site() { return *site_; }
  std::unique_ptr<FakeSite> site_;
};

// The colour a control's text shows, as 0x00BBGGRR.
inline Colour TextColourOf(const Control& control) {
  QWidget* widget = WidgetOf(control);
  if (!widget) return 0xFFFFFFFFu;
  const QColor c = widget->palette().color(QPalette::WindowText);
  return static_cast<Colour>(c.red()) | (static_cast<Colour>(c.green()) << 8) |
         (static_cast<Colour>(c.blue()) << 16);
}

// SiteTest with the site layer installed and a loaded main window whose run directory holds no
// configuration (so its start-up starts nothing).
class MainWindowTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    SetRunDirectoryForTests(runDir_.path());
    InstallSite();
    window_ = CreateMainWindow();
    LoadWindow(window_);
    Settle();
  }
  void TearDown() override {
    Settle();
    DestroyUnitWindow(*window_);
    Settle();
    SetRunDirectoryForTests(std::nullopt);
    SiteTest::TearDown();
  }
  MainWindow& main() { return *window_; }
  std::shared_ptr<MainWindow> window_;
  tsly::test::TempDir runDir_;
};

}  // namespace tsly::test
