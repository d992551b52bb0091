// A handler that waits (a request made on the UI thread) while the window's events go on: its
// window may be closed meanwhile, and the handler still finds its window object when it resumes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "platform/ui_wait.h"
#include "support/bounded_wait.h"
#include "support/qt_app.h"

namespace tsly {
namespace {

class WaitingWindow : public KitWindow {
 public:
  WaitingWindow() : KitWindow(60, 60, 200, 100, "waiting") {}
  void Build() override {
    button.Create(*this, 10, 10, 80, 24, "wait");
    label.Create(*this, 10, 40, 120, 24, "");
    timer.Create(*this, 0);
  }
  ButtonEx button;
  LabelEx label;
  TimerEx timer;
};

// A press and a release on the control, sent to its top-level window as the window system sends
// them, so that they go the whole way through Qt's delivery.
void ClickThroughTheWindow(const Control& control) {
  QWidget* widget = test::WidgetOf(control);
  QWindow* window = widget->window()->windowHandle();
  const QPointF at = widget->mapTo(widget->window(), QPointF(widget->width() / 2.0, widget->height() / 2.0));
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
  }
}

// Space pressed and released on the control, as the keyboard sends it; the release goes nowhere
// once the press has closed the window.
void PressSpace(const Control& control) {
  const QPointer<QWidget> widget = test::WidgetOf(control);
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    if (widget.isNull()) return;
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(widget.data(), &event);
  }
}

void Wait(int ms) {
  const test::WaitGuard guard("the handler's wait");
  RunWithoutFreezingUi([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

enum class Source { kClick, kSpaceKey, kTimer };

class HandlerWaitTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override { test::EnsureTestApp(); }
};

// The window is closed by an event handled during the wait (the user's close button); only the
// kit holds the window object, as for the program's secondary windows.
TEST_P(HandlerWaitTest, TheWindowClosedDuringAHandlersWaitLivesUntilTheHandlerReturns) {
  auto window = std::make_shared<WaitingWindow>();
  LoadWindow(window);
  test::Flush();
  std::weak_ptr<WaitingWindow> held = window;
  WaitingWindow* w = window.get();
  window.reset();
  bool resumed = false;
  auto handler = [w, &resumed] {
    QMetaObject::invokeMethod(qApp, [w] { DestroyUnitWindow(*w); }, Qt::QueuedConnection);
    Wait(100);
    EXPECT_FALSE(w->IsAlive());
    w->label.SetText("after the wait");  // dropped: the control is gone with its window
    resumed = true;
  };
  if (GetParam() == Source::kClick) {
    w->button.OnClick(handler);
    test::Flush();
    ClickThroughTheWindow(w->button);
  } else if (GetParam() == Source::kSpaceKey) {
    w->button.OnClick(handler);
    test::Flush();
    PressSpace(w->button);
  } else {
    w->timer.OnTimer([w, handler] {
      w->timer.SetPeriod(0);
      handler();
    });
    w->timer.SetPeriod(1);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return resumed; }));
  }
  EXPECT_TRUE(resumed);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return held.expired(); }));
  test::Flush();
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerWaitTest, ::testing::Values(Source::kClick, Source::kSpaceKey, Source::kTimer),
                         [](const auto& info) {
                           return info.param == Source::kClick ? "Click" : info.param == Source::kSpaceKey ? "SpaceKey" : "Timer";
                         });

}  // namespace
}  // namespace tsly
