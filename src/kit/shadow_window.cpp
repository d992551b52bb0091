#include "kit/shadow_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVariant>
#include <QWidget>

#include "kit/kit_internal.h"

namespace tsly {
namespace {

// The shadow's own window: shows the image it was given and nothing else.
class ShadowWidget final : public QWidget {
 public:
  explicit ShadowWidget(QWidget* owner)
      : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

  void SetImage(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

// Stands in for a subclassed window procedure. Qt sends these events once the window's geometry,
// state and visibility are already the new ones, so the routine sees the window as handled.
class ProcFilter final : public QObject {
 public:
  ProcFilter(QWidget* window, wnd::WNDPROC proc) : QObject(window), window_(window), proc_(proc) {
    setObjectName(QStringLiteral("Nuvra.WndShadow.Subclass"));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Move:
        Forward(wnd::WM_MOVE, 0);
        break;
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        Forward(wnd::WM_SIZE, 0);
        break;
      case QEvent::Show:
        Forward(wnd::WM_SHOWWINDOW, 1);
        break;
      case QEvent::Hide:
        Forward(wnd::WM_SHOWWINDOW, 0);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Forward(unsigned message, std::uintptr_t wParam) { proc_(window_, message, wParam, 0); }

  QWidget* window_;
  wnd::WNDPROC proc_;
};

ProcFilter* FindFilter(QWidget* window) {
  return window->findChild<ProcFilter*>(QStringLiteral("Nuvra.WndShadow.Subclass"),
                                        Qt::FindDirectChildrenOnly);
}

}  // namespace

HWND GetWindowHandle(const KitWindow& window) {
  return window.windowCore() ? detail::WindowWidget(window) : nullptr;
}

namespace wnd {

bool IsWindow(HWND window) {
  if (window == nullptr || QApplication::instance() == nullptr) return false;
  // Looked up by address only, so a stale handle is safe to ask about.
  return QApplication::allWidgets().contains(window);
}

bool IsWindowVisible(HWND window) { return IsWindow(window) && window->isVisible(); }
bool IsZoomed(HWND window) { return IsWindow(window) && (window->windowState() & Qt::WindowMaximized); }
bool IsIconic(HWND window) { return IsWindow(window) && (window->windowState() & Qt::WindowMinimized); }

bool GetWindowRect(HWND window, RECT* rect) {
  if (!IsWindow(window) || rect == nullptr) return false;
  const QRect frame = window->isWindow() ? window->frameGeometry() : window->geometry();
  rect->left = frame.x();
  rect->top = frame.y();
  rect->right = frame.x() + frame.width();
  rect->bottom = frame.y() + frame.height();
  return true;
}

void SetPropA(HWND window, const char* name, std::intptr_t value) {
  if (!IsWindow(window)) return;
  window->setProperty(name, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(value)));
}

std::intptr_t GetPropA(HWND window, const char* name) {
  if (!IsWindow(window)) return 0;
  return static_cast<std::intptr_t>(window->property(name).toLongLong());
}

void RemovePropA(HWND window, const char* name) {
  if (!IsWindow(window)) return;
  window->setProperty(name, QVariant());
}

HWND CreateShadowWindow(HWND owner) {
  if (!IsWindow(owner) || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return nullptr;
  }
  // A Wayland client cannot place its own windows, so a shadow could never line up.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  auto* shadow = new ShadowWidget(owner);
  shadow->setGeometry(0, 0, 0, 0);
  return shadow;
}

void DestroyWindow(HWND window) {
  if (!IsWindow(window)) return;
  delete window;
}

void ShowWindow(HWND window, int command) {
  if (!IsWindow(window)) return;
  if (command == SW_HIDE) {
    window->hide();
  } else {
    window->show();
  }
}

void MoveWindow(HWND window, int x, int y, int width, int height) {
  if (!IsWindow(window)) return;
  window->setGeometry(x, y, width, height);
}

std::intptr_t SubclassWindow(HWND window, WNDPROC proc) {
  if (!IsWindow(window) || proc == nullptr) return 0;
  if (ProcFilter* old = FindFilter(window)) {
    window->removeEventFilter(old);
    delete old;
  }
  window->installEventFilter(new ProcFilter(window, proc));
  return 1;  // the window's own event handling
}

void RestoreWindowProc(HWND window, std::intptr_t /*previous*/) {
  if (!IsWindow(window)) return;
  if (ProcFilter* filter = FindFilter(window)) {
    window->removeEventFilter(filter);
    delete filter;
  }
}

}  // namespace wnd

ShadowPath::ShadowPath() : path_(std::make_unique<QPainterPath>()) {
  path_->setFillRule(Qt::OddEvenFill);
}
ShadowPath::~ShadowPath() = default;
ShadowPath::ShadowPath(ShadowPath&&) noexcept = default;
ShadowPath& ShadowPath::operator=(ShadowPath&&) noexcept = default;

void ShadowPath::AddRectangle(float x, float y, float width, float height) {
  path_->addRect(QRectF(x, y, width, height));
}

void ShadowPath::AddArc(float x, float y, float width, float height, float startAngle,
                        float sweepAngle) {
  // GDI+ turns clockwise on screen, Qt counter-clockwise; an arc joins the figure with a line.
  const QRectF box(x, y, width, height);
  if (newFigure_) path_->arcMoveTo(box, -startAngle);
  newFigure_ = false;
  path_->arcTo(box, -startAngle, -sweepAngle);
}

void ShadowPath::CloseFigure() {
  path_->closeSubpath();
  newFigure_ = true;
}

const QPainterPath& ShadowPath::path() const { return *path_; }

struct ShadowCanvas::Impl {
  QImage image;
  std::unique_ptr<QPainter> painter;
  QPainter& Painter() {
    if (!painter) painter = std::make_unique<QPainter>(&image);
    return *painter;
  }
};

ShadowCanvas::ShadowCanvas(int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->image = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
  impl_->image.fill(Qt::transparent);
}

ShadowCanvas::~ShadowCanvas() = default;

void ShadowCanvas::ExcludeRect(int left, int top, int right, int bottom) {
  if (impl_->image.isNull()) return;
  QRegion paintable(impl_->image.rect());
  paintable -= QRegion(left, top, right - left, bottom - top);
  QPainter& p = impl_->Painter();
  p.setClipRegion(paintable);
}

void ShadowCanvas::ExcludeRoundRect(int left, int top, int right, int bottom, int ellipseWidth,
                                    int ellipseHeight) {
  if (impl_->image.isNull()) return;
  QPainterPath all;
  all.addRect(impl_->image.rect());
  QPainterPath excluded;
  excluded.addRoundedRect(QRectF(left, top, right - left, bottom - top), ellipseWidth / 2.0,
                          ellipseHeight / 2.0);
  QPainter& p = impl_->Painter();
  p.setClipPath(all.subtracted(excluded));
}

void ShadowCanvas::SetAntiAlias(bool on) {
  if (impl_->image.isNull()) return;
  impl_->Painter().setRenderHint(QPainter::Antialiasing, on);
}

void ShadowCanvas::DrawPath(std::uint32_t argb, float penWidth, const ShadowPath& path) {
  if (impl_->image.isNull()) return;
  QPainter& p = impl_->Painter();
  p.save();
  // GDI+ puts pixel centres on whole coordinates, Qt half a pixel further.
  p.translate(0.5, 0.5);
  QPen pen(QColor::fromRgba(argb));
  pen.setWidthF(penWidth);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path.path());
  p.restore();
}

void ShadowCanvas::ResetClip() {
  if (impl_->painter) impl_->painter->setClipping(false);
}

int ShadowCanvas::width() const { return impl_->image.width(); }
int ShadowCanvas::height() const { return impl_->image.height(); }

const QImage& ShadowCanvas::image() {
  impl_->painter.reset();
  return impl_->image;
}

void UpdateLayeredWindow(HWND shadow, ShadowCanvas& canvas, int ringSize) {
  auto* widget = dynamic_cast<ShadowWidget*>(wnd::IsWindow(shadow) ? shadow : nullptr);
  if (widget == nullptr) return;
  const QImage& image = canvas.image();
  QRegion ring(image.rect());
  if (ringSize > 0 && image.width() > 2 * ringSize && image.height() > 2 * ringSize) {
    ring -= QRegion(ringSize, ringSize, image.width() - 2 * ringSize, image.height() - 2 * ringSize);
  }
  widget->setMask(ring);
  widget->SetImage(image);
}

QImage ShadowWindowImage(HWND shadow) {
  auto* widget = dynamic_cast<ShadowWidget*>(wnd::IsWindow(shadow) ? shadow : nullptr);
  return widget != nullptr ? widget->Image() : QImage();
}

}  // namespace tsly
