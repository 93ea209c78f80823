#pragma once
// How many glyphs a page shows, counted from its content streams before the page's text is asked
// of the text engine. Poppler's text layout takes time that grows with the square of the glyphs
// piled on one spot (50,000 such glyphs take half a minute, a million would take hours), so a
// page showing more glyphs than any real form is read without its text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages/PageContent.h"
#include "pdf/PDFRef.h"

class PDFFile;

namespace PageGlyphs {

// Glyphs a page may show and still have its text read.
constexpr std::size_t maxGlyphs = PageContent::maxGlyphs;

// What reading a page costs (the page process's answer to the application).
using Work = PageWork;

// The bytes of the strings the page's content streams show, with the Form XObjects they draw
// (each time they are drawn) and the appearance streams of its annotations, and their path
// construction operators (m, l, c, v, y, h, re); counting stops past `glyphLimit` glyphs or
// `pathLimit` paths. Streams are decoded through every content filter (ContentStream), each no
// further than the weight's bound (what lies past it is counted as a picture); streams that
// cannot be decoded count nothing but their encoded bytes. The streams of the page share that
// bound: once they have decoded past it, counting stops and the glyphs count one past
// `glyphLimit`, as for a page too long to read.
Work measure(PDFFile& file, PDFRef page, std::size_t glyphLimit = maxGlyphs,
             std::size_t pathLimit = SIZE_MAX);

// The glyphs of measure, counting stopped past `limit`.
std::size_t count(PDFFile& file, PDFRef page, std::size_t limit = maxGlyphs);

// Whether a font's /BaseFont names a font of pictograms (dingbats), whose letters may be drawn as
// boxes or ticks.
bool isSymbolFont(std::string_view name);

// The page's text may be asked of the text engine.
bool readable(PDFFile& file, PDFRef page);

}  // namespace PageGlyphs
