// The program's windows on a real desktop: an X server of the test's own with a window manager
// (openbox), and the user's keys and mouse through XTEST. Closing each window by each means ends
// the program or leaves it running as it should, the main window opens one window of each kind in
// front of itself, and title bars move their windows. The cases run in a child program that shows
// its windows there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "shell/about_window.h"
#include "shell/feature_center_window.h"
#include "shell/main_window.h"
#include "site/gift_bag_window.h"
#include "support/test_run_directory.h"
#include "support/fake_compositor.h"
#include "support/kit_observe.h"
#include "support/program_end_double.h"
#include "support/site_env.h"
#include "support/x_session.h"

namespace tsly::test {
namespace {

bool InChild() { return std::getenv("TSLY_DESKTOP_CHILD") != nullptr; }

enum class Kind { kMain, kGiftBag, kFeatureCenter, kAbout, kUpdate };

class DesktopTest : public SiteTest {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs in a child of a Desktop test";
    SiteTest::SetUp();
    animations.emplace();
    ASSERT_TRUE(OnX11());
    ASSERT_TRUE(x.Connected());
    test::SetRunDirectory(runDir.path());
  }
  void TearDown() override {
    if (!InChild()) return;
    if (main) DestroyUnitWindow(*main);
    Flush();
    test::SetRunDirectory(std::nullopt);
    SiteTest::TearDown();
  }

  XWindow Xid(const KitWindow& window) { return static_cast<XWindow>(detail::WindowWidget(window)->winId()); }
  bool Managed(const KitWindow& window) {
    return ProcessEventsUntil([&] { return x.IsManaged(Xid(window)); }, 10000);
  }
  bool Active(const KitWindow& window) {
    return ProcessEventsUntil(
        [&] { return x.ActiveWindow() == Xid(window) && QApplication::activeWindow() == detail::WindowWidget(window); },
        10000);
  }
  // A main window on its console page, managed by the window manager.
  void StartMain() {
    if (main) DestroyUnitWindow(*main);
    Flush();
    main = CreateMainWindow(app(), siteLayer());
    LoadWindow(main);
    main->mainTabs.SetCurrentPage(kConsolePage);
    ASSERT_TRUE(Managed(*main));
  }
  // Opens a window of `kind` with the main window's button, as a click does; the window that
  // opens (or comes forward) has the keyboard.
  std::shared_ptr<KitWindow> Open(Kind kind) {
    // The update button opens its window once a check has found an update (without a maker's
    // server it shows why it has nothing to download).
    if (kind == Kind::kUpdate) main->updateAvailableLabel.SetVisible(true);
    Click(OpenerOf(kind).button);
    Flush();
    std::shared_ptr<KitWindow> window = Slot(kind).Open();
    EXPECT_TRUE(window && Managed(*window) && Active(*window));
    return window;
  }
  // The main window's button that opens a window of `kind`, and the slot that holds it.
  struct Opener {
    ButtonEx& button;
    SingleWindow& slot;
  };
  Opener OpenerOf(Kind kind) {
    switch (kind) {
      case Kind::kGiftBag: return {main->giftBagButton, main->giftBag};
      case Kind::kFeatureCenter: return {main->featureCenterButton, main->featureCenter};
      case Kind::kUpdate: return {main->updateButton, main->update};
      default: return {main->aboutButton, main->about};
    }
  }
  SingleWindow& Slot(Kind kind) { return OpenerOf(kind).slot; }
  // The window's own close control, as the user clicks it.
  void ClickOwnClose(Kind kind, KitWindow& window) {
    switch (kind) {
      case Kind::kMain: LeftUp(main->closeButton); break;
      case Kind::kGiftBag: Click(static_cast<GiftBagWindow&>(window).giftBagCloseButton); break;
      case Kind::kFeatureCenter: Click(static_cast<FeatureCenterWindow&>(window).featureCloseButton); break;
      case Kind::kAbout: Click(static_cast<AboutWindow&>(window).aboutCloseButton); break;
      case Kind::kUpdate: x.CloseByWindowManager(Xid(window)); break;  // its frame's close button
    }
  }
  // Presses and drags with the left button from `from` by (dx, dy), the way a hand does.
  void Drag(int fromX, int fromY, int dx, int dy) {
    x.MoveMouse(fromX, fromY);
    x.LeftButton(true);
    // The press reaches the program, which hands the move to the window manager.
    ProcessEventsUntil([] { return false; }, 100);
    for (int step = 1; step <= 2; ++step) {
      x.MoveMouse(fromX + dx * step / 2, fromY + dy * step / 2);
      ProcessEventsUntil([] { return false; }, 30);
    }
    x.LeftButton(false);
  }

  XClient x{std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
  std::optional<AnimationWatch> animations;
  RecordedProgramEnd programEnd;
  TempDir runDir;
  std::shared_ptr<MainWindow> main;
};

enum class Means { kOwnButton, kWindowManager, kAltF4, kEscape };

struct CloseCase {
  const char* name;
  Kind target;
  Means means;
  std::vector<Kind> open;
  bool programEnds;
};

TEST_F(DesktopTest, ClosingAWindowEndsTheProgramOnlyForTheMainWindow) {
  const CloseCase cases[] = {
      {"main by its x button, the gift bag open", Kind::kMain, Means::kOwnButton, {Kind::kGiftBag}, true},
      {"main by the window manager, alone", Kind::kMain, Means::kWindowManager, {}, true},
      {"main by the window manager, all three open", Kind::kMain, Means::kWindowManager,
       {Kind::kGiftBag, Kind::kFeatureCenter, Kind::kAbout}, true},
      {"main by Alt+F4, the about window open", Kind::kMain, Means::kAltF4, {Kind::kAbout}, true},
      {"main by Escape, the feature centre open", Kind::kMain, Means::kEscape, {Kind::kFeatureCenter}, false},
      {"gift bag by the window manager", Kind::kGiftBag, Means::kWindowManager, {Kind::kGiftBag}, false},
      {"gift bag by Alt+F4, the about window open", Kind::kGiftBag, Means::kAltF4, {Kind::kAbout, Kind::kGiftBag}, false},
      {"feature centre by Escape", Kind::kFeatureCenter, Means::kEscape, {Kind::kFeatureCenter}, false},
      {"about by its own button, the gift bag open", Kind::kAbout, Means::kOwnButton, {Kind::kGiftBag, Kind::kAbout},
       false},
      {"main by the window manager, the update window open", Kind::kMain, Means::kWindowManager, {Kind::kUpdate},
       true},
      {"update by the window manager", Kind::kUpdate, Means::kWindowManager, {Kind::kUpdate}, false},
      {"update by Escape, the about window open", Kind::kUpdate, Means::kEscape, {Kind::kAbout, Kind::kUpdate}, false},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartMain();
    for (Kind kind : c.open) ASSERT_NE(Open(kind), nullptr);
    std::shared_ptr<KitWindow> target = c.target == Kind::kMain ? main : Slot(c.target).Open();
    ASSERT_NE(target, nullptr);
    const int endsBefore = programEnd.count;
    switch (c.means) {
      case Means::kOwnButton:
        ClickOwnClose(c.target, *target);
        break;
      case Means::kWindowManager:
        x.CloseByWindowManager(Xid(*target));
        break;
      case Means::kAltF4:
      case Means::kEscape:
        x.Activate(Xid(*target));
        ASSERT_TRUE(Active(*target));
        x.PressKeys(c.means == Means::kAltF4 ? std::vector<std::uint32_t>{kXkAltL, kXkF4}
                                             : std::vector<std::uint32_t>{kXkEscape});
        break;
    }
    if (c.programEnds) {
      EXPECT_TRUE(ProcessEventsUntil([&] { return programEnd.count > endsBefore; }, 10000));
      EXPECT_EQ(programEnd.lastCode, 0);
      // The way the "x" button ends it: its closing animation first.
      EXPECT_EQ(animations->Played(*main), (std::vector<std::string>{"fade in", "fade out, shrink"}));
    } else {
      if (c.target != Kind::kMain) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return !target->IsAlive(); }, 10000));
        // Closed as its own close button closes it (the update window, framed by the window
        // manager, plays no animation).
        if (c.target != Kind::kUpdate) {
          EXPECT_EQ(animations->Played(*target), (std::vector<std::string>{"fade in", "fade out"}));
        }
      }
      ProcessEventsUntil([] { return false; }, 300);
      EXPECT_EQ(programEnd.count, endsBefore);
      EXPECT_TRUE(main->IsAlive());
    }
  }
}

TEST_F(DesktopTest, TheMainWindowOpensOneOfEachKindInFrontOfItself) {
  StartMain();
  for (Kind kind : {Kind::kFeatureCenter, Kind::kGiftBag, Kind::kAbout, Kind::kUpdate}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::shared_ptr<KitWindow> first = Open(kind);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(x.TransientFor(Xid(*first)), Xid(*main));
    // The main window in front and active, then the button again: the same window comes forward.
    x.Activate(Xid(*main));
    ASSERT_TRUE(Active(*main));
    auto above = [&] {
      const std::vector<XWindow> order = x.ManagedBottomToTop();
      const auto at = [&](XWindow w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
      return at(Xid(*first)) > at(Xid(*main));
    };
    EXPECT_TRUE(above()) << "the active main window never buries it";
    EXPECT_EQ(Open(kind), first) << "the open one, in front with the keyboard";
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      shown += top->isVisible() && top->windowTitle() == detail::WindowWidget(*first)->windowTitle();
    }
    EXPECT_EQ(shown, 1);
    DestroyUnitWindow(*first);
    Flush();
  }
}

TEST_F(DesktopTest, TitleBarsMoveTheirWindows) {
  StartMain();
  struct Handle {
    Kind kind;
    int x, y;  // a point of the title bar or its caption, within the window
  };
  const Handle handles[] = {
      {Kind::kMain, 500, 24},           // the main window's title bar, as it always moved
      {Kind::kFeatureCenter, 320, 24},  // title bars
      {Kind::kGiftBag, 120, 24},
      {Kind::kAbout, 40, 24},
      {Kind::kAbout, 250, 24},  // a caption
  };
  for (const Handle& h : handles) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(h.kind) << " at " << h.x << "," << h.y);
    std::shared_ptr<KitWindow> window = h.kind == Kind::kMain ? main : Open(h.kind);
    ASSERT_NE(window, nullptr);
    x.Activate(Xid(*window));
    ASSERT_TRUE(Active(*window));
    const XRect before = x.Geometry(Xid(*window));
    Drag(before.x + h.x, before.y + h.y, 60, 40);
    const XRect moved{before.x + 60, before.y + 40, before.width, before.height};
    EXPECT_TRUE(ProcessEventsUntil([&] { return x.Geometry(Xid(*window)) == moved; }, 5000))
        << "at " << x.Geometry(Xid(*window)).x << "," << x.Geometry(Xid(*window)).y << " from " << before.x << ","
        << before.y;
    if (h.kind != Kind::kMain) DestroyUnitWindow(*window);
    Flush();
  }
}

// Runs the child's case of that name on an X server of its own, with openbox managing its windows.
void RunInChild(const std::string& name) {
  XSession session;
  ASSERT_FALSE(session.display().empty()) << "no Xvfb to run an X server with";
  ASSERT_TRUE(session.StartWindowManager()) << "openbox did not start";
  std::vector<std::string> env = session.ChildEnv();
  env.push_back("TSLY_DESKTOP_CHILD=1");
  const pid_t child = SpawnProcess({"/proc/self/exe", "--gtest_filter=DesktopTest." + name}, env);
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitForExit(child, std::chrono::seconds(120)), std::optional<int>(0));
}

TEST(Desktop, ClosingAWindowEndsTheProgramOnlyForTheMainWindow) {
  if (!InChild()) RunInChild("ClosingAWindowEndsTheProgramOnlyForTheMainWindow");
}

TEST(Desktop, TheMainWindowOpensOneOfEachKindInFrontOfItself) {
  if (!InChild()) RunInChild("TheMainWindowOpensOneOfEachKindInFrontOfItself");
}

TEST(Desktop, TitleBarsMoveTheirWindows) {
  if (!InChild()) RunInChild("TitleBarsMoveTheirWindows");
}

}  // namespace
}  // namespace tsly::test
