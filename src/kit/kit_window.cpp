// Top-level windows: loading, destroying, animations, the message box.
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <future>
#include <mutex>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {

namespace detail {

struct WindowCore {
  int x = 0, y = 0, width = 0, height = 0;
  Text title;
  KitWindow::Frame frame = KitWindow::Frame::Skinned;
  std::shared_ptr<ControlCore> root = std::make_shared<ControlCore>();
  std::atomic<bool> alive{false};
  bool loaded = false;
  bool destroyed = false;
  std::mutex tokenMutex;
  std::shared_ptr<const int> token;
  std::vector<std::function<void()>> onDestroyed;  // UI thread
  std::atomic<bool> minimised{false};
};

}  // namespace detail

namespace {

using detail::WindowCore;

// Open windows, kept alive by the kit until they are destroyed. UI thread only.
// Never destroyed: at process exit the application object is already gone.
std::vector<std::shared_ptr<KitWindow>>& OpenWindows() {
  static auto* windows = new std::vector<std::shared_ptr<KitWindow>>();
  return *windows;
}

void ReleaseWindow(const std::shared_ptr<WindowCore>& core) {
  auto& open = OpenWindows();
  auto it = std::find_if(open.begin(), open.end(),
                         [&](const std::shared_ptr<KitWindow>& w) { return w->windowCore() == core; });
  if (it == open.end()) return;
  std::shared_ptr<KitWindow> keep = std::move(*it);
  open.erase(it);
  // The window's own handler may be running right now; let the object go after it returns.
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [keep] {}, Qt::QueuedConnection);
  }
}

// Destroys a loaded window on the UI thread; safe to call twice.
void DestroyNow(const std::shared_ptr<WindowCore>& core) {
  if (!core->loaded || core->destroyed) return;
  core->destroyed = true;
  core->alive = false;
  {
    std::lock_guard<std::mutex> lock(core->tokenMutex);
    core->token.reset();
  }
  auto handlers = std::move(core->onDestroyed);
  core->onDestroyed.clear();
  if (QWidget* widget = core->root->widget) {
    widget->hide();
    widget->deleteLater();
  }
  core->root->alive = false;
  for (auto& handler : handlers) {
    if (handler) handler();
  }
  ReleaseWindow(core);
}

class TopLevel : public QWidget {
 public:
  explicit TopLevel(std::weak_ptr<WindowCore> core) : core_(std::move(core)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (auto core = core_.lock()) DestroyNow(core);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      if (auto core = core_.lock()) core->minimised = isMinimized();
    }
    QWidget::changeEvent(event);
  }

 private:
  std::weak_ptr<WindowCore> core_;
};

void LoadOnUi(const std::shared_ptr<KitWindow>& window, bool modal) {
  auto core = window->windowCore();
  if (core->loaded) {
    if (core->root->widget && !core->destroyed) core->root->widget->raise();
    return;
  }
  core->loaded = true;
  auto* widget = new TopLevel(core);
  Qt::WindowFlags flags = Qt::Window;
  if (core->frame == KitWindow::Frame::Skinned) flags |= Qt::FramelessWindowHint;
  widget->setWindowFlags(flags);
  widget->setWindowTitle(detail::ToQString(core->title));
  widget->move(core->x, core->y);
  widget->setFixedSize(core->width, core->height);
  core->root->widget = widget;
  core->root->alive = true;
  core->alive = true;
  {
    std::lock_guard<std::mutex> lock(core->tokenMutex);
    core->token = std::make_shared<const int>(0);
  }
  OpenWindows().push_back(window);

  window->Build();
  if (window->onCreated && !core->destroyed) {
    auto created = window->onCreated;
    created();
  }
  if (core->destroyed) return;
  if (modal) widget->setWindowModality(Qt::ApplicationModal);
  widget->show();
  if (!modal) return;
  // The loop may end first (the application quitting); the handler must not outlive it then.
  QEventLoop loop;
  auto running = std::make_shared<QPointer<QEventLoop>>(&loop);
  core->onDestroyed.push_back([running] {
    if (*running) (*running)->quit();
  });
  loop.exec();
}

}  // namespace

// ---- KitWindow ----

KitWindow::KitWindow(int x, int y, int width, int height, const Text& title, Frame frame)
    : core_(std::make_shared<detail::WindowCore>()) {
  core_->x = x;
  core_->y = y;
  core_->width = width;
  core_->height = height;
  core_->title = title;
  core_->frame = frame;
  windowSkin.window_ = core_;
}

KitWindow::~KitWindow() {
  // Normally destroyed already; a window dropped while still shown goes with its object.
  if (core_->root->widget && QCoreApplication::instance() && IsUiThread()) {
    delete core_->root->widget.data();
  }
}

void KitWindow::OnDestroyed(std::function<void()> handler) {
  auto core = core_;
  detail::RunOnUi([core, handler = std::move(handler)]() mutable {
    if (core->destroyed) {
      if (handler) handler();
      return;
    }
    core->onDestroyed.push_back(std::move(handler));
  });
}

bool KitWindow::IsAlive() const { return core_->alive.load(); }

std::weak_ptr<const void> KitWindow::AliveToken() const {
  std::lock_guard<std::mutex> lock(core_->tokenMutex);
  return core_->token;
}

std::shared_ptr<detail::ControlCore> KitWindow::HostCore() const { return core_->root; }

void KitWindow::Minimise() {
  auto core = core_;
  detail::RunOnUi([core] {
    if (!core->root->widget) return;
    core->root->widget->showMinimized();
    core->minimised = true;
  });
}

bool KitWindow::IsMinimised() const {
  auto core = core_;
  return detail::AskUi([core] {
    QWidget* widget = core->root->widget;
    return widget && (core->minimised.load() || widget->isMinimized());
  });
}

void KitWindow::StartDrag() {
  auto core = core_;
  detail::RunOnUi([core] {
    QWidget* widget = core->root->widget;
    if (widget && widget->windowHandle()) widget->windowHandle()->startSystemMove();
  });
}

void KitWindow::SetTitle(const Text& title) {
  auto core = core_;
  detail::RunOnUi([core, title] {
    core->title = title;
    if (core->root->widget) core->root->widget->setWindowTitle(detail::ToQString(title));
  });
}

int KitWindow::X() const {
  auto core = core_;
  return detail::AskUi([core] { return core->root->widget ? core->root->widget->x() : core->x; });
}
int KitWindow::Y() const {
  auto core = core_;
  return detail::AskUi([core] { return core->root->widget ? core->root->widget->y() : core->y; });
}
int KitWindow::Width() const {
  auto core = core_;
  return detail::AskUi([core] { return core->root->widget ? core->root->widget->width() : core->width; });
}
int KitWindow::Height() const {
  auto core = core_;
  return detail::AskUi([core] { return core->root->widget ? core->root->widget->height() : core->height; });
}

QWidget* detail::WindowWidget(const KitWindow& window) { return window.windowCore()->root->widget; }

// ---- WindowEx ----

void WindowEx::Command(int command, int arg1, int arg2) {
  if (command == kWindowAnimateCommand) Animate(arg1, arg2);
}

std::pair<int, int> WindowEx::LastAnimation() const { return {lastEffect_.load(), lastPhase_.load()}; }

void WindowEx::Animate(int effect, int phase) {
  auto core = window_.lock();
  if (!core) return;
  lastEffect_ = effect;
  lastPhase_ = phase;
  detail::AskUi([core, effect, phase] {
    QWidget* widget = core->root->widget;
    if (!widget) return;
    const bool opening = phase == kAnimateOpening;
    const int duration = 160;
    auto* group = new QParallelAnimationGroup(widget);
    auto* fade = new QPropertyAnimation(widget, "windowOpacity", group);
    fade->setDuration(duration);
    fade->setStartValue(opening ? 0.0 : 1.0);
    fade->setEndValue(opening ? 1.0 : 0.0);
    group->addAnimation(fade);
    if (effect == -12) {
      // -12 also shrinks the window towards its centre, so it reads differently from -1.
      const QRect full = widget->geometry();
      const QRect small(full.center() - QPoint(full.width() / 4, full.height() / 4),
                        QSize(full.width() / 2, full.height() / 2));
      widget->setMinimumSize(0, 0);
      widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      auto* shrink = new QPropertyAnimation(widget, "geometry", group);
      shrink->setDuration(duration);
      shrink->setStartValue(opening ? small : full);
      shrink->setEndValue(opening ? full : small);
      group->addAnimation(shrink);
    }
    if (opening) {
      widget->setWindowOpacity(0.0);
      group->start(QAbstractAnimation::DeleteWhenStopped);
      return;
    }
    // Closing: the caller destroys the window or ends the program next, so play it out first.
    QEventLoop loop;
    QObject::connect(group, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    loop.exec();
  });
}

// ---- window operations ----

void LoadWindow(const std::shared_ptr<KitWindow>& window, bool modal) {
  if (!window) return;
  if (IsUiThread()) {
    LoadOnUi(window, modal);
    return;
  }
  if (!modal) {
    detail::AskUi([&window] { LoadOnUi(window, false); });
    return;
  }
  // A modal load from a worker: the window lives on the UI thread and the worker waits.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  auto core = window->windowCore();
  detail::RunOnUi([window, core, closed] {
    LoadOnUi(window, false);
    if (core->destroyed) {
      closed->set_value();
      return;
    }
    core->root->widget->setWindowModality(Qt::ApplicationModal);
    core->onDestroyed.push_back([closed] { closed->set_value(); });
  });
  done.wait();
}

void DestroyUnitWindow(KitWindow& window) {
  auto core = window.windowCore();
  detail::RunOnUi([core] { DestroyNow(core); });
}

void ShowMessageBox(const Text& text) {
  detail::AskUi([&text] {
    QMessageBox box(QMessageBox::NoIcon, detail::ToQString("信息："), detail::ToQString(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
}

void OpenUrl(const Text& url) {
  detail::RunOnUi([url] {
    const QUrl target(detail::ToQString(url), QUrl::StrictMode);
    // Only web pages: a text from outside must not open local files or other handlers.
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
    QDesktopServices::openUrl(target);
  });
}

}  // namespace tsly
