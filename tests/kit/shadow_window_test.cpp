// The window shadow: its painting checked pixel by pixel, and the shadow window following a real
// Qt window.
#include <QApplication>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "kit/shadow_window.h"
#include "shell/window_shadow.h"
#include "support/fake_compositor.h"
#include "support/qt_app.h"
#include "support/x_session.h"

namespace tsly {
namespace {

void Settle() { test::Flush(); }

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureTestApp();
    // GDI+ is started after the test application exists and before any shadow is painted, so each
    // fixture test can paint from its first line.
    StartGdiplus();
    // The web view's tests may have put this process on an X server, where a shadow shows only
    // while a compositing manager runs; these tests are about the shadow itself.
    if (test::OnX11()) {
      // The fake compositor lives as long as the fixture; the wait that follows is bounded, and
      // the test fails rather than hangs if the compositor is never seen and blending stays off.
      compositor.emplace();
      ASSERT_TRUE(test::ProcessEventsUntil([] { return wnd::CanBlendWindows(); }, 10000));
    }
  }
  // Left empty off X11, so nothing is started there and nothing needs tearing down.
  std::optional<test::FakeCompositor> compositor;
};

// What a shadow is given besides its colour and size; the defaults are every window's.
struct Look {
  // Darkness is split evenly over the outlines only while the size is at most 8; from 9 up a fixed
  // 150 is split instead, as the parameter cases below show.
  int darkness = 50;
  int roundCorners = 0;
  int cornerRadius = 5;
};

// A stand-in shadow window carrying the properties the painting reads.
std::unique_ptr<QWidget> ShadowProps(std::uint32_t colour, int size, const Look& look) {
  // Only the properties are read; the widget is never shown, so no real window or compositor is
  // needed for the painting tests.
  auto w = std::make_unique<QWidget>();
  // The colour is stored as 0x00BBGGRR, so 255 means pure red, not blue.
  wnd::SetPropA(w.get(), kShadowColorProp, static_cast<std::intptr_t>(colour));
  wnd::SetPropA(w.get(), kShadowSizeProp, size);
  wnd::SetPropA(w.get(), kShadowDarknessProp, look.darkness);
  wnd::SetPropA(w.get(), kShadowRoundCornersProp, look.roundCorners);
  wnd::SetPropA(w.get(), kShadowCornerRadiusProp, look.cornerRadius);
  return w;
}

// Paints the outlines onto a fresh canvas and returns a deep copy, so the image outlives the
// canvas destroyed on return.
QImage Paint(std::uint32_t colour, int size, int width, int height, const Look& look = {}) {
  auto props = ShadowProps(colour, size, look);
  ShadowCanvas canvas(width, height);
  PaintShadowOutlines(props.get(), canvas, width, height);
  return canvas.image().copy();
}

struct OutlineCase {
  int size;
  int darkness;
  // The expected alpha added per outline, given by hand for each case rather than computed, so the
  // test checks the formula instead of repeating it.
  int step;
};

// gtest uses this to name a failing parameter; step is left out because the case is identified by
// size and darkness alone.
void PrintTo(const OutlineCase& c, std::ostream* os) {
  *os << "size " << c.size << ", darkness " << c.darkness;
}

class OutlineOpacity : public ShadowTest, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(OutlineOpacity, EachOutlineHasItsStepAndTheWindowAreaStaysClear) {
  const OutlineCase c = GetParam();
  // A window area 60 by 40 is left inside the ring, so the centre lines hit every outline and the
  // interior check has pixels to scan.
  const int w = 2 * c.size + 60;
  const int h = 2 * c.size + 40;
  const QImage img = Paint(0, c.size, w, h, Look{c.darkness});
  for (int i = 1; i <= c.size; ++i) {
    // Outline i sits i-1 pixels from each edge and gets step times i, darkest innermost; with size
    // 3 and step 16 the alphas from the edge inwards are 16, 32, 48. The min and mask keep the
    // value a byte.
    const int expected = std::min(255, c.step * i) & 0xFF;
    SCOPED_TRACE(testing::Message() << "outline " << i);
    EXPECT_EQ(qAlpha(img.pixel(i - 1, h / 2)), expected);      // left
    EXPECT_EQ(qAlpha(img.pixel(w - i, h / 2)), expected);      // right
    EXPECT_EQ(qAlpha(img.pixel(w / 2, i - 1)), expected);      // top
    EXPECT_EQ(qAlpha(img.pixel(w / 2, h - i)), expected);      // bottom
    // Colour 0 must stay black: only alpha varies across outlines.
    EXPECT_EQ(qRed(img.pixel(w / 2, i - 1)), 0);
  }
  int painted = 0;
  // Scans exactly the window rectangle, from size to the far edge minus size; a single non-zero
  // alpha counts as painting over the window.
  for (int y = c.size; y < h - c.size; ++y)
    for (int x = c.size; x < w - c.size; ++x) painted += qAlpha(img.pixel(x, y)) != 0;
  EXPECT_EQ(painted, 0) << "the window's own rectangle was painted over";
}

// Steps are integer divisions: 50/3 = 16, 50/8 = 6, 150/9 = 16, 150/10 = 15, 50/1 = 50, and
// 150/151 = 0, which paints nothing at all.
INSTANTIATE_TEST_SUITE_P(Steps, OutlineOpacity,
                         ::testing::Values(OutlineCase{3, 50, 16},   // the defaults: 16, 32, 48
                                           OutlineCase{8, 50, 6},    // 6 to 48
                                           OutlineCase{9, 50, 16},   // darkness no longer counts
                                           OutlineCase{9, 10, 16},
                                           OutlineCase{10, 50, 15},  // 15 to 150
                                           OutlineCase{1, 50, 50},
                                           OutlineCase{151, 50, 0}));  // invisible

// Every outline stroked whole over the whole canvas: the plain way of painting the shadow, which
// the painting must match pixel for pixel however it goes about it.
QImage PaintWhole(std::uint32_t colour, int size, int width, int height, const Look& look) {
  // The reference step formula: darkness/size up to size 8, else 150/size, truncated to int.
  const int step = static_cast<int>((size <= 8 ? look.darkness : 150.0) / size);
  ShadowCanvas canvas(width, height);
  // The exclusion is set before any stroke, so the window's own rectangle, or its rounded version,
  // clips every outline.
  if (look.roundCorners == 1) {
    canvas.ExcludeRoundRect(size, size, width - size, height - size, look.cornerRadius, look.cornerRadius);
  } else {
    canvas.ExcludeRect(size, size, width - size, height - size);
  }
  canvas.SetAntiAlias(true);
  // Outline i is a rectangle inset by i-1 and shrunk by 2 per step with a fixed corner radius of
  // 4, stroked 1 pixel wide and antialiased; the painting under test must give the same bytes.
  for (int i = 1; i <= size; ++i) {
    canvas.DrawPath(ColorRefToArgb(colour, step * i), 1.0f,
                    CreateRoundRectPath(i - 1, i - 1, width - 2 * i + 1, height - 2 * i + 1, 4));
  }
  return canvas.image().copy();
}

TEST_F(ShadowTest, PaintingMatchesWholeOutlinesPixelForPixel) {
  struct Case {
    int size, width, height, roundCorners, cornerRadius, darkness;
    std::uint32_t colour;
  };
  // Fields: size, width, height, roundCorners, cornerRadius, darkness, colour. Odd and tiny sizes,
  // and a 20-pixel shadow on a 60-wide window, exercise painting that cannot be split into parts.
  const Case cases[] = {
      {3, 1061, 592, 0, 5, 50, 0},         // the main window's
      {3, 306, 206, 0, 5, 50, 0},
      {3, 417, 333, 0, 5, 50, 0x336699},   // odd sizes
      {1, 120, 80, 0, 5, 50, 255},
      {5, 310, 210, 0, 5, 50, 255},
      {8, 201, 157, 0, 5, 30, 0xFFFFFF},
      {9, 300, 240, 0, 5, 50, 0},
      {12, 263, 199, 0, 5, 50, 0x00FF00},
      {3, 306, 206, 1, 5, 50, 0},          // rounded window corners
      {3, 306, 206, 1, 20, 50, 0},
      {6, 251, 187, 1, 60, 50, 0x102030},
      {3, 306, 206, 1, 0, 50, 0},
      {3, 30, 30, 0, 5, 50, 0},            // too small to paint by parts
      {3, 40, 25, 1, 5, 50, 0},
      {20, 60, 300, 0, 5, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", " << c.width << " x " << c.height
                                    << ", round " << c.roundCorners << "/" << c.cornerRadius);
    const Look look{c.darkness, c.roundCorners, c.cornerRadius};
    const QImage expected = PaintWhole(c.colour, c.size, c.width, c.height, look);
    const QImage painted = Paint(c.colour, c.size, c.width, c.height, look);
    ASSERT_EQ(painted.size(), expected.size());
    ASSERT_EQ(painted.format(), expected.format());
    int differing = 0;
    // Only the first differing pixel is kept, to point at where to look; the count tells how
    // widespread the mismatch is.
    QPoint first(-1, -1);
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        if (painted.pixel(x, y) == expected.pixel(x, y)) continue;
        if (differing++ == 0) first = QPoint(x, y);
      }
    }
    EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
  }
}

TEST_F(ShadowTest, PathDrawnInPartsMatchesThePathDrawnWhole) {
  // A path crossing the parts' borders at slants and curves, clipped both ways.
  ShadowPath path = CreateRoundRectPath(2.3f, 1.7f, 150.4f, 90.9f, 30);
  for (bool round : {false, true}) {
    auto paint = [&](bool inParts) {
      ShadowCanvas canvas(160, 100);
      if (round) {
        canvas.ExcludeRoundRect(20, 15, 140, 85, 40, 40);
      } else {
        canvas.ExcludeRect(20, 15, 140, 85);
      }
      canvas.SetAntiAlias(true);
      if (inParts) {
        // Tiles of 47 by 33 do not divide 160 by 100 evenly, so edge tiles are partial; a tile
        // extending past the canvas must still give identical pixels.
        for (int y = 0; y < 100; y += 33)
          for (int x = 0; x < 160; x += 47) canvas.DrawPathIn(0x80FF0000u, 1.5f, path, x, y, x + 47, y + 33);
      } else {
        canvas.DrawPath(0x80FF0000u, 1.5f, path);
      }
      return canvas.image().copy();
    };
    // Whole-image equality, so seams between tiles or double-painted pixels under the
    // half-transparent red would show.
    EXPECT_EQ(paint(true), paint(false)) << (round ? "rounded" : "rectangular") << " exclusion";
  }
}

TEST_F(ShadowTest, OutlinesTakeTheColourOfTheShadow) {
  const QImage img = Paint(255, 3, 80, 60);  // pure red as 0x00BBGGRR
  // x = 2 is the innermost of three outlines, so alpha is 3 times 16 = 48.
  const QColor inner = img.pixelColor(2, 30);
  EXPECT_EQ(inner.alpha(), 48);
  EXPECT_EQ(inner.red(), 255);
  EXPECT_EQ(inner.green(), 0);
  EXPECT_EQ(inner.blue(), 0);
}

TEST_F(ShadowTest, RoundCornersShapeOnlyTheExcludedArea) {
  const QImage img = Paint(0, 3, 100, 80, Look{50, 1, 20});
  // Outlines keep their place; the window's corner stays unpainted all the same.
  EXPECT_EQ(qAlpha(img.pixel(2, 40)), 48);
  EXPECT_EQ(qAlpha(img.pixel(3, 40)), 0);
  // Outlines reach only x = 0 to 2, so even outside the rounded exclusion the pixel at (4, 4)
  // receives no paint.
  EXPECT_EQ(qAlpha(img.pixel(4, 4)), 0);
}

TEST(ColorRefToArgbTest, PutsAlphaOnTopAndSwapsRedAndBlue) {
  struct Case {
    std::uint32_t colour;
    int alpha;
    std::uint32_t argb;
  };
  // Alpha goes into the top byte and the BGR input is reversed to RGB: 255 becomes 0x30FF0000 with
  // alpha 48.
  const Case cases[] = {
      {255, 48, 0x30FF0000u},         // red
      {0xFF8800, 16, 0x100088FFu},    // orange given as BGR
      {0x00FF00, 0x130, 0x3000FF00u}, // only the low 8 bits of alpha count
      {0xFFFFFF, 0, 0x00FFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorRefToArgb(c.colour, c.alpha), c.argb) << c.colour;
}

TEST_F(ShadowTest, RoundRectPathClampsTheRadiusAndZeroGivesARectangle) {
  auto drawn = [](int radius) {
    ShadowCanvas canvas(400, 400);
    canvas.DrawPath(0xFF000000u, 1.0f, CreateRoundRectPath(0, 0, 399, 399, radius));
    return canvas.image().copy();
  };
  // A radius of 150 on a 399 square is clamped: the top edge is painted at x = 120, while x = 60
  // still falls within the rounded corner.
  const QImage clamped = drawn(150);  // arcs of a 200-pixel square
  EXPECT_GT(qAlpha(clamped.pixel(120, 0)), 0);
  EXPECT_EQ(qAlpha(clamped.pixel(60, 0)), 0);
  const QImage square = drawn(0);
  // A radius of 0 gives square corners, so the very corner pixel is fully painted.
  EXPECT_EQ(qAlpha(square.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(square.pixel(200, 0)), 255);
}

// A real frameless window with its shadow.
class ShadowedWindow : public ShadowTest {
 protected:
  void SetUp() override {
    ShadowTest::SetUp();
    // Frameless, so the frame geometry equals the set geometry and shadow positions can be checked
    // with plain arithmetic.
    window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->setGeometry(100, 120, 300, 200);
    window->show();
    Settle();
  }
  // The shadow is found only through the property stored on the window, so these tests see exactly
  // what the painting code sees.
  HWND Shadow() const { return reinterpret_cast<HWND>(wnd::GetPropA(window.get(), kShadowProp)); }
  int Filters() const {
    // Counts the child objects named as the shadow's subclassing hook, to detect a second hook
    // being added or the hook left behind.
    return static_cast<int>(window->findChildren<QObject*>(QStringLiteral("Nuvra.WndShadow.Subclass")).size());
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(ShadowedWindow, GrowsByTheSizeOnEverySideAndIsMaskedToTheRing) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  HWND shadow = Shadow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(shadow->isVisible());
  // The window at 100,120 of 300 by 200 plus 3 on every side gives 97,117 and 306 by 206.
  EXPECT_EQ(shadow->geometry(), QRect(97, 117, 306, 206));
  EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(shadow->windowFlags() & Qt::WindowTransparentForInput);
  // The mask is the ring only: (3, 3) and (302, 202) are the window's first and last pixels in
  // shadow coordinates, while (2, 100) and (303, 100) lie on the innermost outline.
  EXPECT_FALSE(shadow->mask().contains(QPoint(3, 3)));
  EXPECT_FALSE(shadow->mask().contains(QPoint(302, 202)));
  EXPECT_TRUE(shadow->mask().contains(QPoint(2, 100)));
  EXPECT_TRUE(shadow->mask().contains(QPoint(303, 100)));
  const QImage img = ShadowWindowImage(shadow);
  ASSERT_EQ(img.size(), QSize(306, 206));
  // From the outer edge inwards: 16, 32, 48, then 0 where the window begins.
  EXPECT_EQ(qAlpha(img.pixel(0, 100)), 16);
  EXPECT_EQ(qAlpha(img.pixel(1, 100)), 32);
  EXPECT_EQ(qAlpha(img.pixel(2, 100)), 48);
  EXPECT_EQ(qAlpha(img.pixel(3, 100)), 0);
  EXPECT_EQ(wnd::GetPropA(shadow, kShadowSizeProp), 3);
  EXPECT_NE(wnd::GetPropA(window.get(), kShadowProcProp), 0);
}

TEST_F(ShadowedWindow, FollowsMovesResizesHidingAndWindowStates) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  HWND shadow = Shadow();
  window->move(300, 50);
  Settle();
  // The shadow tracks the move with the same 3-pixel margin: 300-3, 50-3.
  EXPECT_EQ(shadow->geometry(), QRect(297, 47, 306, 206));
  window->resize(400, 250);
  Settle();
  EXPECT_EQ(shadow->geometry(), QRect(297, 47, 406, 256));
  // The shadow image is rebuilt at the new size, not just the window resized.
  EXPECT_EQ(ShadowWindowImage(shadow).size(), QSize(406, 256));

  window->hide();
  Settle();
  EXPECT_FALSE(shadow->isVisible());
  window->show();
  Settle();
  EXPECT_TRUE(shadow->isVisible());

  // Maximised and minimised windows have their shadow hidden; restoring the normal state shows it
  // again.
  window->showMaximized();
  Settle();
  EXPECT_FALSE(shadow->isVisible());
  window->showNormal();
  Settle();
  EXPECT_TRUE(shadow->isVisible());
  window->showMinimized();
  Settle();
  EXPECT_FALSE(shadow->isVisible());
  window->showNormal();
  Settle();
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->geometry().size(), window->frameGeometry().size() + QSize(6, 6));
}

TEST_F(ShadowedWindow, ASecondCallRepaintsTheSameShadowWithoutSubclassingAgain) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  HWND first = Shadow();
  // Colour 255 and size 5 replace the first settings on the same shadow window.
  ASSERT_TRUE(SetWindowShadow(window.get(), 255, 5));
  EXPECT_EQ(Shadow(), first);
  EXPECT_EQ(Filters(), 1);
  // The shadow grows by the new size of 5 on each side: 95,115 and 310 by 210.
  EXPECT_EQ(first->geometry(), QRect(95, 115, 310, 210));
  const QColor c = ShadowWindowImage(first).pixelColor(4, 100);
  EXPECT_EQ(c.red(), 255);
  EXPECT_EQ(c.alpha(), 50);  // darkness 50 / size 5 = 10, times 5
}

TEST_F(ShadowedWindow, AMoveKeepsTheLayerAndAnyChangeOfItsMakingRepaintsIt) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  HWND shadow = Shadow();
  // The cache key identifies the painted image, so an unchanged key after the move shows that no
  // repaint happened.
  const qint64 painted = ShadowWindowImage(shadow).cacheKey();
  window->move(140, 90);
  Settle();
  EXPECT_EQ(shadow->geometry(), QRect(137, 87, 306, 206));
  EXPECT_EQ(ShadowWindowImage(shadow).cacheKey(), painted) << "the same layer was painted again";

  ASSERT_TRUE(SetWindowShadow(window.get(), 0, std::nullopt, 20));
  // Darkness 20 over 3 outlines gives 6 per step, so the innermost at x = 2 is 18.
  EXPECT_EQ(qAlpha(ShadowWindowImage(shadow).pixel(2, 100)), 18);
  EXPECT_EQ(qAlpha(ShadowWindowImage(shadow).pixel(3, 3)), 0);
  ASSERT_TRUE(SetWindowShadow(window.get(), 0, std::nullopt, 20, 1, 40));
  // Rounded corners of radius 40 are expected to bring paint to (3, 3), which the plain exclusion
  // left empty.
  EXPECT_GT(qAlpha(ShadowWindowImage(shadow).pixel(3, 3)), 0) << "the window's corner is no longer cut round";
  window->resize(310, 200);
  Settle();
  EXPECT_EQ(ShadowWindowImage(shadow).size(), QSize(316, 206));
  // After the resize the width is 310+6 = 316, and the outermost right outline still uses the
  // darkness-20 step of 6.
  EXPECT_EQ(qAlpha(ShadowWindowImage(shadow).pixel(315, 100)), 6);
}

TEST_F(ShadowedWindow, SizeBelowOneRemovesTheShadowAndItsSubclassing) {
  // Zero and negative sizes both remove the shadow; the shadow is set up again on each pass so
  // both removals start from the same state.
  for (int size : {0, -4}) {
    ASSERT_TRUE(SetWindowShadow(window.get()));
    // The guarded pointer turns null when the shadow widget is deleted, which proves deletion
    // rather than hiding.
    QPointer<QWidget> shadow = Shadow();
    EXPECT_FALSE(SetWindowShadow(window.get(), 0, size));
    EXPECT_TRUE(shadow.isNull());
    EXPECT_EQ(wnd::GetPropA(window.get(), kShadowProp), 0);
    EXPECT_EQ(wnd::GetPropA(window.get(), kShadowProcProp), 0);
    EXPECT_EQ(Filters(), 0);
    // A move would trigger the hook if it were still installed; the property staying 0 shows that
    // nothing recreates the shadow.
    window->move(10, 10);  // no shadow comes back on its own
    Settle();
    EXPECT_EQ(wnd::GetPropA(window.get(), kShadowProp), 0);
  }
}

TEST_F(ShadowedWindow, EachShadowKeepsWhatItWasGivenWhateverAnotherCallSets) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  HWND shadow = Shadow();
  const QImage before = ShadowWindowImage(shadow).copy();
  QWidget other(nullptr, Qt::FramelessWindowHint);
  other.setGeometry(500, 120, 300, 200);
  other.show();
  Settle();
  // A different look on another window, then calls with a null window and a deleted one, which
  // must fail and leave every existing shadow as it was.
  ASSERT_TRUE(SetWindowShadow(&other, 0, std::nullopt, 80, 1, 40));
  EXPECT_FALSE(SetWindowShadow(nullptr, 0, 3, 120, 1, 9));
  auto gone = std::make_unique<QWidget>();
  HWND stale = gone.get();
  gone.reset();
  EXPECT_FALSE(SetWindowShadow(stale, 0, 3, 120));
  // A repaint of the first shadow (a resize there) still paints the first window's own look.
  window->resize(301, 200);
  Settle();
  window->resize(300, 200);
  Settle();
  EXPECT_EQ(ShadowWindowImage(shadow), before);
  const HWND otherShadow = reinterpret_cast<HWND>(wnd::GetPropA(&other, kShadowProp));
  // Darkness 80 over 3 gives 26 per step, so the innermost outline is 78.
  EXPECT_EQ(qAlpha(ShadowWindowImage(otherShadow).pixel(2, 100)), 78);  // darkness 80 / 3 = 26, times 3
  EXPECT_GT(qAlpha(ShadowWindowImage(otherShadow).pixel(3, 3)), 0) << "the other window's corner is cut round";
}

TEST_F(ShadowedWindow, DestroyingTheWindowTakesTheShadowWithIt) {
  ASSERT_TRUE(SetWindowShadow(window.get()));
  QPointer<QWidget> shadow = Shadow();
  // Only the window is destroyed; the guarded pointer going null shows the shadow went with it.
  window.reset();
  Settle();
  EXPECT_TRUE(shadow.isNull());
}

// ---- on a real X server, as compositing managers start and end ----

// Runs in a child on the X server of FollowsTheCompositingManager, which starts with none.
TEST(ShadowOnX11, ChildFollowsTheCompositingManager) {
  // Skipped unless started by FollowsTheCompositingManager with the variable set, because it needs
  // an X server that begins without a compositing manager.
  if (std::getenv("TSLY_SHADOW_CHILD") == nullptr) GTEST_SKIP() << "runs as the child of FollowsTheCompositingManager";
  test::EnsureTestApp();
  ASSERT_TRUE(test::OnX11());
  StartGdiplus();
  const std::string display = std::getenv("DISPLAY");
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setGeometry(40, 40, 200, 100);
  window.show();
  test::Flush();
  ASSERT_TRUE(SetWindowShadow(&window));
  QWidget* shadow = reinterpret_cast<HWND>(wnd::GetPropA(&window, kShadowProp));
  // The shadow exists while blending is off; it only stays hidden.
  ASSERT_NE(shadow, nullptr) << "the shadow window is made even while it cannot show";
  auto shows = [&](bool shown) {
    return test::ProcessEventsUntil([&] { return shadow->isVisible() == shown; }, 10000);
  };
  EXPECT_FALSE(wnd::CanBlendWindows());
  EXPECT_TRUE(shows(false)) << "a shadow without a compositing manager is a solid black frame";
  // With no one to blend it, the shadow keeps no image at all.
  EXPECT_TRUE(ShadowWindowImage(shadow).isNull()) << "a layer nobody can see still takes its memory";

  test::Compositor xcompmgr(display);
  ASSERT_TRUE(xcompmgr.Start());
  EXPECT_TRUE(shows(true)) << "the manager started";
  // Once shown, it is placed at the window's frame grown by 3 on each side.
  EXPECT_EQ(shadow->geometry(), window.frameGeometry().adjusted(-3, -3, 3, 3));
  // Right under its window in the server's stacking, the moment it shows.
  test::XClient x(display);
  const std::vector<test::XWindow> stack = x.StackingBottomToTop();
  const auto at = [&](WId w) { return std::find(stack.begin(), stack.end(), static_cast<test::XWindow>(w)) - stack.begin(); };
  // In the server's bottom-to-top stacking, the shadow sits directly below its window.
  EXPECT_EQ(at(shadow->winId()) + 1, at(window.winId()));
  EXPECT_EQ(qAlpha(ShadowWindowImage(shadow).pixel(2, 50)), 48);
  xcompmgr.Stop();
  EXPECT_TRUE(shows(false)) << "the manager ended";

  // A window hidden meanwhile gets its shadow back only when it shows again.
  window.hide();
  test::Flush();
  {
    test::FakeCompositor another(display);
    ASSERT_TRUE(another.Announced());
    ASSERT_TRUE(test::ProcessEventsUntil([] { return wnd::CanBlendWindows(); }, 10000));
    test::Flush();
    EXPECT_FALSE(shadow->isVisible());
    window.show();
    window.move(60, 70);
    EXPECT_TRUE(shows(true));
    // The move made while waiting is also followed: the shadow still frames the window by 3 on
    // each side.
    EXPECT_EQ(shadow->geometry(), window.frameGeometry().adjusted(-3, -3, 3, 3));
  }
  // Leaving the block ends the second manager, and the shadow hides again.
  EXPECT_TRUE(shows(false)) << "the other manager ended";
}

TEST(ShadowOnX11, FollowsTheCompositingManager) {
  // The child run of this same binary must not start another child.
  if (std::getenv("TSLY_SHADOW_CHILD") != nullptr) GTEST_SKIP();
  test::XSession x;
  ASSERT_FALSE(x.display().empty()) << "no Xvfb to run an X server with";
  std::vector<std::string> env = x.ChildEnv();
  env.push_back("TSLY_SHADOW_CHILD=1");
  // Re-runs this binary on the private X server with the child variable set, filtered to the child
  // test alone; a child failure shows as a non-zero exit code, and a hang as no exit code within
  // 60 seconds.
  const pid_t child = test::SpawnProcess({"/proc/self/exe", "--gtest_filter=ShadowOnX11.ChildFollowsTheCompositingManager"}, env);
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::WaitForExit(child, std::chrono::seconds(60)), std::optional<int>(0));
}

}  // namespace
}  // namespace tsly
