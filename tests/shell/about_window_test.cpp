// The about window: its donors list and publication page from a maker's server on 127.0.0.1, the
// window showing before they arrive, the page toggle, the close, one window at a time, and files
// that arrive after the window has gone.
#include <QDesktopServices>
#include <QObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "kit/shadow_window.h"
#include "platform/codepage.h"
#include "platform/ui_wait.h"
#include "shell/about_window.h"
#include "shell/window_shadow.h"
#include "support/fake_maker_server.h"
#include "support/kit_observe.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"

namespace tsly {
namespace {

using test::FakeMakerServer;

// Records are split at "/-/" and fields at "|". Each nonempty record gives one CR LF line with its
// first four fields, and missing ones are left empty. A line break at a record's edge is dropped,
// and one inside a field becomes a single space.
TEST(DonorLinesTest, OneLinePerRecordInFileOrder) {
  struct Case {
    const char* what;
    Text file;
    TextArray lines;
  };
  // a and b are the lines expected for the two sample records that most cases share.
  const Text a = "日期：2024-1-1   昵称：甲   金额：10   备注：加油\r\n";
  const Text b = "日期：2024-2-2   昵称：乙   金额：5   备注：谢谢\r\n";
  const Case cases[] = {
      {"two records", "2024-1-1|甲|10|加油/-/2024-2-2|乙|5|谢谢", {a, b}},
      {"a final separator", "2024-1-1|甲|10|加油/-/2024-2-2|乙|5|谢谢/-/", {a, b}},
      {"a final separator and a line break", "2024-1-1|甲|10|加油/-/2024-2-2|乙|5|谢谢/-/\r\n", {a, b}},
      {"an empty record", "2024-1-1|甲|10|加油/-//-/2024-2-2|乙|5|谢谢", {a, b}},
      {"more than four fields", "2024-1-1|甲|10|加油|多余|更多", {a}},
      {"three fields and two bars", "d|n|a||", {"日期：d   昵称：n   金额：a   备注：\r\n"}},
      {"fewer fields", "d|n", {"日期：d   昵称：n   金额：   备注：\r\n"}},
      {"empty file", "", {}},
      {"records on lines of their own", "2024-1-1|甲|10|加油/-/\r\n2024-2-2|乙|5|谢谢\r\n", {a, b}},
      // A line break inside a field cannot make a line that looks like another donor's.
      {"line breaks in fields", "d|甲\r\n日期：伪造|1\n2|r",
       {"日期：d   昵称：甲 日期：伪造   金额：1 2   备注：r\r\n"}},
  };
  // c.what names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(DonorLines(c.file), c.lines) << c.what;
}

// A target comes back only when the trimmed text is a single http or https address with a host.
// Surrounding blanks and line breaks are trimmed, and the scheme's case is kept. An inner blank,
// an inner line break, another scheme or a bare path gives nothing.
TEST(PublishPageTest, OpensOnlyAnHttpOrHttpsAddress) {
  const std::pair<Text, std::optional<Text>> cases[] = {
      {"https://example.org/tessaly/\r\n", Text("https://example.org/tessaly/")},
      {"  http://a.b/c?d=1\n", Text("http://a.b/c?d=1")},
      {"HTTPS://A.B/", Text("HTTPS://A.B/")},
      {"", std::nullopt},
      {"https://", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {"https://a.b/x y", std::nullopt},
      {"https://a.b/\r\nfile:///etc/passwd", std::nullopt},
  };
  for (const auto& [text, target] : cases) EXPECT_EQ(PublishPageTarget(text), target) << text;
}

// Stands in for the browser: records the addresses Qt would open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Each address handed to Open, in order, as Qt's string form of the URL.
  std::vector<std::string> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// Each test gets a fake maker server, which the window finds through TSLY_MAKER_SERVER, and the
// two files the window reads from it. The recorder is the handler for http, https and file, so no
// browser starts, and any file address the window tried to open would show up in opened.
class AboutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureTestApp();
    StartGdiplus();
    env.Set("TSLY_MAKER_SERVER", server.Base());
    server.Put("/tsly/varnelweb.txt", "https://example.org/tessaly/\n");
    server.Put("/tsly/donate.txt",
               Cp936ToUtf8("2026-1-5|甲|10元|感谢/-/2026-2-14|乙|5元|加油/-/\n"));
    for (const char* scheme : {"http", "https", "file"}) {
      QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
    }
  }
  // Handlers are removed and held requests let go before the flush, so a late read still in flight
  // can finish inside this test.
  void TearDown() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    server.Release();
    test::Flush();
  }
  // LoadWindow shows the window and starts both reads; the returned shared pointer keeps the
  // object reachable after the window itself has closed, which several tests inspect.
  std::shared_ptr<AboutWindow> Open() {
    auto window = std::make_shared<AboutWindow>();
    LoadWindow(window);
    return window;
  }
  // The publication-page button takes clicks once "varnelweb.txt" has been read.
  static bool Filled(AboutWindow& window) { return !test::IsDisabled(window.publishPageButton); }
  // How often the server was asked for `path`.
  long Asked(const std::string& path) const {
    const std::vector<std::string> paths = server.Paths();
    return std::count(paths.begin(), paths.end(), path);
  }
  // Counts line feeds in the list box, so two CR LF terminated lines give 2. A last line without a
  // line feed is not counted, and the count must match exactly.
  static bool HasLines(AboutWindow& window, size_t count) {
    size_t n = 0;
    const Text text = window.donorListBox.GetText();
    for (size_t p = text.find('\n'); p != Text::npos; p = text.find('\n', p + 1)) ++n;
    return n == count;
  }

  FakeMakerServer server;
  UrlRecorder recorder;
  test::ScopedEnv env;
};

TEST_F(AboutWindowTest, ShowsDonorsAndOpensThePublicationPage) {
  auto window = Open();
  // Lines and the enabled button are awaited together because the two files arrive independently
  // of each other.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 2) && Filled(*window); }));
  const Text box = window->donorListBox.GetText();
  EXPECT_NE(box.find("日期：2026-1-5   昵称：甲   金额：10元   备注：感谢"), Text::npos);
  EXPECT_LT(box.find("甲"), box.find("乙"));
  EXPECT_EQ(window->publishPageUrl, "https://example.org/tessaly/\n");  // kept as read
  // Page 1 is the page the window opens on; the donor list is page 2, as the toggle test shows.
  EXPECT_EQ(window->aboutTabs.GetCurrentPage(), 1);
  EXPECT_NE(wnd::GetPropA(GetWindowHandle(*window), kShadowProp), 0);
  // Each file by its URL alone: a plain GET without a cookie.
  ASSERT_EQ(server.Requests().size(), 2u);
  for (const test::RawRequest& request : server.Requests()) {
    // rfind from position 0 is a prefix test: every request line must begin with a GET of a path
    // under /tsly/.
    EXPECT_EQ(request.RequestLine().rfind("GET /tsly/", 0), 0u) << request.RequestLine();
    EXPECT_EQ(request.Header("Cookie"), "");
  }

  test::Click(window->publishPageButton);
  test::Flush();
  // The address opened is the trimmed one, without the line break that publishPageUrl keeps.
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.org/tessaly/"});

  test::Click(window->aboutCloseButton);
  // The close is awaited because the window goes away through later event processing, not inside
  // the click.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->IsAlive(); }));
}

TEST_F(AboutWindowTest, PicturesShowAndTheDonorListIsReadFromItsTopAndNotTypedInto) {
  std::string donors;
  // Sixty records, enough that the list needs a vertical scroll bar; only the count of lines is
  // checked, so the day numbers need not be real.
  for (int i = 0; i < 60; ++i) donors += "2026-1-" + std::to_string(i) + "|d" + std::to_string(i) + "|1|x/-/";
  server.Put("/tsly/donate.txt", donors);
  auto window = Open();
  EXPECT_TRUE(test::ShowsPicture(window->aboutPicture1));
  EXPECT_TRUE(test::ShowsPicture(window->aboutPicture2));
  test::Click(window->donorPageButton);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 60) && Filled(*window); }));
  test::Flush();
  // The Qt widget behind the kit's box is reached directly, because read-only state and scroll
  // position are not visible through its text.
  auto* box = qobject_cast<QPlainTextEdit*>(test::WidgetOf(window->donorListBox));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(box->verticalScrollBar()->value(), 0) << "the first donor shows first";
  DestroyUnitWindow(*window);
  test::Flush();
}

TEST_F(AboutWindowTest, APageThatIsNoWebAddressOpensNothing) {
  // Each text gets a fresh window. The recorder must stay empty after all three, so neither a file
  // address, an empty text nor a command line reached a URL handler.
  for (const char* text : {"file:///etc/passwd\n", "", "xdg-open /tmp/x"}) {
    server.Put("/tsly/varnelweb.txt", text);
    auto window = Open();
    // Filled only says the read has finished; the button takes clicks even when the file holds no
    // usable address.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Filled(*window); }));
    test::Click(window->publishPageButton);
    test::Flush();
    DestroyUnitWindow(*window);
    test::Flush();
  }
  EXPECT_TRUE(recorder.opened.empty());
}

TEST_F(AboutWindowTest, AByteOrderMarkIsNoPartOfTheFirstDonor) {
  // Both files start with the UTF-8 byte order mark, which must be gone before the first record
  // and the address are read.
  server.Put("/tsly/donate.txt", "\xEF\xBB\xBF" + Cp936ToUtf8("2026-1-5|甲|10元|感谢"));
  server.Put("/tsly/varnelweb.txt", "\xEF\xBB\xBF" "https://example.org/bom/");
  auto window = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 1) && Filled(*window); }));
  EXPECT_EQ(window->donorListBox.GetText(), "日期：2026-1-5   昵称：甲   金额：10元   备注：感谢\r\n");
  test::Click(window->publishPageButton);
  test::Flush();
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.org/bom/"});
  DestroyUnitWindow(*window);
}

// Files far larger than any real one: the window opens at once and says why the page is empty.
TEST_F(AboutWindowTest, HugeOrEndlessFilesDoNotHoldTheWindow) {
  // One field of 2 << 20 = 2,097,152 bytes makes the donor file too large, and the page file comes
  // from Endless. Both reads must still finish with one explanatory line and an empty address.
  server.Put("/tsly/donate.txt", "2026-1-5|" + std::string(2 << 20, 'x') + "|1|r");
  server.Endless("/tsly/varnelweb.txt");
  auto window = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 1) && Filled(*window); }));
  EXPECT_EQ(window->donorListBox.GetText(), "赞助名单超出应有的大小，未显示\r\n");
  EXPECT_EQ(window->publishPageUrl, "");
  test::Click(window->publishPageButton);
  test::Flush();
  EXPECT_TRUE(recorder.opened.empty());
  DestroyUnitWindow(*window);
}

TEST_F(AboutWindowTest, WithoutAServerTheWindowSaysWhyItHasNothing) {
  // With no server variable nothing is fetched, as the empty Paths list confirms. The list and the
  // button each report the missing setting instead.
  env.Unset("TSLY_MAKER_SERVER");
  auto window = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 1) && Filled(*window); }));
  EXPECT_EQ(window->donorListBox.GetText(), "未设置更新服务器(TSLY_MAKER_SERVER)，无法读取赞助名单\r\n");
  // The click raises a message box rather than opening anything; boxes collects its text for the
  // check below.
  test::MessageBoxAnswerer boxes;
  test::Click(window->publishPageButton);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !boxes.seen().empty(); }));
  const std::string message = boxes.LastText();
  EXPECT_EQ(message, Cp936ToUtf8("未设置更新服务器(TSLY_MAKER_SERVER)，没有可打开的发布网址"));
  EXPECT_TRUE(recorder.opened.empty());
  EXPECT_TRUE(server.Paths().empty());
  DestroyUnitWindow(*window);
}

TEST_F(AboutWindowTest, TheToggleAlternatesPagesAndCaptions) {
  auto window = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 2) && Filled(*window); }));
  // Each click flips caption and tab together: to the donor page (2), back to page 1, then to page
  // 2 again.
  const std::pair<Text, int> states[] = {{"返回", 2}, {"· 赞助公示 ·", 1}, {"返回", 2}};
  for (const auto& [caption, page] : states) {
    test::Click(window->donorPageButton);
    test::Flush();
    EXPECT_EQ(window->donorPageButton.GetText(), caption);
    EXPECT_EQ(window->aboutTabs.GetCurrentPage(), page);
  }
  DestroyUnitWindow(*window);
}

TEST_F(AboutWindowTest, OpeningTwiceReadsBothFilesTwiceAndShowsTheDonorsOnce) {
  auto first = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*first, 2) && Filled(*first); }));
  DestroyUnitWindow(*first);
  test::Flush();
  auto second = Open();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*second, 2) && Filled(*second); }));
  // The line count is checked again after a flush, so a late arrival that added lines to the
  // second window would be caught.
  test::Flush();
  EXPECT_TRUE(HasLines(*second, 2));
  int donate = 0, page = 0;
  for (const std::string& path : server.Paths()) {
    donate += path == "/tsly/donate.txt";
    page += path == "/tsly/varnelweb.txt";
  }
  EXPECT_EQ(donate, 2);
  EXPECT_EQ(page, 2);
  DestroyUnitWindow(*second);
}

TEST_F(AboutWindowTest, DonorsArrivingAfterTheWindowClosedAreDropped) {
  server.Put("/tsly/donate.txt", Cp936ToUtf8("2026-3-3|丙|1元|迟到"));
  // The held donor answer stays back until Release, so it can only arrive after the window is
  // destroyed.
  server.Hold("/tsly/donate.txt");
  auto window = Open();
  DestroyUnitWindow(*window);
  test::Flush();
  ASSERT_FALSE(window->IsAlive());
  server.Release();
  // The closed window's object still receives both files, while its list box stays empty: late
  // data is stored but never shown.
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    return window->donorFileText == "2026-3-3|丙|1元|迟到" && !window->publishPageUrl.empty();
  }));
  test::Flush();
  EXPECT_EQ(window->donorListBox.GetText(), "");
}

// Closed while a file is on its way and let go by everyone else: the window's object goes on the
// UI thread (its controls and pictures are Qt's, which belong there), never on the reading worker,
// and the late file goes nowhere.
TEST_F(AboutWindowTest, AWindowClosedWhileAFileIsOnItsWayGoesOnTheUiThread) {
  enum Ended { kNot, kOnUiThread, kElsewhere };
  // Static and atomic because the destructor may run on any thread; it records whether that thread
  // was the UI thread.
  static std::atomic<int> ended;
  struct TracedAboutWindow : AboutWindow {
    ~TracedAboutWindow() override { ended = OnUiThread() ? kOnUiThread : kElsewhere; }
  };
  // Each file is held in turn, so the window is let go while either of its two reads is still
  // pending.
  for (const char* held : {"/tsly/donate.txt", "/tsly/varnelweb.txt"}) {
    SCOPED_TRACE(held);
    ended = kNot;
    server.Hold(held);
    const size_t before = server.Requests().size();
    {
      // Leaving the block after the close click drops the test's only reference, so the object
      // ends whenever its last other holder lets go.
      auto window = std::make_shared<TracedAboutWindow>();
      LoadWindow(window);
      // Both files asked for, one of them held.
      ASSERT_TRUE(test::ProcessEventsUntil([&] { return server.Requests().size() == before + 2; }, 10000));
      test::Click(window->aboutCloseButton);
    }
    test::Flush();
    server.Release();
    // The destructor is awaited only after Release, when the pending read could be the object's
    // last holder.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != kNot; }, 10000));
    EXPECT_EQ(ended, kOnUiThread);
    auto next = Open();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*next, 2) && Filled(*next); }, 10000));
    // before + 4 means the new window asked for both files again and nothing else was sent
    // meanwhile.
    EXPECT_EQ(server.Requests().size(), before + 4);
    DestroyUnitWindow(*next);
    test::Flush();
  }
}

// A server that holds "varnelweb.txt": the window shows at once and answers, the donors come in
// meanwhile, and the publication-page button takes clicks once its file has arrived.
TEST_F(AboutWindowTest, TheWindowShowsAtOnceAndFillsInAsItsFilesArrive) {
  server.Hold("/tsly/varnelweb.txt");
  auto window = Open();
  // The top-level widget is already visible right after Open, while a file is still held, so
  // showing does not wait for the reads.
  QWidget* top = test::WidgetOf(window->aboutCloseButton)->window();
  EXPECT_TRUE(top->isVisible());
  EXPECT_TRUE(test::IsDisabled(window->publishPageButton));
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return HasLines(*window, 2); }, 10000));
  test::Click(window->donorPageButton);
  test::Flush();
  EXPECT_EQ(window->aboutTabs.GetCurrentPage(), 2);
  test::Click(window->publishPageButton);
  test::Flush();
  // A click before the page file arrives opens nothing, and the address stays empty.
  EXPECT_TRUE(recorder.opened.empty());
  EXPECT_EQ(window->publishPageUrl, "");

  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Filled(*window); }, 10000));
  EXPECT_EQ(window->publishPageUrl, "https://example.org/tessaly/\n");
  test::Click(window->publishPageButton);
  test::Flush();
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.org/tessaly/"});
  DestroyUnitWindow(*window);
  test::Flush();
}

// Opened again while open, it is the same window and reads nothing again; closed while its file
// is on the way and opened anew, the late file goes nowhere near the new window, which gets its own.
TEST_F(AboutWindowTest, OneWindowAtATimeAndALateFileStaysWithItsOwnWindow) {
  // The owner that SingleWindow shows the about window against; destroying it at the end also
  // takes the second about window down.
  auto owner = std::make_shared<KitWindow>(0, 0, 320, 200, "owner");
  LoadWindow(owner);
  // The factory runs only when no window is open, so made counts how many windows were actually
  // built.
  SingleWindow about;
  std::vector<std::shared_ptr<AboutWindow>> made;
  auto show = [&] {
    about.Show(*owner, [&] {
      made.push_back(std::make_shared<AboutWindow>());
      return made.back();
    });
  };
  server.Hold("/tsly/varnelweb.txt");
  show();
  // A second Show while the first window is open builds nothing and starts no new reads.
  show();
  ASSERT_EQ(made.size(), 1u);
  AboutWindow& first = *made[0];
  ASSERT_TRUE(
      test::ProcessEventsUntil([&] { return HasLines(first, 2) && Asked("/tsly/varnelweb.txt") == 1; }, 10000));
  EXPECT_EQ(Asked("/tsly/donate.txt"), 1);

  test::Click(first.aboutCloseButton);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !first.IsAlive(); }, 10000));
  // Once the first window is gone, Show builds a new one, which asks for both files again.
  show();
  ASSERT_EQ(made.size(), 2u);
  AboutWindow& second = *made[1];
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return Asked("/tsly/varnelweb.txt") == 2; }, 10000));
  server.Release();
  // Release answers both held page requests. The first window's object gets its own address, and
  // the second window fills with its own file and two lines.
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    return Filled(second) && HasLines(second, 2) && first.publishPageUrl == "https://example.org/tessaly/\n";
  }, 10000));
  test::Flush();
  EXPECT_TRUE(HasLines(second, 2));
  EXPECT_EQ(second.publishPageUrl, "https://example.org/tessaly/\n");
  EXPECT_EQ(Asked("/tsly/donate.txt"), 2);
  DestroyUnitWindow(*owner);
  test::Flush();
  EXPECT_FALSE(second.IsAlive());
}

}  // namespace
}  // namespace tsly

#include "about_window_test.moc"
