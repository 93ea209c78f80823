#pragma once
// The fonts of a page process that may open no file once its filter is in force (a kernel that
// confines its files neither with Landlock nor with a namespace of its own): the files that the
// standard PDF fonts and the generic families are found in are opened ahead, and the font
// configuration is left knowing those fonts only, so that every font a document names but does
// not embed is drawn with the nearest of them. Poppler's character maps and Unicode tables, which
// such a font of a Japanese, Chinese or Korean collection needs for its glyphs and its text, are
// opened ahead too.

#include "pages/server/TrappedCalls.h"

namespace PreloadedFonts {

// Opens the files and narrows the font configuration (loaded already: the warm-up loads it) to
// the fonts among them. Their paths and descriptors, for TrappedCalls.
TrappedCalls::Files take();

}  // namespace PreloadedFonts
