#pragma once
// A test's page source over another that passes on what the page process reads of a page's
// content (its work, its drawing, the pages free of cue words), so that the readers it serves go
// as they go over the real source; it counts, holds back or changes the rest.

#include <cstddef>
#include <optional>
#include <vector>

#include "pages/PageText.h"

namespace fixtures {

class ForwardsContent : public PageSource {
public:
    std::optional<PageWork> work(int pageIndex, PDFRef page, std::size_t glyphLimit,
                                 std::size_t pathLimit) const override {
        return contentSource().work(pageIndex, page, glyphLimit, pathLimit);
    }
    std::optional<DrawnInk> drawing(int pageIndex, PDFRef page) const override {
        return contentSource().drawing(pageIndex, page);
    }
    std::vector<bool> freeOfCues(int firstIndex, const std::vector<PDFRef>& pages) const override {
        return contentSource().freeOfCues(firstIndex, pages);
    }

protected:
    // The source the content is asked of.
    virtual const PageSource& contentSource() const = 0;
};

}  // namespace fixtures
