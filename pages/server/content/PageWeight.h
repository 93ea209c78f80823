#pragma once
// What drawing a page would cost, judged from what the page declares, before anything draws it:
// the page process's first filter in front of Poppler, whose own limits bound what a page really
// costs. A page of a few hundred bytes can declare an image of forty thousand million samples:
// such a page is not even handed to Poppler. What the weighing cannot count (too many objects, a
// content stream it cannot decode) decides nothing; the page process's limits do. The weight
// counts what a renderer must decode whatever the scale it draws at (every sample of every image,
// every byte of content), and the pixels it must fill at that scale.
//
//   std::vector<PageWeight> weights = PageWeights::of(file);
//   if (PageWeights::renderable(weights[i], 2.0)) ...draw page i at 2 pixels per point...

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "pdf/PDFFile.h"
#include "pdf/PDFRef.h"
#include "pages/PageText.h"


// The declared cost of one page.
struct PageWeight {
    // Width x Height x colour components of every image the page may draw: image XObjects that
    // its content names (through nested forms, patterns and soft masks) and inline images in its
    // content. Saturates at the largest int64.
    std::int64_t imageSamples = 0;
    // The samples of the largest of those images.
    std::int64_t largestImage = 0;
    // The samples of the inline images of the page's own content: a renderer reads through their
    // data even to find the page's text.
    std::int64_t inlineSamples = 0;
    // Decoded bytes of the page's content streams (and of the forms it draws), counted up to a
    // little past the bound that renderable() applies. The streams decoded for one page share
    // that bound: a page whose streams together decode past it counts one byte past it.
    std::int64_t contentBytes = 0;
    // The upright page's size in points (crop box, as DisplaySpace gives it).
    double width = 0;
    double height = 0;
    // The weighing itself gave up on part of the page: a content stream it cannot decode, or more
    // nesting, objects or annotations than it reads. That part is left to the page process.
    bool unknown = false;
};

namespace PageWeights {

// Samples a page may decode: a real A4 page scanned at 600 dpi in colour holds about 35 million
// (4960 x 7016 x 3), so this allows several such scans on one page while a decode that takes a
// renderer many seconds is refused. A drawing at a small scale still decodes every sample.
inline constexpr std::int64_t maxSamples = 300'000'000;
// Decoded content bytes a page may hold: the densest real vector pages (maps, plans) hold a few
// megabytes of operators; tens of megabytes take a renderer seconds to interpret.
inline constexpr std::int64_t maxContentBytes = std::int64_t(32) << 20;
// Pixels a page may be drawn into at the asked scale (a 300-dpi drawing of an A0 sheet is about
// 140 million): a huge media box must not ask for a bitmap of gigabytes.
inline constexpr double maxPixels = 150'000'000.0;

// The declared cost of every page of file.pageRefs(), read from the PDF engine (no rendering).
// Resources, forms and images that several pages share are weighed once. A stop requested through
// `stop` ends the weighing: the pages not weighed then come back as unknown.
std::vector<PageWeight> of(PDFFile& file, std::stop_token stop = {});

// Whether a page of that weight may be drawn at `scale` pixels per point.
bool renderable(const PageWeight& weight, double scale);

// Whether a page of that weight may be drawn in slices of a bounded size (tiles), at any scale:
// what renderable() judges but the page's area.
bool drawable(const PageWeight& weight);

// Whether the text of a page of that weight may be read: not when its content holds inline images
// beyond the bound (Poppler's text reading goes through their samples).
bool readable(const PageWeight& weight);

}  // namespace PageWeights

// Weighs pages of one file one at a time, keeping what it has weighed of shared objects. Uses the
// file from the calling thread only.
class PageWeigher {
public:
    explicit PageWeigher(PDFFile& file);
    ~PageWeigher();
    PageWeigher(const PageWeigher&) = delete;
    PageWeigher& operator=(const PageWeigher&) = delete;

    PageWeight weigh(PDFRef page);

private:
    struct State;
    std::unique_ptr<State> state_;
};
