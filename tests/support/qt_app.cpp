#include "support/qt_app.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/kit_internal.h"

namespace tsly::test {

namespace {

// An X server started without -noreset resets when its last client leaves, and refuses
// connections while it does; a test program that connects just then (right after another one, or
// its own death-test child, has gone) would abort in Qt's platform set-up. Waits, boundedly, for
// a connection, and holds it until Qt has its own, so the server cannot reset in between.
class DisplayHold {
 public:
  DisplayHold() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      connection_ = xcb_connect(nullptr, nullptr);
      if (!xcb_connection_has_error(connection_)) return;
      xcb_disconnect(connection_);
      connection_ = nullptr;
      QThread::msleep(25);
    }
  }
  ~DisplayHold() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace

void EnsureTestApp() {
  if (QCoreApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::optional<DisplayHold> hold;
  if (std::string(std::getenv("QT_QPA_PLATFORM")) == "xcb") hold.emplace();
  static int argc = 1;
  static char arg0[] = "tessaly_tests";
  static char* argv[] = {arg0, nullptr};
  auto* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
}

bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  // A worker that posts to a window and then signals it is done: deliver what it posted first.
  QCoreApplication::processEvents();
  return true;
}

void Flush() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // deleteLater outside a running loop waits for this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* WidgetOf(const Control& control) {
  const auto core = control.HostCore();
  return core ? core->Widget() : nullptr;
}

namespace {

// Mouse events go where Qt would deliver them: a scroll area's viewport, else the widget.
QWidget* MouseTarget(const Control& control) {
  QWidget* widget = WidgetOf(control);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) return area->viewport();
  return widget;
}

void SendMouse(QWidget* target, QEvent::Type type) {
  if (target == nullptr) return;
  const QPointF local(target->width() / 2.0, target->height() / 2.0);
  const QPointF global = target->mapToGlobal(local);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

}  // namespace

void LeftDown(const Control& control) { SendMouse(MouseTarget(control), QEvent::MouseButtonPress); }
void LeftUp(const Control& control) { SendMouse(MouseTarget(control), QEvent::MouseButtonRelease); }

void Click(const Control& control) {
  QWidget* target = MouseTarget(control);
  SendMouse(target, QEvent::MouseButtonPress);
  SendMouse(target, QEvent::MouseButtonRelease);
}

void DoubleClick(const Control& control) {
  QWidget* target = MouseTarget(control);
  SendMouse(target, QEvent::MouseButtonPress);
  SendMouse(target, QEvent::MouseButtonRelease);
  SendMouse(target, QEvent::MouseButtonDblClick);
  SendMouse(target, QEvent::MouseButtonRelease);
}

void PressKey(const Control& control, int qtKey) {
  QWidget* widget = WidgetOf(control);
  if (widget == nullptr) return;
  QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

MessageBoxAnswerer::MessageBoxAnswerer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      const QWidget* owner = box->parentWidget();
      seen_.push_back({true, box->windowTitle().toStdString(), box->text().toStdString(),
                       owner ? owner->window()->windowTitle().toStdString() : std::string()});
      box->accept();
      return;
    }
  });
  timer_->start(5);
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

MessageBoxSeen CloseNextMessageBox(int limitMs) {
  MessageBoxAnswerer answerer;
  ProcessEventsUntil([&] { return !answerer.seen().empty(); }, limitMs);
  return answerer.seen().empty() ? MessageBoxSeen{} : answerer.seen().front();
}

}  // namespace tsly::test
