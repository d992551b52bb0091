#pragma once
// A list with columns (report view): one row per item, plain text cells.
#include "kit/kit.h"

namespace tsly {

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

}  // namespace tsly
