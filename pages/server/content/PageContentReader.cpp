#include "pages/server/content/PageContentReader.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "pages/DisplaySpace.h"
#include "pages/server/content/CueLetters.h"
#include "pages/server/content/PageDrawing.h"
#include "pages/server/content/PageGlyphs.h"
#include "pages/server/content/ShownText.h"
#include "pdf/PDFFile.h"

namespace {

// Pages whose likeness (ShownText::Reader::look) is kept with their answer; and how many pages
// are looked at for one before the search for likeness is given up when few are alike (looking
// costs a page's scan again when no page is alike).
constexpr std::size_t maxLikenesses = 256;
constexpr std::size_t lookedBeforeJudging = 16;
// Pages weighed and kept: a document's pages are asked for a few times each (text, ink,
// preview); past this many the weights are weighed again.
constexpr std::size_t maxWeights = 65536;

}  // namespace

struct PageContentReader::Screen {
    // Over `file`, or over an engine of its own when `own` is given.
    Screen(PDFFile& file, std::unique_ptr<PDFFile> own = nullptr)
        : engine(std::move(own)), reader(engine ? *engine : file) {}
    std::unique_ptr<PDFFile> engine;
    ShownText::Reader reader;
    std::unordered_map<std::uint64_t, bool> told;  // by likeness: free of cues
    std::size_t looked = 0, alike = 0;
};

namespace {

// The processors the process may run on.
std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

PageContentReader::PageContentReader(std::string_view bytes, std::size_t threads)
    : bytes_(bytes), threads_(std::max<std::size_t>(threads, 1)) {}

PageContentReader::~PageContentReader() = default;

PDFFile* PageContentReader::file() {
    if (!tried_) {
        tried_ = true;
        try {
            // The bytes are the process's mapping of the document: the keeper only says so.
            file_ = std::make_unique<PDFFile>(bytes_, std::make_shared<char>());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            file_.reset();  // not a PDF the engine opens: no answer
        }
    }
    return file_.get();
}

bool PageContentReader::opened() { return file() != nullptr; }

std::optional<PageWork> PageContentReader::work(PDFRef page, std::size_t glyphLimit,
                                                std::size_t pathLimit) {
    ContentStream::Cache::Use use(decoded_);
    PDFFile* f = file();
    if (!f || !f->dictionary(f->object(page))) return std::nullopt;
    return PageGlyphs::measure(*f, page, glyphLimit, pathLimit);
}

std::optional<DrawnInk> PageContentReader::drawing(PDFRef page) {
    ContentStream::Cache::Use use(decoded_);
    PDFFile* f = file();
    if (!f) return std::nullopt;
    const std::optional<DisplaySpace> space = DisplaySpace::of(*f, page);
    if (!space) return std::nullopt;
    return PageDrawing::drawing(*f, page, *space);
}

std::optional<PageWeight> PageContentReader::weight(PDFRef page) {
    ContentStream::Cache::Use use(decoded_);
    PDFFile* f = file();
    if (!f || !f->dictionary(f->object(page))) return std::nullopt;
    if (auto known = weights_.find(page); known != weights_.end()) return known->second;
    if (!weigher_) weigher_ = std::make_unique<PageWeigher>(*f);
    const PageWeight weight = weigher_->weigh(page);
    if (weights_.size() >= maxWeights) weights_.clear();
    weights_.emplace(page, weight);
    return weight;
}

bool PageContentReader::toldFree(Screen& s, PDFRef page) {
    auto freeOf = [](const std::optional<ShownText>& shown) {
        return shown && !CueLetters::mayHold(*shown);
    };
    if (s.looked >= lookedBeforeJudging && s.alike * 3 < s.looked)
        return freeOf(s.reader.read(page));
    ++s.looked;
    std::optional<bool> told;
    ShownText::Reader::Look look = s.reader.look(page, [&](std::uint64_t likeness) {
        auto found = s.told.find(likeness);
        if (found != s.told.end()) told = found->second;
        return told.has_value();
    });
    if (told) {
        ++s.alike;
        return *told;
    }
    const bool free = freeOf(look.shown);
    if (look.likeness) {
        if (s.told.size() >= maxLikenesses) s.told.clear();
        s.told.emplace(*look.likeness, free);
    }
    return free;
}

std::vector<std::uint8_t> PageContentReader::freeOfCues(
    const std::vector<PDFRef>& pages, std::chrono::steady_clock::time_point until) {
    std::vector<std::uint8_t> out(pages.size(), 0);
    PDFFile* f = file();
    if (!f || pages.empty()) return out;
    if (screens_.empty()) screens_.push_back(std::make_unique<Screen>(*f));
    // Two processors are left to the application's own walk and window, where there are more.
    const std::size_t cores = processors();
    std::size_t threads =
        std::min({threads_, cores > 2 ? cores - 2 : std::size_t(1),
                  (pages.size() + pagesPerScreenThread - 1) / pagesPerScreenThread});
    // The other threads' engines open from what this one read.
    try {
        while (screens_.size() < threads)
            screens_.push_back(std::make_unique<Screen>(
                *f, std::make_unique<PDFFile>(bytes_, std::make_shared<char>(), f->opening())));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // An engine that cannot open: the threads there are read the rest.
    }
    threads = std::max<std::size_t>(1, std::min(threads, screens_.size()));
    // Each thread takes the next run of pages in order while there are any (a document's pages
    // alike follow each other), so that a thread the system holds back leaves its share to the
    // others rather than keep the answer waiting.
    std::atomic<std::size_t> next{0};
    auto read = [&](std::size_t t) {
        Screen& screen = *screens_[t];
        for (;;) {
            const std::size_t from = next.fetch_add(pagesPerScreenRun, std::memory_order_relaxed);
            if (from >= pages.size()) return;
            const std::size_t end = std::min(pages.size(), from + pagesPerScreenRun);
            for (std::size_t k = from; k < end; ++k) {
                if (std::chrono::steady_clock::now() >= until) return;
                out[k] = toldFree(screen, pages[k]) ? 1 : 0;
            }
        }
    };
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    std::size_t started = 1;
    try {
        for (; started < threads; ++started)
            workers.emplace_back([&, t = started] {
                try {
                    read(t);
                } catch (...) {
                    failures[t] = std::current_exception();
                }
            });
    } catch (const std::system_error&) {
        // No thread: the runs not started are read here.
    }
    read(0);
    for (std::size_t t = started; t < threads; ++t) read(t);
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return out;
}
