#pragma once
// The page process's own reading of a document's page content, with the PDF engine over the
// document's bytes: what it answers the application besides Poppler's text and drawings (what a
// page's content costs, what it draws, which pages cannot hold a signature word), and the weight
// by which it refuses to hand Poppler a page too heavy to read or draw. Nothing here runs in the
// application: every page content reader is linked into the page process only.
//
//   PageContentReader content(bytes);         // the document's bytes, mapped by the process
//   std::optional<PageWork> work = content.work(ref, PageGlyphs::maxGlyphs, SIZE_MAX);
//
// The engine opens the document when first asked; a document it cannot open gives no answer,
// and refuses no page (Poppler's own limits and the process's then bound it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pages/InkShape.h"
#include "pages/PageContent.h"
#include "pages/server/content/ContentStream.h"
#include "pages/server/content/PageWeight.h"
#include "pdf/PDFRef.h"

class PDFFile;
class ShownText;

class PageContentReader {
public:
    // Threads that read one screen at most, and the fewest pages each takes.
    static constexpr std::size_t maxScreenThreads = 8;
    static constexpr std::size_t pagesPerScreenThread = 128;
    // The pages a thread takes at once.
    static constexpr std::size_t pagesPerScreenRun = 32;

    // The bytes stay where they are for the reader's life. A screen is read on `threads` threads
    // at most.
    explicit PageContentReader(std::string_view bytes, std::size_t threads = maxScreenThreads);
    ~PageContentReader();
    PageContentReader(const PageContentReader&) = delete;
    PageContentReader& operator=(const PageContentReader&) = delete;

    // What reading the page costs (PageGlyphs::measure); nothing when the page is no page.
    std::optional<PageWork> work(PDFRef page, std::size_t glyphLimit, std::size_t pathLimit);
    // What the page draws (PageDrawing::drawing).
    std::optional<DrawnInk> drawing(PDFRef page);
    // For each page, 1 when what its content shows tells it free of signature and role words, 0
    // when it may hold one or cannot be told (CueLetters). Pages alike in all but their digits
    // are told once. The pages left when `until` has passed are not read, and answer 0. Many
    // pages are read by a few threads at once, each with an engine of its own over the bytes.
    std::vector<std::uint8_t> freeOfCues(const std::vector<PDFRef>& pages,
                                         std::chrono::steady_clock::time_point until);
    // The page's declared cost (PageWeigher), each page weighed once; nothing when the document
    // or the page cannot be read.
    std::optional<PageWeight> weight(PDFRef page);

    // Whether the engine opened the document.
    bool opened();

private:
    PDFFile* file();
    struct Screen;
    static bool toldFree(Screen& screen, PDFRef page);

    std::string_view bytes_;
    std::size_t threads_;
    // The streams decoded for this reader's answers, on the thread that asks them.
    ContentStream::Cache decoded_;
    bool tried_ = false;
    std::unique_ptr<PDFFile> file_;
    std::unique_ptr<PageWeigher> weigher_;
    std::unordered_map<PDFRef, PageWeight> weights_;
    // The screens of the threads that read pages for their cues, kept from request to request
    // (each with what it learnt of the pages alike); the first over the reader's own engine.
    std::vector<std::unique_ptr<Screen>> screens_;
};
