#pragma once
// What a page draws, read from its content streams without rendering it: the rules, frames and
// filled rectangles of its paths as ink shapes for InkMap::make, so that the cells of a flat form
// are found without drawing the page. What the content cannot tell exactly is doubtful (curves,
// slanted lines, dashed strokes, shapes under a clip that is no rectangle) or strict (pictures,
// shadings, colours of patterns or separations). The glyphs of the page's text are added by the
// application from the page's text (InkMap::pageShapes), strict where the page's fonts draw
// pictograms or glyphs of their own (DrawnInk::strictGlyphs).

#include <optional>
#include <vector>

#include "pdf/PDFRef.h"
#include "pages/DisplaySpace.h"
#include "pages/InkMap.h"

class PDFFile;

namespace PageDrawing {

// Operators interpreted on one page, Form XObjects included; a page with more is left to the
// rendering.
constexpr std::size_t maxOperators = 1'000'000;

// The ink shapes of the page in display space, without its glyphs; nothing when its content
// cannot be followed (too many operators or shapes, streams that cannot be decoded).
std::optional<DrawnInk> drawing(PDFFile& file, PDFRef page, const DisplaySpace& space);

}  // namespace PageDrawing
