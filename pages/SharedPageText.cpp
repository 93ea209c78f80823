/*
 * Wraps a page source so that page text and whole-page grey drawings go through a cache shared
 * with other readers, keyed by page index (and scale for drawings); without a cache every call
 * goes straight to the source. Words and slices only look at what the cache already keeps and
 * never fill it. The remaining calls pass through unchanged. The stored cutoff reaches the source
 * and also decides, through `cutNow`, whether a fresh reading is kept.
 */
#include "pages/SharedPageText.h"

std::size_t PageTextCache::bytesOf(const std::optional<PageText>& text) {
    // A flat estimate of bookkeeping per entry, so even an unreadable page counts toward
    // `maxBytes`.
    constexpr std::size_t overhead = 128;  // the entry, its list node and the shared block
    if (!text) return overhead;
    // Capacity, not size, so the reserved but unused storage of the strings and vectors is counted
    // too.
    return overhead + text->text.capacity() * sizeof(char16_t) +
           text->boxes.capacity() * sizeof(PageTextBox);
}

std::size_t PageTextCache::renderBytesOf(const std::optional<GreyImage>& image) {
    constexpr std::size_t overhead = 128;
    return overhead + (image ? image->pixels.capacity() : 0);
}

SharedPageText::SharedPageText(std::shared_ptr<PageTextCache> cache,
                               std::unique_ptr<PageSource> pages)
    : cache_(std::move(cache)), pages_(std::move(pages)) {}

int SharedPageText::pageCount() const {
    return pages_ ? pages_->pageCount() : 0;
}

std::optional<PageText> SharedPageText::text(int pageIndex) const {
    // An index out of range returns before the cache is touched, so it never makes an entry or
    // waits on one.
    if (!pages_ || pageIndex < 0 || pageIndex >= pages_->pageCount()) return std::nullopt;
    if (!cache_) return pages_->text(pageIndex);
    auto text = cache_->text(
        pageIndex, [&] { return pages_->text(pageIndex); }, [&] { return cutNow(cut_); });
    // A copy goes to the caller; the kept value stays shared with other readers.
    return *text;
}

std::optional<std::u16string> SharedPageText::words(int pageIndex) const {
    if (!pages_ || pageIndex < 0 || pageIndex >= pages_->pageCount()) return std::nullopt;
    if (cache_)
        if (auto text = cache_->kept(pageIndex)) {
            // A kept unreadable page answers nothing without asking the source again.
            if (!*text) return std::nullopt;
            return (*text)->text;
        }
    return pages_->words(pageIndex);
}

std::optional<GreyImage> SharedPageText::render(int pageIndex, double scale,
                                                std::int64_t maxPixels) const {
    if (!pages_) return std::nullopt;
    if (!cache_) return pages_->render(pageIndex, scale, maxPixels);
    // Every reader asks for the whole page at the same scale, within the same bound.
    PageTextCache::Render image = cache_->render(
        pageIndex, scale, [&] { return pages_->render(pageIndex, scale, maxPixels); },
        [&] { return cutNow(cut_); });
    // The cache key leaves out `maxPixels`, so a drawing made under another reader's looser bound
    // may be larger. With maxPixels 1,000,000, a kept 1500x1500 image (2,250,000) exceeds
    // 2,000,000 and gives nothing.
    if (*image && static_cast<std::int64_t>((*image)->width) * (*image)->height > 2 * maxPixels)
        return std::nullopt;
    return *image;
}

std::optional<GreyImage> SharedPageText::renderRegion(int pageIndex, double scale, int x, int y,
                                                      int width, int height,
                                                      std::int64_t maxPixels) const {
    if (!pages_) return std::nullopt;
    if (cache_)
        if (PageTextCache::Render whole = cache_->keptRender(pageIndex, scale)) {
            if (!*whole) return std::nullopt;
            return crop(**whole, x, y, width, height);
        }
    return pages_->renderRegion(pageIndex, scale, x, y, width, height, maxPixels);
}

std::optional<PageWork> SharedPageText::work(int pageIndex, PDFRef page, std::size_t glyphLimit,
                                             std::size_t pathLimit) const {
    if (!pages_) return std::nullopt;
    return pages_->work(pageIndex, page, glyphLimit, pathLimit);
}

std::optional<DrawnInk> SharedPageText::drawing(int pageIndex, PDFRef page) const {
    if (!pages_) return std::nullopt;
    return pages_->drawing(pageIndex, page);
}

std::vector<bool> SharedPageText::freeOfCues(int firstIndex,
                                             const std::vector<PDFRef>& pages) const {
    if (!pages_) return {};
    return pages_->freeOfCues(firstIndex, pages);
}

std::unique_ptr<PageSource> SharedPageText::clone() const {
    std::unique_ptr<PageSource> pages = pages_ ? pages_->clone() : nullptr;
    if (!pages) return nullptr;
    auto clone = std::make_unique<SharedPageText>(cache_, std::move(pages));
    // The clone checks the same cutoff when deciding whether to keep a reading.
    clone->cut_ = cut_;
    return clone;
}

void SharedPageText::setCutoff(std::function<bool()> cut) {
    // Copied rather than moved, since both this reader and its source need it.
    cut_ = cut;
    if (pages_) pages_->setCutoff(std::move(cut));
}
