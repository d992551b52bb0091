#pragma once
// Kit-internal: the Qt side of the kit's handles. Only kit/ sources (and tests) include this; it is
// how kinds written in their own files (the web view, the list) get their parent widget, attach
// their widget and post work to the UI thread.
#include <QColor>
#include <QFont>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

#include "kit/kit.h"

namespace tsly::detail {

// Runs `work` on the UI thread: at once when called there, else queued in call order.
void RunOnUi(std::function<void()> work);

// Runs `ask` on the UI thread and gives its answer; a worker waits for it.
template <typename F>
auto AskUi(F ask) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (IsUiThread()) return ask();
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

// The state behind a control handle. Widgets are touched on the UI thread only.
struct ControlCore {
  virtual ~ControlCore() = default;

  QPointer<QWidget> widget;     // the control itself
  QPointer<QWidget> childHost;  // where child controls go (a page, the window); else `widget`
  std::atomic<bool> alive{false};
  Text caption;                 // exact bytes of the last caption set (UI thread)

  std::function<void()> onClick;
  std::function<void(int, int)> onLeftDown;
  std::function<void(int, int)> onLeftUp;
  std::function<void(int, int)> onDoubleClick;
  std::function<void(int, int)> onKey;

  // Per-kind text handling; the default shows the caption through the widget's "text" property.
  virtual void SetText(const Text& text);
  virtual Text GetText();

  QWidget* ParentWidget() const { return childHost ? childHost.data() : widget.data(); }
};

// Runs `apply(widget)` on the UI thread with the control's widget as a W: at once when called
// there, else queued in call order. Dropped when the control has no such widget (its window is
// gone).
template <typename W = QWidget, typename F>
void PostToWidget(const std::shared_ptr<ControlCore>& core, F apply) {
  if (!core) return;
  RunOnUi([core, apply = std::move(apply)]() mutable {
    if (auto* widget = qobject_cast<W*>(core->widget.data())) apply(*widget);
  });
}

// `ask(widget)` run on the UI thread with the control's widget as a W; a worker waits for it.
// `fallback` when the control has no such widget.
template <typename W = QWidget, typename F, typename R = std::invoke_result_t<F, W&>>
R AskWidget(const std::shared_ptr<ControlCore>& core, F ask, R fallback = R{}) {
  if (!core) return fallback;
  return AskUi([&]() -> R {
    auto* widget = qobject_cast<W*>(core->widget.data());
    return widget ? ask(*widget) : fallback;
  });
}

// Places a new widget on `parent` at (x, y, w, h), shows it, marks `core` alive while the widget
// lives, and routes the widget's mouse and key events to the core's handlers. `eventSource` is
// the widget that receives mouse events when it is not the control itself (a scroll area's
// viewport). UI thread only.
void AttachWidget(const std::shared_ptr<ControlCore>& core, QWidget* widget, const Host& parent,
                  int x, int y, int w, int h, QWidget* eventSource = nullptr);

// The widget controls are placed on for `host` (UI thread).
QWidget* HostWidget(const Host& host);
// The top-level widget of a loaded window, or nullptr (UI thread).
QWidget* WindowWidget(const KitWindow& window);

QFont ToQFont(const UiFont& font);

}  // namespace tsly::detail
