#pragma once
// The window-system calls behind the window shadow, over Qt: the window tests, window properties
// kept as properties of the window object, an event filter standing in for a subclassed window
// procedure, and the shadow's own translucent, mouse-transparent tool window with its image.
// Qt-free so that shell/ can use it; UI thread only.
#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class QImage;
class QPainterPath;

namespace tsly {

// A top-level window or control; null is "no window".
using HWND = QWidget*;

class KitWindow;
// The handle of a loaded kit window for window-system calls (the shadow); null before it is
// loaded or after it is destroyed. UI thread.
HWND GetWindowHandle(const KitWindow& window);

namespace wnd {

// Messages that reach a subclassed procedure: the window moved, resized (also maximised,
// minimised or restored), shown (wParam 1) or hidden (wParam 0); a compositing manager started
// (wParam 1) or ended (wParam 0).
inline constexpr unsigned WM_MOVE = 3;
inline constexpr unsigned WM_SIZE = 5;
inline constexpr unsigned WM_SHOWWINDOW = 24;
inline constexpr unsigned WM_DWMCOMPOSITIONCHANGED = 0x031E;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// False for null and for a window that no longer exists.
bool IsWindow(HWND window);
bool IsWindowVisible(HWND window);
bool IsZoomed(HWND window);
bool IsIconic(HWND window);
// Screen rectangle of the window's frame.
bool GetWindowRect(HWND window, RECT* rect);

// Integer properties of the window object; an absent one reads 0.
void SetPropA(HWND window, const char* name, std::intptr_t value);
std::intptr_t GetPropA(HWND window, const char* name);
void RemovePropA(HWND window, const char* name);

// The shadow window of `owner`: frameless, translucent, input-transparent, never focused, left
// alone by the window manager, kept directly under its owner (on X: under the top-level window that
// holds it, with no other window between, however the windows are raised, opened and closed) and
// destroyed with it. Null where windows cannot be placed (a Wayland session) or without a running
// application.
HWND CreateShadowWindow(HWND owner);
// Whether translucent windows are blended over what lies under them: on an X server only while a
// compositing manager runs (it owns the selection _NET_WM_CM_S<screen>). Without one the shadow's
// see-through ring would show as a solid frame, so shadow windows show only while this holds. Its
// changes are followed: when it stops, every shadow window hides; when it changes either way,
// every window with a subclassed procedure gets WM_DWMCOMPOSITIONCHANGED. UI thread.
bool CanBlendWindows();
void DestroyWindow(HWND window);
// SW_SHOW shows a shadow window only while windows can be blended, directly under its owner.
void ShowWindow(HWND window, int command);
void MoveWindow(HWND window, int x, int y, int width, int height);

using WNDPROC = std::intptr_t (*)(HWND window, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam);
// Routes the window's move, size and show messages to `proc` after the window has handled them.
// Returns a non-zero value standing for the procedure in place before.
std::intptr_t SubclassWindow(HWND window, WNDPROC proc);
// Puts back the procedure that SubclassWindow returned.
void RestoreWindowProc(HWND window, std::intptr_t previous);

}  // namespace wnd

// A figure of lines and arcs; angles as GDI+ takes them (degrees, clockwise from the x axis).
class ShadowPath {
 public:
  ShadowPath();
  ~ShadowPath();
  ShadowPath(ShadowPath&&) noexcept;
  ShadowPath& operator=(ShadowPath&&) noexcept;
  void AddRectangle(float x, float y, float width, float height);
  void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle);
  void CloseFigure();
  const QPainterPath& path() const;

 private:
  std::unique_ptr<QPainterPath> path_;
  bool newFigure_ = true;
};

// A 32-bit premultiplied ARGB image, fully transparent when made, with a pen that draws on whole
// pixels the way GDI+ does (a one-pixel line on a whole coordinate covers that pixel row).
class ShadowCanvas {
 public:
  ShadowCanvas(int width, int height);
  ~ShadowCanvas();
  ShadowCanvas(const ShadowCanvas&) = delete;
  ShadowCanvas& operator=(const ShadowCanvas&) = delete;
  // Leaves everything outside the rectangle (left, top, right, bottom exclusive) paintable.
  void ExcludeRect(int left, int top, int right, int bottom);
  // The same with corners of an ellipse of ellipseWidth x ellipseHeight.
  void ExcludeRoundRect(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight);
  void SetAntiAlias(bool on);
  // `argb`: alpha in the top byte, then red, green, blue.
  void DrawPath(std::uint32_t argb, float penWidth, const ShadowPath& path);
  // The same pixels DrawPath gives inside the rectangle (right, bottom exclusive) and nothing
  // outside it, at the cost of that area only.
  void DrawPathIn(std::uint32_t argb, float penWidth, const ShadowPath& path, int left, int top,
                  int right, int bottom);
  // Covers the rectangle (inside the clip) with the colour as a pen does the whole pixels it covers.
  void FillRect(std::uint32_t argb, int left, int top, int right, int bottom);
  void ResetClip();
  int width() const;
  int height() const;
  // Ends the painting and gives the image.
  const QImage& image();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Shows `canvas` on the shadow window, shaped to the ring of `ringSize` pixels around the
// owner's rectangle so that the owner's area is never covered, composited or not.
void UpdateLayeredWindow(HWND shadow, ShadowCanvas& canvas, int ringSize);
// The image the shadow window holds and shows; null until a layer has been painted for it.
QImage ShadowWindowImage(HWND shadow);
// What the shadow window's image was painted from, as its painter describes it (empty before the
// first image), so that a layer that would come out the same is not painted again.
std::string ShadowWindowImageKey(HWND shadow);
void SetShadowWindowImageKey(HWND shadow, std::string key);

}  // namespace tsly
