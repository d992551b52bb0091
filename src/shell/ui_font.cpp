/*
 * Fills in the default size, face and optional values before the font data goes to the kit.
 */
#include "shell/ui_font.h"

namespace tsly {

UiFont CreateUiFont(int size, bool bold, std::optional<int> fontArg4, std::optional<int> fontArg5,
                    std::optional<int> fontArg6, const Text& face) {
  if (size == 0) size = 18;
  const Text faceName = face.empty() ? Text("宋体") : face;
  // Bold goes to the kit as 1 or 0.
  return MakeUiFont(faceName, size, bold ? 1 : 0, fontArg4.value_or(0), fontArg5.value_or(0),
                    fontArg6.value_or(0), 0, 50);
}

}  // namespace tsly
