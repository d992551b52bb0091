#pragma once
#include <optional>

#include "kit/kit_font.h"
#include "runtime/text.h"

namespace tsly {

// Font data for a kit control: size 0 becomes 18, an empty face "宋体"; the optional integers
// pass through to the kit as 0 when omitted.
UiFont CreateUiFont(int size, bool bold, std::optional<int> fontArg4 = std::nullopt,
                    std::optional<int> fontArg5 = std::nullopt,
                    std::optional<int> fontArg6 = std::nullopt, const Text& face = Text());

}  // namespace tsly
