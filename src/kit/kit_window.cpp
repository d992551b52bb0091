// Top-level windows: loading, destroying, animations, the message box.
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {

namespace detail {

struct WindowCore {
  int x = 0, y = 0, width = 0, height = 0;
  Text title;
  KitWindow::Frame frame = KitWindow::Frame::Skinned;
  // The top-level widget; released as the window is destroyed.
  std::shared_ptr<ControlCore> root = std::make_shared<ControlCore>();
  // UI thread.
  bool loaded = false;
  bool destroyed = false;
  std::vector<std::function<void()>> onDestroyed;
  std::function<void()> onCloseRequest;
  std::atomic<bool> closesOnEscape{false};  // any thread
};

}  // namespace detail

namespace {

using detail::WindowCore;

// Lets the window manager move the window while the left button is held.
void StartDragOf(const WindowCore& core) {
  detail::Post(core.root, [](QWidget& widget) {
    if (widget.windowHandle()) widget.windowHandle()->startSystemMove();
  });
}

// The window's top-level widget. It holds the window object until the window is destroyed, so a
// window that the caller did not keep stays while it shows.
class TopLevel : public QWidget {
 public:
  explicit TopLevel(std::shared_ptr<KitWindow> window) : core_(window->windowCore()), window_(std::move(window)) {}
  ~TopLevel() override { core_->root->Release(); }
  std::shared_ptr<KitWindow> TakeWindow() { return std::move(window_); }
  const std::shared_ptr<KitWindow>& Window() const { return window_; }
  const std::shared_ptr<WindowCore>& core() const { return core_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape reaches the window before whatever control has the keyboard: a web page keeps every
  // key it is given.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == windowHandle() && event->type() == QEvent::KeyPress && ClosesOn(*static_cast<QKeyEvent*>(event))) {
      close();
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  // Keys sent to a control rather than typed (and not taken by it) end here.
  void keyPressEvent(QKeyEvent* event) override {
    if (ClosesOn(*event)) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  // Tab passes over controls that lie wholly outside the window (a panel beyond its edge).
  bool focusNextPrevChild(bool next) override {
    const QWidget* start = focusWidget();
    for (int stops = 0; stops < 1000; ++stops) {
      if (!QWidget::focusNextPrevChild(next)) return false;
      const QWidget* now = focusWidget();
      if (now == nullptr || now == start || InView(*now)) return true;
    }
    return true;
  }

 private:
  bool ClosesOn(const QKeyEvent& key) const {
    return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier && core_->closesOnEscape;
  }
  // Whether any part of `widget` shows within the window, its parents' edges cutting it.
  bool InView(const QWidget& widget) const {
    QRect area(widget.mapTo(this, QPoint(0, 0)), widget.size());
    for (const QWidget* parent = widget.parentWidget(); parent != nullptr && parent != this;
         parent = parent->parentWidget()) {
      area &= QRect(parent->mapTo(this, QPoint(0, 0)), parent->size());
    }
    return area.intersects(rect());
  }

  std::shared_ptr<WindowCore> core_;
  std::shared_ptr<KitWindow> window_;
};

// Destroys a loaded window, after the windows it owns, on the UI thread; safe to call twice.
void DestroyNow(const std::shared_ptr<WindowCore>& core) {
  if (!core->loaded || core->destroyed) return;
  if (QWidget* owner = core->root->Widget()) {
    for (QWidget* child : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (auto* owned = dynamic_cast<TopLevel*>(child)) DestroyNow(owned->core());
    }
  }
  core->destroyed = true;
  QWidget* widget = core->root->Widget();
  core->root->Release();  // from now on the window counts as gone, and calls to it are dropped
  auto handlers = std::move(core->onDestroyed);
  core->onDestroyed.clear();
  std::shared_ptr<KitWindow> window;
  if (auto* top = dynamic_cast<TopLevel*>(widget)) {
    window = top->TakeWindow();
    top->hide();
    // Later, as the window's own handler may be running right now.
    top->deleteLater();
  }
  for (auto& handler : handlers) {
    if (handler) handler();
  }
  // The object goes once the handler that closed it has returned (and every handler of the
  // window that waits meanwhile: they hold it too, WindowObjectOf).
  if (window) QMetaObject::invokeMethod(QCoreApplication::instance(), [window] {}, Qt::QueuedConnection);
}

void TopLevel::closeEvent(QCloseEvent* event) {
  if (core_->onCloseRequest && !core_->destroyed) {
    // The handler closes the window its own way (or ends the program); until then it stays.
    event->ignore();
    auto handler = core_->onCloseRequest;
    handler();
    return;
  }
  event->accept();
  DestroyNow(core_);
}

// The page of a tab control that `widget` stands on, or the window itself. The pages lie over
// each other, so rows are found among the controls of one page.
const QWidget* PageOf(const QWidget* widget, const QWidget& top) {
  for (const QWidget* w = widget; w != nullptr && w != &top; w = w->parentWidget()) {
    if (qobject_cast<const QStackedWidget*>(w->parentWidget()) != nullptr) return w;
  }
  return &top;
}

// Puts the controls that take the keyboard by Tab into the order they stand in the window: row by
// row from the top, each row from left to right. A control stands in the row of the control above
// it on its page when its top lies within half the height of the shorter of the two, so a tall box
// beside a block of buttons does not draw them all into its row.
void OrderTabStops(QWidget& top) {
  struct Stop {
    QWidget* widget;
    const QWidget* page;
    QRect at;
    int row = 0;  // the top of its row's first control
  };
  std::vector<Stop> stops;
  for (QWidget* widget : top.findChildren<QWidget*>()) {
    if (widget->window() != &top || widget->focusProxy() != nullptr) continue;
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    stops.push_back({widget, PageOf(widget, top), QRect(widget->mapTo(&top, QPoint(0, 0)), widget->size())});
  }
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return a.at.top() != b.at.top() ? a.at.top() < b.at.top() : a.at.left() < b.at.left();
  });
  std::map<const QWidget*, const Stop*> rowStarts;  // per page
  for (Stop& stop : stops) {
    const Stop*& first = rowStarts[stop.page];
    if (first != nullptr && stop.at.top() - first->at.top() < std::min(first->at.height(), stop.at.height()) / 2) {
      stop.row = first->row;
    } else {
      first = &stop;
      stop.row = stop.at.top();
    }
  }
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return a.row != b.row ? a.row < b.row : a.at.left() < b.at.left();
  });
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
}

void LoadOnUi(const std::shared_ptr<KitWindow>& window, QWidget* owner, bool modal) {
  auto core = window->windowCore();
  if (core->loaded) {
    if (QWidget* widget = core->root->Widget()) widget->raise();
    return;
  }
  core->loaded = true;
  auto* widget = new TopLevel(window);
  // A window with an owner is its transient window, kept in front of it and deleted with it; the X
  // window manager is told so (WM_TRANSIENT_FOR) only for a window of the dialog type.
  Qt::WindowFlags flags = owner != nullptr ? Qt::Dialog : Qt::Window;
  if (core->frame == KitWindow::Frame::Skinned) flags |= Qt::FramelessWindowHint;
  widget->setParent(owner, flags);
  widget->setWindowTitle(detail::ToQString(core->title));
  widget->move(core->x, core->y);
  widget->setFixedSize(core->width, core->height);
  detail::Track(core->root, widget);

  window->Build();
  if (window->onCreated && !core->destroyed) {
    auto created = window->onCreated;
    created();
  }
  if (core->destroyed) return;
  OrderTabStops(*widget);
  if (modal) widget->setWindowModality(Qt::ApplicationModal);
  widget->show();
  if (QWindow* handle = widget->windowHandle()) handle->installEventFilter(widget);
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

KitWindow::~KitWindow() = default;

void KitWindow::OnDestroyed(std::function<void()> handler) {
  auto core = core_;
  RunOnUiThread([core, handler = std::move(handler)]() mutable {
    if (core->destroyed) {
      if (handler) handler();
      return;
    }
    core->onDestroyed.push_back(std::move(handler));
  });
}

bool KitWindow::IsAlive() const { return core_->root->Object() != nullptr; }

void KitWindow::OnCloseRequest(std::function<void()> handler) {
  auto core = core_;
  RunOnUiThread([core, handler = std::move(handler)]() mutable { core->onCloseRequest = std::move(handler); });
}

void KitWindow::SetClosesOnEscape(bool closes) { core_->closesOnEscape = closes; }

void KitWindow::DragWith(Control& handle) {
  std::weak_ptr<detail::WindowCore> weak = core_;
  handle.OnLeftButtonDown([weak](int, int) {
    if (auto core = weak.lock()) StartDragOf(*core);
  });
}

void KitWindow::BringToFront() {
  detail::Post(core_->root, [](QWidget& widget) {
    if (widget.isMinimized()) widget.showNormal();
    widget.raise();
    widget.activateWindow();
  });
}

std::shared_ptr<detail::ControlCore> KitWindow::HostCore() const { return core_->root; }

void KitWindow::Minimise() {
  detail::Post(core_->root, [](QWidget& widget) { widget.showMinimized(); });
}

void KitWindow::StartDrag() { StartDragOf(*core_); }

QWidget* detail::WindowWidget(const KitWindow& window) { return window.windowCore()->root->Widget(); }

std::shared_ptr<KitWindow> detail::WindowObjectOf(const QObject* object) {
  const QWidget* widget = qobject_cast<const QWidget*>(object);
  if (widget == nullptr && object != nullptr) widget = qobject_cast<const QWidget*>(object->parent());
  const auto* top = widget ? dynamic_cast<const TopLevel*>(widget->window()) : nullptr;
  return top ? top->Window() : nullptr;
}

// ---- WindowEx ----

void WindowEx::Command(int command, int arg1, int arg2) {
  if (command == kWindowAnimateCommand) Animate(arg1, arg2);
}

void WindowEx::Animate(int effect, int phase) {
  auto core = window_.lock();
  if (!core) return;
  detail::Ask(core->root, [effect, phase](QWidget& top) {
    QWidget* widget = &top;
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
      return true;
    }
    // Closing: the caller destroys the window or ends the program next, so play it out first.
    QEventLoop loop;
    QObject::connect(group, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    loop.exec();
    return true;
  });
}

// ---- window operations ----

namespace {

void LoadOwnedWindow(const std::shared_ptr<KitWindow>& window, const std::shared_ptr<WindowCore>& ownerCore,
                     bool modal) {
  if (!window) return;
  // The owner's widget, looked up on the UI thread; an owner that is gone owns nothing.
  auto ownerWidget = [ownerCore] { return ownerCore ? ownerCore->root->Widget() : nullptr; };
  if (OnUiThread()) {
    LoadOnUi(window, ownerWidget(), modal);
    return;
  }
  if (!modal) {
    detail::AskUi([&] { LoadOnUi(window, ownerWidget(), false); });
    return;
  }
  // A modal load from a worker: the window lives on the UI thread and the worker waits.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  auto core = window->windowCore();
  RunOnUiThread([window, core, closed, ownerWidget] {
    LoadOnUi(window, ownerWidget(), false);
    if (core->destroyed) {
      closed->set_value();
      return;
    }
    core->root->Widget()->setWindowModality(Qt::ApplicationModal);
    core->onDestroyed.push_back([closed] { closed->set_value(); });
  });
  done.wait();
}

}  // namespace

void LoadWindow(const std::shared_ptr<KitWindow>& window, bool modal) {
  LoadOwnedWindow(window, nullptr, modal);
}

void LoadWindow(const std::shared_ptr<KitWindow>& window, KitWindow& owner, bool modal) {
  LoadOwnedWindow(window, owner.windowCore(), modal);
}

void SingleWindow::Show(KitWindow& owner, const std::function<std::shared_ptr<KitWindow>()>& make) {
  if (const auto open = Open()) {
    open->BringToFront();
    return;
  }
  auto window = make();
  if (!window) return;
  window_ = window;
  LoadWindow(window, owner);
}

std::shared_ptr<KitWindow> SingleWindow::Open() const {
  auto window = window_.lock();
  return window && window->IsAlive() ? window : nullptr;
}

void DestroyUnitWindow(KitWindow& window) {
  auto core = window.windowCore();
  RunOnUiThread([core] { DestroyNow(core); });
}

namespace {

void ShowBoxOver(const Text& text, const std::shared_ptr<WindowCore>& owner) {
  detail::AskUi([&text, &owner] {
    QWidget* parent = owner && owner->loaded && !owner->destroyed ? owner->root->Widget() : nullptr;
    // On the heap: a box whose owner is destroyed while it shows goes with it.
    const QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, detail::ToQString("信息："),
                                                      detail::ToQString(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
  });
}

}  // namespace

void ShowMessageBox(const Text& text) { ShowBoxOver(text, nullptr); }

void ShowMessageBox(const Text& text, const KitWindow& owner) { ShowBoxOver(text, owner.windowCore()); }

void OpenUrl(const Text& url) {
  RunOnUiThread([url] {
    const QUrl target(detail::ToQString(url), QUrl::StrictMode);
    // Only web pages: a text from outside must not open local files or other handlers.
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
    QDesktopServices::openUrl(target);
  });
}

}  // namespace tsly
