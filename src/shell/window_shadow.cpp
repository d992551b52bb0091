#include "shell/window_shadow.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace tsly {

using namespace wnd;

namespace {

std::atomic<std::uintptr_t> gdiplusToken{0};
std::once_flag gdiplusOnce;

// How far past the shadow's size the corner arcs (radius 4) and their anti-aliasing reach.
constexpr int kCornerReach = 10;

HWND ShadowOf(HWND window) { return reinterpret_cast<HWND>(GetPropA(window, kShadowProp)); }

// Everything the layer's pixels and shape are made from.
std::string LayerKey(HWND shadow, int width, int height) {
  return std::to_string(width) + ' ' + std::to_string(height) + ' ' +
         std::to_string(GetPropA(shadow, kShadowColorProp)) + ' ' +
         std::to_string(GetPropA(shadow, kShadowSizeProp)) + ' ' +
         std::to_string(GetPropA(shadow, kShadowDarknessProp)) + ' ' +
         std::to_string(GetPropA(shadow, kShadowRoundCornersProp)) + ' ' +
         std::to_string(GetPropA(shadow, kShadowCornerRadiusProp)) + ' ' + (GdiplusStarted() ? '1' : '0');
}

}  // namespace

void StartGdiplus() {
  // Painting needs nothing started on this platform; the token marks that start-up asked for it.
  std::call_once(gdiplusOnce, [] { gdiplusToken = 1; });
}

bool GdiplusStarted() { return gdiplusToken != 0; }

bool SetWindowShadow(HWND window, std::uint32_t colour, std::optional<int> size,
                     std::optional<int> darkness, int roundCorners,
                     std::optional<int> cornerRadius) {
  if (!IsWindow(window)) return false;

  if (size.has_value() && *size < 1) {
    HWND shadow = ShadowOf(window);
    if (IsWindow(shadow)) {
      RemovePropA(shadow, kShadowColorProp);
      RemovePropA(shadow, kShadowSizeProp);
      RemovePropA(shadow, kShadowDarknessProp);
      RemovePropA(shadow, kShadowRoundCornersProp);
      RemovePropA(shadow, kShadowCornerRadiusProp);
      DestroyWindow(shadow);
    }
    RemovePropA(window, kShadowProp);
    if (const std::intptr_t previous = GetPropA(window, kShadowProcProp); previous != 0) {
      RestoreWindowProc(window, previous);
      RemovePropA(window, kShadowProcProp);
    }
    return false;
  }

  HWND shadow = GetOrCreateShadowWindow(window);
  SetPropA(shadow, kShadowColorProp, static_cast<std::intptr_t>(colour));
  SetPropA(shadow, kShadowSizeProp, size.value_or(3));
  SetPropA(shadow, kShadowDarknessProp, darkness.value_or(50));
  SetPropA(shadow, kShadowRoundCornersProp, roundCorners);
  SetPropA(shadow, kShadowCornerRadiusProp, cornerRadius.value_or(5));
  UpdateShadowPosition(window);
  if (GetPropA(window, kShadowProcProp) == 0) {
    SetPropA(window, kShadowProcProp, SubclassWindow(window, &ShadowSubclassProcEntry));
  }
  return true;
}

HWND GetOrCreateShadowWindow(HWND window) {
  if (HWND existing = ShadowOf(window); IsWindow(existing)) return existing;
  HWND shadow = CreateShadowWindow(window);
  SetPropA(window, kShadowProp, reinterpret_cast<std::intptr_t>(shadow));
  return shadow;
}

void UpdateShadowPosition(HWND window, std::optional<bool> visible) {
  HWND shadow = ShadowOf(window);
  if (shadow == nullptr || !IsWindow(shadow)) return;
  const bool shown = visible.has_value() ? *visible : IsWindowVisible(window);
  if (!shown || IsZoomed(window) || IsIconic(window)) {
    ShowWindow(shadow, SW_HIDE);
    return;
  }
  if (!IsWindowVisible(shadow)) ShowWindow(shadow, SW_SHOW);
  // Without a compositing manager the shadow stays hidden: its layer is painted once one starts.
  if (!IsWindowVisible(shadow)) return;
  RECT rect;
  GetWindowRect(window, &rect);
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (w == 0 || h == 0) return;
  const int s = static_cast<int>(GetPropA(shadow, kShadowSizeProp));
  MoveWindow(shadow, rect.left - s, rect.top - s, w + 2 * s, h + 2 * s);
  RenderShadowLayer(window, w + 2 * s, h + 2 * s);
}

void RenderShadowLayer(HWND window, int width, int height) {
  HWND shadow = ShadowOf(window);
  if (shadow == nullptr || !IsWindow(shadow)) return;
  if (width == 0 || height == 0) {
    RECT rect;
    GetWindowRect(shadow, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    if (width == 0 || height == 0) return;
  }
  // Moves and repeated show or size messages ask again for the layer the window already shows.
  const std::string key = LayerKey(shadow, width, height);
  if (ShadowWindowImageKey(shadow) == key) return;
  ShadowCanvas canvas(width, height);
  PaintShadowOutlines(shadow, canvas, width, height);
  UpdateLayeredWindow(shadow, canvas, static_cast<int>(GetPropA(shadow, kShadowSizeProp)));
  SetShadowWindowImageKey(shadow, key);
}

void PaintShadowOutlines(HWND shadowWindow, ShadowCanvas& hdc, int width, int height) {
  if (!GdiplusStarted()) return;  // nothing drawn, the layer stays transparent
  const auto colour = static_cast<std::uint32_t>(GetPropA(shadowWindow, kShadowColorProp));
  const int s = static_cast<int>(GetPropA(shadowWindow, kShadowSizeProp));
  if (s < 1) return;
  const double darkness = s <= 8 ? static_cast<double>(GetPropA(shadowWindow, kShadowDarknessProp)) : 150;
  const int step = static_cast<int>(darkness / s);

  if (GetPropA(shadowWindow, kShadowRoundCornersProp) == 1) {
    const int radius = static_cast<int>(GetPropA(shadowWindow, kShadowCornerRadiusProp));
    hdc.ExcludeRoundRect(s, s, width - s, height - s, radius, radius);
  } else {
    hdc.ExcludeRect(s, s, width - s, height - s);
  }
  hdc.SetAntiAlias(true);
  // Away from the corners every outline is a one-pixel row or column on whole coordinates, which
  // the anti-aliased pen covers fully: those runs are filled, and only the corners, where the arcs
  // blend into one another, are drawn as paths. Stroking the whole outlines costs milliseconds.
  const int corner = s + kCornerReach;
  const bool byParts = width >= 2 * corner && height >= 2 * corner;
  for (int i = 1; i <= s; ++i) {
    const ShadowPath path = CreateRoundRectPath(static_cast<float>(i - 1), static_cast<float>(i - 1),
                                                static_cast<float>(width - 2 * i + 1),
                                                static_cast<float>(height - 2 * i + 1), 4);
    const std::uint32_t argb = ColorRefToArgb(colour, step * i);
    if (!byParts) {
      hdc.DrawPath(argb, 1.0f, path);
      continue;
    }
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - corner, 0},
                               std::pair{0, height - corner}, std::pair{width - corner, height - corner}}) {
      hdc.DrawPathIn(argb, 1.0f, path, x, y, x + corner, y + corner);
    }
    hdc.FillRect(argb, corner, i - 1, width - corner, i);                  // top
    hdc.FillRect(argb, corner, height - i, width - corner, height - i + 1);  // bottom
    hdc.FillRect(argb, i - 1, corner, i, height - corner);                 // left
    hdc.FillRect(argb, width - i, corner, width - i + 1, height - corner);   // right
  }
  hdc.ResetClip();
}

std::uint32_t ColorRefToArgb(std::uint32_t colour, int alpha) {
  const std::uint32_t r = colour & 0xFF;
  const std::uint32_t g = (colour >> 8) & 0xFF;
  const std::uint32_t b = (colour >> 16) & 0xFF;
  return (b + g * 256 + r * 65536) | ((static_cast<std::uint32_t>(alpha) & 0xFF) << 24);
}

ShadowPath CreateRoundRectPath(float x, float y, float width, float height, int radius) {
  ShadowPath path;
  if (radius <= 0) {
    path.AddRectangle(x, y, width, height);
    return path;
  }
  radius = std::clamp(radius, 1, 100);
  const auto d = static_cast<float>(2 * radius);
  path.AddArc(x, y, d, d, 180, 90);
  path.AddArc(x + width - d, y, d, d, 270, 90);
  path.AddArc(x + width - d, y + height - d, d, d, 0, 90);
  path.AddArc(x, y + height - d, d, d, 90, 90);
  path.CloseFigure();
  return path;
}

std::intptr_t ShadowSubclassProc(HWND window, unsigned message, std::uintptr_t wParam,
                                 std::intptr_t /*lParam*/) {
  // The window has handled the message itself already (see SubclassWindow).
  // A compositing manager that starts or ends changes whether the shadow can show at all.
  if (message == WM_MOVE || message == WM_SIZE || message == WM_DWMCOMPOSITIONCHANGED) {
    UpdateShadowPosition(window);
  } else if (message == WM_SHOWWINDOW) {
    UpdateShadowPosition(window, wParam != 0);
  }
  return 0;
}

std::intptr_t ShadowSubclassProcEntry(HWND window, unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  return ShadowSubclassProc(window, message, wParam, lParam);
}

}  // namespace tsly
