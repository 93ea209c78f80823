#pragma once
// Where a page holds ink: the page rendered once at 2 pixels per point (1 beyond the size of an
// A1 sheet) into a grey bitmap and kept
// as a summed-area table of ink pixels, so that any rectangle is tested in constant time. The
// searches for free writing room (table cells, enclosed boxes, vertical rules) are built on that
// test. Everything is in display space (see DisplaySpace).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/PageText.h"
#include "pages/DisplaySpace.h"
#include "pages/Geometry.h"
#include "pages/InkShape.h"
#include "pages/PageAnnotation.h"

class InkMap {
public:
    static constexpr double scale = 2.0;             // pixels per point
    static constexpr double maxPixels = 40'000'000;  // exclusive cap of one map's bitmap
    // Whole rows and columns a bitmap may add to the exact size: those of a square at the cap.
    static constexpr double maxRoundingPixels = 2 * 6325 + 1;
    // Pixels at 2 per point above which a page is rendered and mapped at 1 pixel per point: a
    // little over an A1 sheet (16.06 million). Only photos and posters are larger; drawing them
    // at full scale would cost most of a search, and free room is sought in whole points anyway.
    static constexpr double coarsePixels = 17'000'000;
    static constexpr int inkThreshold = 200;         // grey below this is ink
    static constexpr int faintInkThreshold = 235;    // also light grey lines and tints
    // Cells may have rounded corners, of a radius up to half the box's smaller side (a box with
    // round ends): cell() and emptyCell() find their borders through the middle of each side,
    // follow them from there to where the corners turn, and check them between the corners, at
    // least `cornerReach` points (or an eighth of the width, or a quarter of the smaller side)
    // from each end; the side rules of cell() are not asked for in the rows where a corner
    // turns, nor `cornerBorder` points beyond (the border's own width there).
    static constexpr double cornerReach = 3;
    static constexpr double cornerBorder = 2;
    // How wide a cell's left border may be over its label's height: the arc of a round end, 2 pt
    // thick, spreads so wide there, its pixels in doubt at either edge (other rules the searches
    // take are at most 3 pt wide).
    static constexpr double curvedRuleWidth = 4.5;
    // A tick column's header may sit on a band of its own (a grey header row): cells() crosses
    // one this deep below the header's text.
    static constexpr double maxHeaderBand = 30;

    // Renders page `pageIndex` of `pages` and builds its map: every annotation but links filled as
    // ink over its rectangle, typed underscores of `text` cleared. `text` is the page's own text
    // from the same source. Nothing for an empty page, at 40 million pixels or more, or when the
    // page cannot be rendered.
    static std::optional<InkMap> make(const PageSource& pages, int pageIndex, const PageText& text,
                                      const DisplaySpace& space,
                                      const std::vector<PageAnnotation>& annotations,
                                      bool faint = false);

    // The rendering the first make() maps: the page at `scale` pixels per point, or at 1 for a
    // page rendered coarsely. Nothing when make() would give nothing for its size, or when the
    // page cannot be rendered.
    struct Rendering {
        GreyImage image;
        double ppp = scale;
    };
    static std::optional<Rendering> render(const PageSource& pages, int pageIndex,
                                           const DisplaySpace& space);
    // Memory that maps made one after another take over from maps done with, so that a reading
    // that maps page after page (at two thresholds) keeps two tables instead of asking the system
    // for a fresh one, cleared and faulted in, for every map. Its owner outlives the maps made
    // with it.
    // The same holds the samples of the rounded corners of strokes met before, by their shape
    // against the pixels (a form's boxes repeat from row to row and page to page).
    struct Buffers {
        static constexpr std::size_t kept = 2;
        std::vector<std::vector<std::int32_t>> tables;
        struct Corners;
        std::shared_ptr<Corners> corners;
    };
    // The map of such a rendering, as the first make() builds it; its table taken from `buffers`
    // when given and it holds one.
    static std::optional<InkMap> make(const Rendering& rendering, const PageText& text,
                                      const DisplaySpace& space,
                                      const std::vector<PageAnnotation>& annotations,
                                      bool faint = false, Buffers* buffers = nullptr);
    // Gives the map's table to `buffers` for a later map (the map is of no use after).
    void recycle(Buffers& buffers) &&;

    // The same from a bitmap already rendered at 2 pixels per point, its top-left pixel at the
    // top-left corner of the upright page (rows and columns beyond the page are dropped, missing
    // ones count as white).
    static std::optional<InkMap> make(const GreyImage& rendered, const PageText& text,
                                      const DisplaySpace& space,
                                      const std::vector<PageAnnotation>& annotations,
                                      bool faint = false);

    // Ink known from what the page draws rather than from a rendering (see InkShape).
    using Stroke = InkStroke;
    using Shape = InkShape;
    // Path segments of strokes with curves, after flattening, rasterised for one map: beyond,
    // their shapes count as doubtful ink over `rect`.
    static constexpr std::size_t maxStrokeSegments = 200'000;
    // Shapes kept in one map: more come only from pages whose rendering tells better.
    static constexpr std::size_t maxShapes = 100'000;

    // The shapes of a page: what its content draws, as the page process read it, and a shape
    // for the box of each glyph of its text (doubtful, or strict where the glyph may draw a rule
    // or a box, or the page's fonts draw glyphs of their own). Nothing beyond maxShapes.
    static std::optional<std::vector<Shape>> pageShapes(DrawnInk drawn, const PageText& text,
                                                        const DisplaySpace& space);
    // Whether a character's glyph may draw a rule or the border of a box: rules, box drawing,
    // blocks, geometric shapes, ballot boxes, dingbat boxes, and the private use area where
    // fonts of pictograms put theirs.
    static bool drawsBorders(char16_t c);
    // A glyph's ink may reach this far left or right of its box (the box spans the font's height).
    static constexpr double glyphOverhang = 0.5;

    // The map of a page from its shapes, annotations other than links certain ink over their
    // rectangle, as make gives it after a rendering, at the same pixel size. Nothing where make
    // gives nothing, beyond maxShapes, or when a typed underscore of `text` (whose pixels make
    // clears) lies over certain or strict ink. Doubtful pixels count as ink until doubt() says
    // otherwise.
    static std::optional<InkMap> make(const std::vector<Shape>& shapes, const PageText& text,
                                      const DisplaySpace& space,
                                      const std::vector<PageAnnotation>& annotations,
                                      bool faint = false, Buffers* buffers = nullptr);

    // The map make() gives from `shapes` (with no annotation and no typed underscore) within the
    // display rows [low, high], the page above and below them strict ink: an answer of it that
    // meets no strict ink (strictlyDoubted() false) asks the same questions of the same pixels,
    // and gets the same answers, as one of the whole page's map. Only the shapes that reach
    // those rows are placed.
    static std::optional<InkMap> ofRows(const std::vector<Shape>& shapes, double low, double high,
                                        const DisplaySpace& space, bool faint = false);

    // Whether make() from these shapes, all of them doubtful, with no annotation that inks,
    // surely gives a map for a page of this box (it gives none for too many shapes, or too many
    // parts of them in its buckets). False when a shape is not doubtful.
    static bool fitsDoubtful(const std::vector<Shape>& shapes, const Rect& box);

    // For a map made from shapes: whether doubtful pixels count as ink in the answers that
    // follow, and whether an answer since the last call depended on them (strictly: on a strict
    // shape). A map from a rendering has no doubt.
    void doubt(bool asInk) const {
        doubtAsInk_ = asInk;
        doubted_ = strictlyDoubted_ = false;
        doubtC0_ = doubtR0_ = 1;
        doubtC1_ = doubtR1_ = 0;
    }
    bool doubted() const { return doubted_; }
    bool strictlyDoubted() const { return strictlyDoubted_; }
    bool fromShapes() const { return static_cast<bool>(shapes_); }

    // Pixels of the map, [x, x + width) x [y, y + height), rows from the top: a slice of the page
    // as PageSource::renderRegion draws it at pixelsPerPoint().
    struct Slice {
        int x = 0, y = 0, width = 0, height = 0;
        // The smallest slice holding both.
        Slice united(const Slice& other) const;
        double pixels() const { return static_cast<double>(width) * height; }
    };
    // For a map made from shapes: the pixels where answers since the last doubt() met doubt that
    // decided them, in whole squares of the map's buckets (a few dozen points), with the squares
    // around them, as one slice; nothing when none did.
    std::optional<Slice> doubtfulSlice() const;
    // For a map made from shapes: the share of its buckets that strict shapes reach (a picture
    // under the whole page reaches all); 0 for a map from a rendering.
    double strictShare() const;
    // Takes the rendering of `slice` (its top-left pixel at the slice's; rows and columns it
    // lacks count as white), with the map's own `text`, `space` and `annotations`, for the
    // squares of the map within the slice: there the map holds the ink a map made from a
    // rendering of the page holds, without doubt, from now on. Copies of the map share what it
    // takes.
    void settle(const Slice& slice, const GreyImage& rendered, const PageText& text,
                const DisplaySpace& space, const std::vector<PageAnnotation>& annotations);

    const Rect& box() const { return box_; }
    // Pixels per point: `scale`, or 1 for a page rendered coarsely.
    double pixelsPerPoint() const { return ppp_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // (width + 1) x (height + 1) entries, row-major; entry (r, c) counts the ink pixels of rows
    // 0 ..< r (from the top) and columns 0 ..< c.
    const std::vector<std::int32_t>& sums() const { return sums_; }

    // True when the pixels the rectangle covers hold no ink (clamped to the map; a rectangle that
    // covers no pixel is empty).
    bool isEmpty(const Rect& r) const;

    // The closed empty table cell right of a label box, its right border sought no further than x
    // = upTo.
    std::optional<Rect> cell(const Rect& rightOf, double upTo) const;

    // The empty cells of the ruled column under a header box, top to bottom, at most `limit`.
    std::vector<Rect> cells(const Rect& below, int limit = 60) const;

    // The empty rectangle enclosed by inked borders around a point.
    std::optional<Rect> emptyCell(Point at) const;

private:
    InkMap() = default;
    // As emptyCell(at); `run` is given the empty upright run of whole points through `at` that
    // its search starts from, when that run is found whole and shorter than the search's reach:
    // every point of the run on the same column, a whole number of points from `at`, has the
    // same answer.
    std::optional<Rect> emptyCell(Point at, std::optional<Rect>* run) const;
    static std::optional<InkMap> build(const GreyImage& rendered, double ppp, const PageText& text,
                                       const DisplaySpace& space,
                                       const std::vector<PageAnnotation>& annotations, bool faint,
                                       Buffers* buffers);

    // The first free x past a vertical rule at x across `line` (at most `thickest` points on),
    // when the rule runs without a gap from lo to hi.
    std::optional<double> rule(double x, const Rect& line, double lo, double hi,
                               double thickest = 3) const;
    // A cell found through the middle of its sides, and where its borders are probed: its bottom
    // and top rules in the 1.5-pt rows from these y, its left and right ones in these columns
    // (when known).
    struct Frame {
        Rect cell;
        double bottomRule = 0, topRule = 0;
        std::optional<std::pair<double, double>> left, right;
    };
    // How far short of the cell's sides and ends its borders stop, followed from their middles:
    // where its corners turn (0 for square corners). Nothing when a border stops short by more
    // than half the cell's smaller side, its ink comes again past where it stops (a gap, not a
    // corner), or nothing joins two borders that stop at a corner.
    std::optional<double> turnOf(const Frame& frame) const;
    // isEmpty of the rectangle with these edges.
    bool spanEmpty(double minX, double maxX, double minY, double maxY) const;
    // The map's pixels [x0, x1) x [y0, y1) that the rectangle with these edges covers.
    struct Pixels {
        int x0, x1, y0, y1;
    };
    Pixels pixelsOf(double minX, double maxX, double minY, double maxY) const;
    // As `while (columnEmpty(x, band)) { x += 1; if (stop(x)) return false; } return true;`,
    // with the same answers and doubt, in fewer tests.
    template <typename Stop>
    bool skipEmptyColumns(double& x, const Rect& band, Stop stop) const;
    bool columnEmpty(double x, const Rect& band) const {
        return isEmpty({x, band.y, 1, band.height});
    }

    struct Shapes;
    bool shapesEmpty(int x0, int x1, int y0, int y1) const;
    // The answer of shapesEmpty for pixels that meet certain ink, doubtful ink and strict ink as
    // told, doubt recorded as there.
    bool weighed(bool certain, bool doubtful, bool strict, int x0, int x1, int y0, int y1) const;

    // For a map made from shapes, the kinds of ink each pixel line of a band of the map meets:
    // the map's rows across the columns [across0, across1) when `rows`, else its columns across
    // those rows; a bit per line for each kind (strict ink counts as doubtful too), gathered a
    // bucket's lines at a time as questions reach them. A search that tests strip after strip of
    // one band asks them once: a rectangle whose pixels span the band across is answered from
    // its bits, as shapesEmpty answers it, doubt included. No lines (count 0) for a map from a
    // rendering or one of more than maxLines along.
    struct Lines {
        static constexpr int maxLines = 2048;
        bool made = false;
        bool rows = true;
        // The band's edges across (x or y), and its pixels across, [across0, across1).
        double low = 0, high = 0;
        int across0 = 0, across1 = 0;
        int count = 0;
        std::uint32_t gathered = 0;  // a bit for each bucket of lines gathered
        std::uint64_t certain[maxLines / 64], doubtful[maxLines / 64], strict[maxLines / 64];
    };
    // Makes `lines` those of the band between `low` and `high` across (x when `rows`, else y),
    // unless they are already.
    void linesOf(Lines& lines, bool rows, double low, double high) const;
    // Gathers the lines of bucket `along` (of rows or columns) into `lines`.
    void gather(Lines& lines, int along) const;
    // isEmpty(r), from `lines` where its pixels span them across.
    bool isEmpty(Lines& lines, const Rect& r) const;
    // Whether no answer from now on can change doubted() or strictlyDoubted(): they are set
    // already, or the map holds no ink that would set them.
    bool doubtSettled() const;

    Rect box_;
    double ppp_ = scale;
    std::shared_ptr<const Shapes> shapes_;
    mutable bool doubtAsInk_ = true;
    mutable bool doubted_ = false;
    mutable bool strictlyDoubted_ = false;
    // The buckets where doubt decided an answer since doubt(): columns [c0, c1], rows [r0, r1].
    mutable int doubtC0_ = 1, doubtC1_ = 0, doubtR0_ = 1, doubtR1_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::int32_t> sums_;
};
