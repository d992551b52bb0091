// The web engine module: where it cannot be loaded, web views stay blank and say why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "kit/browsebox.h"
#include "support/kit_observe.h"
#include "support/qt_app.h"
#include "support/web_test_app.h"

namespace tsly {
namespace {

class BlankBrowserWindow : public KitWindow {
 public:
  BlankBrowserWindow() : KitWindow(20, 20, 400, 300, "browser") {}
  void Build() override { browser.Create(*this, 0, 0, 400, 300); }
  BrowseboxEx browser;
};

// Runs in a fresh process: in this one another test may have loaded the module already.
void UseViewsWithoutTheModule() {
  setenv("TSLY_WEBENGINE_MODULE", "/nonexistent/libtessaly_webengine.so", 1);
  test::EnsureWebTestApp();
  auto window = std::make_shared<BlankBrowserWindow>();
  LoadWindow(window);
  auto other = std::make_shared<BlankBrowserWindow>();
  LoadWindow(other);
  int urlChanges = 0;
  window->browser.OnUrlChanged([&](const Text&) { ++urlChanges; });
  window->browser.SetUrl("about:blank");
  other->browser.SetUrl("");  // a second view asks again: still no crash, no second message
  std::optional<std::optional<Bytes>> answer;
  window->browser.RunScript("1;", [&](std::optional<Bytes> value) { answer = value; });
  const bool answered = test::ProcessEventsUntil([&] { return answer.has_value(); }, test::kWebWaitMs);
  test::Flush();
  const bool ok = answered && !answer->has_value() && urlChanges == 0 &&
                  test::ShownUrl(window->browser).empty() && window->browser.PageCookies().empty() &&
                  !test::WebEngineLoaded() && test::WebViewsIn(test::WidgetOf(window->browser)) == 0 &&
                  test::WebViewsIn(test::WidgetOf(other->browser)) == 0;
  DestroyUnitWindow(*window);
  DestroyUnitWindow(*other);
  std::_Exit(ok ? 0 : 1);
}

TEST(BrowseboxModuleTest, MissingModuleLeavesViewsBlankAndSaysSo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UseViewsWithoutTheModule(), ::testing::ExitedWithCode(0),
              "web engine module could not be loaded \\(/nonexistent/libtessaly_webengine\\.so");
}

}  // namespace
}  // namespace tsly
