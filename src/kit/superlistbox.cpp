/*
 * Builds a read-only, row-selecting Qt table for the kit's column list and applies each list
 * command to it through detail::Post. ListCore extends the control's shared core with one font per
 * column, kept in step with the table's columns by InsertColumn and read by SetCellText, so cells
 * take their column's font. Cells stay on one line and are elided on the right; the WholeTextTips
 * delegate shows the whole text as a tooltip only when a cell's text was cut. Rows and columns
 * arrive from 1 and become Qt's 0-based indexes here.
 */
#include "kit/superlistbox.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {

namespace {

struct ListCore : detail::ControlCore {
  // Index i holds the font of table column i, so an insert must go at the same position as the
  // table's.
  std::vector<UiFont> columnFonts;  // UI thread only, in column order
};

// Takes 1-based indexes: row 1, column 1 is Qt's (0, 0).
bool HasCell(const QTableWidget& table, int row, int column) {
  return row >= 1 && column >= 1 && row <= table.rowCount() && column <= table.columnCount();
}

// Cells show one line cut with "…"; a cell cut that way tells its whole text as a tooltip.
class WholeTextTips final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // Other help events and null arguments go to the base delegate unchanged.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QStyle* style = view->style();
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // The style's own margin on either side of the text, as it elides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // Example: 120 px of text in a 110 px text area with a 3 px margin needs more than 104 px, so
    // it counts as cut.
    const bool cut = cell.fontMetrics.horizontalAdvance(cell.text) > textArea.width() - 2 * margin;
    if (cut) {
      QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
    } else {
      QToolTip::hideText();
    }
    // Returning true here as well keeps the base delegate from showing a tooltip of its own for an
    // uncut cell.
    return true;
  }
};

// The list's own paint is its frame (the rows are the viewport's).
class KitTable final : public QTableWidget {
 protected:
  bool event(QEvent* event) override {
    // The base paints first, so the focus frame is drawn over it rather than under it.
    const bool handled = QTableWidget::event(event);
    if (event->type() == QEvent::Paint) detail::PaintFocusFrame(*this);
    return handled;
  }
};

// Gives null when the core is not a ListCore.
std::shared_ptr<ListCore> AsList(const std::shared_ptr<detail::ControlCore>& core) {
  return std::dynamic_pointer_cast<ListCore>(core);
}

}  // namespace

void SuperlistboxEx::Create(const Host& parent, int x, int y, int w, int h) {
  detail::AskUi([&] {
    auto core = std::make_shared<ListCore>();
    auto* table = new KitTable();
    // Tab leaves the list, as from any other control; the arrow keys move within it.
    table->setTabKeyNavigation(false);
    // Starts without columns or rows; InsertColumn and AddRow add them.
    table->setColumnCount(0);
    table->setRowCount(0);
    table->verticalHeader()->setVisible(false);
    // Cells cannot be edited, and a click selects the whole row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No wrapping plus right elision gives the one-line cut text that WholeTextTips checks.
    table->setWordWrap(false);
    table->horizontalHeader()->setHighlightSections(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setItemDelegate(new WholeTextTips(table));
    detail::AttachWidget(core, table, parent, x, y, w, h, table->viewport());
    Attach(core);
  });
}

void SuperlistboxEx::InsertColumn(int index, int width, const Text& title, const UiFont& font, int, int,
                                  int, int, Colour) {
  auto core = AsList(core_);
  detail::Post<QTableWidget>(core, [core, index, width, title, font](QTableWidget& table) {
    const int count = table.columnCount();
    // Example: with 3 columns, index 2 gives at = 1, before the old second column; index 0 or 9
    // gives at = 3, the end.
    const int at = (index >= 1 && index <= count + 1) ? index - 1 : count;
    table.insertColumn(at);
    auto* header = new QTableWidgetItem(detail::ToQString(title));
    header->setFont(detail::ToQFont(font));
    table.setHorizontalHeaderItem(at, header);
    table.setColumnWidth(at, width);
    core->columnFonts.insert(core->columnFonts.begin() + at, font);
  });
}

void SuperlistboxEx::AddRow() {
  // The new row's cells have no items until SetCellText sets them.
  detail::Post<QTableWidget>(core_, [](QTableWidget& table) { table.insertRow(table.rowCount()); });
}

void SuperlistboxEx::SetCellText(int row, int column, const Text& text) {
  auto core = AsList(core_);
  detail::Post<QTableWidget>(core, [core, row, column, text](QTableWidget& table) {
    if (!HasCell(table, row, column)) return;
    // A table item shows its text as plain text: no markup, no links.
    auto* item = new QTableWidgetItem(detail::ToQString(text));
    // HasCell has already ensured column >= 1, so column - 1 is within columnFonts here; a column
    // without a stored font keeps the table's default font.
    if (static_cast<size_t>(column) <= core->columnFonts.size()) {
      item->setFont(detail::ToQFont(core->columnFonts[static_cast<size_t>(column - 1)]));
    }
    table.setItem(row - 1, column - 1, item);
  });
}

void SuperlistboxEx::DeleteAllRows() {
  // Rows go, but the columns and their fonts stay.
  detail::Post<QTableWidget>(core_, [](QTableWidget& table) { table.setRowCount(0); });
}

void SuperlistboxEx::Redraw() {
  // Only the rows' viewport is repainted, not the frame.
  detail::Post<QTableWidget>(core_, [](QTableWidget& table) { table.viewport()->update(); });
}

}  // namespace tsly
