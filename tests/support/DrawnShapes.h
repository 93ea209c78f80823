#pragma once
// The shapes of a page as the application makes them: what the page process reads of the page's
// drawing, with the glyphs of its text.

#include <optional>
#include <vector>

#include "pages/DisplaySpace.h"
#include "pages/InkMap.h"
#include "pages/PageText.h"

namespace fixtures {

inline std::optional<std::vector<InkMap::Shape>> drawnShapes(const PageSource& pages, int index,
                                                             PDFRef page, const PageText& text,
                                                             const DisplaySpace& space) {
    std::optional<DrawnInk> drawn = pages.drawing(index, page);
    if (!drawn) return std::nullopt;
    return InkMap::pageShapes(std::move(*drawn), text, space);
}

}  // namespace fixtures
