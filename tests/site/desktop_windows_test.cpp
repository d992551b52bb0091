// The program's windows on a real desktop: an X server of the test's own with a window manager
// (openbox), and the user's keys and mouse through XTEST. Closing each window by each means ends
// the program or leaves it running as it should, the main window opens one window of each kind in
// front of itself, title bars move their windows, the keyboard reaches and works every control,
// and each shadow lies directly under its window (with a compositing manager, xcompmgr; with
// openbox and without a window manager). The cases run in a child program that shows its
// windows there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "shell/about_window.h"
#include "shell/dev_cookie_window.h"
#include "shell/feature_center_window.h"
#include "shell/main_window.h"
#include "shell/update_window.h"
#include "shell/window_shadow.h"
#include "site/gift_bag_window.h"
#include "support/test_run_directory.h"
#include "support/fake_compositor.h"
#include "support/kit_observe.h"
#include "support/program_end_double.h"
#include "support/site_env.h"
#include "support/web_test_app.h"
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
    windowManager = x.WindowManagerRuns();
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
  // Managed by the window manager; without one, on the screen.
  bool Managed(const KitWindow& window) {
    return ProcessEventsUntil([&] { return windowManager ? x.IsManaged(Xid(window)) : x.Viewable(Xid(window)); },
                              10000);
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
  // opens (or comes forward) has the keyboard where a window manager hands it out.
  std::shared_ptr<KitWindow> Open(Kind kind) {
    // The update button opens its window once a check has found an update (without a maker's
    // server it shows why it has nothing to download).
    if (kind == Kind::kUpdate) main->updateAvailableLabel.SetVisible(true);
    Click(OpenerOf(kind).button);
    Flush();
    std::shared_ptr<KitWindow> window = Slot(kind).Open();
    EXPECT_TRUE(window && Managed(*window) && (!windowManager || Active(*window)));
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

  // Gives `control` the keyboard and waits until it has it.
  bool FocusOn(const Control& control) {
    WidgetOf(control)->setFocus(Qt::OtherFocusReason);
    return ProcessEventsUntil([&] { return QApplication::focusWidget() == WidgetOf(control); }, 5000);
  }
  // Presses `keys` as the user does; then the widget that has the keyboard, once it has moved (it
  // is given three seconds to).
  QWidget* KeyboardAfter(const std::vector<std::uint32_t>& keys) {
    QWidget* before = QApplication::focusWidget();
    x.PressKeys(keys);
    ProcessEventsUntil([&] { return QApplication::focusWidget() != before; }, 3000);
    return QApplication::focusWidget();
  }
  // The X window of the window's shadow; 0 while it has none.
  XWindow ShadowXid(const KitWindow& window) {
    const auto* shadow = reinterpret_cast<HWND>(wnd::GetPropA(detail::WindowWidget(window), kShadowProp));
    return shadow != nullptr ? static_cast<XWindow>(shadow->internalWinId()) : 0;
  }
  // Where the shadows lie in the X server's stacking of top-level windows (a window manager's frames
  // or the windows themselves): each must show and come right under its window's, with no other
  // window between them. Empty when all do, else what is wrong.
  std::string ShadowsOutOfPlace(const std::vector<std::shared_ptr<KitWindow>>& windows) {
    const std::vector<XWindow> stack = x.StackingBottomToTop();
    const auto at = [&](XWindow w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    std::string wrong;
    for (const auto& window : windows) {
      const std::string title = detail::WindowWidget(*window)->windowTitle().toStdString();
      const XWindow shadow = ShadowXid(*window);
      if (shadow == 0 || !x.Viewable(shadow)) {
        wrong += title + ": no shadow shows; ";
      } else if (at(x.TopLevelOf(shadow)) + 1 != at(x.TopLevelOf(Xid(*window)))) {
        wrong += title + ": shadow at " + std::to_string(at(x.TopLevelOf(shadow))) + ", window at " +
                 std::to_string(at(x.TopLevelOf(Xid(*window)))) + " of " + std::to_string(stack.size()) + "; ";
      }
    }
    return wrong;
  }
  bool ShadowsShow(const std::vector<std::shared_ptr<KitWindow>>& windows, bool shown) {
    return ProcessEventsUntil(
        [&] {
          return std::all_of(windows.begin(), windows.end(), [&](const auto& window) {
            return ShadowXid(*window) != 0 && x.Viewable(ShadowXid(*window)) == shown;
          });
        },
        10000);
  }

  XClient x{std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
  bool windowManager = false;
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

// The controls the keyboard goes through in a window, named, so that a failure reads.
using Stops = std::vector<std::pair<std::string, const Control*>>;

std::string NameOf(const QWidget* widget, const Stops& stops) {
  for (const auto& [name, control] : stops) {
    if (WidgetOf(*control) == widget) return name;
  }
  if (widget == nullptr) return "(nothing)";
  return std::string(widget->metaObject()->className()) + " " + widget->property("text").toString().toStdString();
}

TEST_F(DesktopTest, TabGoesRowByRowThroughEveryWindowAndShiftTabBack) {
  auto titleBar = [this]() -> Stops {
    return {{"menu", &main->menuButton},     {"update", &main->updateButton},      {"mark", &main->titleSpareButton},
            {"refresh", &main->refreshButton}, {"-", &main->minimizeButton}, {"x", &main->closeButton}};
  };
  auto console = [this, titleBar](KitWindow&) {
    Stops stops = titleBar();
    const Stops page = {{"avatar", &main->avatarPicture},
                        {"自定义cookie", &main->customCookieButton},
                        {"功能中心", &main->featureCenterButton},
                        {"礼物背包", &main->giftBagButton},
                        {"cookie失效提醒", &main->cookieReminderButton},
                        {"我的勋章", &main->medalsButton},
                        {"关于/捐赠", &main->aboutButton},
                        {"log", &main->logBox},
                        {"点此手动刷新", &main->userInfoRefreshLabel}};
    stops.insert(stops.end(), page.begin(), page.end());
    return stops;
  };
  auto about = [](KitWindow& w) -> Stops {
    auto& a = static_cast<AboutWindow&>(w);
    return {{"赞助公示", &a.donorPageButton}, {"发布网址", &a.publishPageButton}, {"BUG提交", &a.bugReportButton},
            {"关闭界面", &a.aboutCloseButton}};
  };
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(KitWindow&)> prepare;
    std::function<Stops(KitWindow&)> stops;
  };
  const Case cases[] = {
      {"main, console page", Kind::kMain, [](KitWindow&) {}, console},
      // The side panel stands beyond the window's edge, where no one sees what has the keyboard.
      {"main, console page, side panel shown", Kind::kMain, [this](KitWindow&) { main->sidePanelTabs.SetVisible(true); },
       console},
      {"main, start page", Kind::kMain, [this](KitWindow&) { main->mainTabs.SetCurrentPage(kStartPage); },
       [this, titleBar](KitWindow&) {
         Stops stops = titleBar();
         stops.insert(stops.end(), {{"不做登录", &main->skipLoginButton},
                                    {"开发者cookies", &main->developerCookieButton},
                                    {"开启新世界", &main->startButton}});
         return stops;
       }},
      {"gift bag", Kind::kGiftBag, [](KitWindow&) {},
       [](KitWindow& w) -> Stops {
         auto& g = static_cast<GiftBagWindow&>(w);
         return {{"list", &g.giftList},
                 {"刷新背包", &g.giftBagRefreshButton},
                 {"自动赠送", &g.autoGiftToggleButton},
                 {"修改", &g.roomEditButton},
                 {"关闭背包界面", &g.giftBagCloseButton}};
       }},
      {"about, about page", Kind::kAbout, [](KitWindow&) {}, about},
      {"about, donors page", Kind::kAbout, [](KitWindow& w) { Click(static_cast<AboutWindow&>(w).donorPageButton); },
       [about](KitWindow& w) {
         Stops stops = about(w);
         stops.insert(stops.begin(), {"donors", &static_cast<AboutWindow&>(w).donorListBox});
         return stops;
       }},
      {"feature centre", Kind::kFeatureCenter, [](KitWindow&) {},
       [](KitWindow& w) {
         auto& f = static_cast<FeatureCenterWindow&>(w);
         Stops stops;
         for (const FeatureToggle* t : kFeatureToggles) stops.push_back({t->offCaption, &(f.*(t->button))});
         stops.push_back({"关闭功能中心", &f.featureCloseButton});
         return stops;
       }},
      {"update", Kind::kUpdate, [](KitWindow&) {},
       [](KitWindow& w) -> Stops {
         auto& u = static_cast<UpdateWindow&>(w);
         return {{"反馈", &u.updateFeedbackButton}, {"确定", &u.updateOkButton}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMain();
    std::shared_ptr<KitWindow> window = c.kind == Kind::kMain ? main : Open(c.kind);
    ASSERT_NE(window, nullptr);
    c.prepare(*window);
    Flush();
    x.Activate(Xid(*window));
    ASSERT_TRUE(Active(*window));
    const Stops stops = c.stops(*window);
    for (const bool forward : {true, false}) {
      Stops order = stops;
      if (!forward) std::reverse(order.begin() + 1, order.end());  // from the same first stop, the other way
      ASSERT_TRUE(FocusOn(*order.front().second));
      std::vector<std::string> expected, reached{order.front().first};
      for (const auto& stop : order) expected.push_back(stop.first);
      expected.push_back(order.front().first);  // and round again
      for (std::size_t i = 0; i < order.size(); ++i) {
        const std::vector<std::uint32_t> keys = forward ? std::vector<std::uint32_t>{kXkTab}
                                                        : std::vector<std::uint32_t>{kXkShiftL, kXkTab};
        reached.push_back(NameOf(KeyboardAfter(keys), stops));
      }
      EXPECT_EQ(reached, expected) << (forward ? "Tab" : "Shift+Tab");
    }
  }
}

TEST_F(DesktopTest, SpaceAndEnterWorkEveryKindOfButtonAsAClickDoes) {
  int endsBefore = 0;
  struct Case {
    const char* name;
    std::function<const Control&()> control;
    std::uint32_t key;
    std::function<bool()> done;
  };
  const Case cases[] = {
      // The close button acts on the left button's release.
      {"x by Space", [this]() -> const Control& { return main->closeButton; }, kXkSpace,
       [&] {
         return programEnd.count > endsBefore &&
                animations->Played(*main) == std::vector<std::string>{"fade in", "fade out, shrink"};
       }},
      {"x by Enter", [this]() -> const Control& { return main->closeButton; }, kXkReturn,
       [&] { return programEnd.count > endsBefore; }},
      {"- by Space", [this]() -> const Control& { return main->minimizeButton; }, kXkSpace,
       [this] { return detail::WindowWidget(*main)->isMinimized(); }},
      {"the menu's picture button by Enter", [this]() -> const Control& { return main->menuButton; }, kXkReturn,
       [this] { return main->sidePanelTabs.IsVisible(); }},
      {"the label that refreshes the user panel by Space",
       [this]() -> const Control& { return main->userInfoRefreshLabel; }, kXkSpace,
       [this] { return !site().RequestsTo("main", "/x/web-interface/nav").empty(); }},
      {"the avatar, whose double click opens the command box, by Enter",
       [this]() -> const Control& { return main->avatarPicture; }, kXkReturn,
       [this] { return main->commandBox.IsVisible() && QApplication::focusWidget() == WidgetOf(main->commandBox); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMain();
    x.Activate(Xid(*main));
    ASSERT_TRUE(Active(*main));
    site().ClearRequests();
    endsBefore = programEnd.count;
    ASSERT_TRUE(FocusOn(c.control()));
    x.PressKeys({c.key});
    EXPECT_TRUE(ProcessEventsUntil(c.done, 5000));
  }
}

TEST_F(DesktopTest, AListOrABoxOfLinesIsOneTabStopThatItsKeysMoveWithin) {
  StartMain();
  // The gift bag's list: Down moves to the next entry, Tab goes on to the buttons.
  auto bag = std::static_pointer_cast<GiftBagWindow>(Open(Kind::kGiftBag));
  ASSERT_NE(bag, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ListRows(bag->giftList) == 3; }, 10000));
  auto* table = static_cast<QTableWidget*>(WidgetOf(bag->giftList));
  ASSERT_TRUE(FocusOn(bag->giftBagCloseButton));
  ASSERT_EQ(KeyboardAfter({kXkTab}), table);
  const int entry = table->currentRow();
  x.PressKeys({kXkDown});
  EXPECT_TRUE(ProcessEventsUntil([&] { return table->currentRow() == entry + 1; }, 3000));
  EXPECT_EQ(QApplication::focusWidget(), table);
  EXPECT_EQ(KeyboardAfter({kXkTab}), WidgetOf(bag->giftBagRefreshButton));
  DestroyUnitWindow(*bag);
  Flush();

  // The about window's donors: more than the page shows; Page Down scrolls them, Tab goes on.
  auto about = std::static_pointer_cast<AboutWindow>(Open(Kind::kAbout));
  ASSERT_NE(about, nullptr);
  for (int i = 0; i < 60; ++i) about->donorListBox.Append("日期：2026-1-1   昵称：甲   金额：1元   备注：感谢\r\n");
  Click(about->donorPageButton);
  Flush();
  auto* donors = static_cast<QPlainTextEdit*>(WidgetOf(about->donorListBox));
  ASSERT_TRUE(FocusOn(about->aboutCloseButton));
  ASSERT_EQ(KeyboardAfter({kXkTab}), donors);
  x.PressKeys({kXkPageDown});
  EXPECT_TRUE(ProcessEventsUntil([&] { return donors->verticalScrollBar()->value() > 0; }, 3000));
  EXPECT_EQ(KeyboardAfter({kXkTab}), WidgetOf(about->donorPageButton));
}

TEST_F(DesktopTest, EscapeClosesTheDeveloperCookieWindowWhileItsPageHasTheKeyboard) {
  StartMain();
  main->mainTabs.SetCurrentPage(kStartPage);
  x.Activate(Xid(*main));
  ASSERT_TRUE(Active(*main));
  ASSERT_TRUE(FocusOn(main->developerCookieButton));
  x.PressKeys({kXkSpace});
  ASSERT_TRUE(ProcessEventsUntil([&] { return main->devCookie.Open() != nullptr; }, 10000));
  const auto window = std::static_pointer_cast<DevCookieWindow>(main->devCookie.Open());
  ASSERT_TRUE(Managed(*window) && Active(*window));
  // A click into the page gives it the keyboard, as the user's hand does.
  QWidget* view = WidgetOf(window->devBrowser);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !view->findChildren<QWidget*>().isEmpty(); }, kWebWaitMs));
  const XRect at = x.Geometry(Xid(*window));
  const QPoint middle = view->mapTo(view->window(), view->rect().center());
  x.MoveMouse(at.x + middle.x(), at.y + middle.y());
  x.LeftButton(true);
  x.LeftButton(false);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return QApplication::focusWidget() != nullptr && view->isAncestorOf(QApplication::focusWidget()); },
      kWebWaitMs));
  const int endsBefore = programEnd.count;
  x.PressKeys({kXkEscape});
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window->IsAlive(); }, 5000));
  EXPECT_EQ(programEnd.count, endsBefore);
  EXPECT_TRUE(main->IsAlive());
}

TEST_F(DesktopTest, EachShadowLiesDirectlyUnderItsOwnWindow) {
  Compositor xcompmgr(std::getenv("DISPLAY"));
  ASSERT_TRUE(xcompmgr.Start()) << "xcompmgr did not start";
  StartMain();
  std::vector<std::shared_ptr<KitWindow>> open{main};
  // Given the time to follow what the window manager or the X server did.
  const auto inPlace = [&](const char* after) {
    EXPECT_TRUE(ProcessEventsUntil([&] { return ShadowsOutOfPlace(open).empty(); }, 5000))
        << after << ": " << ShadowsOutOfPlace(open);
  };
  // Opened (or brought forward) with the main window's button, closed with its own close control.
  const auto openOne = [&](Kind kind) {
    std::shared_ptr<KitWindow> window = Open(kind);
    if (window && std::find(open.begin(), open.end(), window) == open.end()) open.push_back(window);
    return window;
  };
  const auto closeOne = [&](Kind kind, const std::shared_ptr<KitWindow>& window) {
    ClickOwnClose(kind, *window);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window->IsAlive(); }, 10000));
    open.erase(std::remove(open.begin(), open.end(), window), open.end());
  };
  inPlace("the main window alone");
  const std::shared_ptr<KitWindow> about = openOne(Kind::kAbout);
  ASSERT_NE(about, nullptr);
  inPlace("a secondary window opened");
  const std::shared_ptr<KitWindow> giftBag = openOne(Kind::kGiftBag);
  ASSERT_NE(giftBag, nullptr);
  inPlace("a second one opened");

  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(testing::Message() << "compositing manager restart " << restart);
    xcompmgr.Stop();
    EXPECT_TRUE(ShadowsShow(open, false)) << "no compositing manager, no shadows";
    ASSERT_TRUE(xcompmgr.Start());
    ASSERT_TRUE(ShadowsShow(open, true));
    // Checked the moment they show: each maps in its place, never first above every window.
    EXPECT_EQ(ShadowsOutOfPlace(open), "") << "as the shadows showed again";
    inPlace("the compositing manager restarted");
  }

  // The main window raised above a secondary one and the secondary one back above it: by the user
  // or another program through the X server (a window manager decides what comes of it; openbox
  // keeps a transient window above its main window), and by the program itself.
  const auto stackedAbove = [&](const KitWindow& upper, const KitWindow& lower) {
    const std::vector<XWindow> stack = x.StackingBottomToTop();
    const auto at = [&](const KitWindow& w) {
      return std::find(stack.begin(), stack.end(), x.TopLevelOf(Xid(w))) - stack.begin();
    };
    return at(upper) > at(lower);
  };
  for (const bool byTheProgram : {false, true}) {
    SCOPED_TRACE(byTheProgram ? "raised by the program" : "raised through the X server");
    const auto raise = [&](const KitWindow& window) {
      if (byTheProgram) {
        detail::WindowWidget(window)->raise();
      } else {
        x.Raise(Xid(window));
      }
    };
    raise(*main);
    // Qt keeps a window's transient windows above it as a window manager does.
    EXPECT_TRUE(windowManager || byTheProgram ||
                ProcessEventsUntil([&] { return stackedAbove(*main, *about); }, 5000));
    inPlace("the main window raised");
    raise(*about);
    EXPECT_TRUE(windowManager || ProcessEventsUntil([&] { return stackedAbove(*about, *main); }, 5000));
    inPlace("the about window raised back");
  }
  if (windowManager) {
    x.Activate(Xid(*main));
    ASSERT_TRUE(Active(*main));
    inPlace("the main window activated by the window manager");
  }
  EXPECT_EQ(openOne(Kind::kAbout), about) << "the open one comes forward";
  inPlace("the program brought the about window forward");

  closeOne(Kind::kAbout, about);
  inPlace("the about window closed");
  ASSERT_NE(openOne(Kind::kFeatureCenter), nullptr);
  inPlace("the feature centre opened");
  closeOne(Kind::kGiftBag, giftBag);
  inPlace("the gift bag closed");
  ASSERT_NE(openOne(Kind::kAbout), nullptr);
  inPlace("the about window opened again");
}

// Runs the child's case of that name on an X server of its own, with openbox managing its windows
// unless told otherwise.
void RunInChild(const std::string& name, bool windowManager = true) {
  XSession session;
  ASSERT_FALSE(session.display().empty()) << "no Xvfb to run an X server with";
  ASSERT_TRUE(!windowManager || session.StartWindowManager()) << "openbox did not start";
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

TEST(Desktop, TabGoesRowByRowThroughEveryWindowAndShiftTabBack) {
  if (!InChild()) RunInChild("TabGoesRowByRowThroughEveryWindowAndShiftTabBack");
}

TEST(Desktop, SpaceAndEnterWorkEveryKindOfButtonAsAClickDoes) {
  if (!InChild()) RunInChild("SpaceAndEnterWorkEveryKindOfButtonAsAClickDoes");
}

TEST(Desktop, AListOrABoxOfLinesIsOneTabStopThatItsKeysMoveWithin) {
  if (!InChild()) RunInChild("AListOrABoxOfLinesIsOneTabStopThatItsKeysMoveWithin");
}

TEST(Desktop, EscapeClosesTheDeveloperCookieWindowWhileItsPageHasTheKeyboard) {
  if (!InChild()) RunInChild("EscapeClosesTheDeveloperCookieWindowWhileItsPageHasTheKeyboard");
}

TEST(Desktop, EachShadowLiesDirectlyUnderItsOwnWindowUnderOpenbox) {
  if (!InChild()) RunInChild("EachShadowLiesDirectlyUnderItsOwnWindow");
}

TEST(Desktop, EachShadowLiesDirectlyUnderItsOwnWindowWithoutAWindowManager) {
  if (!InChild()) RunInChild("EachShadowLiesDirectlyUnderItsOwnWindow", false);
}

}  // namespace
}  // namespace tsly::test
