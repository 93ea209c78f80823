#include "pages/InkMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Pixel index of a position in pixels: rounded half away from zero, clamped to 0 ... n; a
// position that is not finite gives 0.
int pixel(double v, int n) {
    if (!std::isfinite(v)) return 0;
    // As std::round, without its library call: v rounds to 0 or less below 0.5 and to n or more
    // from n - 0.5; in between the part after the whole pixels is exact.
    if (!(v >= 0.5)) return 0;
    if (v >= n - 0.5) return n;
    const int whole = static_cast<int>(v);
    return v - whole >= 0.5 ? whole + 1 : whole;
}

// How far from each side of an empty cell w x h its borders are not checked: a rounded corner
// turns there. `reach` is how far short of the cell's sides its rules stop (InkMap::turnOf); a
// rule probed 1.5 pt deep stays inked for up to sqrt(3 r) into a corner of radius r, so the
// corner is at most r where r - sqrt(3 r) = reach. Corners of up to a quarter of the smaller side
// are allowed for whatever the rules show; the margin takes the border's width and its pixels.
// Never more than leaves a point to check.
double cornerOf(double w, double h, double reach) {
    const double side = std::min(w, h);
    double corner = std::max(std::min(InkMap::cornerReach, w / 8), side / 4 + 1.5);
    if (reach > 0) {
        const double root = (std::sqrt(3.0) + std::sqrt(3 + 4 * reach)) / 2;
        corner = std::max(corner, root * root + 1);
    }
    return std::max(0.0, std::min(corner, (side - 1) / 2));
}

// The rows next to a cell's bottom and top borders that the search for its content leaves out
// between its corners: a pixel at 2 pixels per point.
constexpr double turnEdge = 0.5;

// Whole pixels of the bitmap of a page box.
double roundedPixels(const Rect& box) {
    return std::ceil(InkMap::scale * box.width) * std::ceil(InkMap::scale * box.height);
}

bool sizeAllowed(const Rect& box) {
    if (!(box.width > 0) || !(box.height > 0)) return false;
    double pixels = (InkMap::scale * box.width) * (InkMap::scale * box.height);
    if (!(pixels < InkMap::maxPixels)) return false;
    // The bitmap has whole rows and columns, up to one more of each than the exact size: a
    // square page just under the cap needs that much more. A page thousands of times wider than
    // high would pass the test above and still need an enormous buffer, so the rounding may add
    // no more than it adds to that square.
    return roundedPixels(box) < InkMap::maxPixels + InkMap::maxRoundingPixels;
}

// Pixel bounds [x0, x1) x [y0, y1) of a display-space rectangle, rows from the top.
struct PixelRect {
    int x0, x1, y0, y1;
    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// A bitmap under construction: width x height grey bytes, rows from the top of the page.
struct Canvas {
    Rect box;
    double ppp;  // pixels per point
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    // The pixels a display-space rectangle covers (edges rounded to the nearest pixel boundary).
    PixelRect covered(const Rect& r) const {
        return {pixel((r.minX() - box.minX()) * ppp, width),
                pixel((r.maxX() - box.minX()) * ppp, width),
                pixel((box.maxY() - r.maxY()) * ppp, height),
                pixel((box.maxY() - r.minY()) * ppp, height)};
    }

    // Paints every rectangle solid `grey`. Painted one by one while their pixels add up to a few
    // pages; beyond that (a hostile page with thousands of page-sized annotations) through a
    // coverage count, so that the cost is the number of rectangles plus one pass over the page.
    // `scratch` holds (width + 1) x (height + 1) entries, all zero; it is left zero unless the
    // result is true.
    bool fill(const std::vector<PixelRect>& rects, std::uint8_t grey,
              std::vector<std::int32_t>& scratch) {
        const double pagePixels = static_cast<double>(width) * height;
        double area = 0;
        for (const PixelRect& r : rects)
            if (!r.isEmpty()) area += static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);
        if (area <= 4 * pagePixels) {
            for (const PixelRect& r : rects) {
                if (r.isEmpty()) continue;
                for (int row = r.y0; row < r.y1; ++row)
                    std::memset(pixels.data() + static_cast<std::size_t>(row) * width + r.x0,
                                grey, static_cast<std::size_t>(r.x1 - r.x0));
            }
            return false;
        }
        // Corner marks whose running sums over rows and columns count the rectangles over each
        // pixel (fewer than 2^31: each rectangle is an object in memory).
        const std::size_t stride = static_cast<std::size_t>(width) + 1;
        for (const PixelRect& r : rects) {
            if (r.isEmpty()) continue;
            scratch[static_cast<std::size_t>(r.y0) * stride + r.x0] += 1;
            scratch[static_cast<std::size_t>(r.y0) * stride + r.x1] -= 1;
            scratch[static_cast<std::size_t>(r.y1) * stride + r.x0] -= 1;
            scratch[static_cast<std::size_t>(r.y1) * stride + r.x1] += 1;
        }
        for (int row = 0; row < height; ++row) {
            std::int32_t* marks = scratch.data() + static_cast<std::size_t>(row) * stride;
            const std::int32_t* above = row ? marks - stride : nullptr;
            std::int32_t running = 0;
            for (int c = 0; c < width; ++c) {
                running += marks[c];
                marks[c] = running + (above ? above[c] : 0);
                if (marks[c] != 0) pixels[static_cast<std::size_t>(row) * width + c] = grey;
            }
        }
        return true;
    }
};

}  // namespace

std::optional<InkMap> InkMap::make(const PageSource& pages, int pageIndex, const PageText& text,
                                   const DisplaySpace& space,
                                   const std::vector<PageAnnotation>& annotations, bool faint) {
    std::optional<Rendering> rendering = render(pages, pageIndex, space);
    if (!rendering) return std::nullopt;
    return make(*rendering, text, space, annotations, faint);
}

std::optional<InkMap::Rendering> InkMap::render(const PageSource& pages, int pageIndex,
                                                const DisplaySpace& space) {
    if (!sizeAllowed(space.bounds)) return std::nullopt;
    const double pixels = roundedPixels(space.bounds);
    // A page larger than A1 (a photo or a poster) is drawn and mapped at 1 pixel per point.
    const double ppp = pixels <= coarsePixels ? scale : scale / 2;
    const double drawn = pixels <= coarsePixels ? pixels
                                                : std::ceil(ppp * space.bounds.width) *
                                                      std::ceil(ppp * space.bounds.height);
    std::optional<GreyImage> image =
        pages.render(pageIndex, ppp, static_cast<std::int64_t>(drawn) + 1);
    if (!image) return std::nullopt;
    return Rendering{std::move(*image), ppp};
}

std::optional<InkMap> InkMap::make(const Rendering& rendering, const PageText& text,
                                   const DisplaySpace& space,
                                   const std::vector<PageAnnotation>& annotations, bool faint,
                                   Buffers* buffers) {
    return build(rendering.image, rendering.ppp, text, space, annotations, faint, buffers);
}

std::optional<InkMap> InkMap::make(const GreyImage& rendered, const PageText& text,
                                   const DisplaySpace& space,
                                   const std::vector<PageAnnotation>& annotations, bool faint) {
    return build(rendered, scale, text, space, annotations, faint, nullptr);
}

void InkMap::recycle(Buffers& buffers) && {
    if (sums_.capacity() == 0) return;
    if (buffers.tables.size() >= Buffers::kept) buffers.tables.erase(buffers.tables.begin());
    buffers.tables.push_back(std::move(sums_));
    sums_ = {};
}

std::optional<InkMap> InkMap::build(const GreyImage& rendered, double ppp, const PageText& text,
                                    const DisplaySpace& space,
                                    const std::vector<PageAnnotation>& annotations, bool faint,
                                    Buffers* buffers) {
    const Rect box = space.bounds;
    if (!sizeAllowed(box)) return std::nullopt;

    Canvas canvas{box,
                  ppp,
                  static_cast<int>(std::ceil(ppp * box.width)),
                  static_cast<int>(std::ceil(ppp * box.height)),
                  {}};
    const int width = canvas.width;
    const int height = canvas.height;

    InkMap map;
    map.box_ = box;
    map.ppp_ = ppp;
    map.width_ = width;
    map.height_ = height;
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    const std::size_t entries = stride * (static_cast<std::size_t>(height) + 1);
    // A table of a map done with: its entries are all written below, so it is not cleared.
    if (buffers && !buffers->tables.empty()) {
        auto fits = std::find_if(buffers->tables.begin(), buffers->tables.end(),
                                 [&](const auto& t) { return t.capacity() >= entries; });
        if (fits == buffers->tables.end()) fits = buffers->tables.begin();
        map.sums_ = std::move(*fits);
        buffers->tables.erase(fits);
    }
    map.sums_.resize(entries);

    // Annotations other than links are ink over their whole rectangle: fields, earlier
    // signatures, stamps and notes are no free room even when their appearance is blank. Then
    // underscores typed as text (fill-in lines) are free room; drawn rules stay.
    std::vector<PixelRect> dark, light;
    for (const PageAnnotation& annotation : annotations)
        if (annotation.subtype != "Link")
            dark.push_back(canvas.covered(space.display(annotation.rect)));
    const std::size_t count = std::min(text.text.size(), text.boxes.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (text.text[i] != u'_' || text.boxes[i].isEmpty()) continue;
        Rect page = space.page(space.textBox(text.boxes[i]));
        Rect grown{page.x - 0.5, page.y - 1.0, page.width + 1.0, page.height + 2.0};
        light.push_back(canvas.covered(space.display(grown)));
    }
    std::erase_if(dark, [](const PixelRect& r) { return r.isEmpty(); });
    std::erase_if(light, [](const PixelRect& r) { return r.isEmpty(); });

    const bool haveRendering =
        rendered.width > 0 && rendered.height > 0 &&
        rendered.pixels.size() >=
            static_cast<std::size_t>(rendered.width) * static_cast<std::size_t>(rendered.height);
    const int columns = haveRendering ? std::min(width, rendered.width) : 0;
    const int rows = haveRendering ? std::min(height, rendered.height) : 0;
    double painted = 0;
    for (const std::vector<PixelRect>* list : {&dark, &light})
        for (const PixelRect& r : *list)
            painted += static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);

    // The grey of row r: the rendering's, white where it has none, with the rectangles over the
    // row painted on a copy of it. Painted row by row while their pixels add up to a few pages;
    // beyond that (a hostile page with thousands of page-sized annotations) the whole page is
    // painted once through the canvas's coverage count.
    std::vector<std::uint8_t> rowCopy(static_cast<std::size_t>(width));
    std::vector<std::pair<const PixelRect*, std::uint8_t>> paints;
    const bool wholeCanvas = painted > 4 * static_cast<double>(width) * height;
    if (wholeCanvas) {
        canvas.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                             255);
        for (int row = 0; row < rows; ++row)
            std::memcpy(canvas.pixels.data() + static_cast<std::size_t>(row) * width,
                        rendered.pixels.data() + static_cast<std::size_t>(row) * rendered.width,
                        static_cast<std::size_t>(columns));
        std::fill(map.sums_.begin(), map.sums_.end(), 0);
        if (canvas.fill(dark, 0, map.sums_)) std::fill(map.sums_.begin(), map.sums_.end(), 0);
        if (canvas.fill(light, 255, map.sums_)) std::fill(map.sums_.begin(), map.sums_.end(), 0);
    } else {
        for (const PixelRect& r : dark) paints.push_back({&r, 0});
        for (const PixelRect& r : light) paints.push_back({&r, 255});
        // By first row, dark before light within a row as they are painted.
        std::stable_sort(paints.begin(), paints.end(), [](const auto& a, const auto& b) {
            return a.first->y0 < b.first->y0;
        });
    }
    std::vector<std::pair<const PixelRect*, std::uint8_t>> active;
    std::size_t nextPaint = 0;
    auto rowOf = [&](int r) -> const std::uint8_t* {
        if (wholeCanvas) return canvas.pixels.data() + static_cast<std::size_t>(r) * width;
        const std::uint8_t* source =
            r < rows ? rendered.pixels.data() + static_cast<std::size_t>(r) * rendered.width
                     : nullptr;
        std::erase_if(active, [&](const auto& p) { return p.first->y1 <= r; });
        while (nextPaint < paints.size() && paints[nextPaint].first->y0 <= r)
            active.push_back(paints[nextPaint++]);
        if (active.empty()) return source;
        if (source) std::memcpy(rowCopy.data(), source, static_cast<std::size_t>(columns));
        std::fill(rowCopy.begin() + (source ? columns : 0), rowCopy.end(), 255);
        // Dark paint first, then light, each in the order given.
        for (std::uint8_t grey : {std::uint8_t{0}, std::uint8_t{255}})
            for (const auto& [rect, g] : active)
                if (g == grey)
                    std::memset(rowCopy.data() + rect->x0, grey,
                                static_cast<std::size_t>(rect->x1 - rect->x0));
        return rowCopy.data();
    };

    const int threshold = faint ? faintInkThreshold : inkThreshold;
    std::fill(map.sums_.begin(), map.sums_.begin() + static_cast<std::ptrdiff_t>(stride), 0);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = rowOf(r);
        // Without paint, rows and columns the rendering lacks are white.
        const int inked = wholeCanvas || row == rowCopy.data() ? width : row ? columns : 0;
        const std::int32_t* above = map.sums_.data() + static_cast<std::size_t>(r) * stride;
        std::int32_t* out = map.sums_.data() + (static_cast<std::size_t>(r) + 1) * stride;
        out[0] = 0;
        std::int32_t running = 0;
        // Most of a page is white paper: eight white pixels add the same count to the row
        // above, at once.
        constexpr int run = 8;
        using Lanes = std::int32_t __attribute__((vector_size(run * sizeof(std::int32_t))));
        int c = 0;
        for (; c + run <= inked; c += run) {
            std::uint64_t pixels;
            std::memcpy(&pixels, row + c, run);
            if (pixels == ~std::uint64_t{0}) {
                Lanes sums;
                std::memcpy(&sums, above + c + 1, sizeof sums);
                sums += running;
                std::memcpy(out + c + 1, &sums, sizeof sums);
            } else {
                for (int k = c; k < c + run; ++k) {
                    running += row[k] < threshold ? 1 : 0;
                    out[k + 1] = above[k + 1] + running;
                }
            }
        }
        for (; c < inked; ++c) {
            running += row[c] < threshold ? 1 : 0;
            out[c + 1] = above[c + 1] + running;
        }
        for (int k = inked; k < width; ++k) out[k + 1] = above[k + 1] + running;
    }
    return map;
}

// Shapes as pixel rectangles, listed in square buckets of the map so that a small rectangle is
// tested against the few shapes near it.
struct InkMap::Shapes {
    static constexpr int bucket = 64;  // pixels
    struct Box {
        PixelRect pixels;
        Shape::Kind kind;
    };
    // A bucket's pixels as summed-area tables of certain, doubtful and strict ink, made when a
    // question first reaches the bucket.
    struct Tile {
        static constexpr int side = bucket + 1;
        std::uint16_t certain[side * side];
        std::uint16_t doubtful[side * side];
        std::uint16_t strict[side * side];
    };
    // A box's part within one bucket, in the bucket's own pixels [0, bucket].
    struct Entry {
        std::uint8_t x0, x1, y0, y1;
        std::uint8_t kind;  // a Shape::Kind
    };
    std::vector<Box> boxes;  // while the map is made
    // Whether any box is doubtful or strict, and whether any is strict.
    bool anyDoubt = false;
    bool anyStrict = false;
    int columns = 0;
    int rows = 0;
    // The entries of bucket k (rows x columns, row-major) are entries[first[k] ..< first[k + 1]],
    // stored together so that a question reads a bucket's boxes in one run of memory, from the
    // top down (by y0), so that it stops at the first below it.
    std::vector<std::uint32_t> first;
    std::vector<Entry> entries;
    mutable std::vector<std::unique_ptr<Tile>> tiles;  // per bucket, once asked
    // Per bucket, whether its tile holds a rendering of its pixels (InkMap::settle) rather than
    // its boxes.
    mutable std::vector<std::uint8_t> settled;
    int threshold = InkMap::inkThreshold;
    std::size_t strictBuckets = 0;  // buckets that hold strict ink
    // Boxes of each bucket tested one by one so far. A bucket's few boxes answer a question
    // sooner than its tables can be made; once the questions have cost about as much as making
    // them, the bucket gets its tile.
    static constexpr std::size_t tileCost = 8 * 1024;
    mutable std::vector<std::uint32_t> tested;

    const Tile& tile(int row, int column) const {
        const std::size_t at = static_cast<std::size_t>(row) * columns + column;
        std::unique_ptr<Tile>& t = tiles[at];
        if (t) return *t;
        t = std::make_unique<Tile>();
        std::uint8_t marks[3][bucket * bucket] = {};
        for (std::uint32_t k = first[at]; k < first[at + 1]; ++k) {
            const Entry& e = entries[k];
            std::uint8_t* layer = marks[e.kind];
            for (int y = e.y0; y < e.y1; ++y)
                std::memset(layer + y * bucket + e.x0, 1, static_cast<std::size_t>(e.x1 - e.x0));
        }
        std::uint16_t* tables[3] = {t->certain, t->doubtful, t->strict};
        for (int layer = 0; layer < 3; ++layer) {
            std::uint16_t* sums = tables[layer];
            std::fill(sums, sums + Tile::side, 0);
            for (int y = 0; y < bucket; ++y) {
                std::uint16_t* out = sums + (y + 1) * Tile::side;
                const std::uint16_t* above = out - Tile::side;
                out[0] = 0;
                std::uint16_t running = 0;
                for (int x = 0; x < bucket; ++x) {
                    running = static_cast<std::uint16_t>(running + marks[layer][y * bucket + x]);
                    out[x + 1] = static_cast<std::uint16_t>(above[x + 1] + running);
                }
            }
        }
        return *t;
    }
};

namespace {

// Buckets entries of one map: a page-sized shape is listed in every bucket of its page (about
// 2,000 for A4), so this allows a few hundred of them.
constexpr std::size_t maxBucketEntries = 1'000'000;
// Boxes tested against light paint over them, summed over the paints of one map.
constexpr std::size_t maxClearing = 10'000'000;

// The pixels [first, last) along one axis that a doubtful shape over [a, b] (in pixels) may
// darken: those it covers by more than half; a shape thinner than a pixel is one pixel wide.
std::pair<int, int> doubtfulPixels(double a, double b, int n) {
    if (!std::isfinite(a) || !std::isfinite(b) || b < a) return {0, 0};
    if (b - a < 1) {
        const double mid = (a + b) / 2;
        a = mid - 0.5;
        b = mid + 0.5;
    }
    double first = std::floor(a);
    if (std::min(b, first + 1) - a <= 0.5) first += 1;
    double last = std::ceil(b);  // exclusive
    if (b - std::max(a, last - 1) <= 0.5) last -= 1;
    first = std::clamp(first, 0.0, static_cast<double>(n));
    last = std::clamp(last, 0.0, static_cast<double>(n));
    return {static_cast<int>(first), static_cast<int>(last)};
}

// The renderer's anti-aliasing takes 4 x 4 samples a pixel, and a pixel with k of its 16 samples
// covered takes round(255 x (k / 16)^1.5) / 255 of the paint.
constexpr int samplesPerPixel = 4;
const std::array<double, 17>& sampleAlpha() {
    static const std::array<double, 17> alpha = [] {
        std::array<double, 17> a{};
        for (int k = 0; k <= 16; ++k) a[k] = std::round(255 * std::pow(k / 16.0, 1.5));
        return a;
    }();
    return alpha;
}

// Pixels along one axis that a shape over [a, b] (in pixels) covers, in runs, each pixel of a run
// with the same count of samples taken along this axis, 1 ... samplesPerPixel.
struct Span {
    int first, last;  // pixels [first, last)
    int samples;
};

int spansOf(double a, double b, int n, InkMap::Shape::Edges edges, std::array<Span, 3>& out) {
    int count = 0;
    auto push = [&](double first, double last, double samples) {
        first = std::clamp(first, 0.0, static_cast<double>(n));
        last = std::clamp(last, 0.0, static_cast<double>(n));
        if (first < last)
            out[count++] = {static_cast<int>(first), static_cast<int>(last),
                            static_cast<int>(samples)};
    };
    switch (edges) {
        case InkMap::Shape::Edges::adjusted: {
            // Edges rounded half up to whole pixels; a shape that rounds to nothing keeps one.
            const double first = std::floor(a + 0.5);
            double last = std::floor(b + 0.5);
            if (last == first) last += 1;
            push(first, last, samplesPerPixel);
            break;
        }
        case InkMap::Shape::Edges::hairline:
            push(std::floor(a), std::floor(b) + 1, samplesPerPixel);
            break;
        case InkMap::Shape::Edges::antialiased: {
            // The samples from the one that holds a to the one that holds b, both taken.
            const double s0 = std::floor(samplesPerPixel * a), s1 = std::floor(samplesPerPixel * b);
            const double p0 = std::floor(s0 / samplesPerPixel),
                         p1 = std::floor(s1 / samplesPerPixel);
            if (p0 == p1) {
                push(p0, p0 + 1, s1 - s0 + 1);
            } else {
                push(p0, p0 + 1, samplesPerPixel * (p0 + 1) - s0);
                push(p0 + 1, p1, samplesPerPixel);
                push(p1, p1 + 1, s1 - samplesPerPixel * p1 + 1);
            }
            break;
        }
    }
    return count;
}

// An edge this close to a pixel or sample boundary, and not on it, may fall on either side of it
// in the renderer, whose arithmetic is not this one's (a coordinate written 0.45 is no exact
// binary number, and the two round it on different paths).
constexpr double roundingNoise = 1e-6;  // pixels

// The pixels along one axis that a shape over [a, b] (in pixels) covers: runs of pixels with the
// fewest and the most samples of each that it may take along this axis, fewest < most where an
// edge lies within rounding noise of a boundary.
struct AxisRun {
    int first, last;  // pixels [first, last)
    int fewest, most;
};
struct AxisRuns {
    std::array<AxisRun, 15> run{};
    int count = 0;

    // The pixels [first, last) that every sample along this axis certainly covers (`certainly`)
    // or may cover.
    std::pair<int, int> whole(bool certainly) const {
        int first = 0, last = 0;
        for (int k = 0; k < count; ++k) {
            if ((certainly ? run[k].fewest : run[k].most) != samplesPerPixel) continue;
            if (first == last) first = run[k].first;
            last = run[k].last;
        }
        return {first, last};
    }
};

AxisRuns axisRuns(double a, double b, int n, InkMap::Shape::Edges edges) {
    AxisRuns out;
    if (!std::isfinite(a) || !std::isfinite(b) || b < a) return out;
    // Far off the map only where a run starts or ends matters, and only that it is off.
    a = std::clamp(a, -2.0, n + 2.0);
    b = std::clamp(b, -2.0, n + 2.0);
    // Boundaries the rule takes an edge to: whole pixels, half pixels when it rounds, or samples.
    const double unit = edges == InkMap::Shape::Edges::antialiased ? samplesPerPixel : 1;
    const double offset = edges == InkMap::Shape::Edges::adjusted ? 0.5 : 0;
    auto sides = [&](double v) -> std::pair<double, double> {
        const double at = v * unit + offset, boundary = std::round(at);
        if (at != boundary && std::abs(at - boundary) < roundingNoise * unit)
            return {v - roundingNoise, v + roundingNoise};
        return {v, v};
    };
    const auto [a0, a1] = sides(a);
    const auto [b0, b1] = sides(b);
    // Each way the edges may fall, and the pixels between the cuts of all of them.
    std::array<std::array<Span, 3>, 4> spans{};
    std::array<int, 4> counts{};
    std::array<int, 24> cuts{};
    int cutCount = 0, ways = 0;
    for (double from : {a0, a1})
        for (double to : {b0, b1}) {
            counts[ways] = spansOf(std::min(from, to), std::max(from, to), n, edges, spans[ways]);
            for (int k = 0; k < counts[ways]; ++k) {
                cuts[cutCount++] = spans[ways][k].first;
                cuts[cutCount++] = spans[ways][k].last;
            }
            ++ways;
        }
    std::sort(cuts.begin(), cuts.begin() + cutCount);
    cutCount = static_cast<int>(std::unique(cuts.begin(), cuts.begin() + cutCount) - cuts.begin());
    for (int c = 0; c + 1 < cutCount; ++c) {
        int fewest = samplesPerPixel, most = 0;
        for (int k = 0; k < ways; ++k) {
            int samples = 0;
            for (int r = 0; r < counts[k]; ++r)
                if (spans[k][r].first <= cuts[c] && cuts[c] < spans[k][r].last)
                    samples = spans[k][r].samples;
            fewest = std::min(fewest, samples);
            most = std::max(most, samples);
        }
        if (most == 0) continue;
        AxisRun* last = out.count > 0 ? &out.run[out.count - 1] : nullptr;
        if (last && last->last == cuts[c] && last->fewest == fewest && last->most == most)
            last->last = cuts[c + 1];
        else
            out.run[out.count++] = {cuts[c], cuts[c + 1], fewest, most};
    }
    return out;
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// ---------------------------------------------------------------------------------------------
// Strokes along paths with curves, as the renderer draws them: it cuts each curve in two until
// both control points lie within a pixel of the middle of the chord between its ends (ten times
// at most), strokes the chords as a polygon (each chord a band as wide as the pen, joined by
// miters), and anti-aliases that polygon by lighting, in each of the four sample rows of a pixel
// row, every sample from the one that holds its leftmost point in the row to the one that holds
// its rightmost. The stroke's points are those within half the pen of its chords, but at sharp
// joins (miters reach further, bevels less far) and open ends (caps): there its pixels are
// doubtful.

// Where the renderer's arithmetic and ours may put an edge on either side of a sample.
constexpr double strokeNoise = 0.01;  // pixels
constexpr int flattenDepth = 10;

// Appends the ends of the chords of the curve p0 ... p3 (device pixels) after p0; false when a
// cut is decided so near the renderer's bound that its arithmetic may decide it otherwise.
bool flatten(Point p0, Point p1, Point p2, Point p3, int depth, std::vector<Point>& out) {
    const Point m{(p0.x + p3.x) / 2, (p0.y + p3.y) / 2};
    const double d1 = (p1.x - m.x) * (p1.x - m.x) + (p1.y - m.y) * (p1.y - m.y);
    const double d2 = (p2.x - m.x) * (p2.x - m.x) + (p2.y - m.y) * (p2.y - m.y);
    if (depth >= flattenDepth) {
        out.push_back(p3);
        return true;
    }
    if (std::abs(d1 - 1) < 1e-9 || std::abs(d2 - 1) < 1e-9) return false;
    if (d1 <= 1 && d2 <= 1) {
        out.push_back(p3);
        return true;
    }
    auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const Point a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const Point ab = mid(a, b), bc = mid(b, c), split = mid(ab, bc);
    return flatten(p0, a, ab, split, depth + 1, out) && flatten(split, bc, c, p3, depth + 1, out);
}

// A segment's stroke of one radius: the points within r of it (a capsule).
struct Capsule {
    Point a, b;
    double r = 0;
    Point band[4];  // the band along the segment between its end discs
    bool hasBand = false;

    Capsule(Point from, Point to, double radius) : a(from), b(to), r(radius) {
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        hasBand = length > 0;
        if (!hasBand) return;
        const Point n{-dy / length * r, dx / length * r};
        band[0] = {a.x + n.x, a.y + n.y};
        band[1] = {b.x + n.x, b.y + n.y};
        band[2] = {b.x - n.x, b.y - n.y};
        band[3] = {a.x - n.x, a.y - n.y};
    }
    double top() const { return std::min(a.y, b.y) - r; }
    double bottom() const { return std::max(a.y, b.y) + r; }

    // Its cross-section at height y: [lo, hi], lo > hi when empty.
    std::pair<double, double> section(double y) const {
        double lo = INFINITY, hi = -INFINITY;
        for (Point e : {a, b}) {
            const double v = y - e.y;
            if (std::abs(v) <= r) {
                const double w = std::sqrt(r * r - v * v);
                lo = std::min(lo, e.x - w);
                hi = std::max(hi, e.x + w);
            }
        }
        if (hasBand)
            for (int k = 0; k < 4; ++k) {
                const Point p = band[k], q = band[(k + 1) % 4];
                if (y < std::min(p.y, q.y) || y > std::max(p.y, q.y)) continue;
                if (p.y == q.y) {
                    lo = std::min({lo, p.x, q.x});
                    hi = std::max({hi, p.x, q.x});
                } else {
                    const double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        return {lo, hi};
    }

    // Its x-extent within [y0, y1], from its sections at both edges: its leftmost and rightmost
    // points where they lie in the band, else the sections' ends (it is convex).
    std::pair<double, double> extent(double y0, double y1, std::pair<double, double> low,
                                     std::pair<double, double> high) const {
        auto outmost = [&](bool left) {
            double ya0, ya1;
            if (a.x == b.x) {
                ya0 = std::min(a.y, b.y);
                ya1 = std::max(a.y, b.y);
            } else {
                ya0 = ya1 = (left ? a.x < b.x : a.x > b.x) ? a.y : b.y;
            }
            if (ya1 >= y0 && ya0 <= y1)
                return left ? std::min(a.x, b.x) - r : std::max(a.x, b.x) + r;
            double best = left ? INFINITY : -INFINITY;
            for (const auto& section : {low, high})
                if (section.first <= section.second)
                    best = left ? std::min(best, section.first) : std::max(best, section.second);
            return best;
        };
        return {outmost(true), outmost(false)};
    }
};

struct StrokePixel {
    PixelRect pixels;
    bool certain;
};

}  // namespace

// The samples a stroke along a path with curves lights near its curves, in one map's pixels: for
// each pixel near a curve that it may darken, the samples it lights for certain and at most, and
// whether the stroke may reach less far there than the model says (a bevel, an end). Made once
// for the maps of both thresholds.
struct InkMap::Stroke::Samples {
    double ppp = 0;
    Rect box;
    struct Pixel {
        int row, column;
        std::uint8_t fewest, most;
        bool shorter;
    };
    std::vector<Pixel> pixels;  // by run of the path's curves, then row, then column
};

// The samples of a run of a stroke's curves, its pixels from the corner of the region around it,
// by the stroke's shape there against the pixels: its pen, and the ends of its chords near it
// from that corner (to a millionth of a pixel, far within the noise the samples allow).
struct InkMap::Buffers::Corners {
    static constexpr std::size_t most = 4096;
    std::unordered_map<std::string, std::vector<InkMap::Stroke::Samples::Pixel>> runs;
};

namespace {

// The stroke's samples; nothing when they cannot be told here (a pen of no width, a path of no
// length, a cut decided at the bound) or `budget` chords are spent.
std::optional<InkMap::Stroke::Samples> strokeSamples(const InkMap::Stroke& stroke, const Rect& box,
                                                     double ppp, int width, int height,
                                                     std::size_t& budget,
                                                     InkMap::Buffers::Corners* known) {
    auto device = [&](Point p) {
        return Point{(p.x - box.minX()) * ppp, (box.maxY() - p.y) * ppp};
    };
    const double half = stroke.halfWidth * ppp;
    if (!(half > 0) || !std::isfinite(half)) return std::nullopt;
    struct Chord {
        Point a, b;
        bool curve;
    };
    std::vector<Chord> chords;
    std::vector<Point> points;
    Point from = device(stroke.start);
    auto chordTo = [&](Point to, bool curve) {
        if (!(to == from)) chords.push_back({from, to, curve});
        from = to;
    };
    for (const InkMap::Stroke::Segment& seg : stroke.segments) {
        if (!seg.curve) {
            chordTo(device(seg.to), false);
            continue;
        }
        points.clear();
        if (!flatten(from, device(seg.c1), device(seg.c2), device(seg.to), 0, points))
            return std::nullopt;
        for (Point p : points) chordTo(p, true);
        if (chords.size() > budget) return std::nullopt;
    }
    if (stroke.closed) chordTo(device(stroke.start), false);
    if (chords.empty() || chords.size() > budget) return std::nullopt;
    budget -= chords.size();
    for (const Chord& c : chords)
        if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) ||
            !std::isfinite(c.b.y))
            return std::nullopt;

    // Joins and ends: discs that the stroke may reach further (miters, square caps), and places
    // where it may reach less far than half the pen (bevels, butt and square ends).
    struct Disc {
        Point at;
        double r;
    };
    std::vector<Disc> further, shorter;
    const std::size_t n = chords.size();
    auto direction = [&](const Chord& c) {
        const double l = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
        return Point{(c.b.x - c.a.x) / l, (c.b.y - c.a.y) / l};
    };
    // A miter within its limit reaches out to its point; other joins of chords that turn by
    // more than the noise allows are left in doubt: the renderer draws a round one as a polygon
    // of few sides (its circle flattened a pixel at a time), which may reach as far as a miter,
    // and a bevel cuts the pen's disc. So are the ends, whatever their cap.
    for (std::size_t k = 0; k + (stroke.closed ? 0 : 1) < n; ++k) {
        const Chord &in = chords[k], &next = chords[(k + 1) % n];
        if (!(in.b == next.a)) continue;
        const Point u = direction(in), v = direction(next);
        const double cosine = std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0);
        const double halfCos = std::sqrt((1 + cosine) / 2);  // of half the turn
        const double miter = halfCos > 0 ? half / halfCos : INFINITY;
        if (half * (1 - halfCos) <= strokeNoise && miter - half <= strokeNoise) continue;
        const double limit = half * std::max(stroke.miterLimit, 1.0);
        further.push_back({in.b, std::min(miter, limit)});
        if (stroke.join != 0 || miter > limit) shorter.push_back({in.b, half + 1.5});
    }
    if (!stroke.closed) {
        for (Point end : {chords.front().a, chords.back().b}) {
            shorter.push_back({end, half * 1.5 + 1.5});
            if (stroke.cap == 2) further.push_back({end, half * std::sqrt(2.0)});
        }
    }

    double reach = half + strokeNoise;
    for (const Disc& d : further) reach = std::max(reach, d.r + strokeNoise);

    InkMap::Stroke::Samples out;
    out.ppp = ppp;
    out.box = box;
    auto squared = [](double x, double y) { return x * x + y * y; };
    std::vector<int> fewest, most;
    std::vector<std::pair<double, double>> inner, outer;
    std::vector<std::pair<long, long>> samples;
    std::vector<const Chord*> curves;
    // A capsule of the region, with its sections at the edges of the region's sample rows,
    // each computed once.
    struct Near {
        Capsule capsule;
        std::vector<std::pair<double, double>> sections;
    };
    std::vector<Near> inside, outside;
    // Each run of a curve's chords (a corner, or the two of a round end), over the pixels near
    // it: the stroke's chords there, of the curve and of the segments beside it, make its pixels.
    for (std::size_t first = 0; first < n;) {
        if (!chords[first].curve) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last + 1 < n && chords[last + 1].curve) ++last;
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        curves.clear();
        for (std::size_t k = first; k <= last; ++k) {
            const Chord& c = chords[k];
            curves.push_back(&c);
            minX = std::min({minX, c.a.x, c.b.x});
            maxX = std::max({maxX, c.a.x, c.b.x});
            minY = std::min({minY, c.a.y, c.b.y});
            maxY = std::max({maxY, c.a.y, c.b.y});
        }
        first = last + 1;
        const double far = half + 2;
        // The joins and ends of the run reach as far as their discs.
        std::vector<const Disc*> reaching;
        for (const Disc& d : further)
            if (d.at.x >= minX - far && d.at.x <= maxX + far && d.at.y >= minY - far &&
                d.at.y <= maxY + far)
                reaching.push_back(&d);
        for (const Disc* d : reaching) {
            minX = std::min(minX, d->at.x - d->r);
            maxX = std::max(maxX, d->at.x + d->r);
            minY = std::min(minY, d->at.y - d->r);
            maxY = std::max(maxY, d->at.y + d->r);
        }
        const int r0 = std::clamp(static_cast<int>(std::floor(minY - far)), 0, height);
        const int r1 = std::clamp(static_cast<int>(std::ceil(maxY + far)), 0, height);
        const int c0 = std::clamp(static_cast<int>(std::floor(minX - far)), 0, width);
        const int c1 = std::clamp(static_cast<int>(std::ceil(maxX + far)), 0, width);
        if (r0 >= r1 || c0 >= c1) continue;
        // The run's shape against the pixels: met before, its samples are those.
        std::string key;
        if (known) {
            auto put = [&](double v) {
                const long long q = std::llround(v * 1e6);
                key.append(reinterpret_cast<const char*>(&q), sizeof q);
            };
            for (double v : {half, static_cast<double>(r1 - r0), static_cast<double>(c1 - c0)})
                put(v);
            for (const Chord& c : chords)
                if (std::max(c.a.x, c.b.x) + reach >= c0 && std::min(c.a.x, c.b.x) - reach <= c1 &&
                    std::max(c.a.y, c.b.y) + reach >= r0 && std::min(c.a.y, c.b.y) - reach <= r1) {
                    for (double v : {c.a.x - c0, c.a.y - r0, c.b.x - c0, c.b.y - r0}) put(v);
                    key.push_back(c.curve ? 'c' : 'l');
                }
            for (const std::vector<Disc>* discs : {&further, &shorter}) {
                key.push_back('|');
                for (const Disc& d : *discs) {
                    if (d.at.x + d.r + 2 < c0 || d.at.x - d.r - 2 > c1 || d.at.y + d.r + 2 < r0 ||
                        d.at.y - d.r - 2 > r1)
                        continue;
                    for (double v : {d.at.x - c0, d.at.y - r0, d.r}) put(v);
                }
            }
            auto found = known->runs.find(key);
            if (found != known->runs.end()) {
                for (InkMap::Stroke::Samples::Pixel p : found->second) {
                    p.row += r0;
                    p.column += c0;
                    out.pixels.push_back(p);
                }
                continue;
            }
        }
        const std::size_t before = out.pixels.size();
        const std::size_t edges = static_cast<std::size_t>(4 * (r1 - r0) + 1);
        inside.clear();
        outside.clear();
        auto take = [&](std::vector<Near>& list, Point a, Point b, double r) {
            Capsule capsule(a, b, r);
            if (capsule.bottom() < r0 || capsule.top() > r1) return;
            if (std::max(a.x, b.x) + r < c0 || std::min(a.x, b.x) - r > c1) return;
            Near near{capsule, std::vector<std::pair<double, double>>(edges)};
            for (std::size_t j = 0; j < edges; ++j) {
                const double y = r0 + static_cast<double>(j) / 4;
                near.sections[j] = y < capsule.top() || y > capsule.bottom()
                                       ? std::pair<double, double>{INFINITY, -INFINITY}
                                       : capsule.section(y);
            }
            list.push_back(std::move(near));
        };
        for (const Chord& c : chords) {
            take(inside, c.a, c.b, half - strokeNoise);
            take(outside, c.a, c.b, half + strokeNoise);
        }
        for (const Disc& d : further) take(outside, d.at, d.at, d.r + strokeNoise);
        const std::size_t columns = static_cast<std::size_t>(c1 - c0);
        fewest.assign(columns, 0);
        most.assign(columns, 0);
        // Adds the samples the extents light in one sample row to the pixels' counts.
        auto light = [&](std::vector<std::pair<double, double>>& extents,
                         std::vector<int>& counts) {
            samples.clear();
            for (const auto& [lo, hi] : extents)
                samples.push_back({std::max(static_cast<long>(std::floor(4 * lo)), 4L * c0),
                                   std::min(static_cast<long>(std::floor(4 * hi)), 4L * c1 - 1)});
            std::sort(samples.begin(), samples.end());
            long counted = 4L * c0 - 1;  // samples up to here are counted
            for (auto [s0, s1] : samples) {
                s0 = std::max(s0, counted + 1);
                if (s0 > s1) continue;
                for (long c = s0 / 4; c <= s1 / 4; ++c)
                    counts[static_cast<std::size_t>(c - c0)] += static_cast<int>(
                        std::min(s1, 4 * c + 3) - std::max(s0, 4 * c) + 1);
                counted = s1;
            }
        };
        auto extents = [&](const std::vector<Near>& list, std::size_t j,
                           std::vector<std::pair<double, double>>& into) {
            into.clear();
            const double y0 = r0 + static_cast<double>(j) / 4, y1 = y0 + 0.25;
            for (const Near& near : list) {
                if (near.capsule.bottom() < y0 || near.capsule.top() > y1) continue;
                const auto e =
                    near.capsule.extent(y0, y1, near.sections[j], near.sections[j + 1]);
                if (e.first <= e.second) into.push_back(e);
            }
        };
        const double nearby = (half + 1.5 + 0.71) * (half + 1.5 + 0.71);
        auto nearCurve = [&](int column, int row) {
            const Point p{column + 0.5, row + 0.5};
            for (const Disc* d : reaching)
                if (squared(p.x - d->at.x, p.y - d->at.y) <= (d->r + 0.71) * (d->r + 0.71))
                    return true;
            for (const Chord* c : curves) {
                const double vx = c->b.x - c->a.x, vy = c->b.y - c->a.y;
                const double t = std::clamp(
                    ((p.x - c->a.x) * vx + (p.y - c->a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                if (squared(c->a.x + t * vx - p.x, c->a.y + t * vy - p.y) <= nearby) return true;
            }
            return false;
        };
        auto within = [&](int column, int row) {
            for (const Disc& d : shorter)
                if (squared(column + 0.5 - d.at.x, row + 0.5 - d.at.y) <=
                    (d.r + 0.71) * (d.r + 0.71))
                    return true;
            return false;
        };
        for (int row = r0; row < r1; ++row) {
            std::fill(fewest.begin(), fewest.end(), 0);
            std::fill(most.begin(), most.end(), 0);
            for (int k = 0; k < 4; ++k) {
                const std::size_t j = static_cast<std::size_t>(4 * (row - r0) + k);
                extents(inside, j, inner);
                extents(outside, j, outer);
                light(inner, fewest);
                light(outer, most);
            }
            for (int column = c0; column < c1; ++column) {
                const std::size_t i = static_cast<std::size_t>(column - c0);
                if (most[i] == 0 || !nearCurve(column, row)) continue;
                out.pixels.push_back({row, column, static_cast<std::uint8_t>(fewest[i]),
                                      static_cast<std::uint8_t>(most[i]), within(column, row)});
            }
        }
        if (known) {
            if (known->runs.size() >= InkMap::Buffers::Corners::most) known->runs.clear();
            std::vector<InkMap::Stroke::Samples::Pixel>& run = known->runs[std::move(key)];
            for (std::size_t k = before; k < out.pixels.size(); ++k) {
                InkMap::Stroke::Samples::Pixel p = out.pixels[k];
                p.row -= r0;
                p.column -= c0;
                run.push_back(p);
            }
        }
    }
    return out;
}

// The pixels the samples darken past `threshold`, runs of one kind in a row as one box.
void strokePixels(const InkMap::Stroke::Samples& samples, double darkness, int threshold,
                  std::vector<StrokePixel>& out) {
    const std::array<double, 17>& alpha = sampleAlpha();
    auto dark = [&](int count) {
        return alpha[static_cast<std::size_t>(count)] * darkness > 255.0 - threshold;
    };
    for (const InkMap::Stroke::Samples::Pixel& p : samples.pixels) {
        if (!dark(p.most)) continue;
        const bool certain = dark(p.fewest) && !p.shorter;
        StrokePixel* last = out.empty() ? nullptr : &out.back();
        if (last && last->certain == certain && last->pixels.y0 == p.row &&
            last->pixels.x1 == p.column)
            last->pixels.x1 = p.column + 1;
        else
            out.push_back({{p.column, p.column + 1, p.row, p.row + 1}, certain});
    }
}

}  // namespace

bool InkMap::drawsBorders(char16_t c) {
    return c == u'|' || c == u'\u00A6' || c == u'\u2016' || c == u'\u2223' ||
           (c >= u'\u2500' && c <= u'\u25FF') || (c >= u'\u2610' && c <= u'\u2612') ||
           (c >= u'\u274F' && c <= u'\u2752') || (c >= u'\uE000' && c <= u'\uF8FF');
}

std::optional<std::vector<InkMap::Shape>> InkMap::pageShapes(DrawnInk drawn, const PageText& text,
                                                             const DisplaySpace& space) {
    std::vector<Shape>& out = drawn.shapes;
    if (out.size() > maxShapes) return std::nullopt;
    const std::size_t count = std::min(text.text.size(), text.boxes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t c = text.text[i];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0' || c == u'_')
            continue;
        if (text.boxes[i].isEmpty()) continue;
        if (out.size() >= maxShapes) return std::nullopt;
        const Shape::Kind kind = drawn.strictGlyphs || drawsBorders(c) ? Shape::Kind::strict
                                                                        : Shape::Kind::doubtful;
        out.push_back({space.textBox(text.boxes[i]).insetBy(-glyphOverhang, 0), 1, kind});
    }
    return std::move(out);
}

std::optional<InkMap> InkMap::make(const std::vector<Shape>& shapes, const PageText& text,
                                   const DisplaySpace& space,
                                   const std::vector<PageAnnotation>& annotations, bool faint,
                                   Buffers* buffers) {
    if (buffers && !buffers->corners) buffers->corners = std::make_shared<Buffers::Corners>();
    Buffers::Corners* corners = buffers ? buffers->corners.get() : nullptr;
    const Rect box = space.bounds;
    if (!sizeAllowed(box) || shapes.size() > maxShapes) return std::nullopt;
    const double ppp = roundedPixels(box) <= coarsePixels ? scale : scale / 2;
    InkMap map;
    map.box_ = box;
    map.ppp_ = ppp;
    map.width_ = static_cast<int>(std::ceil(ppp * box.width));
    map.height_ = static_cast<int>(std::ceil(ppp * box.height));
    auto all = std::make_shared<Shapes>();
    const int threshold = faint ? faintInkThreshold : inkThreshold;
    // The share of a pixel a shape of full darkness covers for the pixel to be ink.
    const double share = (255.0 - threshold) / 255.0;
    Canvas canvas{box, ppp, map.width_, map.height_, {}};
    // Light paint over ink clears the pixels it covers whole; the ink around stays. Ink it may
    // or may not clear (its edge within rounding noise of a pixel's) is doubtful.
    std::size_t clearing = 0;
    auto paintOver = [&](const PixelRect& c, bool clears) {
        if (c.isEmpty()) return true;
        const std::size_t before = all->boxes.size();
        clearing += before;
        if (clearing > maxClearing) return false;
        for (std::size_t k = 0; k < before; ++k) {
            Shapes::Box& b = all->boxes[k];
            if (b.kind == Shape::Kind::doubtful || !overlaps(b.pixels, c)) continue;
            if (!clears && b.kind == Shape::Kind::strict) continue;
            const PixelRect p = b.pixels;
            const PixelRect inside{std::max(p.x0, c.x0), std::min(p.x1, c.x1), std::max(p.y0, c.y0),
                                   std::min(p.y1, c.y1)};
            // What is left of the box: the bands above and below, the parts left and right.
            const PixelRect parts[] = {{p.x0, p.x1, p.y0, inside.y0},
                                       {p.x0, p.x1, inside.y1, p.y1},
                                       {p.x0, inside.x0, inside.y0, inside.y1},
                                       {inside.x1, p.x1, inside.y0, inside.y1}};
            const Shape::Kind kind = b.kind;
            b.pixels = {0, 0, 0, 0};
            for (const PixelRect& part : parts)
                if (!part.isEmpty()) all->boxes.push_back({part, kind});
            if (!clears) all->boxes.push_back({inside, Shape::Kind::doubtful});
        }
        return all->boxes.size() <= maxShapes;
    };
    auto clear = [&](const AxisRuns& xs, const AxisRuns& ys) {
        const auto [x0, x1] = xs.whole(true);
        const auto [y0, y1] = ys.whole(true);
        const auto [mx0, mx1] = xs.whole(false);
        const auto [my0, my1] = ys.whole(false);
        return paintOver({x0, x1, y0, y1}, true) && paintOver({mx0, mx1, my0, my1}, false);
    };
    const std::array<double, 17>& alpha = sampleAlpha();
    std::size_t strokeBudget = maxStrokeSegments;
    std::vector<StrokePixel> strokePixelsOf;
    auto add = [&](const Shape& shape) {
        if (shape.stroke) {
            // A stroke with curves: its pixels near the curves from the path itself; where that
            // cannot be, doubtful ink over the curves' hulls.
            strokePixelsOf.clear();
            const Stroke& stroke = *shape.stroke;
            if (shape.kind == Shape::Kind::certain && shape.darkness > share &&
                !(stroke.samples && stroke.samples->ppp == ppp && stroke.samples->box == box)) {
                std::optional<Stroke::Samples> samples = strokeSamples(
                    stroke, box, ppp, map.width_, map.height_, strokeBudget, corners);
                stroke.samples =
                    samples ? std::make_shared<const Stroke::Samples>(std::move(*samples))
                            : nullptr;
            }
            if (shape.kind == Shape::Kind::certain && shape.darkness > share && stroke.samples &&
                stroke.samples->ppp == ppp && stroke.samples->box == box) {
                strokePixels(*stroke.samples, shape.darkness, threshold, strokePixelsOf);
                for (const StrokePixel& p : strokePixelsOf)
                    all->boxes.push_back(
                        {p.pixels, p.certain ? Shape::Kind::certain : Shape::Kind::doubtful});
                return true;
            }
            // Light paint leaves what it may cover of the ink under it in doubt, and adds none.
            const bool light = !(shape.darkness > share);
            Point from = shape.stroke->start;
            for (const Stroke::Segment& seg : shape.stroke->segments) {
                if (seg.curve) {
                    const double t = shape.stroke->halfWidth;
                    const double cx0 = std::min({from.x, seg.c1.x, seg.c2.x, seg.to.x}) - t;
                    const double cx1 = std::max({from.x, seg.c1.x, seg.c2.x, seg.to.x}) + t;
                    const double cy0 = std::min({from.y, seg.c1.y, seg.c2.y, seg.to.y}) - t;
                    const double cy1 = std::max({from.y, seg.c1.y, seg.c2.y, seg.to.y}) + t;
                    auto [px0, px1] = doubtfulPixels((cx0 - box.minX()) * ppp,
                                                     (cx1 - box.minX()) * ppp, map.width_);
                    auto [py0, py1] = doubtfulPixels((box.maxY() - cy1) * ppp,
                                                     (box.maxY() - cy0) * ppp, map.height_);
                    const PixelRect p{px0, px1, py0, py1};
                    if (light) {
                        if (!paintOver(p, false)) return false;
                    } else if (!p.isEmpty()) {
                        all->boxes.push_back({p, shape.kind == Shape::Kind::strict
                                                     ? Shape::Kind::strict
                                                     : Shape::Kind::doubtful});
                    }
                }
                from = seg.to;
            }
            return true;
        }
        const Rect& r = shape.rect;
        const double x0 = (r.minX() - box.minX()) * ppp, x1 = (r.maxX() - box.minX()) * ppp;
        const double y0 = (box.maxY() - r.maxY()) * ppp, y1 = (box.maxY() - r.minY()) * ppp;
        if (shape.kind == Shape::Kind::doubtful) {
            // Doubtful ink only bounds where ink may be: its pixels are those it covers by half.
            if (!(shape.darkness > share)) return true;
            auto [px0, px1] = doubtfulPixels(x0, x1, map.width_);
            auto [py0, py1] = doubtfulPixels(y0, y1, map.height_);
            const PixelRect p{px0, px1, py0, py1};
            if (!p.isEmpty()) all->boxes.push_back({p, shape.kind});
            return true;
        }
        const AxisRuns xs = axisRuns(x0, x1, map.width_, shape.edges);
        const AxisRuns ys = axisRuns(y0, y1, map.height_, shape.edges);
        if (!(shape.darkness > share)) return shape.kind != Shape::Kind::certain || clear(xs, ys);
        // Ink where the paint the pixel takes darkens it past the threshold; doubtful where it
        // may or may not.
        auto dark = [&](int samples) {
            return alpha[static_cast<std::size_t>(samples)] * shape.darkness > 255.0 - threshold;
        };
        for (int i = 0; i < xs.count; ++i)
            for (int k = 0; k < ys.count; ++k) {
                const AxisRun &x = xs.run[i], &y = ys.run[k];
                const PixelRect p{x.first, x.last, y.first, y.last};
                if (dark(x.fewest * y.fewest))
                    all->boxes.push_back({p, shape.kind});
                else if (dark(x.most * y.most))
                    all->boxes.push_back({p, shape.kind == Shape::Kind::certain
                                                 ? Shape::Kind::doubtful
                                                 : shape.kind});
            }
        return true;
    };
    for (const Shape& shape : shapes)
        if (!add(shape)) return std::nullopt;
    // Annotations as a rendered map paints them: their edges rounded to whole pixels.
    for (const PageAnnotation& annotation : annotations)
        if (annotation.subtype != "Link")
            all->boxes.push_back(
                {canvas.covered(space.display(annotation.rect)), Shape::Kind::certain});
    std::erase_if(all->boxes, [](const Shapes::Box& b) { return b.pixels.isEmpty(); });

    // Typed underscores are cleared in a rendered map; here they may only lie over doubt. Only
    // the boxes that are not doubtful are tested: a page of text has none.
    std::vector<PixelRect> sure;
    for (const Shapes::Box& b : all->boxes)
        if (b.kind != Shape::Kind::doubtful) sure.push_back(b.pixels);
    const std::size_t count = sure.empty() ? 0 : std::min(text.text.size(), text.boxes.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (text.text[i] != u'_' || text.boxes[i].isEmpty()) continue;
        Rect page = space.page(space.textBox(text.boxes[i]));
        Rect grown{page.x - 0.5, page.y - 1.0, page.width + 1.0, page.height + 2.0};
        PixelRect cleared = canvas.covered(space.display(grown));
        for (const PixelRect& b : sure)
            if (overlaps(b, cleared)) return std::nullopt;
    }

    all->columns = (map.width_ + Shapes::bucket - 1) / Shapes::bucket;
    all->rows = (map.height_ + Shapes::bucket - 1) / Shapes::bucket;
    const std::size_t bucketCount =
        static_cast<std::size_t>(all->columns) * static_cast<std::size_t>(all->rows);
    all->tiles.resize(bucketCount);
    all->settled.resize(bucketCount);
    all->threshold = threshold;
    all->tested.resize(bucketCount);
    // Counted per bucket first, then placed: each bucket's entries in one run.
    constexpr int B = Shapes::bucket;
    std::vector<std::uint32_t>& first = all->first;
    first.assign(bucketCount + 1, 0);
    std::size_t entries = 0;
    for (const Shapes::Box& b : all->boxes) {
        const PixelRect& p = b.pixels;
        const int c0 = p.x0 / B, c1 = (p.x1 - 1) / B;
        const int r0 = p.y0 / B, r1 = (p.y1 - 1) / B;
        entries += static_cast<std::size_t>(c1 - c0 + 1) * static_cast<std::size_t>(r1 - r0 + 1);
        if (entries > maxBucketEntries) return std::nullopt;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                ++first[static_cast<std::size_t>(r) * all->columns + c + 1];
    }
    for (std::size_t k = 0; k < bucketCount; ++k) first[k + 1] += first[k];
    all->entries.resize(entries);
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (const Shapes::Box& b : all->boxes) {
        const PixelRect& p = b.pixels;
        const int c0 = p.x0 / B, c1 = (p.x1 - 1) / B;
        const int r0 = p.y0 / B, r1 = (p.y1 - 1) / B;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const int ox = c * B, oy = r * B;
                all->entries[next[static_cast<std::size_t>(r) * all->columns + c]++] = {
                    static_cast<std::uint8_t>(std::max(p.x0 - ox, 0)),
                    static_cast<std::uint8_t>(std::min(p.x1 - ox, B)),
                    static_cast<std::uint8_t>(std::max(p.y0 - oy, 0)),
                    static_cast<std::uint8_t>(std::min(p.y1 - oy, B)),
                    static_cast<std::uint8_t>(b.kind)};
            }
    }
    for (std::size_t k = 0; k < bucketCount; ++k) {
        std::sort(all->entries.begin() + first[k], all->entries.begin() + first[k + 1],
                  [](const Shapes::Entry& a, const Shapes::Entry& b) { return a.y0 < b.y0; });
        if (std::any_of(all->entries.begin() + first[k], all->entries.begin() + first[k + 1],
                        [](const Shapes::Entry& e) {
                            return e.kind == static_cast<std::uint8_t>(Shape::Kind::strict);
                        }))
            ++all->strictBuckets;
    }
    for (const Shapes::Box& b : all->boxes) {
        all->anyDoubt = all->anyDoubt || b.kind != Shape::Kind::certain;
        all->anyStrict = all->anyStrict || b.kind == Shape::Kind::strict;
    }
    std::vector<Shapes::Box>().swap(all->boxes);
    map.shapes_ = std::move(all);
    return map;
}

std::optional<InkMap> InkMap::ofRows(const std::vector<Shape>& shapes, double low, double high,
                                     const DisplaySpace& space, bool faint) {
    // A shape's pixels reach less than a pixel beyond its edges: those within a point of the
    // rows are all that may ink a pixel the strict ink does not cover whole.
    constexpr double reach = 1;
    const Rect& box = space.bounds;
    std::vector<Shape> rows;
    for (const Shape& shape : shapes)
        if (shape.rect.maxY() > low - reach && shape.rect.minY() < high + reach)
            rows.push_back(shape);
    if (low > box.minY())
        rows.push_back(
            {{box.minX(), box.minY(), box.width, low - box.minY()}, 1, Shape::Kind::strict});
    if (high < box.maxY())
        rows.push_back({{box.minX(), high, box.width, box.maxY() - high}, 1, Shape::Kind::strict});
    static const PageText noText;
    static const std::vector<PageAnnotation> noAnnotations;
    return make(rows, noText, space, noAnnotations, faint);
}

bool InkMap::fitsDoubtful(const std::vector<Shape>& shapes, const Rect& box) {
    if (!sizeAllowed(box) || shapes.size() > maxShapes) return false;
    // At most the buckets that make() would place each shape in: its pixels lie within its
    // extent and a pixel beyond on each side, and within the map.
    const double ppp = roundedPixels(box) <= coarsePixels ? scale : scale / 2;
    const double columns = std::ceil(std::ceil(ppp * box.width) / Shapes::bucket);
    const double rows = std::ceil(std::ceil(ppp * box.height) / Shapes::bucket);
    double entries = 0;
    for (const Shape& shape : shapes) {
        if (shape.kind != Shape::Kind::doubtful) return false;
        const double across = (shape.rect.width * ppp + 2) / Shapes::bucket + 2;
        const double down = (shape.rect.height * ppp + 2) / Shapes::bucket + 2;
        if (!(across > 0) || !(down > 0)) continue;  // no pixel (or not finite)
        entries += std::min(across, columns) * std::min(down, rows);
    }
    return entries <= static_cast<double>(maxBucketEntries);
}

bool InkMap::shapesEmpty(int x0, int x1, int y0, int y1) const {
    const Shapes& s = *shapes_;
    constexpr int B = Shapes::bucket;
    bool doubtful = false, strict = false;
    const int c0 = x0 / B, c1 = (x1 - 1) / B;
    const int r0 = y0 / B, r1 = (y1 - 1) / B;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t at = static_cast<std::size_t>(r) * s.columns + c;
            const std::uint32_t begin = s.first[at], end = s.first[at + 1];
            if (begin == end && !s.settled[at]) continue;
            // The rectangle's part within this bucket, in the bucket's pixels.
            const int ax = std::max(x0 - c * B, 0), bx = std::min(x1 - c * B, B);
            const int ay = std::max(y0 - r * B, 0), by = std::min(y1 - r * B, B);
            const std::size_t size = end - begin;
            if (!s.tiles[at] && size <= Shapes::tileCost - s.tested[at]) {
                // The bucket's parts of boxes themselves: one that meets the rectangle's part is
                // ink there.
                const Shapes::Entry* e = s.entries.data() + begin;
                std::size_t k = 0;
                for (; k < size && e[k].y0 < by; ++k) {
                    if (e[k].x0 >= bx || ax >= e[k].x1 || ay >= e[k].y1) continue;
                    const auto kind = static_cast<Shape::Kind>(e[k].kind);
                    if (kind == Shape::Kind::certain) {
                        s.tested[at] += static_cast<std::uint32_t>(k + 1);
                        return false;
                    }
                    doubtful = true;
                    if (kind == Shape::Kind::strict) strict = true;
                }
                s.tested[at] += static_cast<std::uint32_t>(k);
                continue;
            }
            const Shapes::Tile& t = s.tile(r, c);
            constexpr int side = Shapes::Tile::side;
            auto sum = [&](const std::uint16_t* table) {
                return table[by * side + bx] - table[ay * side + bx] - table[by * side + ax] +
                       table[ay * side + ax];
            };
            if (sum(t.certain) != 0) return false;
            if (sum(t.strict) != 0) strict = doubtful = true;
            else if (!doubtful && sum(t.doubtful) != 0) doubtful = true;
        }
    return weighed(false, doubtful, strict, x0, x1, y0, y1);
}

bool InkMap::weighed(bool certain, bool doubtful, bool strict, int x0, int x1, int y0,
                     int y1) const {
    if (certain) return false;
    if (!doubtful) return true;
    constexpr int B = Shapes::bucket;
    const int c0 = x0 / B, c1 = (x1 - 1) / B;
    const int r0 = y0 / B, r1 = (y1 - 1) / B;
    // The buckets the rectangle reaches hold the doubt that decided the answer.
    if (doubtC0_ > doubtC1_) {
        doubtC0_ = c0;
        doubtC1_ = c1;
        doubtR0_ = r0;
        doubtR1_ = r1;
    } else {
        doubtC0_ = std::min(doubtC0_, c0);
        doubtC1_ = std::max(doubtC1_, c1);
        doubtR0_ = std::min(doubtR0_, r0);
        doubtR1_ = std::max(doubtR1_, r1);
    }
    doubted_ = true;
    strictlyDoubted_ = strictlyDoubted_ || strict;
    return !doubtAsInk_;
}

InkMap::Slice InkMap::Slice::united(const Slice& other) const {
    if (width <= 0 || height <= 0) return other;
    if (other.width <= 0 || other.height <= 0) return *this;
    const int left = std::min(x, other.x), top = std::min(y, other.y);
    const int right = std::max(x + width, other.x + other.width);
    const int bottom = std::max(y + height, other.y + other.height);
    return {left, top, right - left, bottom - top};
}

double InkMap::strictShare() const {
    if (!shapes_ || shapes_->tiles.empty()) return 0;
    return static_cast<double>(shapes_->strictBuckets) /
           static_cast<double>(shapes_->tiles.size());
}

std::optional<InkMap::Slice> InkMap::doubtfulSlice() const {
    if (!shapes_ || doubtC0_ > doubtC1_ || doubtR0_ > doubtR1_) return std::nullopt;
    constexpr int B = Shapes::bucket;
    // With the squares around them: the ink that left an answer in doubt where a search met it
    // goes on there, and the search after it would meet it again.
    const int x = std::max(doubtC0_ - 1, 0) * B, y = std::max(doubtR0_ - 1, 0) * B;
    return Slice{x, y, std::min((doubtC1_ + 2) * B, width_) - x,
                 std::min((doubtR1_ + 2) * B, height_) - y};
}

void InkMap::settle(const Slice& slice, const GreyImage& rendered, const PageText& text,
                    const DisplaySpace& space, const std::vector<PageAnnotation>& annotations) {
    if (!shapes_) return;
    const Shapes& s = *shapes_;
    constexpr int B = Shapes::bucket;
    // The buckets wholly within the slice (a bucket at the map's edge ends there).
    const int x0 = std::max(slice.x, 0), y0 = std::max(slice.y, 0);
    const int x1 = std::min(slice.x + std::max(slice.width, 0), width_);
    const int y1 = std::min(slice.y + std::max(slice.height, 0), height_);
    const int c0 = (x0 + B - 1) / B, r0 = (y0 + B - 1) / B;
    const int c1 = x1 == width_ ? s.columns : x1 / B, r1 = y1 == height_ ? s.rows : y1 / B;
    if (c0 >= c1 || r0 >= r1) return;
    // Their pixels, as a rendered map has them: the rendering, annotations but links inked over
    // their rectangles, then typed underscores cleared.
    Canvas canvas{box_, ppp_, width_, height_, {}};
    const int px0 = c0 * B, py0 = r0 * B;
    const int px1 = std::min(c1 * B, width_), py1 = std::min(r1 * B, height_);
    const int w = px1 - px0, h = py1 - py0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                     255);
    const bool whole = rendered.width > 0 && rendered.height > 0 &&
                       rendered.pixels.size() >= static_cast<std::size_t>(rendered.width) *
                                                     static_cast<std::size_t>(rendered.height);
    if (whole)
        for (int row = py0; row < py1; ++row) {
            const int from = row - slice.y;
            if (from < 0 || from >= rendered.height) continue;
            const int first = std::max(px0, slice.x), last = std::min(px1, slice.x + rendered.width);
            if (first >= last) continue;
            std::memcpy(pixels.data() + static_cast<std::size_t>(row - py0) * w + (first - px0),
                        rendered.pixels.data() + static_cast<std::size_t>(from) * rendered.width +
                            (first - slice.x),
                        static_cast<std::size_t>(last - first));
        }
    auto paint = [&](const PixelRect& p, std::uint8_t grey) {
        const int a0 = std::max(p.x0, px0), a1 = std::min(p.x1, px1);
        const int b0 = std::max(p.y0, py0), b1 = std::min(p.y1, py1);
        for (int row = b0; row < b1; ++row)
            if (a0 < a1)
                std::memset(pixels.data() + static_cast<std::size_t>(row - py0) * w + (a0 - px0),
                            grey, static_cast<std::size_t>(a1 - a0));
    };
    for (const PageAnnotation& annotation : annotations)
        if (annotation.subtype != "Link") paint(canvas.covered(space.display(annotation.rect)), 0);
    const std::size_t count = std::min(text.text.size(), text.boxes.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (text.text[i] != u'_' || text.boxes[i].isEmpty()) continue;
        Rect page = space.page(space.textBox(text.boxes[i]));
        Rect grown{page.x - 0.5, page.y - 1.0, page.width + 1.0, page.height + 2.0};
        paint(canvas.covered(space.display(grown)), 255);
    }
    // Each bucket's tile from its pixels: certain ink only.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            auto tile = std::make_unique<Shapes::Tile>();
            std::fill(std::begin(tile->doubtful), std::end(tile->doubtful), 0);
            std::fill(std::begin(tile->strict), std::end(tile->strict), 0);
            std::uint16_t* sums = tile->certain;
            constexpr int side = Shapes::Tile::side;
            std::fill(sums, sums + side, 0);
            for (int y = 0; y < B; ++y) {
                std::uint16_t* out = sums + (y + 1) * side;
                const std::uint16_t* above = out - side;
                out[0] = 0;
                std::uint16_t running = 0;
                const int row = r * B + y;
                for (int x = 0; x < B; ++x) {
                    const int column = c * B + x;
                    if (row < py1 && column < px1 &&
                        pixels[static_cast<std::size_t>(row - py0) * w + (column - px0)] <
                            s.threshold)
                        ++running;
                    out[x + 1] = static_cast<std::uint16_t>(above[x + 1] + running);
                }
            }
            const std::size_t at = static_cast<std::size_t>(r) * s.columns + c;
            s.tiles[at] = std::move(tile);
            s.settled[at] = 1;
        }
}

bool InkMap::doubtSettled() const {
    return !shapes_ || ((doubted_ || !shapes_->anyDoubt) &&
                        (strictlyDoubted_ || !shapes_->anyStrict));
}

bool InkMap::isEmpty(const Rect& r) const {
    return spanEmpty(r.minX(), r.maxX(), r.minY(), r.maxY());
}

InkMap::Pixels InkMap::pixelsOf(double minX, double maxX, double minY, double maxY) const {
    return {pixel((minX - box_.minX()) * ppp_, width_), pixel((maxX - box_.minX()) * ppp_, width_),
            pixel((box_.maxY() - maxY) * ppp_, height_),
            pixel((box_.maxY() - minY) * ppp_, height_)};
}

bool InkMap::spanEmpty(double minX, double maxX, double minY, double maxY) const {
    const auto [x0, x1, y0, y1] = pixelsOf(minX, maxX, minY, maxY);
    if (x0 >= x1 || y0 >= y1) return true;
    if (shapes_) return shapesEmpty(x0, x1, y0, y1);
    const std::size_t stride = static_cast<std::size_t>(width_) + 1;
    auto S = [&](int row, int column) {
        return static_cast<std::int64_t>(sums_[static_cast<std::size_t>(row) * stride + column]);
    };
    return S(y1, x1) - S(y0, x1) - S(y1, x0) + S(y0, x0) == 0;
}

namespace {

// Sets bits [from, to) of `words`, from < to.
void setBits(std::uint64_t* words, int from, int to) {
    const int first = from >> 6, last = (to - 1) >> 6;
    const std::uint64_t head = ~std::uint64_t{0} << (from & 63);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
    if (first == last) {
        words[first] |= head & tail;
        return;
    }
    words[first] |= head;
    for (int k = first + 1; k < last; ++k) words[k] = ~std::uint64_t{0};
    words[last] |= tail;
}

// Whether any of bits [from, to) of `words` is set, from < to.
inline bool anyBit(const std::uint64_t* words, int from, int to) {
    const int first = from >> 6, last = (to - 1) >> 6;
    const std::uint64_t head = ~std::uint64_t{0} << (from & 63);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
    if (first == last) return (words[first] & head & tail) != 0;
    if (words[first] & head) return true;
    for (int k = first + 1; k < last; ++k)
        if (words[k]) return true;
    return (words[last] & tail) != 0;
}

}  // namespace

void InkMap::linesOf(Lines& lines, bool rows, double low, double high) const {
    if (lines.made && lines.rows == rows && lines.low == low && lines.high == high) return;
    lines.made = true;
    lines.rows = rows;
    lines.low = low;
    lines.high = high;
    lines.count = 0;
    lines.gathered = 0;
    if (!shapes_) return;
    // Across, as pixelsOf takes the edges.
    if (rows) {
        lines.across0 = pixel((low - box_.minX()) * ppp_, width_);
        lines.across1 = pixel((high - box_.minX()) * ppp_, width_);
    } else {
        lines.across0 = pixel((box_.maxY() - high) * ppp_, height_);
        lines.across1 = pixel((box_.maxY() - low) * ppp_, height_);
    }
    const int count = rows ? height_ : width_;
    if (lines.across0 >= lines.across1 || count > Lines::maxLines) return;
    const std::size_t words = static_cast<std::size_t>(count + 63) / 64;
    std::fill(lines.certain, lines.certain + words, 0);
    std::fill(lines.doubtful, lines.doubtful + words, 0);
    std::fill(lines.strict, lines.strict + words, 0);
    lines.count = count;
}

void InkMap::gather(Lines& lines, int along) const {
    lines.gathered |= std::uint32_t{1} << along;
    const Shapes& s = *shapes_;
    constexpr int B = Shapes::bucket;
    const bool rows = lines.rows;
    const int base = along * B;
    auto mark = [&](int kind, int from, int to) {
        from += base;
        to += base;
        if (from >= to) return;
        if (kind == static_cast<int>(Shape::Kind::certain)) {
            setBits(lines.certain, from, to);
            return;
        }
        setBits(lines.doubtful, from, to);
        if (kind == static_cast<int>(Shape::Kind::strict)) setBits(lines.strict, from, to);
    };
    const int a0 = lines.across0, a1 = lines.across1;
    const int end = std::min(B, lines.count - base);  // the bucket's lines within the map
    for (int across = a0 / B; across <= (a1 - 1) / B; ++across) {
        const int r = rows ? along : across, c = rows ? across : along;
        const std::size_t at = static_cast<std::size_t>(r) * s.columns + c;
        const std::uint32_t begin = s.first[at], stop = s.first[at + 1];
        if (begin == stop && !s.settled[at]) continue;
        // The band's part of this bucket, in the bucket's pixels: across it, and all its lines.
        const int lo = std::max(a0 - across * B, 0), hi = std::min(a1 - across * B, B);
        const int ax = rows ? lo : 0, bx = rows ? hi : end;
        const int ay = rows ? 0 : lo, by = rows ? end : hi;
        if (const Shapes::Tile* t = s.tiles[at].get()) {
            // Each line's part of the tile's tables.
            constexpr int side = Shapes::Tile::side;
            const std::uint16_t* tables[3] = {t->certain, t->doubtful, t->strict};
            for (int line = 0; line < end; ++line)
                for (int kind = 0; kind < 3; ++kind) {
                    const std::uint16_t* table = tables[kind];
                    const int lx = rows ? ax : line, hx = rows ? bx : line + 1;
                    const int ly = rows ? line : ay, hy = rows ? line + 1 : by;
                    if (table[hy * side + hx] - table[ly * side + hx] - table[hy * side + lx] +
                            table[ly * side + lx] !=
                        0)
                        mark(kind, line, line + 1);
                }
            continue;
        }
        const Shapes::Entry* e = s.entries.data() + begin;
        for (std::uint32_t k = 0; k < stop - begin && e[k].y0 < by; ++k) {
            if (e[k].x0 >= bx || ax >= e[k].x1 || ay >= e[k].y1) continue;
            if (rows)
                mark(e[k].kind, e[k].y0, std::min<int>(e[k].y1, by));
            else
                mark(e[k].kind, e[k].x0, std::min<int>(e[k].x1, bx));
        }
    }
}

bool InkMap::isEmpty(Lines& lines, const Rect& r) const {
    if (lines.count == 0) return isEmpty(r);
    // Its pixels across are the band's when its edges across are (else they are compared).
    const double low = lines.rows ? r.minX() : r.minY(), high = lines.rows ? r.maxX() : r.maxY();
    if (low != lines.low || high != lines.high) {
        const Pixels p = pixelsOf(r.minX(), r.maxX(), r.minY(), r.maxY());
        if ((lines.rows ? p.x0 : p.y0) != lines.across0 ||
            (lines.rows ? p.x1 : p.y1) != lines.across1)
            return isEmpty(r);
    }
    int from, to;
    if (lines.rows) {
        from = pixel((box_.maxY() - r.maxY()) * ppp_, height_);
        to = pixel((box_.maxY() - r.minY()) * ppp_, height_);
    } else {
        from = pixel((r.minX() - box_.minX()) * ppp_, width_);
        to = pixel((r.maxX() - box_.minX()) * ppp_, width_);
    }
    if (from >= to) return true;
    constexpr int B = Shapes::bucket;
    for (int along = from / B; along <= (to - 1) / B; ++along)
        if (!(lines.gathered >> along & 1)) gather(lines, along);
    if (anyBit(lines.certain, from, to)) return false;
    if (!anyBit(lines.doubtful, from, to)) return true;
    const bool strict = anyBit(lines.strict, from, to);
    return lines.rows ? weighed(false, true, strict, lines.across0, lines.across1, from, to)
                      : weighed(false, true, strict, from, to, lines.across0, lines.across1);
}

template <typename Stop>
bool InkMap::skipEmptyColumns(double& x, const Rect& band, Stop stop) const {
    // Column k + 1 starts where column k ends (both x_k + 1), so the pixels of consecutive
    // columns are contiguous and their union is empty exactly when each column is. Up to `block`
    // columns the loop would test are tried at once; an answer that is not empty is taken back,
    // doubt included, and its columns tested one by one (one of them is not empty).
    constexpr int block = 16;
    for (;;) {
        double last = x;
        int n = 1;
        while (n < block && !stop(last + 1)) {
            last += 1;
            ++n;
        }
        if (n > 1) {
            const bool doubted = doubted_, strictly = strictlyDoubted_;
            if (spanEmpty(x, last + 1, band.minY(), band.maxY())) {
                x = last + 1;
                if (stop(x)) return false;
                continue;
            }
            doubted_ = doubted;
            strictlyDoubted_ = strictly;
        }
        for (int k = 0; k < n; ++k) {
            if (!columnEmpty(x, band)) return true;
            x += 1;
            if (stop(x)) return false;
        }
    }
}

std::optional<double> InkMap::rule(double x, const Rect& line, double lo, double hi,
                                   double thickest) const {
    // The first free column within `thickest` points: thicker ink is no rule.
    std::optional<double> clear;
    const int steps = static_cast<int>(2 * thickest);
    for (int k = 1; k <= steps; ++k) {
        double candidate = x + 0.5 * k;
        if (columnEmpty(candidate, line)) {
            clear = candidate;
            break;
        }
    }
    if (!clear) return std::nullopt;
    // A rule runs without a gap over the whole range.
    for (double y = lo; y <= hi - 1; y += 1)
        if (isEmpty({x, y, *clear - x, 1})) return std::nullopt;
    return clear;
}

std::optional<double> InkMap::turnOf(const Frame& f) const {
    const Rect& c = f.cell;
    // A corner of a box turns within half its smaller side, the border's width included.
    const double most = std::min(c.width, c.height) / 2 + cornerBorder;
    // How far from `end` a border probed by `inked(at)` (one point from `at` on) stops when
    // followed from `mid` toward `end` point by point; 0 when it reaches it. The border was
    // found within `slack` of `mid` (the middle third of the side): it is met there first, then
    // followed. Nothing when it is not met, or its ink comes again after it stops (`empty(a, b)`
    // tells whether [a, b) holds none).
    auto shortOf = [&](auto inked, auto empty, double mid, double end,
                       double slack) -> std::optional<double> {
        double at = mid, stop = end;
        if (end > mid) {
            while (at + 1 <= end && at < mid + slack && !inked(at)) at += 1;
            if (at + 1 <= end && !inked(at)) return std::nullopt;
            while (at + 1 <= end && inked(at)) at += 1;
            if (at + 1 <= end) stop = at;
        } else {
            at = mid - 1;
            while (at >= end && at > mid - 1 - slack && !inked(at)) at -= 1;
            if (at >= end && !inked(at)) return std::nullopt;
            while (at >= end && inked(at)) at -= 1;
            if (at >= end) stop = at + 1;
        }
        const double gap = std::abs(end - stop);
        if (gap > most) return std::nullopt;
        if (gap > 0 && !empty(std::min(stop, end), std::max(stop, end))) return std::nullopt;
        return gap;
    };
    // A border is probed along the lines of its band, gathered once for both its halves.
    Lines band;
    auto along = [&](double y) {
        return [this, y, &band](double x) { return !isEmpty(band, {x, y, 1, 1.5}); };
    };
    auto alongEmpty = [&](double y) {
        return [this, y, &band](double a, double b) { return isEmpty(band, {a, y, b - a, 1.5}); };
    };
    auto down = [&](std::pair<double, double> x) {
        return [this, x, &band](double y) {
            return !isEmpty(band, {x.first, y, x.second - x.first, 1});
        };
    };
    auto downEmpty = [&](std::pair<double, double> x) {
        return [this, x, &band](double a, double b) {
            return isEmpty(band, {x.first, a, x.second - x.first, b - a});
        };
    };
    const double midX = std::floor(c.midX()), midY = std::floor(c.midY());
    const Point third{c.width / 6 + 1, c.height / 6 + 1};
    std::optional<double> horizontal[2][2], vertical[2][2];  // [bottom, top][left, right]
    const double rows[2] = {f.bottomRule, f.topRule};
    for (int v = 0; v < 2; ++v) {
        linesOf(band, false, rows[v], rows[v] + 1.5);
        horizontal[v][0] = shortOf(along(rows[v]), alongEmpty(rows[v]), midX, c.minX(), third.x);
        horizontal[v][1] = shortOf(along(rows[v]), alongEmpty(rows[v]), midX, c.maxX(), third.x);
        if (!horizontal[v][0] || !horizontal[v][1]) return std::nullopt;
    }
    const std::optional<std::pair<double, double>> sides[2] = {f.left, f.right};
    for (int h = 0; h < 2; ++h) {
        if (!sides[h]) {
            vertical[0][h] = horizontal[0][h];
            vertical[1][h] = horizontal[1][h];
            continue;
        }
        const auto [from, to] = *sides[h];
        linesOf(band, true, from, from + (to - from));
        vertical[0][h] = shortOf(down(*sides[h]), downEmpty(*sides[h]), midY, c.minY(), third.y);
        vertical[1][h] = shortOf(down(*sides[h]), downEmpty(*sides[h]), midY, c.maxY(), third.y);
        if (!vertical[0][h] || !vertical[1][h]) return std::nullopt;
    }
    double reach = 0;
    for (int v = 0; v < 2; ++v)
        for (int h = 0; h < 2; ++h) {
            const double across = *horizontal[v][h], upright = *vertical[v][h];
            reach = std::max({reach, across, upright});
            if (across == 0 && upright == 0) continue;
            // A rounded corner turns alike from both borders: a side that stops where the rule
            // across runs on to it (a speck, a glyph) is no corner. A round end's is: the cell's
            // side lies within the end's turn, where the rule across reaches it, while the
            // side's border, the end's arc, turns away early; the rule then turns up short of
            // that border and does not run on under it.
            if (std::min(across, upright) < std::max(across, upright) / 3 - 1) {
                if (across > upright || !sides[h]) return std::nullopt;
                const auto [from, to] = *sides[h];
                if (!isEmpty({from, rows[v], to - from, 1.5})) return std::nullopt;
            }
            // The corner's ink joins the two borders where they stop, cutting across the
            // cell's corner (an open corner leaves it empty).
            const double x0 = h == 0 ? c.minX() : c.maxX() - across - 1;
            const double y0 = v == 0 ? c.minY() : c.maxY() - upright - 1;
            if (isEmpty({x0, y0, across + 1, upright + 1})) return std::nullopt;
        }
    return reach;
}

std::optional<Rect> InkMap::cell(const Rect& label, double limit) const {
    const Rect& L = label;
    double inset = std::min(L.height * 0.25, 3.0);
    Rect band{L.x, L.y + inset, L.width, L.height - 2 * inset};
    // Past the map's right edge every column is free, so no border can follow there.
    const double edge = box_.maxX() + 1;

    double x = L.maxX() + 1;
    double xs;
    // The left border's columns [first, second), when it is a rule of its own.
    std::optional<std::pair<double, double>> leftRule;
    if (!std::isfinite(x) || limit <= x) return std::nullopt;
    if (columnEmpty(x, band)) {
        // Columns left of the map are free: go straight to its first whole step inside (a label
        // far off the page would otherwise take as many steps, or none at all once x + 1 == x).
        if (x < box_.minX()) x += std::ceil(box_.minX() - x);
        if (x >= limit) return std::nullopt;
        if (!skipEmptyColumns(x, band, [&](double at) { return at >= limit || at > edge; }))
            return std::nullopt;
        // A rule across the band; over the rest of the label's height it is checked once the
        // cell's corners are known. A border that curves over the band (the arc of a round end)
        // spreads wider there than a straight one.
        std::optional<double> clear = rule(x, band, band.minY(), band.maxY(), curvedRuleWidth);
        if (!clear) return std::nullopt;
        leftRule = {x, *clear};
        xs = *clear;
    } else {
        // The label's own ink, or a border touching it.
        while (!columnEmpty(x, band)) {
            x += 1;
            if (x >= limit) return std::nullopt;
        }
        xs = x;
    }

    // A second border right after the first (a double rule).
    double start = xs + 1;
    double left = start;
    for (int k = 0; k <= 8; ++k) {
        double probe = start + 0.5 * k;
        if (!columnEmpty(probe, band)) {
            std::optional<double> clear = rule(probe, band, L.minY(), L.maxY());
            left = clear ? *clear + 1 : start;
            break;
        }
    }

    if (limit <= left) return std::nullopt;
    double x2 = left;
    if (!skipEmptyColumns(x2, band, [&](double at) { return at >= limit || at > edge; }))
        return std::nullopt;
    double w = x2 - left;
    if (w < 20) return std::nullopt;

    // The right border is inked in the middle of the label's height (and, once the corners are
    // known, over all of it), within a rule's width of where it starts in the band (further in
    // the middle than at the band's edges where it turns in a rounded corner).
    if (isEmpty({x2, L.midY() - 0.5, 3, 1})) return std::nullopt;

    // The top and bottom borders, sought through the middle third of the cell, where no rounded
    // corner reaches, and checked between the cell's corners: a box with rounded corners is the
    // same cell as a square one, whatever the renderer makes of its curves.
    const double probe = left + w / 3, probeWidth = w / 3;
    double bottom = band.minY();
    while (bottom > box_.minY() && L.minY() - bottom < 200 &&
           isEmpty({probe, bottom - 1, probeWidth, 1}))
        bottom -= 1;
    double top = band.maxY();
    while (box_.maxY() > top && top - L.maxY() < 200 && isEmpty({probe, top, probeWidth, 1}))
        top += 1;
    // Empty between the largest corners a box may have, across and along (a cell that holds
    // text is no cell whatever its corners). Across, but for the pixels next to the bottom and
    // top borders: a thick border anti-aliased where it starts to turn (flattened into chords
    // that cut inside its arc) darkens them a little beyond the turn.
    const double roundest = std::max(0.0, (std::min(w, top - bottom) - 1) / 2);
    if (!isEmpty({left + roundest, bottom + turnEdge, w - 2 * roundest,
                  top - bottom - 2 * turnEdge}) ||
        !isEmpty({left, bottom + roundest, w, top - bottom - 2 * roundest}))
        return std::nullopt;

    // How far short of the sides the bottom and top rules stop: the corners' turn. The side
    // borders are followed from the cell's middle height, where they may lie further out than
    // at the label's (a label in the turn of a tall box's rounded corner).
    const double midY = bottom + (top - bottom) / 2;
    auto outward = [&](double x, double step) {
        for (int k = 0; k < 8 && isEmpty({step > 0 ? x : x - 0.5, midY - 0.5, 0.5, 1}); ++k)
            x += step;
        return x;
    };
    const double right = outward(x2, 0.5);
    Frame frame{{left, bottom, w, top - bottom}, bottom - 1, top, {}, {{right, right + 1.5}}};
    if (leftRule) {
        const double inner = outward(leftRule->second, -0.5);
        frame.left = {{std::min(leftRule->first, inner - 1.5), inner}};
    }
    const std::optional<double> reach = turnOf(frame);
    if (!reach) return std::nullopt;
    const double corner = cornerOf(w, top - bottom, *reach);
    // Empty between the corners, across (but for the pixels next to the borders) and along.
    if (!isEmpty({left + corner, bottom + turnEdge, w - 2 * corner,
                  top - bottom - 2 * turnEdge}) ||
        !isEmpty({left, bottom + corner, w, top - bottom - 2 * corner}))
        return std::nullopt;

    // The side borders are rules over the label's height, but where a rounded corner turns.
    auto inCorner = [&](double y) {
        return (y + 1 > bottom - cornerBorder && y < bottom + corner) ||
               (y + 1 > top - corner && y < top + cornerBorder);
    };
    for (double y = L.minY(); y <= L.maxY() - 1; y += 1) {
        if (inCorner(y)) continue;
        if (isEmpty({x2, y, 1.5, 1})) return std::nullopt;
        if (leftRule && isEmpty({leftRule->first, y, leftRule->second - leftRule->first, 1}))
            return std::nullopt;
    }

    return Rect{left, bottom, w, top - bottom};
}

std::optional<Rect> InkMap::emptyCell(Point P) const { return emptyCell(P, nullptr); }

std::optional<Rect> InkMap::emptyCell(Point P, std::optional<Rect>* run) const {
    if (!std::isfinite(P.x) || !std::isfinite(P.y)) return std::nullopt;
    // Off the map no border can be inked on every side.
    if (P.x < box_.minX() || P.x > box_.maxX() || P.y < box_.minY() || P.y > box_.maxY())
        return std::nullopt;
    Rect r{P.x - 0.5, P.y - 0.5, 1, 1};
    if (!isEmpty(r)) return std::nullopt;

    // Each side moves out one point at a time while the strip it would take in is empty. Up to
    // `block` strips are tried at once first: their union is empty exactly when each is (their
    // pixels are contiguous), and an answer that is not empty is taken back, doubt included.
    constexpr int block = 16;
    Lines lines;
    auto blockEmpty = [&](const Rect& strips) {
        const bool doubted = doubted_, strictly = strictlyDoubted_;
        if (isEmpty(lines, strips)) return true;
        doubted_ = doubted;
        strictlyDoubted_ = strictly;
        return false;
    };
    // grow(can, strips, take, rows): `can(t)` whether the side of t may move once more,
    // `strips(n)` the union of the next n strips from r, `take(t)` t moved once; the strips are
    // rows of pixels (`rows`) or columns, tested from the lines of r's band across them.
    auto grow = [&](auto can, auto strips, auto take, bool rows) {
        linesOf(lines, rows, rows ? r.minX() : r.minY(), rows ? r.maxX() : r.maxY());
        for (;;) {
            Rect t = r;
            int allowed = 0;
            while (allowed < block && can(t)) {
                take(t);
                ++allowed;
            }
            if (allowed == 0) return;
            if (allowed > 1 && blockEmpty(strips(allowed))) {
                r = t;
                continue;
            }
            // A strip of the block is not empty: the strips are tested one by one up to it (a
            // block tried from any of them would hold it and be taken back as well).
            for (int k = 0; k < allowed; ++k) {
                if (k > 0 && !can(r)) return;
                if (!isEmpty(lines, strips(1))) return;
                take(r);
            }
        }
    };
    // A rectangle too large for a cell only grows on. Its answer is already nothing; what the
    // rest of its growth would test can only tell whether doubt was met, so once that is settled
    // it is not tested.
    auto tooLarge = [&] { return (r.width >= 300 || r.height >= 300) && doubtSettled(); };
    auto growLeft = [&] {
        grow([&](const Rect& t) { return t.minX() - 1 > box_.minX() && P.x - t.minX() < 300; },
             [&](int n) { return Rect{r.minX() - n, r.minY(), static_cast<double>(n), r.height}; },
             [](Rect& t) {
                 t.x -= 1;
                 t.width += 1;
             },
             false);
    };
    auto growRight = [&] {
        grow([&](const Rect& t) { return t.maxX() + 1 < box_.maxX() && t.maxX() - P.x < 300; },
             [&](int n) { return Rect{r.maxX(), r.minY(), static_cast<double>(n), r.height}; },
             [](Rect& t) { t.width += 1; }, false);
    };
    auto growDown = [&] {
        grow([&](const Rect& t) { return t.minY() - 1 > box_.minY() && P.y - t.minY() < 300; },
             [&](int n) { return Rect{r.minX(), r.minY() - n, r.width, static_cast<double>(n)}; },
             [](Rect& t) {
                 t.y -= 1;
                 t.height += 1;
             },
             true);
    };
    auto growUp = [&] {
        grow([&](const Rect& t) { return t.maxY() + 1 < box_.maxY() && t.maxY() - P.y < 300; },
             [&](int n) { return Rect{r.minX(), r.maxY(), r.width, static_cast<double>(n)}; },
             [](Rect& t) { t.height += 1; }, true);
    };
    // Up and down from the point, then left and right through the middle third of that height,
    // then up and down again through the middle third of the width: a rounded corner (of a
    // radius up to a quarter of the box's smaller side) reaches into neither third, so the box
    // is found whatever the renderer makes of its curves.
    growDown();
    if (tooLarge()) return std::nullopt;
    growUp();
    // Short of the reach, the run ends where ink or the map's edge stops it, wherever in it the
    // point stands.
    if (run && r.height < 300) *run = r;
    if (tooLarge()) return std::nullopt;
    const double bottom0 = r.minY(), height0 = r.height;
    if (height0 >= 3) r = {r.x, bottom0 + std::floor(height0 / 3), r.width, r.height - 2 * std::floor(height0 / 3)};
    growLeft();
    if (tooLarge()) return std::nullopt;
    growRight();
    if (tooLarge()) return std::nullopt;
    const double left = r.minX(), width = r.width;
    if (width >= 3) r = {left + std::floor(width / 3), r.y, width - 2 * std::floor(width / 3), r.height};
    growDown();
    if (tooLarge()) return std::nullopt;
    growUp();
    if (tooLarge()) return std::nullopt;
    r = {left, r.minY(), width, r.height};
    if (r.width >= 300 || r.height >= 300) return std::nullopt;

    // Empty between the largest corners it may have, then closed on every side, the borders
    // running from their middles to where the corners turn, and empty between its corners,
    // across and along.
    const double roundest = std::max(0.0, (std::min(r.width, r.height) - 1) / 2);
    if (!isEmpty(r.insetBy(roundest, 0)) || !isEmpty(r.insetBy(0, roundest))) return std::nullopt;
    const Frame frame{r, r.minY() - 1, r.maxY(), {{r.minX() - 1.5, r.minX()}},
                      {{r.maxX(), r.maxX() + 1.5}}};
    const std::optional<double> reach = turnOf(frame);
    if (!reach) return std::nullopt;
    const double corner = cornerOf(r.width, r.height, *reach);
    if (!isEmpty(r.insetBy(corner, 0)) || !isEmpty(r.insetBy(0, corner))) return std::nullopt;
    return r;
}

std::vector<Rect> InkMap::cells(const Rect& header, int limit) const {
    std::vector<Rect> list;
    const double mid = header.midX();
    if (!std::isfinite(mid) || !std::isfinite(header.minY())) return list;
    auto free = [&](double y) { return isEmpty({mid - 0.5, y, 1, 1}); };

    // Down through the gap under the header.
    double y = header.minY();
    for (int step = 1; step <= 40 && y > box_.minY() && free(y - 1); ++step)
        y = header.minY() - step;
    if (y <= box_.minY()) return list;

    // A header on a band of its own (a grey header row or bar, which is ink as a light rule
    // is): the band is crossed to its lower edge, a rule along it included, and the cells are
    // sought under it, right under it or past a gap as under a header without a band.
    if (y == header.minY()) {
        double yb = y;
        while (yb > box_.minY() && y - yb <= maxHeaderBand && !free(yb - 1)) yb -= 0.5;
        if (y - yb > 3 && y - yb <= maxHeaderBand && yb > box_.minY()) {
            if (std::optional<Rect> c = emptyCell({mid, yb - 1.5})) {
                list.push_back(*c);
                y = c->minY();
            } else {
                y = yb;
                for (int step = 1; step <= 40 && y > box_.minY() && free(y - 1); ++step)
                    y = yb - step;
                if (y <= box_.minY() || y == yb) return list;
            }
        }
    }

    while (y > box_.minY()) {
        if (static_cast<int>(list.size()) >= limit) return list;
        // Across the rule.
        double yr = y;
        while (yr > box_.minY() && !free(yr - 1)) yr -= 0.5;
        if (y - yr <= 3) {
            if (std::optional<Rect> c = emptyCell({mid, yr - 1.5})) {
                list.push_back(*c);
                y = c->minY();
                continue;
            }
        }
        // A thick rule, or no cell right under it: look a little further down for a cell lined
        // up with the previous one.
        if (list.empty()) return list;
        const Rect prev = list.back();
        bool found = false;
        for (double yy = y - 1; yy > box_.minY() && y - yy < 40; yy -= 1) {
            std::optional<Rect> run;
            std::optional<Rect> c = emptyCell({mid, yy}, &run);
            if (c && std::abs(c->minX() - prev.minX()) < 2 &&
                std::abs(c->maxX() - prev.maxX()) < 2) {
                list.push_back(*c);
                y = c->minY();
                found = true;
                break;
            }
            // The points further down the same empty run give the same answer: the search goes
            // on under it.
            if (run)
                while (yy - 1.5 >= run->minY() && y - (yy - 1) < 40) yy -= 1;
        }
        if (!found) return list;
    }
    return list;
}
