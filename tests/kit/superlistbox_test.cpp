// The report list on a real window: columns inserted by index, rows and cells, plain text, and
// calls from a worker thread arriving in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTableWidget>
#include <QToolTip>
#include <thread>

#include "kit/superlistbox.h"
#include "support/bounded_wait.h"
#include "support/kit_observe.h"
#include "support/qt_app.h"

namespace tsly {
namespace {

class ListWindow : public KitWindow {
 public:
  ListWindow() : KitWindow(10, 10, 400, 300, "list") {}
  void Build() override { list.Create(*this, 0, 0, 400, 300); }
  SuperlistboxEx list;
};

class SuperlistboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureTestApp();
    window = std::make_shared<ListWindow>();
    LoadWindow(window);
    test::Flush();
  }
  void TearDown() override {
    DestroyUnitWindow(*window);
    test::Flush();
  }
  SuperlistboxEx& list() { return window->list; }
  std::shared_ptr<ListWindow> window;
};

UiFont Font(int size) { return MakeUiFont("微软雅黑", size, 0, 254, 7, 0x30000, 0, 50); }

TEST_F(SuperlistboxTest, ColumnsGoWhereTheirIndexSays) {
  struct Insert {
    int index;
    const char* title;
    int width;
  };
  // 1-based; out of range appends.
  const Insert inserts[] = {{1, "A", 70}, {2, "C", 90}, {2, "B", 80}, {0, "D", 60}, {99, "E", 50}, {1, "Z", 40}};
  for (const Insert& i : inserts) list().InsertColumn(i.index, i.width, i.title, Font(i.width / 10));
  const std::pair<Text, int> expected[] = {{"Z", 40}, {"A", 70}, {"B", 80}, {"C", 90}, {"D", 60}, {"E", 50}};
  ASSERT_EQ(test::ListColumns(list()), 6);
  for (int c = 1; c <= 6; ++c) {
    EXPECT_EQ(test::ListColumnTitle(list(), c), expected[c - 1].first) << c;
    EXPECT_EQ(test::ListColumnWidth(list(), c), expected[c - 1].second) << c;
    EXPECT_EQ(test::ListColumnFont(list(), c).pixelSize(), expected[c - 1].second / 10) << c;
  }
  EXPECT_EQ(test::ListColumnTitle(list(), 0), "");
  EXPECT_EQ(test::ListColumnTitle(list(), 7), "");
}

TEST_F(SuperlistboxTest, RowsAndCells) {
  for (int c = 1; c <= 3; ++c) exui_charulie_SuperlistboxEx(list(), c, 50, "c", Font(12), 1, 1, 0, 0, 0xFFFFFF);
  exui_jiaruxiangmu_SuperlistboxEx(list());
  exui_jiaruxiangmu_SuperlistboxEx(list());
  exui_zhiwenben_SuperlistboxEx(list(), 1, 1, "r1c1");
  exui_zhiwenben_SuperlistboxEx(list(), 2, 3, "r2c3");
  // Outside the list: ignored.
  for (auto [row, column] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, -1}}) {
    exui_zhiwenben_SuperlistboxEx(list(), row, column, "x");
  }
  exui_shuaxin_SuperlistboxEx(list());
  EXPECT_EQ(test::ListRows(list()), 2);
  EXPECT_EQ(test::ListCell(list(), 1, 1), "r1c1");
  EXPECT_EQ(test::ListCell(list(), 2, 3), "r2c3");
  EXPECT_EQ(test::ListCell(list(), 1, 2), "");
  EXPECT_EQ(test::ListCell(list(), 3, 1), "");
  auto* table = qobject_cast<QTableWidget*>(test::WidgetOf(list()));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(0, 0)->font().pixelSize(), 12);
  exui_shanchuquanbu_SuperlistboxEx(list());
  EXPECT_EQ(test::ListRows(list()), 0);
  EXPECT_EQ(test::ListColumns(list()), 3);
}

TEST_F(SuperlistboxTest, CellsArePlainText) {
  list().InsertColumn(1, 200, "<b>t</b>", Font(12));
  list().AddRow();
  const Text texts[] = {"<a href='x'>link</a>", "&amp;", "%41", "中文"};
  for (const Text& t : texts) {
    list().SetCellText(1, 1, t);
    EXPECT_EQ(test::ListCell(list(), 1, 1), t);
  }
  EXPECT_EQ(test::ListColumnTitle(list(), 1), "<b>t</b>");
}

// A cell too narrow for its text shows one line cut with "…" and tells the whole text as a tooltip
// (the gift bag's 70-pixel id column and a 9-digit bag id); a cell that fits has no tooltip.
TEST_F(SuperlistboxTest, ACutCellTellsItsWholeTextAsTooltip) {
  list().InsertColumn(1, 70, "背包ID", Font(12));
  list().InsertColumn(2, 200, "物品名称", Font(12));
  list().AddRow();
  list().SetCellText(1, 1, "123456789");
  list().SetCellText(1, 2, "辣条");
  auto* table = qobject_cast<QTableWidget*>(test::WidgetOf(list()));
  ASSERT_NE(table, nullptr);
  test::Flush();
  struct Case {
    int column;
    QString tip;
  };
  // The cell that fits first: a tooltip, once shown, takes a while to go.
  for (const Case& c : {Case{2, QString()}, Case{1, QStringLiteral("123456789")}}) {
    const QPoint at = table->visualRect(table->model()->index(0, c.column - 1)).center();
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), c.tip) << "column " << c.column;
  }
  QToolTip::hideText();
  EXPECT_EQ(table->textElideMode(), Qt::ElideRight);
  EXPECT_FALSE(table->wordWrap());
}

// From a worker, the calls are queued and arrive in the order they were made.
TEST_F(SuperlistboxTest, CallsFromAWorkerKeepTheirOrder) {
  list().InsertColumn(1, 50, "n", Font(12));
  std::thread worker([this] {
    for (int i = 1; i <= 200; ++i) {
      list().AddRow();
      list().SetCellText(i, 1, ToText(i));
    }
    list().DeleteAllRows();
    list().AddRow();
    list().SetCellText(1, 1, "last");
  });
  test::JoinWithin(worker);
  test::Flush();
  EXPECT_EQ(test::ListRows(list()), 1);
  EXPECT_EQ(test::ListCell(list(), 1, 1), "last");
}

TEST_F(SuperlistboxTest, CallsAfterTheWindowIsGoneAreDropped) {
  list().InsertColumn(1, 50, "n", Font(12));
  DestroyUnitWindow(*window);
  test::Flush();
  list().AddRow();
  list().SetCellText(1, 1, "x");
  list().DeleteAllRows();
  test::Flush();
  EXPECT_EQ(test::ListRows(list()), 0);
  EXPECT_EQ(test::ListCell(list(), 1, 1), "");
}

}  // namespace
}  // namespace tsly
