#pragma once
// Font data for a kit control's font setting.
#include "runtime/text.h"

namespace tsly {

struct UiFont {
  Text face;     // code page 936 face name
  int size = 0;  // pixel size
  int bold = 0;  // 1 bold
  // Style values the kit's font command takes; kept as given (weight hints, charset, quality).
  int arg4 = 0;
  int arg5 = 0;
  int arg6 = 0;
  int arg7 = 0;
  int arg8 = 0;
  // Where the face is missing: another fixed-pitch face ("monospace") instead of the default one.
  bool fixedPitch = false;
  bool operator==(const UiFont&) const = default;
};

// The kit's font command: font data from a face name, a size and style values.
UiFont MakeUiFont(const Text& face, int size, int bold, int arg4, int arg5, int arg6, int arg7,
                  int arg8);

}  // namespace tsly
