#include "kit/shadow_window.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QVariant>
#include <QPointer>
#include <QWidget>
#include <sys/mman.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {
namespace {

// The shadow's own window: shows the image it was given and nothing else. The window manager
// leaves it alone (it would stack it by rules of its own: above its owner, or above every window
// when it maps again); the program keeps it directly under its owner itself (DesktopWatch).
class ShadowWidget final : public QWidget {
 public:
  explicit ShadowWidget(QWidget* owner)
      : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    All().push_back(this);
  }
  ~ShadowWidget() override { std::erase(All(), this); }

  static std::vector<ShadowWidget*>& All() {
    static std::vector<ShadowWidget*> shadows;
    return shadows;
  }

  void SetImage(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& Image() const { return image_; }
  std::string key;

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

  void Forward(unsigned message, std::uintptr_t wParam) { proc_(window_, message, wParam, 0); }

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
  QWidget* window_;
  wnd::WNDPROC proc_;
};

ProcFilter* FindFilter(QWidget* window);

// Follows the X desktop for the shadows. Whether a compositing manager runs: it owns the selection
// _NET_WM_CM_S<screen number> while it runs, and the X server reports every change of that
// selection's owner (XFixes selection events, which reach the application's native event filter).
// How the windows under the root are stacked: once a shadow has shown, the server reports every
// window there that is raised, lowered, mapped or reparented, by the window manager, the program or
// any other (SubstructureNotify on the root), and each time every shadow is put back in its place.
class DesktopWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  // The watch of the application's X connection, made on first use; null off X11.
  static DesktopWatch* Get() {
    static QPointer<DesktopWatch> watch;
    if (watch) return watch;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) return nullptr;
    watch = new DesktopWatch(connection);
    return watch;
  }

  bool Runs() const { return runs_; }

  // Puts every shadow window directly under the top-level window that holds its owner (the window
  // manager's frame around it, or the owner itself), so that no other window comes between them
  // and no shadow lies over another window; and from then on after every change of the stacking.
  void KeepShadowsUnderOwners() {
    FollowStacking();
    std::vector<xcb_window_t> stack = RootChildren();
    for (const ShadowWidget* shadow : ShadowWidget::All()) {
      const QWidget* owner = shadow->parentWidget();
      const auto self = static_cast<xcb_window_t>(shadow->internalWinId());
      const auto ownerWindow = static_cast<xcb_window_t>(owner != nullptr ? owner->internalWinId() : 0);
      if (self == XCB_NONE || ownerWindow == XCB_NONE) continue;
      // Looked up each time: a window manager reparents a window into a frame when it maps.
      const xcb_window_t ownerTop = TopLevelOf(ownerWindow);
      const auto top = std::find(stack.begin(), stack.end(), ownerTop);
      const auto at = std::find(stack.begin(), stack.end(), self);
      if (top == stack.end() || at == stack.end() || at + 1 == top) continue;
      const std::uint32_t below[] = {ownerTop, XCB_STACK_MODE_BELOW};
      // Checked, so that a frame gone meanwhile is no error reported to Qt.
      std::free(xcb_request_check(
          connection_, xcb_configure_window_checked(connection_, self,
                                                    XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below)));
      stack.erase(at);
      stack.insert(std::find(stack.begin(), stack.end(), ownerTop), self);
    }
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (xfixesEvents_ == 0 || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != xfixesEvents_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
    if (reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection != atom_) return false;
    // Asked again once Qt is done with the event: the owner it names may be gone already.
    QMetaObject::invokeMethod(this, [this] { Update(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  explicit DesktopWatch(xcb_connection_t* connection) : QObject(qGuiApp), connection_(connection) {
    // The screen of the display name Qt connected to (":0.1" is screen 1), read as xcb reads it;
    // the default is 0.
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str()),
            nullptr)) {
      atom_ = atom->atom;
      std::free(atom);
    }
    root_ = RootOf(connection_, screen);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (atom_ != XCB_NONE && xfixes != nullptr && xfixes->present && root_ != XCB_NONE) {
      std::free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 1, 0), nullptr));
      xcb_xfixes_select_selection_input(connection_, root_, atom_,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      xfixesEvents_ = xfixes->first_event;
    }
    runs_ = OwnerRuns();
    qGuiApp->installNativeEventFilter(this);
  }
  ~DesktopWatch() override {
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    delete stackingNotifier_;
    if (stackingEvents_ != nullptr) xcb_disconnect(stackingEvents_);
  }

  static xcb_window_t RootOf(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
    return roots.rem > 0 ? roots.data->root : XCB_NONE;
  }

  // The stacking's changes come on a connection of their own: the root's SubstructureNotify also
  // brings every request that a client sends the window manager through the root
  // (_NET_ACTIVE_WINDOW, _NET_WM_STATE, ...), which Qt would take as sent to its own windows.
  void FollowStacking() {
    if (stackingEvents_ != nullptr || root_ == XCB_NONE) return;
    int screen = 0;
    stackingEvents_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(stackingEvents_) || RootOf(stackingEvents_, screen) != root_) return;  // unfollowed
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(stackingEvents_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(stackingEvents_);
    stackingNotifier_ = new QSocketNotifier(xcb_get_file_descriptor(stackingEvents_), QSocketNotifier::Read);
    QObject::connect(stackingNotifier_, &QSocketNotifier::activated, this, [this] { ReadStackingEvents(); });
  }

  // Every event at hand is read first: a window dragged brings dozens.
  void ReadStackingEvents() {
    bool restacked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(stackingEvents_)) {
      switch (event->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
          restacked = true;
          break;
        default:
          break;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(stackingEvents_)) stackingNotifier_->setEnabled(false);
    if (restacked) KeepShadowsUnderOwners();
  }

  bool OwnerRuns() const {
    if (atom_ == XCB_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom_), nullptr);
    const bool runs = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    return runs;
  }

  // The root's children, bottom to top.
  std::vector<xcb_window_t> RootChildren() const {
    std::vector<xcb_window_t> children;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
      const xcb_window_t* first = xcb_query_tree_children(tree);
      children.assign(first, first + xcb_query_tree_children_length(tree));
      std::free(tree);
    }
    return children;
  }

  // The root's child that holds `window` (the window itself when it is one); none when it is gone.
  xcb_window_t TopLevelOf(xcb_window_t window) const {
    while (window != XCB_NONE) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
      if (tree == nullptr) return XCB_NONE;
      const xcb_window_t parent = tree->parent;
      const bool top = parent == tree->root;
      std::free(tree);
      if (top) return window;
      window = parent;
    }
    return XCB_NONE;
  }

  // Hides every shadow as the manager goes, and tells every shadowed window either way, so that
  // its procedure shows its shadow again once there is a manager.
  void Update() {
    const bool runs = OwnerRuns();
    if (runs == runs_) return;
    runs_ = runs;
    if (!runs) {
      for (ShadowWidget* shadow : ShadowWidget::All()) shadow->hide();
    }
    for (QWidget* widget : QApplication::allWidgets()) {
      if (ProcFilter* filter = widget->isWindow() ? FindFilter(widget) : nullptr) {
        filter->Forward(wnd::WM_DWMCOMPOSITIONCHANGED, runs ? 1 : 0);
      }
    }
  }

  xcb_connection_t* connection_;  // Qt's
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t atom_ = XCB_NONE;
  std::uint8_t xfixesEvents_ = 0;  // 0: the server does not report selection changes
  bool runs_ = false;
  xcb_connection_t* stackingEvents_ = nullptr;
  QSocketNotifier* stackingNotifier_ = nullptr;
};

bool PlatformIs(const char* name) { return QGuiApplication::platformName().startsWith(QLatin1String(name)); }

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
  if (PlatformIs("wayland")) return nullptr;
  DesktopWatch::Get();  // followed from the first shadow on
  auto* shadow = new ShadowWidget(owner);
  shadow->setGeometry(0, 0, 0, 0);
  return shadow;
}

bool CanBlendWindows() {
  if (PlatformIs("wayland")) return false;
  if (!PlatformIs("xcb")) return true;
  const DesktopWatch* watch = DesktopWatch::Get();
  return watch != nullptr && watch->Runs();
}

void DestroyWindow(HWND window) {
  if (!IsWindow(window)) return;
  delete window;
}

void ShowWindow(HWND window, int command) {
  if (!IsWindow(window)) return;
  if (command == SW_HIDE) {
    window->hide();
    return;
  }
  if (dynamic_cast<ShadowWidget*>(window) != nullptr) {
    if (!CanBlendWindows()) return;
    // Put in its place before it maps: mapped first, it would lie over every window for a moment.
    if (DesktopWatch* watch = DesktopWatch::Get()) {
      window->winId();
      watch->KeepShadowsUnderOwners();
    }
  }
  window->show();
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
  // Kept so that a painter on part of the image can be set up the same way.
  enum class Clip { None, Region, Path } clip = Clip::None;
  QRegion clipRegion;
  QPainterPath clipPath;
  bool antialias = false;

  QPainter& Painter() {
    if (!painter) painter = std::make_unique<QPainter>(&image);
    return *painter;
  }
  void SetUp(QPainter& p) const {
    if (clip == Clip::Region) p.setClipRegion(clipRegion);
    if (clip == Clip::Path) p.setClipPath(clipPath);
    p.setRenderHint(QPainter::Antialiasing, antialias);
  }
};

namespace {

void Stroke(QPainter& p, std::uint32_t argb, float penWidth, const QPainterPath& path) {
  p.save();
  // GDI+ puts pixel centres on whole coordinates, Qt half a pixel further.
  p.translate(0.5, 0.5);
  QPen pen(QColor::fromRgba(argb));
  pen.setWidthF(penWidth);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.restore();
}

}  // namespace

ShadowCanvas::ShadowCanvas(int width, int height) : impl_(std::make_unique<Impl>()) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) return;
  // Fresh zeroed pages are already fully transparent: no pass over the whole image to clear it.
  // They are mapped in one call: the outlines' columns touch every page of the image, and taking
  // those faults one by one costs milliseconds.
  struct Mapping {
    void* address;
    std::size_t length;
  };
  const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  void* bits = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                    -1, 0);
  if (bits == MAP_FAILED) return;
  impl_->image = QImage(
      static_cast<uchar*>(bits), width, height, width * 4, QImage::Format_ARGB32_Premultiplied,
      [](void* info) {
        auto* mapping = static_cast<Mapping*>(info);
        munmap(mapping->address, mapping->length);
        delete mapping;
      },
      new Mapping{bits, length});
}

ShadowCanvas::~ShadowCanvas() = default;

void ShadowCanvas::ExcludeRect(int left, int top, int right, int bottom) {
  if (impl_->image.isNull()) return;
  QRegion paintable(impl_->image.rect());
  paintable -= QRegion(left, top, right - left, bottom - top);
  impl_->clip = Impl::Clip::Region;
  impl_->clipRegion = paintable;
  impl_->Painter().setClipRegion(paintable);
}

void ShadowCanvas::ExcludeRoundRect(int left, int top, int right, int bottom, int ellipseWidth,
                                    int ellipseHeight) {
  if (impl_->image.isNull()) return;
  QPainterPath all;
  all.addRect(impl_->image.rect());
  QPainterPath excluded;
  excluded.addRoundedRect(QRectF(left, top, right - left, bottom - top), ellipseWidth / 2.0,
                          ellipseHeight / 2.0);
  impl_->clip = Impl::Clip::Path;
  impl_->clipPath = all.subtracted(excluded);
  impl_->Painter().setClipPath(impl_->clipPath);
}

void ShadowCanvas::SetAntiAlias(bool on) {
  if (impl_->image.isNull()) return;
  impl_->antialias = on;
  impl_->Painter().setRenderHint(QPainter::Antialiasing, on);
}

void ShadowCanvas::DrawPath(std::uint32_t argb, float penWidth, const ShadowPath& path) {
  if (impl_->image.isNull()) return;
  Stroke(impl_->Painter(), argb, penWidth, path.path());
}

void ShadowCanvas::DrawPathIn(std::uint32_t argb, float penWidth, const ShadowPath& path, int left,
                              int top, int right, int bottom) {
  QImage& image = impl_->image;
  const QRect area = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & image.rect();
  if (area.isEmpty()) return;
  // A painter on a view of just these pixels rasterises only them; shifting by whole pixels
  // leaves every coverage as it was.
  const qsizetype stride = image.bytesPerLine();
  QImage view(image.bits() + area.y() * stride + area.x() * 4, area.width(), area.height(), stride,
              image.format());
  QPainter p(&view);
  p.translate(-area.x(), -area.y());
  impl_->SetUp(p);
  Stroke(p, argb, penWidth, path.path());
}

void ShadowCanvas::FillRect(std::uint32_t argb, int left, int top, int right, int bottom) {
  QImage& image = impl_->image;
  const QRect area = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & image.rect();
  if (area.isEmpty()) return;
  if (impl_->clip == Impl::Clip::Path) {
    QPainter& p = impl_->Painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, QColor::fromRgba(argb));
    p.restore();
    return;
  }
  // Written here rather than through a painter: a tall run is hundreds of spans, which the raster
  // engine hands to a pool of threads it starts for the purpose. The colour is the one a painter
  // leaves on a clear pixel, blended over what is there the way the painter does.
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(Qt::transparent);
  {
    QPainter p(&pixel);
    p.fillRect(0, 0, 1, 1, QColor::fromRgba(argb));
  }
  const std::uint32_t colour = reinterpret_cast<const std::uint32_t*>(pixel.constBits())[0];
  const std::uint32_t keep = 255 - (colour >> 24);
  const auto blend = [colour, keep](std::uint32_t dst) {
    // colour + dst * keep / 255 per channel, rounded as the raster engine rounds.
    std::uint64_t t = ((std::uint64_t{dst} | (std::uint64_t{dst} << 24)) & 0x00ff00ff00ff00ffULL) * keep;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return colour + (static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24));
  };
  const QRegion inside = impl_->clip == Impl::Clip::Region ? impl_->clipRegion & area : QRegion(area);
  for (const QRect& r : inside) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
      for (int x = r.left(); x <= r.right(); ++x) line[x] = blend(line[x]);
    }
  }
}

void ShadowCanvas::ResetClip() {
  impl_->clip = Impl::Clip::None;
  if (impl_->painter) impl_->painter->setClipping(false);
}

int ShadowCanvas::width() const { return impl_->image.width(); }
int ShadowCanvas::height() const { return impl_->image.height(); }

const QImage& ShadowCanvas::image() {
  impl_->painter.reset();
  return impl_->image;
}

namespace {

// The shadow window behind a handle, or null when the handle is not a live shadow window.
ShadowWidget* AsShadow(HWND shadow) {
  return dynamic_cast<ShadowWidget*>(wnd::IsWindow(shadow) ? shadow : nullptr);
}

}  // namespace

void UpdateLayeredWindow(HWND shadow, ShadowCanvas& canvas, int ringSize) {
  ShadowWidget* widget = AsShadow(shadow);
  if (widget == nullptr) return;
  const QImage& image = canvas.image();
  QRegion ring(image.rect());
  if (ringSize > 0 && image.width() > 2 * ringSize && image.height() > 2 * ringSize) {
    ring -= QRegion(ringSize, ringSize, image.width() - 2 * ringSize, image.height() - 2 * ringSize);
  }
  widget->setMask(ring);
  widget->SetImage(image);
  widget->key.clear();
}

QImage ShadowWindowImage(HWND shadow) {
  ShadowWidget* widget = AsShadow(shadow);
  return widget != nullptr ? widget->Image() : QImage();
}

std::string ShadowWindowImageKey(HWND shadow) {
  ShadowWidget* widget = AsShadow(shadow);
  return widget != nullptr ? widget->key : std::string();
}

void SetShadowWindowImageKey(HWND shadow, std::string key) {
  ShadowWidget* widget = AsShadow(shadow);
  if (widget != nullptr) widget->key = std::move(key);
}

}  // namespace tsly
