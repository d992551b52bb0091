#pragma once
// A soft drop shadow behind a frameless top-level window: a separate, mouse-transparent window
// grown by `size` on every side, holding `size` one-pixel outlines whose opacity grows towards the
// window, with nothing painted over the window's own rectangle. UI thread only.
#include <cstdint>
#include <optional>

#include "kit/shadow_window.h"
#include "shell/ui_font.h"

namespace tsly {

// Window properties of the shadowed window and of its shadow window.
inline constexpr const char* kShadowProp = "Nuvra.WndShadow";
inline constexpr const char* kShadowProcProp = "Nuvra.WndShadow.Proc";
inline constexpr const char* kShadowColorProp = "Nuvra.WndShadow.Color";
inline constexpr const char* kShadowSizeProp = "Nuvra.WndShadow.Size";
// How dark the outlines are (at sizes up to 8) and the shape cut out for the window: each shadow
// keeps the ones it was given, so one window's call never changes another's shadow.
inline constexpr const char* kShadowDarknessProp = "Nuvra.WndShadow.Darkness";
inline constexpr const char* kShadowRoundCornersProp = "Nuvra.WndShadow.RoundCorners";
inline constexpr const char* kShadowCornerRadiusProp = "Nuvra.WndShadow.CornerRadius";

// Once per process, before any window exists.
void StartGdiplus();
bool GdiplusStarted();

// True when a shadow was installed or updated; false when it was removed (size given and below 1)
// or `window` is not a window. Colour is 0x00BBGGRR.
bool SetWindowShadow(HWND window, std::uint32_t colour = 0, std::optional<int> size = std::nullopt,
                     std::optional<int> darkness = std::nullopt, int roundCorners = 0,
                     std::optional<int> cornerRadius = std::nullopt);

HWND GetOrCreateShadowWindow(HWND window);
void UpdateShadowPosition(HWND window, std::optional<bool> visible = std::nullopt);
void RenderShadowLayer(HWND window, int width = 0, int height = 0);
void PaintShadowOutlines(HWND shadowWindow, ShadowCanvas& hdc, int width, int height);
std::uint32_t ColorRefToArgb(std::uint32_t colour, int alpha);
ShadowPath CreateRoundRectPath(float x, float y, float width, float height, int radius);
std::intptr_t ShadowSubclassProc(HWND window, unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam);
std::intptr_t ShadowSubclassProcEntry(HWND window, unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam);

}  // namespace tsly
