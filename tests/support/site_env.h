#pragma once
// What the site tests share: one Qt application, the fake site with the hosts pointed at it, a
// known session, and the log lines written since a test began.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "runtime/files.h"
#include <QPalette>
#include <QWidget>
#include "support/bounded_wait.h"
#include "support/fake_site.h"
#include "support/log_watch.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/test_run_directory.h"
#include "support/text_printing.h"

namespace tsly::test {

inline void EnsureApp() { EnsureTestApp(); }

// A click queued for the UI thread from any thread (the fake site's request observer, say): it
// lands while a request made on the UI thread lets the window's events through.
inline void QueueClick(const Control& control) {
  const Control* target = &control;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [target] { Click(*target); },
                            Qt::QueuedConnection);
}

// Holds the calling thread (the fake site's, answering a request) until `released` is set; a few
// seconds at most, so a broken case fails instead of hanging.
inline void HoldUntil(const std::atomic<bool>& released) { WaitUntil([&] { return released.load(); }); }

// From the fake site's thread as a request arrives: runs `work` on the UI thread and holds the
// answer until it has run, so that it runs while the request waits. False when it had not run
// within a few seconds (the request held the UI thread up).
inline bool RunOnUiWhileTheRequestWaits(std::function<void()> work) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [work = std::move(work), ran] {
        work();
        *ran = true;
      },
      Qt::QueuedConnection);
  HoldUntil(*ran);
  return *ran;
}

// Lets queued UI work run.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline const char* const kTestToken = "0123456789abcdef0123456789abcdef";

// A fresh fake site, the hosts pointed at it, and a fresh program state (app()) with a signed-in
// session and all flags off. The hosts a test changes are put back after it.
class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    for (const char* host : {"TSLY_MAIN_API_BASE", "TSLY_LIVE_API_BASE", "TSLY_LOGIN_PAGE_URL",
                             "TSLY_USER_SPACE_URL"}) {
      env_.Keep(host);
    }
    // The update check each main window starts stays off the network and out of the log.
    env_.Unset("TSLY_MAKER_SERVER");
    site_ = std::make_unique<FakeSite>();
    site_->PointHostsHere();
    testApp_ = &NewTestApp();
    SayNoUpdateServerOnce(app());
    app().session.cookie.Set(std::string("SESSDATA=5f1e%2C1739265009%2Cabc; bili_jct=") + kTestToken +
                             "; DedeUserID=293793435");
    app().session.csrfToken.Set(kTestToken);
  }
  void TearDown() override { Settle(); }

  FakeSite& site() { return *site_; }
  AppState& app() { return testApp_->state; }
  SiteSession& session() { return testApp_->state.session; }
  FeatureFlags& featureFlags() { return testApp_->state.featureFlags; }
  // The real site layer, as the program hands it to its windows.
  TestSite& siteLayer() { return testApp_->site; }
  std::unique_ptr<FakeSite> site_;
  ScopedEnv env_;
  TestApp* testApp_ = nullptr;
};

// The colour a control's text shows, as 0x00BBGGRR.
inline Colour TextColourOf(const Control& control) {
  QWidget* widget = WidgetOf(control);
  if (!widget) return 0xFFFFFFFFu;
  const QColor c = widget->palette().color(QPalette::WindowText);
  return static_cast<Colour>(c.red()) | (static_cast<Colour>(c.green()) << 8) |
         (static_cast<Colour>(c.blue()) << 16);
}

// SiteTest with a loaded main window, wired to the real site layer, whose run directory holds no
// configuration (so its start-up starts nothing).
class MainWindowTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    test::SetRunDirectory(runDir_.path());
    window_ = CreateMainWindow(app(), siteLayer());
    LoadWindow(window_);
    Settle();
  }
  void TearDown() override {
    Settle();
    DestroyUnitWindow(*window_);
    Settle();
    test::SetRunDirectory(std::nullopt);
    SiteTest::TearDown();
  }
  MainWindow& main() { return *window_; }
  std::shared_ptr<MainWindow> window_;
  tsly::test::TempDir runDir_;
};

}  // namespace tsly::test
