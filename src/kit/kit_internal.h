#pragma once
// Kit-internal: the Qt side of the kit's handles. Only kit/ sources (and tests) include this; it is
// how kinds written in their own files (the web view, the list) get their parent widget, attach
// their widget and reach it from any thread (Post and Ask).
#include <QColor>
#include <QFont>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

#include "kit/kit.h"
#include "platform/ui_wait.h"

namespace tsly::detail {

// Runs `ask` on the UI thread and gives its answer; a worker waits for it. For work that belongs to
// no control (making controls, loading windows); a control's own state is read with Ask.
template <typename F>
auto AskUi(F ask) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  // Without an application there is no loop to ask through; the caller's thread is the only one.
  if (OnUiThread() || QCoreApplication::instance() == nullptr) return ask();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
  } else {
    R answer{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&answer, &ask] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
  }
}

// Code page 936 text <-> Qt text. "\r\n" becomes "\n" on the way in for multi-line widgets.
QString ToQString(const Text& text);
Text FromQString(const QString& text);
QColor ColourFromBgr(Colour bgr);

// The state behind a control handle: the Qt object it drives and its event handlers. Everything
// but the object's address is touched on the UI thread only.
struct ControlCore {
  virtual ~ControlCore() = default;

  // The control's widget (or, for a timer, its QObject) while it lives; null before it is made
  // and from the moment it is destroyed. Any thread.
  QObject* Object() const;
  QWidget* Widget() const;
  // UI thread: lets the object go before it is destroyed (a window that is closing).
  void Release();
  // Queues `apply` to the object, in call order, with the object as the call's context: when the
  // object is destroyed first, Qt drops the call with it. Dropped at once when there is none.
  void Post(std::function<void(QObject&)> apply) const;

  Text caption;  // exact bytes of the last caption set

  std::function<void()> onClick;
  std::function<void(int, int)> onLeftDown;
  std::function<void(int, int)> onLeftUp;
  std::function<void(int, int)> onDoubleClick;
  std::function<void(int, int)> onKey;
  // A label or picture that Space and Enter work as a button (Control::ActAsButton). UI thread.
  bool actsAsButton = false;

  // Per-kind text handling; the default shows the caption through the widget's "text" property.
  virtual void SetText(const Text& text);
  virtual Text GetText();

 private:
  friend void Track(const std::shared_ptr<ControlCore>& core, QObject* object);
  mutable std::mutex mutex_;
  QObject* object_ = nullptr;
};

// UI thread: `core` drives `object` from now on; the object clears itself there as it is destroyed.
void Track(const std::shared_ptr<ControlCore>& core, QObject* object);

// The one way the kit writes to a control: `apply(object)` runs on the UI thread with the
// control's object as a W, at once when called there, else queued in call order. A control whose
// object is gone (its window was closed) drops the call.
template <typename W = QWidget, typename F>
void Post(const std::shared_ptr<ControlCore>& core, F apply) {
  if (!core) return;
  if (OnUiThread()) {
    if (auto* object = qobject_cast<W*>(core->Object())) apply(*object);
    return;
  }
  core->Post([apply = std::move(apply)](QObject& object) mutable {
    if (auto* typed = qobject_cast<W*>(&object)) apply(*typed);
  });
}

// The one way the kit reads a control: `ask(object)` run on the UI thread with the control's
// object as a W; a worker waits for the answer. `fallback` when there is no such object, also
// when it is destroyed while the worker waits.
template <typename W = QWidget, typename F, typename R = std::invoke_result_t<F, W&>>
R Ask(const std::shared_ptr<ControlCore>& core, F ask, R fallback = R{}) {
  if (!core) return fallback;
  if (OnUiThread()) {
    auto* object = qobject_cast<W*>(core->Object());
    return object ? ask(*object) : fallback;
  }
  // The reply settles the worker's wait either way: with the answer, or with the fallback when the
  // queued call is dropped unrun (the reply then dies with it).
  struct Reply {
    std::promise<R> promise;
    R fallback;
    bool given = false;
    ~Reply() {
      if (!given) promise.set_value(std::move(fallback));
    }
  };
  auto reply = std::make_shared<Reply>();
  reply->fallback = std::move(fallback);
  std::future<R> answer = reply->promise.get_future();
  core->Post([reply = std::move(reply), ask = std::move(ask)](QObject& object) mutable {
    if (auto* typed = qobject_cast<W*>(&object)) {
      reply->promise.set_value(ask(*typed));
      reply->given = true;
    }
  });
  return answer.get();
}

// Places a new widget on `parent` at (x, y, w, h), shows it, marks `core` alive while the widget
// lives, and routes the widget's mouse and key events to the core's handlers. `eventSource` is
// the widget that receives mouse events when it is not the control itself (a scroll area's
// viewport). UI thread only.
void AttachWidget(const std::shared_ptr<ControlCore>& core, QWidget* widget, const Host& parent,
                  int x, int y, int w, int h, QWidget* eventSource = nullptr);

// The object of the loaded window that `object` (a control's widget, or a timer on a window)
// belongs to; null for none, or once the window is destroyed. A handler of the window holds it
// while it runs (UI thread): a request made there lets the window's events through, the window
// may be closed meanwhile, and the handler still reaches its window's members when it resumes.
std::shared_ptr<KitWindow> WindowObjectOf(const QObject* object);

// The widget controls are placed on for `host` (UI thread).
QWidget* HostWidget(const Host& host);
// The top-level widget of a loaded window, or nullptr (UI thread).
QWidget* WindowWidget(const KitWindow& window);

QFont ToQFont(const UiFont& font);

// For a control whose style shows no sign of the keyboard (a label, a picture, a list or a box of
// many lines): its edge in the highlight colour while it has the keyboard. Call from its paint.
void PaintFocusFrame(QWidget& widget);

}  // namespace tsly::detail
