#pragma once
// What a page draws, as the ink map takes it without a rendering: shapes of ink in display space,
// read by the page process from the page's content (the application only maps them).

#include <memory>
#include <vector>

#include "pages/Geometry.h"

// Ink known from what the page draws rather than from a rendering: each shape a display-space
// rectangle of one darkness (0 white ... 1 black). A certain shape is ink where its pixels are
// dark enough, as a rendering would show it. A doubtful shape only bounds ink that may be
// there (a glyph within its box, a curve within its hull); a strict one is doubtful too, and
// no guess about it may stand (a picture, a glyph that may draw a rule).
//
// Which pixels a shape that is not doubtful darkens follows the renderer's rules, by `edges`:
// antialiased, the pixels its anti-aliasing (4 x 4 samples a pixel) covers enough for the
// shape's darkness; adjusted, the pixels between its edges rounded to whole pixels, one at
// least across (the renderer's stroke adjustment of strokes along the axes and of a filled
// rectangle); hairline, every pixel one of its points falls in (a stroke of width 0).
//
// A stroke along a path with curves is given whole (`stroke`, its pixels found from the path
// itself as the renderer flattens, strokes and anti-aliases it; `rect` bounds it), so that
// the ink of a rounded corner is as certain as a rule's.
struct InkStroke {
    struct Segment {
        Point to;
        bool curve = false;
        Point c1, c2;  // control points of a curve
    };
    // The subpath in display space, from `start`; a closed one ends where it started.
    Point start;
    std::vector<Segment> segments;
    bool closed = false;
    int cap = 0;  // of an open one: 0 butt, 1 round, 2 projecting
    int join = 0;  // 0 miter, 1 round, 2 bevel
    double miterLimit = 10;
    double halfWidth = 0;  // the pen's, a circle, in points
    // The samples it lights in a map's pixels, made by the first map of that size that
    // asks, for those of the other threshold.
    struct Samples;
    mutable std::shared_ptr<const Samples> samples = {};
};
struct InkShape {
    enum class Kind { certain, doubtful, strict };
    enum class Edges { antialiased, adjusted, hairline };
    Rect rect;
    double darkness = 1;
    Kind kind = Kind::certain;
    Edges edges = Edges::antialiased;
    std::shared_ptr<const InkStroke> stroke = {};
};

// What a page's content draws, as the page process reads it: its shapes, and whether the glyphs
// of its text may draw rules, boxes or pictures of their own (fonts of pictograms, Type 3 fonts,
// fonts that cannot be read), so that each glyph counts as strict ink within its box.
struct DrawnInk {
    std::vector<InkShape> shapes;
    bool strictGlyphs = false;
};
