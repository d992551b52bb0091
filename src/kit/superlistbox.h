#pragma once
// A list with columns (report view): one row per item, plain text cells.
#include "kit/kit.h"

namespace tsly {

// One stop of the window's Tab order: Tab moves on past it, the arrow keys move within it.
class SuperlistboxEx : public Control {
 public:
  // Create on the UI thread (as every control).
  void Create(const Host& parent, int x, int y, int w, int h);

  // Inserts a column before column `index` (from 1); an index outside 1..count+1 appends.
  // The column's own font shows its title and its cells. The layout values and the colour are
  // taken for the kit command's sake but do not change how the column is drawn.
  void InsertColumn(int index, int width, const Text& title, const UiFont& font, int layout1 = 0,
                    int layout2 = 0, int layout3 = 0, int layout4 = 0, Colour colour = 0xFFFFFF);
  // Adds an empty row at the end.
  void AddRow();
  // Sets a cell's text; rows and columns from 1. A cell outside the list is ignored.
  void SetCellText(int row, int column, const Text& text);
  void DeleteAllRows();
  // Repaints the list.
  void Redraw();
};

// The kit's list commands under their own names.
inline void exui_charulie_SuperlistboxEx(SuperlistboxEx& list, int index, int width, const Text& title,
                                         const UiFont& font, int layout1, int layout2, int layout3,
                                         int layout4, Colour colour) {
  list.InsertColumn(index, width, title, font, layout1, layout2, layout3, layout4, colour);
}
inline void exui_shuaxin_SuperlistboxEx(SuperlistboxEx& list) { list.Redraw(); }
inline void exui_jiaruxiangmu_SuperlistboxEx(SuperlistboxEx& list) { list.AddRow(); }
inline void exui_zhiwenben_SuperlistboxEx(SuperlistboxEx& list, int row, int column, const Text& text) {
  list.SetCellText(row, column, text);
}
inline void exui_shanchuquanbu_SuperlistboxEx(SuperlistboxEx& list) { list.DeleteAllRows(); }

}  // namespace tsly
