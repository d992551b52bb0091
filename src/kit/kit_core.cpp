// The Qt side shared by every kind: threads, text at the Qt edge, attaching widgets, events.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "kit/kit_internal.h"
#include "platform/codepage.h"

namespace tsly {

Text Utf16BytesToText(const Bytes& utf16le) {
  if (utf16le.size() <= 2) return Text();
  std::u16string wide;
  wide.reserve(utf16le.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                                (static_cast<unsigned char>(utf16le[i + 1]) << 8));
    if (unit == 0) break;  // the engine's strings end with a zero unit
    wide.push_back(unit);
  }
  return Utf16ToCp936(wide);
}

void RunOnUiThread(std::function<void()> work, UiTurn turn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || (turn == UiTurn::kAtOnce && OnUiThread())) {
    work();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

UiFont MakeUiFont(const Text& face, int size, int bold, int arg4, int arg5, int arg6, int arg7,
                  int arg8) {
  return UiFont{face, size, bold, arg4, arg5, arg6, arg7, arg8};
}

namespace detail {

QString ToQString(const Text& text) {
  const std::u16string wide = Cp936ToUtf16(text);
  return QString::fromStdU16String(wide);
}

Text FromQString(const QString& text) { return Utf16ToCp936(text.toStdU16String()); }

QColor ColourFromBgr(Colour bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

QFont ToQFont(const UiFont& font) {
  QFont qfont(ToQString(font.face));
  if (font.fixedPitch) {
    // Where the face is missing, another fixed-pitch face rather than the default proportional one.
    qfont.setFamilies({ToQString(font.face), QStringLiteral("monospace")});
    qfont.setStyleHint(QFont::Monospace);
  }
  if (font.size > 0) qfont.setPixelSize(font.size);
  qfont.setBold(font.bold == 1);
  return qfont;
}

QObject* ControlCore::Object() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return object_;
}

QWidget* ControlCore::Widget() const { return qobject_cast<QWidget*>(Object()); }

void Track(const std::shared_ptr<ControlCore>& core, QObject* object) {
  {
    std::lock_guard<std::mutex> lock(core->mutex_);
    core->object_ = object;
  }
  // Cleared under the lock before Qt drops the calls still queued to the object, so none can be
  // queued to it after that.
  std::weak_ptr<ControlCore> weak = core;
  QObject::connect(object, &QObject::destroyed, [weak, object] {
    auto tracked = weak.lock();
    if (!tracked) return;
    std::lock_guard<std::mutex> lock(tracked->mutex_);
    if (tracked->object_ == object) tracked->object_ = nullptr;
  });
}

void ControlCore::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  object_ = nullptr;
}

void ControlCore::Post(std::function<void(QObject&)> apply) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (object_ == nullptr) return;
  QObject* object = object_;
  QMetaObject::invokeMethod(object, [object, apply = std::move(apply)] { apply(*object); }, Qt::QueuedConnection);
}

void ControlCore::SetText(const Text& text) {
  caption = text;
  if (QWidget* widget = Widget()) widget->setProperty("text", ToQString(text));
}

Text ControlCore::GetText() { return caption; }

namespace {

// Windows-style key codes for the keys the system's handlers can see.
int KeyCodeOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return kKeyEnter;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;  // same as ASCII
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // upper-case ASCII
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
  return key & 0xFFFF;
}

// Routes a widget's mouse and key events to its control's handlers; never swallows them, so the
// widget still behaves as usual.
class EventRouter : public QObject {
 public:
  EventRouter(std::weak_ptr<ControlCore> core, QWidget* control, QObject* parent)
      : QObject(parent), core_(std::move(core)), control_(control) {}  // a child of `control`

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto core = core_.lock();
    if (!core) return false;
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick;
    // A label takes no mouse input of its own; keeping its clicks from reaching the control
    // under it stops one click from firing two controls' handlers.
    const bool swallow = mouse && qobject_cast<QLabel*>(watched) != nullptr;
    // A disabled control (its window's or its own) is drawn grey and does not act.
    if (mouse && !control_->isEnabled()) return swallow;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) Call(core->onLeftDown, mouse);
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        Call(core->onLeftUp, mouse);
        // Buttons report their click through `clicked`; other kinds click on a release inside.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!qobject_cast<QAbstractButton*>(control_) && widget &&
            widget->rect().contains(mouse->position().toPoint()) && core->onClick) {
          const auto heldWindow = WindowObjectOf(control_);
          auto handler = core->onClick;
          handler();
        }
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) Call(core->onDoubleClick, mouse);
        break;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto heldWindow = WindowObjectOf(control_);
        if (core->onKey) {
          auto handler = core->onKey;
          handler(KeyCodeOf(*key), 0);
        }
        if (IsButtonActivation(*core, *key)) {
          ActivateButton(*core);
          return true;
        }
        break;
      }
      case QEvent::KeyRelease:
        // Pressing took the key; the button's own release must not click a second time.
        if (IsButtonActivation(*core, *static_cast<QKeyEvent*>(event))) return true;
        break;
      default:
        break;
    }
    return swallow;
  }

 private:
  // Space, Enter or Return on a button (or a control that acts as one) that has the keyboard.
  bool IsButtonActivation(const ControlCore& core, const QKeyEvent& key) const {
    const bool button = qobject_cast<QAbstractButton*>(control_) != nullptr || core.actsAsButton;
    if (!button || key.modifiers() & ~Qt::KeypadModifier) return false;
    return key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
  }

  // The key acts as the left button at the control's middle: down, up, click; on a label or
  // picture also its double click, which may be the one thing it does.
  void ActivateButton(const ControlCore& core) {
    if (!control_->isEnabled()) return;
    const QPoint middle = control_->rect().center();
    for (const auto& slot : {core.onLeftDown, core.onLeftUp}) {
      if (slot) slot(middle.x(), middle.y());
    }
    if (!control_->isEnabled()) return;
    if (auto* button = qobject_cast<QAbstractButton*>(control_)) {
      button->click();  // `clicked` runs onClick
      return;
    }
    if (auto click = core.onClick) click();
    if (auto twice = core.onDoubleClick) twice(middle.x(), middle.y());
  }

  void Call(const std::function<void(int, int)>& slot, QMouseEvent* mouse) const {
    if (!slot) return;
    const auto heldWindow = WindowObjectOf(control_);
    auto handler = slot;  // the handler may replace itself
    const QPoint at = mouse->position().toPoint();
    handler(at.x(), at.y());
  }

  std::weak_ptr<ControlCore> core_;
  QWidget* control_;
};

}  // namespace

void PaintFocusFrame(QWidget& widget) {
  if (!widget.hasFocus()) return;
  QPainter painter(&widget);
  painter.setPen(widget.palette().color(QPalette::Highlight));
  painter.drawRect(widget.rect().adjusted(0, 0, -1, -1));
  // A light line inside it, so that it also shows on a picture of the highlight's own colour.
  painter.setPen(widget.palette().color(QPalette::Base));
  painter.drawRect(widget.rect().adjusted(1, 1, -2, -2));
}

QWidget* HostWidget(const Host& host) {
  auto core = host.HostCore();
  return core ? core->Widget() : nullptr;
}

void AttachWidget(const std::shared_ptr<ControlCore>& core, QWidget* widget, const Host& parent,
                  int x, int y, int w, int h, QWidget* eventSource) {
  QWidget* parentWidget = HostWidget(parent);
  widget->setParent(parentWidget);
  widget->setGeometry(x, y, w, h);
  Track(core, widget);
  std::weak_ptr<ControlCore> weak = core;
  auto* router = new EventRouter(weak, widget, widget);
  widget->installEventFilter(router);
  if (eventSource && eventSource != widget) eventSource->installEventFilter(router);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, button, [weak, button] {
      auto c = weak.lock();
      if (!c || !c->onClick) return;
      const auto heldWindow = WindowObjectOf(button);
      auto handler = c->onClick;
      handler();
    });
  }
  // A widget without a parent would become a window of its own.
  if (parentWidget) widget->show();
}

}  // namespace detail

// ---- Control ----

Control::Control() = default;
Control::~Control() = default;

void Control::Attach(std::shared_ptr<detail::ControlCore> core) { core_ = std::move(core); }

bool Control::IsAlive() const { return core_ && core_->Object() != nullptr; }

void Control::SetText(const Text& text) {
  auto core = core_;
  detail::Post(core, [core, text](QWidget&) { core->SetText(text); });
}

Text Control::GetText() const {
  auto core = core_;
  return detail::Ask(core, [core](QWidget&) { return core->GetText(); });
}

void Control::SetTextColour(Colour bgr) {
  detail::Post(core_, [bgr](QWidget& widget) {
    QPalette palette = widget.palette();
    const QColor colour = detail::ColourFromBgr(bgr);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
  });
}

void Control::SetVisible(bool visible) {
  detail::Post(core_, [visible](QWidget& widget) { widget.setVisible(visible); });
}

bool Control::IsVisible() const {
  return detail::Ask(core_, [](QWidget& widget) { return !widget.isHidden(); });
}

void Control::SetDisabled(bool disabled) {
  detail::Post(core_, [disabled](QWidget& widget) { widget.setEnabled(!disabled); });
}

void Control::SetFont(const UiFont& font) {
  detail::Post(core_, [font](QWidget& widget) { widget.setFont(detail::ToQFont(font)); });
}

void Control::SetToolTip(const Text& text) {
  detail::Post(core_, [text](QWidget& widget) { widget.setToolTip(detail::ToQString(text)); });
}

void Control::SetFocus() {
  detail::Post(core_, [](QWidget& widget) {
    widget.setFocusPolicy(widget.focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : widget.focusPolicy());
    widget.setFocus(Qt::OtherFocusReason);
  });
}

void Control::ActAsButton() {
  auto core = core_;
  detail::Post(core, [core](QWidget& widget) {
    core->actsAsButton = true;
    widget.setFocusPolicy(Qt::StrongFocus);
  });
}

namespace {
template <typename Slot, typename Handler>
void SetHandler(const std::shared_ptr<detail::ControlCore>& core, Slot slot, Handler handler) {
  detail::Post<QObject>(core, [core, slot, handler = std::move(handler)](QObject&) mutable {
    (*core).*slot = std::move(handler);
  });
}
}  // namespace

void Control::OnClick(std::function<void()> handler) {
  SetHandler(core_, &detail::ControlCore::onClick, std::move(handler));
}
void Control::OnLeftButtonDown(std::function<void(int, int)> handler) {
  SetHandler(core_, &detail::ControlCore::onLeftDown, std::move(handler));
}
void Control::OnLeftButtonUp(std::function<void(int, int)> handler) {
  SetHandler(core_, &detail::ControlCore::onLeftUp, std::move(handler));
}
void Control::OnDoubleClick(std::function<void(int, int)> handler) {
  SetHandler(core_, &detail::ControlCore::onDoubleClick, std::move(handler));
}
void Control::OnKey(std::function<void(int, int)> handler) {
  SetHandler(core_, &detail::ControlCore::onKey, std::move(handler));
}

}  // namespace tsly
