// The kit's controls and windows, driven through real Qt widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <atomic>
#include <thread>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "support/bounded_wait.h"
#include "support/kit_observe.h"
#include "support/qt_app.h"

namespace tsly {
namespace {

using test::EnsureTestApp;
using test::JoinWithin;
using test::ProcessEventsUntil;
using test::WaitGuard;
using test::WidgetOf;

// A window with one control of each kind, as the system's forms use them.
class SampleWindow : public KitWindow {
 public:
  // The title "sample" is the name the message box test expects to read back as a box's owner, and
  // the position 50, 50 is where the owned-window test expects a window loaded with an owner to
  // stand on the screen.
  SampleWindow() : KitWindow(50, 50, 400, 300, "sample") {}
  // Each control is created with its parent, place and size. The tab control starts on page 1, so
  // the button made on page 2 begins on a page that is not shown. The timer is created with period
  // 0 and starts only when a test sets a period.
  void Build() override {
    button.Create(*this, 0, 0, 80, 24, "按钮");
    label.Create(*this, 0, 30, 200, 24, "标签");
    // The box starts with "first\r\n", which the append test expects to stay ahead of every
    // appended line.
    multi.Create(*this, 0, 60, 200, 80, "first\r\n");
    // With false as the last argument the tests treat this box as one line: they cast its widget
    // to QLineEdit, while the box above is cast to QPlainTextEdit.
    single.Create(*this, 0, 150, 200, 24, "", false);
    picture.Create(*this, 210, 0, 64, 64);
    check.Create(*this, 210, 70, 80, 20, "勾选");
    tabs.Create(*this, 210, 100, 180, 150, 3);
    onPage2.Create(tabs.Page(2), 0, 0, 80, 24, "第二页");
    timer.Create(*this, 0);
  }
  ButtonEx button;
  LabelEx label;
  EditboxEx multi;
  EditboxEx single;
  PictureEx picture;
  ChoiceboxEx check;
  SelectthefolderEx tabs;
  ButtonEx onPage2;
  TimerEx timer;
};

// Each test gets a fresh sample window loaded by the kit. Windows a test makes for itself are its
// own to destroy.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApp();
    window = std::make_shared<SampleWindow>();
    LoadWindow(window);
  }
  // The flush after the destroy lets the widgets that go later be deleted before the next test
  // loads its own window.
  void TearDown() override {
    DestroyUnitWindow(*window);
    test::Flush();
  }
  std::shared_ptr<SampleWindow> window;
};

// Reads a char8_t literal as plain bytes, so UTF-8 words in the source can be compared with the
// std::string fields a seen message box reports.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Encodes a solid red w by h image as PNG bytes in memory. Red is the colour the default-picture
// test looks for to tell a fetched picture from the default one.
Bytes PngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // Built from a pointer and a length, so zero bytes inside the encoded image are kept.
  return Bytes(data.constData(), static_cast<std::size_t>(data.size()));
}

// The caption is checked both ways: as Text against what was set, and as the Qt widget's QString
// against the UTF-8 form of the same words.
TEST_F(KitTest, TextRoundTripsAsCodePage936AndShowsAsUnicode) {
  window->button.SetText("开启直播站签到");
  EXPECT_EQ(window->button.GetText(), "开启直播站签到");
  EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(window->button))->text(), QString::fromUtf8(u8"开启直播站签到"));
}

TEST_F(KitTest, BrokenCodePage936BytesShowWithoutHarmAndCaptionsKeepThem) {
  // Each broken sequence, including a run of 3000 bytes, must come back byte for byte from the
  // label. The edit box is only required to show something, not to give back the same bytes.
  for (const Text& broken : {Text("\x81"), Text("ab\xfe"), Text("\x81\x20\xff\xff"), Text(3000, '\x81')}) {
    window->label.SetText(broken);
    EXPECT_EQ(window->label.GetText(), broken);
    window->multi.SetText(broken);
    EXPECT_FALSE(window->multi.GetText().empty());
  }
}

// Runs once with a standard frame and once with a skinned one. Only the skinned window is expected
// to carry Qt::FramelessWindowHint, and both keep their title and their width of 557.
TEST(KitWindowFrame, StandardWindowHasItsTitleAndAFrame) {
  EnsureTestApp();
  struct Case {
    KitWindow::Frame frame;
    bool frameless;
  };
  for (const Case& c : {Case{KitWindow::Frame::Standard, false}, Case{KitWindow::Frame::Skinned, true}}) {
    auto window = std::make_shared<KitWindow>(50, 50, 557, 411, "自动更新模块", c.frame);
    LoadWindow(window);
    QWidget* top = detail::WindowWidget(*window);
    EXPECT_EQ(top->windowTitle(), QString::fromUtf8(u8"自动更新模块"));
    EXPECT_EQ(top->windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
    EXPECT_EQ(top->width(), 557);
    DestroyUnitWindow(*window);
    test::Flush();
  }
}

// A label must show link and bold markup as literal characters and open no links. A button
// caption's "&" is doubled in the widget so Qt takes no mnemonic from it, while GetText still
// gives back the single "&".
TEST_F(KitTest, CaptionsAndLabelsNeverInterpretMarkupOrMnemonics) {
  const Text outside = "<a href=\"file:///etc/passwd\">x</a> & <b>y</b>";
  window->label.SetText(outside);
  auto* label = static_cast<QLabel*>(WidgetOf(window->label));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_FALSE(label->openExternalLinks());
  EXPECT_EQ(label->text(), QString::fromUtf8(outside.c_str()));
  EXPECT_EQ(window->label.GetText(), outside);

  window->button.SetText("A&B");
  EXPECT_EQ(window->button.GetText(), "A&B");
  EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(window->button))->text(), QStringLiteral("A&&B"));
}

TEST_F(KitTest, MultiLineEditAppendsAtTheEndWhereTheViewStaysUntilScrolledThere) {
  auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(window->multi));
  for (int i = 0; i < 60; ++i) window->multi.Append("line " + ToText(i) + "\r\n");
  // The flush lets the layout run, so the scroll bar's range reflects the appended lines before it
  // is read.
  test::Flush();
  EXPECT_EQ(window->multi.GetText().substr(0, 13), "first\r\nline 0");
  EXPECT_EQ(window->multi.GetText().substr(window->multi.GetText().size() - 9), "line 59\r\n");
  EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(edit->verticalScrollBar()->value(), 0) << "a list filled at its end still reads from its top";
  window->multi.ScrollToEnd();
  EXPECT_EQ(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
}

// Typing is imitated by setting the QLineEdit's text directly. GetText must read the widget
// itself, not a copy kept by the kit.
TEST_F(KitTest, SingleLineEditReadsWhatWasTyped) {
  auto* line = static_cast<QLineEdit*>(WidgetOf(window->single));
  line->setText(QStringLiteral("help"));
  EXPECT_EQ(window->single.GetText(), "help");
  window->single.SetText("");
  EXPECT_EQ(line->text(), QString());
}

// The order matters: a picture, then empty bytes that clear it, then a picture again to show a
// clear does not stick, then bytes that fail to decode and also clear it.
TEST_F(KitTest, PictureFromImageBytesAndClearedByEmptyOrBrokenBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool shows;
  };
  const Case cases[] = {
      {"png", PngBytes(8, 8), true},
      {"empty", Bytes(), false},
      {"png again", PngBytes(4, 4), true},
      {"not an image", Bytes("\x89PNG garbage", 12), false},
  };
  for (const Case& c : cases) {
    window->picture.SetPicture(c.bytes);
    EXPECT_EQ(test::ShowsPicture(window->picture), c.shows) << c.name;
  }
}

// A new picture control shows nothing until a default is set. The default's grab is kept as a
// reference image for the steps below.
TEST_F(KitTest, DefaultPictureShowsUntilAPictureComesAndAfterEmptyBytes) {
  PictureEx avatar;
  avatar.Create(*window, 100, 100, 100, 100);
  EXPECT_FALSE(test::ShowsPicture(avatar));
  avatar.SetDefaultPicture(KitPicture::kAvatar);
  test::Flush();
  const QImage drawn = WidgetOf(avatar)->grab().toImage();
  // Our own picture, not an empty box: it has more than one colour.
  EXPECT_TRUE(test::ShowsPicture(avatar));
  // Two pixels of the 100 by 100 control must differ, so the default is a real image and not one
  // flat fill.
  EXPECT_NE(drawn.pixel(2, 50), drawn.pixel(50, 30));

  struct Step {
    const char* name;
    Bytes bytes;
    bool showsDefault;
  };
  // Each step either shows a fetched picture or falls back to the default. Empty and undecodable
  // bytes are both expected to bring the default back.
  const Step steps[] = {
      {"fetched", PngBytes(8, 8), false},
      {"empty", Bytes(), true},
      {"fetched again", PngBytes(4, 4), false},
      {"not an image", Bytes("\x89PNG garbage", 12), true},
  };
  for (const Step& step : steps) {
    avatar.SetPicture(step.bytes);
    test::Flush();
    const QImage now = WidgetOf(avatar)->grab().toImage();
    EXPECT_TRUE(test::ShowsPicture(avatar)) << step.name;
    // A step showing the default must grab exactly like the reference. A fetched picture must
    // differ from it, and its middle pixel at 50, 50 must be the red that PngBytes fills with.
    EXPECT_EQ(now == drawn, step.showsDefault) << step.name;
    if (!step.showsDefault) {
      EXPECT_EQ(now.pixelColor(50, 50), QColor(Qt::red)) << step.name;
    }
  }
}

// Each icon goes on a fresh button created without a caption. The caption must stay empty
// afterwards, so setting an icon writes no text.
TEST_F(KitTest, EveryButtonIconShowsAPictureAndLeavesTheCaption) {
  EXPECT_FALSE(test::ShowsIcon(window->button));
  for (const ButtonIcon icon : {ButtonIcon::kMenu, ButtonIcon::kUpdate, ButtonIcon::kRefresh, ButtonIcon::kAppMark}) {
    ButtonEx button;
    button.Create(*window, 100, 0, 24, 24);
    button.SetIcon(icon);
    EXPECT_TRUE(test::ShowsIcon(button)) << static_cast<int>(icon);
    EXPECT_EQ(button.GetText(), "");
  }
}

// A background button must grab the same when idle, hovered and pressed, must take no keyboard
// focus, and must still report one down, one up and one click for a single press.
TEST_F(KitTest, BackgroundButtonLooksTheSameHoveredOrPressedAndStillClicks) {
  ButtonEx background;
  background.CreateBackground(*window, 0, 0, 300, 120);
  int downs = 0, ups = 0, clicks = 0;
  background.OnLeftButtonDown([&](int, int) { ++downs; });
  background.OnLeftButtonUp([&](int, int) { ++ups; });
  background.OnClick([&] { ++clicks; });
  auto* button = qobject_cast<QAbstractButton*>(WidgetOf(background));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  const QImage idle = button->grab().toImage();

  // An Enter event sent straight to the button stands for the mouse moving onto it.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(button->grab().toImage(), idle) << "hovered";
  test::LeftDown(background);
  // This confirms the press reached the button, so an unchanged image cannot come from a lost
  // press.
  ASSERT_TRUE(button->isDown());
  EXPECT_EQ(button->grab().toImage(), idle) << "pressed";
  test::LeftUp(background);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(clicks, 1);

  // A push button of the style does change when pressed: the check above can see a press.
  ButtonEx push;
  // The ordinary button sits below the background one, at y 130, so the two do not overlap.
  push.Create(*window, 0, 130, 300, 120);
  const QImage pushIdle = WidgetOf(push)->grab().toImage();
  test::LeftDown(push);
  EXPECT_NE(WidgetOf(push)->grab().toImage(), pushIdle);
  test::LeftUp(push);
}

// The window is activated first because only the active window's controls take focus. The box is
// hidden and shown again so SetFocus is tested on a control that has just come back into view.
TEST_F(KitTest, SetFocusGivesTheShownBoxTheKeyboard) {
  QWidget* top = detail::WindowWidget(*window);
  top->activateWindow();
  window->single.SetVisible(false);
  window->single.SetVisible(true);
  window->single.SetFocus();
  test::Flush();
  EXPECT_EQ(top->focusWidget(), WidgetOf(window->single));
}

// A one-line label that is too narrow must shorten its shown text to fit and end it with an
// ellipsis (U+2026), and must put the whole caption in its tooltip. An uncut label has no tooltip,
// and GetText gives the whole caption in both cases.
TEST_F(KitTest, SingleLineLabelCutsWhatDoesNotFitAndTellsItWhole) {
  struct Case {
    Text caption;
    bool cut;
  };
  const Case cases[] = {
      {"Unknown", false},
      {"这是一个非常非常非常非常非常非常非常长的昵称ABCDEFGHIJ", true},
      {"123456789012345678901234567890123456789012345678901234567890", true},
      {"0", false},
  };
  LabelEx value;
  // The expectations depend on this 171-pixel width: "Unknown" and "0" are expected to fit, and
  // the long captions are expected to be cut.
  value.Create(*window, 0, 0, 171, 20);
  value.SetSingleLine();
  auto* label = qobject_cast<QLabel*>(WidgetOf(value));
  for (const Case& c : cases) {
    value.SetText(c.caption);
    test::Flush();
    const QString whole = detail::ToQString(c.caption);
    EXPECT_EQ(value.GetText(), c.caption);
    EXPECT_FALSE(label->wordWrap());
    // The shown text's pixel width must not exceed the label's contents rectangle, cut or not.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_EQ(label->text() != whole, c.cut) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), c.cut ? whole : QString()) << label->toolTip().toStdString();
    if (c.cut) {
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    }
  }
}

// The box starts 8 pixels left of its page. With no margin the start of its text lies at a
// negative x on the page. A left margin of 8 makes up those pixels, and the test expects an x of 0
// or more.
TEST_F(KitTest, TextMarginsKeepTheFirstCharacterOfABoxPastTheEdgeInSight) {
  struct Case {
    int margin;
    bool firstCharacterShows;
  };
  for (const Case& c : {Case{0, false}, Case{8, true}}) {
    EditboxEx box;
    box.Create(window->tabs.Page(1), -8, 0, 188, 80, "DedeUserID=1");
    box.SetTextMargins(c.margin, 0, 0, 0);
    test::Flush();
    auto* edit = qobject_cast<QPlainTextEdit*>(WidgetOf(box));
    ASSERT_NE(edit, nullptr);
    // A cursor at the document's start gives the first character's rectangle. Its corner is mapped
    // from the viewport to the page, which is the box's parent.
    QTextCursor start(edit->document());
    const QRect caret = edit->cursorRect(start);
    const QPoint onPage = edit->viewport()->mapTo(edit->parentWidget(), caret.topLeft());
    EXPECT_EQ(onPage.x() >= 0, c.firstCharacterShows) << "margin " << c.margin << " at " << onPage.x();
    box.SetVisible(false);
  }
}

// A 240-pixel-high label with two lines is expected to align to its top. The sample's 24-pixel
// label is expected to be centred vertically.
TEST_F(KitTest, ATallLabelReadsFromItsTopAndALineLabelIsCentred) {
  LabelEx tall;
  tall.Create(*window, 0, 0, 200, 240, "第一行\r\n第二行");
  auto* tallLabel = qobject_cast<QLabel*>(WidgetOf(tall));
  auto* lineLabel = qobject_cast<QLabel*>(WidgetOf(window->label));
  ASSERT_TRUE(tallLabel && lineLabel);
  EXPECT_TRUE(tallLabel->alignment() & Qt::AlignTop);
  EXPECT_TRUE(lineLabel->alignment() & Qt::AlignVCenter);
}

// Pages count from 1 and start on 1. After moving to page 2, its button's parent must be the
// stack's current widget. Page numbers 0, -1, 4 and 99 lie outside 1 to 3 and must leave page 2
// current.
TEST_F(KitTest, TabPagesCountFromOneAndIgnoreOutOfRange) {
  auto* stack = static_cast<QStackedWidget*>(WidgetOf(window->tabs));
  EXPECT_EQ(window->tabs.GetCurrentPage(), 1);
  EXPECT_EQ(stack->count(), 3);
  window->tabs.SetCurrentPage(2);
  EXPECT_EQ(window->tabs.GetCurrentPage(), 2);
  EXPECT_EQ(WidgetOf(window->onPage2)->parentWidget(), stack->currentWidget());
  for (int bad : {0, -1, 4, 99}) {
    window->tabs.SetCurrentPage(bad);
    EXPECT_EQ(window->tabs.GetCurrentPage(), 2) << bad;
  }
}

// Colours are read as blue, green, red from the high byte down. 255 gives red, 65280 (0xFF00)
// gives green, and 0xFF8800 gives blue FF, green 88 and red 00.
TEST_F(KitTest, TextColourIsBgr) {
  struct Case {
    Colour bgr;
    QColor rgb;
  };
  const Case cases[] = {{255, QColor(255, 0, 0)},
                        {65280, QColor(0, 255, 0)},
                        {0xFF8800, QColor(0, 0x88, 0xFF)},
                        {0x606060, QColor(0x60, 0x60, 0x60)}};
  for (const Case& c : cases) {
    window->label.SetTextColour(c.bgr);
    EXPECT_EQ(WidgetOf(window->label)->palette().color(QPalette::WindowText), c.rgb) << c.bgr;
  }
}

// IsVisible reports the control's own flag even while its page is hidden. Disabled state is read
// through test::IsDisabled rather than the kit's own getter.
TEST_F(KitTest, VisibleAndDisabledAreTheControlsOwnFlags) {
  window->onPage2.SetVisible(true);  // its page is not the current one, yet its own flag is set
  EXPECT_TRUE(window->onPage2.IsVisible());
  window->onPage2.SetVisible(false);
  EXPECT_FALSE(window->onPage2.IsVisible());
  window->button.SetDisabled(true);
  EXPECT_TRUE(test::IsDisabled(window->button));
  window->button.SetDisabled(false);
  EXPECT_FALSE(test::IsDisabled(window->button));
}

// Both Return and keypad Enter are expected to reach a key handler as 13, and the A key as 'A'.
// One click on the label gives one down and one up, and one double click on the picture gives one
// double.
TEST_F(KitTest, EventsReachTheirHandlersWithEnterAs13) {
  int clicks = 0, downs = 0, ups = 0, doubles = 0;
  std::vector<int> keys;
  window->button.OnClick([&] { ++clicks; });
  window->label.OnLeftButtonDown([&](int, int) { ++downs; });
  window->label.OnLeftButtonUp([&](int, int) { ++ups; });
  window->picture.OnDoubleClick([&](int, int) { ++doubles; });
  window->single.OnKey([&](int key, int) { keys.push_back(key); });

  test::Click(window->button);
  test::Click(window->label);
  test::DoubleClick(window->picture);
  test::PressKey(window->single, Qt::Key_Return);
  test::PressKey(window->single, Qt::Key_Enter);
  test::PressKey(window->single, Qt::Key_A);

  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(keys, (std::vector<int>{13, 13, 'A'}));
}

// A disabled control, of whatever kind, does not act: no click, button down or up, or double
// click reaches its handlers. Enabled again, it does.
TEST_F(KitTest, DisabledControlsDoNotAct) {
  // Kind holds references, so the handlers attach to the window's own seven controls.
  struct Kind {
    const char* name;
    Control& control;
  };
  const Kind kinds[] = {{"button", window->button}, {"label", window->label},     {"multi-line edit", window->multi},
                        {"edit", window->single},   {"picture", window->picture}, {"check box", window->check},
                        {"tabs", window->tabs}};
  for (const Kind& kind : kinds) {
    // The counter is shared-owned because the handlers stay on the controls after this pass of the
    // loop ends, until the fixture destroys the window.
    auto events = std::make_shared<int>(0);
    kind.control.OnClick([events] { ++*events; });
    kind.control.OnLeftButtonDown([events](int, int) { ++*events; });
    kind.control.OnLeftButtonUp([events](int, int) { ++*events; });
    kind.control.OnDoubleClick([events](int, int) { ++*events; });
    kind.control.SetDisabled(true);
    test::Click(kind.control);
    test::DoubleClick(kind.control);
    EXPECT_EQ(*events, 0) << kind.name;
    kind.control.SetDisabled(false);
    test::Click(kind.control);
    test::DoubleClick(kind.control);
    // Greater than zero rather than an exact count, because the kinds differ in which events a
    // click and a double click fire.
    EXPECT_GT(*events, 0) << kind.name;
  }
}

// The inner picture is made inside the outer one. A click on it must reach only its own handler
// and not pass on to its parent's.
TEST_F(KitTest, AClickOnAControlInsideAnotherFiresOnlyTheInnerOne) {
  PictureEx inner;
  inner.Create(window->picture, 4, 4, 20, 20);
  int outerClicks = 0, innerClicks = 0;
  window->picture.OnLeftButtonDown([&](int, int) { ++outerClicks; });
  inner.OnLeftButtonDown([&](int, int) { ++innerClicks; });
  test::Click(inner);
  EXPECT_EQ(innerClicks, 1);
  EXPECT_EQ(outerClicks, 0);
}

// The worker's 200 writes and its getter all go to the UI thread. The getter blocks until the UI
// thread answers, so the main thread must process events rather than just join. Reading "199"
// shows the writes ran in call order and the getter ran after them.
TEST_F(KitTest, SettersFromAWorkerArriveInCallOrderAndGettersWaitForTheUiThread) {
  std::atomic<bool> done{false};
  Text seenByWorker;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) window->label.SetText(ToText(i));
    seenByWorker = window->label.GetText();  // waits for the UI thread, after its own writes
    done = true;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
  JoinWithin(worker);
  EXPECT_EQ(seenByWorker, "199");
  EXPECT_EQ(window->label.GetText(), "199");
}

// The period is set from another thread, yet every tick must run on the application's thread.
// RunningTimers must list the one running period, 1. Period 0 must stop the timer at once, before
// any further event, and no tick may come after.
TEST_F(KitTest, TimerRunsOnTheUiThreadAndPeriodZeroStopsIt) {
  std::atomic<int> ticks{0};
  bool onUi = true;
  window->timer.OnTimer([&] {
    onUi = onUi && QThread::currentThread() == QCoreApplication::instance()->thread();
    ++ticks;
  });
  // The thread is joined before events are processed, so the start queued to the UI thread has not
  // run yet at the join and runs during the wait for 3 ticks.
  std::thread setter([&] { window->timer.SetPeriod(1); });
  JoinWithin(setter);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= 3; }));
  EXPECT_TRUE(onUi);
  EXPECT_EQ(test::RunningTimers(*window), std::vector<int>{1});
  window->timer.SetPeriod(0);
  EXPECT_TRUE(test::RunningTimers(*window).empty());
  const int stoppedAt = ticks;
  test::Flush();
  EXPECT_EQ(ticks, stoppedAt);
}

// Both effects must leave the window fully transparent by the time Command returns. Only -12 is
// expected to change its size as well.
TEST_F(KitTest, ClosingAnimationMinus12DiffersVisiblyFromMinus1) {
  struct Case {
    int effect;
    bool shrinks;
  };
  for (const Case& c : {Case{-1, false}, Case{-12, true}}) {
    auto other = std::make_shared<SampleWindow>();
    LoadWindow(other);
    QWidget* top = detail::WindowWidget(*other);
    const QSize before = top->size();
    // windowSkin comes from KitWindow. Here it is asked to play the closing animation with the
    // case's effect number.
    other->windowSkin.Command(kWindowAnimateCommand, c.effect, kAnimateClosing);
    EXPECT_EQ(top->windowOpacity(), 0.0) << c.effect;  // faded out before it returns
    EXPECT_EQ(top->size() != before, c.shrinks) << c.effect;
    DestroyUnitWindow(*other);
  }
}

// The destroyed handler is expected to run inside DestroyUnitWindow, and IsAlive turns false at
// once. The controls stay alive until the flush deletes their widgets.
TEST_F(KitTest, DestroyedWindowDropsLateWritesAndGettersGiveEmptyValues) {
  auto other = std::make_shared<SampleWindow>();
  bool destroyedSeen = false;
  other->OnDestroyed([&] { destroyedSeen = true; });
  LoadWindow(other);
  EXPECT_TRUE(other->IsAlive());
  EXPECT_TRUE(other->button.IsAlive());
  DestroyUnitWindow(*other);
  EXPECT_TRUE(destroyedSeen);
  EXPECT_FALSE(other->IsAlive());
  test::Flush();  // the widgets go
  EXPECT_FALSE(other->button.IsAlive());
  // Starting as "unset" lets the empty result prove that the getter ran and returned instead of
  // leaving the value untouched.
  Text seenByWorker = "unset";
  // Late writes, an append and a timer start must all be dropped. The getter must return an empty
  // value rather than wait for a window that is gone.
  std::thread late([&] {
    other->label.SetText("late");
    other->multi.Append("late");
    other->timer.SetPeriod(5);
    seenByWorker = other->label.GetText();
  });
  JoinWithin(late, "a worker asking a destroyed window");
  test::Flush();
  EXPECT_EQ(seenByWorker, "");
  EXPECT_EQ(other->label.GetText(), "");
  EXPECT_TRUE(test::RunningTimers(*other).empty());
}

// Calls queued from a worker to a window that closes before they run are dropped with it, and a
// worker waiting for an answer gets the empty one instead of waiting for ever.
TEST_F(KitTest, CallsQueuedToAWindowThatClosesFirstAreDroppedAndGettersReturn) {
  // The main thread spins without processing events until the worker has queued its 50 writes, so
  // none of them has run when the window is destroyed.
  auto other = std::make_shared<SampleWindow>();
  LoadWindow(other);
  std::atomic<bool> queued{false};
  std::atomic<bool> answered{false};
  Text answer = "unset";
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) other->label.SetText("late " + ToText(i));
    queued = true;
    answer = other->label.GetText();  // queued after the writes, runs after the close
    answered = true;
  });
  {
    const WaitGuard guard("the worker's writes");
    while (!queued) std::this_thread::yield();
  }
  // The UI thread closes the window, and its widgets go, before it runs anything the worker
  // queued.
  DestroyUnitWindow(*other);
  // Only events of type DeferredDelete are dispatched here, so the widgets are deleted now while
  // the worker's queued calls stay pending.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(other->label.IsAlive());
  // Processing events now runs the worker's queued calls against a window that is gone. The getter
  // is expected to answer with an empty Text rather than leave the worker blocked.
  ASSERT_TRUE(ProcessEventsUntil([&] { return answered.load(); }));
  JoinWithin(worker);
  EXPECT_EQ(answer, "");
}

// A modal load from a worker must create the window on the application's thread and keep the
// worker blocked. Twenty flushes later it has still not returned, and it returns only after the
// window is destroyed.
TEST_F(KitTest, ModalLoadFromAWorkerShowsOnTheUiThreadAndWaitsForTheClose) {
  auto modal = std::make_shared<SampleWindow>();
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    LoadWindow(modal, true);
    returned = true;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return modal->IsAlive(); }));
  EXPECT_EQ(detail::WindowWidget(*modal)->thread(), QCoreApplication::instance()->thread());
  for (int i = 0; i < 20; ++i) test::Flush();
  EXPECT_FALSE(returned);
  DestroyUnitWindow(*modal);
  ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  JoinWithin(worker);
}

// The text keeps "<b>" literally, so the box is expected to show plain text. The title is the
// fixed one that CloseNextMessageBox reports back.
TEST_F(KitTest, MessageBoxHasItsTitleAndPlainText) {
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    ShowMessageBox("下载失败<b>");
    returned = true;
  });
  const test::MessageBoxSeen seen = test::CloseNextMessageBox();
  ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  JoinWithin(worker);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, U8(u8"信息："));
  EXPECT_EQ(seen.text, U8(u8"下载失败<b>"));
}

// A box with an owner shows over it; one whose owner is destroyed while it shows goes with it
// (and its caller returns), and an owner already gone leaves a box without owner.
TEST_F(KitTest, MessageBoxBelongsToItsOwnerWhileTheOwnerLives) {
  // The owner's title "sample" is what the seen box reports as its owner.
  auto owner = std::make_shared<SampleWindow>();
  LoadWindow(owner);
  std::thread shown([&] { ShowMessageBox("更新失败", *owner); });
  const test::MessageBoxSeen seen = test::CloseNextMessageBox();
  JoinWithin(shown);
  EXPECT_EQ(seen.owner, "sample");
  EXPECT_EQ(seen.text, U8(u8"更新失败"));

  // The box runs a loop of its own: a timer destroys the owner from inside it, and nobody
  // answers the box.
  QTimer destroyer;
  // The timer polls every 5 ms for a visible message box among the top-level widgets. Once one
  // appears, it stops itself and destroys the owner from inside the box's own loop.
  QObject::connect(&destroyer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) {
        destroyer.stop();
        DestroyUnitWindow(*owner);
        return;
      }
    }
  });
  destroyer.start(5);
  std::atomic<bool> returned{false};
  std::thread orphaned([&] {
    ShowMessageBox("更新失败", *owner);
    returned = true;
  });
  // Nobody closes this box, so the worker returning shows the box went with its destroyed owner.
  ASSERT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  JoinWithin(orphaned);
  EXPECT_FALSE(owner->IsAlive());

  // After the owner is destroyed, a box naming it is expected to show with no owner.
  std::thread late([&] { ShowMessageBox("更新失败", *owner); });
  const test::MessageBoxSeen withoutOwner = test::CloseNextMessageBox();
  JoinWithin(late);
  EXPECT_TRUE(withoutOwner.shown);
  EXPECT_EQ(withoutOwner.owner, "");
}

// ---- keyboard and the life of windows ----

// A window the way the system's forms are made: controls created in another order than they
// stand, a background that only paints, a label, two rows whose tops differ by a pixel.
class FormWindow : public KitWindow {
 public:
  // The right button is created before the left, and the label sits between them. The lower row's
  // tops are 56 and 57, a pixel apart, which the Tab test expects to be read as one row.
  FormWindow() : KitWindow(60, 60, 420, 200, "form") {}
  void Build() override {
    background.CreateBackground(*this, 0, 0, 420, 48);
    right.Create(*this, 300, 8, 100, 32, "right");
    left.Create(*this, 10, 8, 100, 32, "left");
    label.Create(*this, 120, 8, 100, 32, "label");
    lowerRight.Create(*this, 300, 56, 100, 32, "lower right");
    lowerLeft.Create(*this, 10, 57, 100, 32, "lower left");
    box.Create(*this, 120, 57, 100, 24, "", false);
    notes.Create(*this, 10, 100, 390, 80, "");
  }
  ButtonEx background, right, left, lowerRight, lowerLeft;
  LabelEx label;
  EditboxEx box, notes;
};

// Each test gets a form window, which it activates and waits for before any focus work starts.
class KitKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApp();
    form = std::make_shared<FormWindow>();
    LoadWindow(form);
    top = detail::WindowWidget(*form);
    top->activateWindow();
    // Focus goes only to controls of the active window, and activation is an event of its own.
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == top; }));
    test::Flush();
  }
  void TearDown() override {
    // The check allows a test to have closed the form itself without the teardown destroying it
    // twice.
    if (form->IsAlive()) DestroyUnitWindow(*form);
    test::Flush();
  }
  // A key as the keyboard gives it: to the control that has the keyboard.
  void Press(int qtKey) {
    // With no focus widget the key goes to the top-level window. Press and release are both sent
    // and then flushed, as one keystroke.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : top;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    test::Flush();
  }
  std::shared_ptr<FormWindow> form;
  QWidget* top = nullptr;
};

// Six presses from the left button, seven entries counting the start. The top row gives left then
// right; the background and the label are skipped. The next row goes by x even though the lower
// left's top is one pixel lower: lower left, box, lower right. Then the notes box, and round to
// the left button.
TEST_F(KitKeyboardTest, TabGoesFromControlToControlRowByRowPastBackgroundsAndLabels) {
  form->left.SetFocus();
  test::Flush();
  std::vector<QWidget*> reached{QApplication::focusWidget()};
  for (int i = 0; i < 6; ++i) {
    Press(Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  // From the box of many lines Tab goes on too, and round to the first.
  const std::vector<QWidget*> expected = {WidgetOf(form->left),      WidgetOf(form->right), WidgetOf(form->lowerLeft),
                                          WidgetOf(form->box),       WidgetOf(form->lowerRight),
                                          WidgetOf(form->notes),     WidgetOf(form->left)};
  EXPECT_EQ(reached, expected);
}

// Each key must give down, up and click in that order. Focus is set again before each key in case
// the previous one moved it.
TEST_F(KitKeyboardTest, SpaceAndEnterOnAButtonActAsALeftClick) {
  std::vector<std::string> seen;
  form->left.OnLeftButtonDown([&](int, int) { seen.push_back("down"); });
  form->left.OnLeftButtonUp([&](int, int) { seen.push_back("up"); });
  form->left.OnClick([&] { seen.push_back("click"); });
  for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    seen.clear();
    form->left.SetFocus();
    test::Flush();
    Press(key);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "click"})) << key;
  }
  // Other keys do nothing to it; a disabled button takes no key.
  seen.clear();
  Press(Qt::Key_A);
  form->left.SetDisabled(true);
  test::Flush();
  test::PressKey(form->left, Qt::Key_Space);
  EXPECT_TRUE(seen.empty());
}

// A form with pages, as the main window is made: a block of buttons on one page and a tall box on
// the other, a label and a picture clicked as buttons under them, and a button beyond the
// window's right edge (a side panel's).
class PagedFormWindow : public KitWindow {
 public:
  // The buttons on page 1 form a 2 by 2 block created out of order, with lower tops of 60 and 61.
  // The tall box on page 2 spans the height of both rows. The button at x 430 lies beyond the
  // window's 420-pixel width.
  PagedFormWindow() : KitWindow(60, 60, 420, 280, "paged") {}
  void Build() override {
    tabs.Create(*this, 0, 0, 420, 200, 2);
    tallBox.Create(tabs.Page(2), 10, 0, 120, 190, "");
    lowerRight.Create(tabs.Page(1), 300, 60, 100, 32, "lower right");
    upperRight.Create(tabs.Page(1), 300, 10, 100, 32, "upper right");
    lowerLeft.Create(tabs.Page(1), 180, 61, 100, 32, "lower left");
    upperLeft.Create(tabs.Page(1), 180, 10, 100, 32, "upper left");
    label.Create(*this, 10, 220, 100, 24, "点此手动刷新");
    label.ActAsButton();
    picture.Create(*this, 120, 212, 40, 40);
    picture.ActAsButton();
    beyondEdge.Create(*this, 430, 220, 100, 32, "beyond");
  }
  SelectthefolderEx tabs;
  EditboxEx tallBox;
  ButtonEx upperLeft, upperRight, lowerLeft, lowerRight, beyondEdge;
  LabelEx label;
  PictureEx picture;
};

// Both windows are loaded, and the paged one is activated last, so it holds the keyboard. Teardown
// destroys it before the base fixture tears down the form.
class KitPagedKeyboardTest : public KitKeyboardTest {
 protected:
  void SetUp() override {
    KitKeyboardTest::SetUp();
    paged = std::make_shared<PagedFormWindow>();
    LoadWindow(paged);
    QWidget* pagedTop = detail::WindowWidget(*paged);
    pagedTop->activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == pagedTop; }));
  }
  void TearDown() override {
    DestroyUnitWindow(*paged);
    KitKeyboardTest::TearDown();
  }
  std::shared_ptr<PagedFormWindow> paged;
};

TEST_F(KitPagedKeyboardTest, TabFollowsTheRowsOfEachPageAndPassesOverControlsOutsideTheWindow) {
  // Focus is set on the widget directly, and then only key presses are sent, each to whatever
  // holds focus at that moment. Backtab carries the Shift modifier. The list returned starts with
  // the first focus.
  auto walk = [&](const Control& from, int presses, int key) {
    WidgetOf(from)->setFocus(Qt::OtherFocusReason);
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    for (int i = 0; i < presses; ++i) {
      QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &press);
      reached.push_back(QApplication::focusWidget());
    }
    return reached;
  };
  auto widgets = [](std::initializer_list<const Control*> controls) {
    std::vector<QWidget*> list;
    for (const Control* c : controls) list.push_back(WidgetOf(*c));
    return list;
  };
  // The tall box on the hidden page does not turn the block of buttons into columns.
  EXPECT_EQ(walk(paged->upperLeft, 6, Qt::Key_Tab),
            widgets({&paged->upperLeft, &paged->upperRight, &paged->lowerLeft, &paged->lowerRight, &paged->label,
                     &paged->picture, &paged->upperLeft}));
  // Backtab from the upper left wraps back to the picture, then the label.
  EXPECT_EQ(walk(paged->upperLeft, 2, Qt::Key_Backtab), widgets({&paged->upperLeft, &paged->picture, &paged->label}));
  // On page 2 the hidden page-1 buttons are skipped. The button beyond the window's edge never
  // appears in either walk.
  paged->tabs.SetCurrentPage(2);
  test::Flush();
  EXPECT_EQ(walk(paged->tallBox, 3, Qt::Key_Tab),
            widgets({&paged->tallBox, &paged->label, &paged->picture, &paged->tallBox}));
}

// A label or picture set to act as a button is expected to report a double click too on each key,
// after down, up and click. A plain label, which belongs to the form window, gets nothing.
// Disabled, none of them reacts to Space.
TEST_F(KitPagedKeyboardTest, SpaceAndEnterActAsTheMouseOnEveryKindThatActsAsAButton) {
  struct Case {
    const char* name;
    Control* control;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"button", &paged->upperLeft, {"down", "up", "click"}},
      {"label clicked as a button", &paged->label, {"down", "up", "click", "double"}},
      {"picture clicked as a button", &paged->picture, {"down", "up", "click", "double"}},
      {"plain label", &form->label, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    c.control->OnLeftButtonDown([&](int, int) { seen.push_back("down"); });
    c.control->OnLeftButtonUp([&](int, int) { seen.push_back("up"); });
    c.control->OnClick([&] { seen.push_back("click"); });
    c.control->OnDoubleClick([&](int, int) { seen.push_back("double"); });
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
      seen.clear();
      test::PressKey(*c.control, key);
      EXPECT_EQ(seen, c.seen) << key;
    }
    c.control->SetDisabled(true);
    seen.clear();
    test::PressKey(*c.control, Qt::Key_Space);
    EXPECT_TRUE(seen.empty()) << "disabled";
  }
  EXPECT_EQ(WidgetOf(form->label)->focusPolicy(), Qt::NoFocus) << "a plain label is no stop";
}

// Escape closes a window only when it is set to close on Escape. A close request handler, if set,
// runs once and does the closing, and its closing animation is recorded. Without a handler the
// window still closes.
TEST_F(KitKeyboardTest, EscapeClosesOnlyAWindowThatClosesOnEscapeAsItsCloseRequestSays) {
  struct Case {
    const char* name;
    bool closesOnEscape;
    bool closeRequest;
    bool closed;
  };
  for (const Case& c : {Case{"main-like", false, true, false}, Case{"secondary", true, true, true},
                        Case{"secondary without its own close", true, false, true}}) {
    SCOPED_TRACE(c.name);
    auto other = std::make_shared<FormWindow>();
    test::AnimationWatch animations;
    int requests = 0;
    other->SetClosesOnEscape(c.closesOnEscape);
    if (c.closeRequest) {
      // The handler plays the closing animation with effect -1, the fade without shrinking, before
      // it destroys the window. That is why the watch expects only "fade out".
      other->OnCloseRequest([&requests, window = other.get()] {
        ++requests;
        window->windowSkin.Command(kWindowAnimateCommand, -1, kAnimateClosing);
        DestroyUnitWindow(*window);
      });
    }
    LoadWindow(other);
    other->box.SetFocus();  // a box that has the keyboard leaves Escape to its window
    test::Flush();
    test::PressKey(other->box, Qt::Key_Escape);
    test::Flush();
    EXPECT_EQ(other->IsAlive(), !c.closed);
    // A window that stays open runs no request, even when it has a handler.
    EXPECT_EQ(requests, c.closed && c.closeRequest ? 1 : 0);
    if (c.closed && c.closeRequest) {
      EXPECT_EQ(animations.Played(*other), std::vector<std::string>{"fade out"});
    }
    if (other->IsAlive()) DestroyUnitWindow(*other);
    test::Flush();
  }
}

// A close arriving as from the window manager must run the close request instead, and the window
// stays open because the handler does not destroy it. The plain window, with no handler, is
// expected to close.
TEST_F(KitKeyboardTest, ACloseFromTheWindowManagerRunsTheCloseRequestInstead) {
  int requests = 0;
  form->OnCloseRequest([&] { ++requests; });
  test::Flush();
  top->close();  // what the window manager's close arrives as
  test::Flush();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(form->IsAlive()) << "the request decides";
  auto plain = std::make_shared<FormWindow>();
  LoadWindow(plain);
  detail::WindowWidget(*plain)->close();
  test::Flush();
  EXPECT_FALSE(plain->IsAlive());
}

// An owned window must be its own top-level window, placed at its own screen position, with the
// owner's QWindow as its transient parent. Destroying the owner must destroy it at once, before
// any flush.
TEST(KitWindowLife, AnOwnedWindowStaysInFrontOfItsOwnerAndGoesWithIt) {
  EnsureTestApp();
  auto owner = std::make_shared<SampleWindow>();
  LoadWindow(owner);
  auto owned = std::make_shared<SampleWindow>();
  bool ownedDestroyed = false;
  owned->OnDestroyed([&] { ownedDestroyed = true; });
  LoadWindow(owned, *owner);
  QWidget* ownedTop = detail::WindowWidget(*owned);
  ASSERT_NE(ownedTop, nullptr);
  EXPECT_TRUE(ownedTop->isWindow());
  EXPECT_EQ(ownedTop->pos(), QPoint(50, 50)) << "placed on the screen, not within its owner";
  ASSERT_NE(ownedTop->windowHandle(), nullptr);
  EXPECT_EQ(ownedTop->windowHandle()->transientParent(), detail::WindowWidget(*owner)->windowHandle());
  DestroyUnitWindow(*owner);
  EXPECT_TRUE(ownedDestroyed);
  EXPECT_FALSE(owned->IsAlive());
  test::Flush();
}

// Show makes the window through the factory only when none is open. Shown again while minimized,
// it is restored and activated with no second call to the factory. Once destroyed, Open gives null
// and the next Show makes a new one.
TEST(KitWindowLife, ASingleWindowOpensOnceAndComesToTheFrontWhenOpenedAgain) {
  EnsureTestApp();
  auto owner = std::make_shared<SampleWindow>();
  LoadWindow(owner);
  SingleWindow single;
  int made = 0;
  auto make = [&] {
    ++made;
    return std::make_shared<SampleWindow>();
  };
  single.Show(*owner, make);
  const std::shared_ptr<KitWindow> first = single.Open();
  ASSERT_NE(first, nullptr);
  detail::WindowWidget(*first)->showMinimized();
  detail::WindowWidget(*owner)->activateWindow();
  ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == detail::WindowWidget(*owner); }));
  single.Show(*owner, make);
  test::Flush();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(single.Open(), first);
  EXPECT_FALSE(detail::WindowWidget(*first)->isMinimized());
  // Activation is an event of its own, which may come a turn later.
  EXPECT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == detail::WindowWidget(*first); }))
      << "it has the keyboard";
  // Closed, it opens anew.
  DestroyUnitWindow(*first);
  EXPECT_EQ(single.Open(), nullptr);
  single.Show(*owner, make);
  EXPECT_EQ(made, 2);
  EXPECT_NE(single.Open(), first);
  DestroyUnitWindow(*owner);
  test::Flush();
}

// A face that does not exist, asked for with fixed pitch, must resolve to some fixed-pitch face. A
// named face the test expects to be installed must be used as named.
TEST(KitFont, AFixedPitchFontFallsBackToAnotherFixedPitchFace) {
  EnsureTestApp();
  UiFont font = MakeUiFont("No Such Face Tessaly", 14, 0, 0, 0, 0, 0, 50);
  font.fixedPitch = true;
  EXPECT_TRUE(QFontInfo(detail::ToQFont(font)).fixedPitch());
  font.face = "WenQuanYi Zen Hei Mono";  // an installed face is taken as it is
  EXPECT_EQ(QFontInfo(detail::ToQFont(font)).family(), QStringLiteral("WenQuanYi Zen Hei Mono"));
}

// Stands in for the desktop's URL handlers.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // URLs are recorded as strings in the order they arrive.
  std::vector<std::string> opened;
  // The method is invokable so QDesktopServices can call it by the name "Open" given when it is
  // registered.
  Q_INVOKABLE void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// The recorder is registered for six schemes, so anything OpenUrl passes on gets recorded. Only
// the http and https URLs are expected to arrive; the other schemes, "not a url" and the empty
// string are expected never to reach a handler.
TEST(KitOpenUrl, OpensWebPagesOnly) {
  EnsureTestApp();
  UrlRecorder recorder;
  const char* schemes[] = {"http", "https", "file", "ftp", "mailto", "javascript"};
  for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
  const Text urls[] = {"https://example.org/tsly", "http://127.0.0.1:8080/p", "file:///etc/passwd",
                       "ftp://example.org/x", "mailto:a@example.org", "javascript:alert(1)", "not a url", ""};
  for (const Text& url : urls) OpenUrl(url);
  // The handlers are removed again so the recorder, which lives on this test's stack, is not left
  // registered.
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_EQ(recorder.opened, (std::vector<std::string>{"https://example.org/tsly", "http://127.0.0.1:8080/p"}));
}

// The bytes are read as little-endian two-byte units: "a\0b\0" gives "ab". Reading stops at a unit
// of two zero bytes, and a final odd byte is ignored.
TEST(KitText, Utf16BytesToText) {
  struct Case {
    Bytes utf16;
    Text text;
  };
  const Case cases[] = {
      {Bytes(), ""},
      {Bytes("a\0", 2), ""},  // two bytes or fewer give ""
      {Bytes("a\0b\0", 4), "ab"},
      {Bytes("\x2d\x4e\x87\x65\0\0", 6), "中文"},
      {Bytes("a\0b\0\0\0c\0", 8), "ab"},  // up to the terminator
      {Bytes("a\0b\0c", 5), "ab"},        // an odd last byte is not a unit
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16BytesToText(c.utf16), c.text);
}

}  // namespace
}  // namespace tsly

#include "kit_test.moc"
