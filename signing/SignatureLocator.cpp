#include "signing/SignatureLocator.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "pdf/PDFFile.h"
#include "pages/NoPages.h"
#include "pages/PageCopy.h"
#include "pages/PageProcess.h"
#include "pages/DisplaySpace.h"
#include "pages/InkMap.h"
#include "pages/PageAnnotation.h"
#include "signing/SignatureCues.h"
#include "signing/UnicodeText.h"

namespace SignatureLocator {
namespace {

// How deep /Kids are followed from the form's /Fields.
constexpr int maxFieldDepth = 32;
// Bytes of partial field names (/T) read in one field search: a hostile file can make every widget
// inherit long names through many /Parent levels.
constexpr std::size_t maxNameBytes = std::size_t(1) << 24;

// The corner place, in display space, when the last page offers nothing better.
constexpr Rect cornerBox{45, 45, 250, 72};
const char* const cornerLabel = "Esquina inferior izquierda de la última página";

// Every field dictionary reachable from the form's /Fields through /Kids.
std::unordered_set<const PDFDictionary*> formFields(PDFFile& file) {
    std::unordered_set<const PDFDictionary*> fields;
    const PDFDictionary* catalog = file.catalog();
    const PDFDictionary* form = catalog ? file.dictionary(catalog->get("AcroForm")) : nullptr;
    const PDFObject* list = form ? file.resolve(form->get("Fields")) : nullptr;
    if (!list || !list->array()) return fields;

    // A /Kids array met again has all its dictionaries collected already: it is not gone through
    // twice (a hostile form gives one long array to each of its own members).
    std::unordered_set<const std::vector<PDFObject>*> scanned;
    auto visit = [&](auto&& self, const std::vector<PDFObject>& array, int depth) -> void {
        if (depth >= maxFieldDepth || !scanned.insert(&array).second) return;
        for (const PDFObject& element : array) {
            const PDFDictionary* field = file.dictionary(&element);
            if (!field || !fields.insert(field).second) continue;
            const PDFObject* kids = file.resolve(field->get("Kids"));
            if (kids && kids->array()) self(self, *kids->array(), depth + 1);
        }
    };
    visit(visit, *list->array(), 0);
    return fields;
}

void appendFieldPlaces(PDFFile& file, const std::vector<PDFRef>& pages,
                       std::vector<SignaturePlacement>& out) {
    std::unordered_set<const PDFDictionary*> fields = formFields(file);
    // A widget lies on one page: an /Annots array that several pages share (a hostile file can
    // give one long array to thousands of pages) is searched on the first of them only.
    std::unordered_set<const PDFObject*> searched;
    std::size_t nameBytes = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int p = static_cast<int>(i) + 1;
        const PDFObject* annots = PageAnnotation::annotsOf(file, pages[i]);
        if (!annots || !annots->array() || !searched.insert(annots).second) continue;
        for (const PDFObject& element : *annots->array()) {
            const PDFDictionary* annotation = file.dictionary(&element);
            if (!annotation) continue;
            std::optional<Rect> rect = PageAnnotation::rectangle(file, annotation->get("Rect"));
            if (!rect || !(rect->width > 1) || !(rect->height > 1)) continue;

            std::vector<std::string> names;
            const PDFDictionary* terminal = nullptr;
            std::string fieldType;
            bool isSigned = false;
            for (const PDFDictionary* d : PageAnnotation::parentChain(file, annotation)) {
                const PDFObject* t = file.resolve(d->get("T"));
                if (t && t->stringData()) {
                    nameBytes += t->stringData()->size();
                    if (nameBytes > maxNameBytes) return;
                    names.insert(names.begin(), t->text().value_or(""));
                    if (!terminal) terminal = d;
                }
                const PDFObject* ft = file.resolve(d->get("FT"));
                if (fieldType.empty() && ft && ft->name()) fieldType = *ft->name();
                const PDFObject* v = file.resolve(d->get("V"));
                if (v && v->kind() == PDFObject::Kind::dictionary) isSigned = true;
            }
            if (fieldType != "Sig" || isSigned || !terminal) continue;

            std::string name;
            for (std::size_t k = 0; k < names.size(); ++k) name += (k ? "." : "") + names[k];
            bool listed = fields.count(terminal) > 0;
            std::string label = std::string(listed ? "Campo de firma «" : "Recuadro de firma «") +
                                name + "» · pág. " + std::to_string(p);
            out.push_back(SignaturePlacement{listed ? SignaturePlacement::Target::field(name)
                                                    : SignaturePlacement::Target::area(p, *rect),
                                             p - 1, *rect, std::move(label), name, true, true, 1});
        }
    }
}

std::vector<Rect> signatureWidgets(const std::vector<PageAnnotation>& annotations,
                                   const DisplaySpace& space) {
    std::vector<Rect> out;
    for (const PageAnnotation& a : annotations)
        if (a.isSignatureWidget()) out.push_back(space.display(a.rect));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Readers: the page text and the ink maps come from the page source, whose work (Poppler's text
// layout and rendering) dominates a search; it is spread over a few threads, each with its own
// clone of the source, made when the thread first needs it: most pages of a long document are
// told free of signature words by what their contents show, which the page process reads, many
// pages to a request. The search's own PDF engine is touched by one thread at a time.

// Threads reading one document at the same time, the calling one included: a long document is
// read in a fraction of the time. Each has a page source of its own (a page process), which
// reads what its pages' contents show as well as their text; a reader without one (when a clone
// cannot be made) shares the search's.
constexpr unsigned maxReaders = 8;
// A reader of its own for every this many pages at least: opening the document again costs about
// as much as reading a few pages.
constexpr int pagesPerReader = 4;

// The search's own page source shared by the readers that have no clone of it, one request at a
// time; nothing more is asked of it once the search is over.
class SharedPages final : public PageSource {
public:
    SharedPages(const PageSource& inner, std::function<bool()> over)
        : inner_(inner), over_(std::move(over)) {}
    int pageCount() const override { return inner_.pageCount(); }
    std::optional<PageText> text(int i) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt : inner_.text(i);
    }
    std::optional<std::u16string> words(int i) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt : inner_.words(i);
    }
    std::optional<GreyImage> render(int i, double scale, std::int64_t maxPixels) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt : inner_.render(i, scale, maxPixels);
    }
    std::optional<GreyImage> renderRegion(int i, double scale, int x, int y, int width,
                                          int height, std::int64_t maxPixels) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt
                       : inner_.renderRegion(i, scale, x, y, width, height, maxPixels);
    }
    std::optional<PageWork> work(int i, PDFRef page, std::size_t glyphLimit,
                                 std::size_t pathLimit) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt : inner_.work(i, page, glyphLimit, pathLimit);
    }
    std::optional<DrawnInk> drawing(int i, PDFRef page) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::nullopt : inner_.drawing(i, page);
    }
    std::vector<bool> freeOfCues(int first, const std::vector<PDFRef>& pages) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return over_() ? std::vector<bool>() : inner_.freeOfCues(first, pages);
    }

private:
    const PageSource& inner_;
    std::function<bool()> over_;
    mutable std::mutex mutex_;
};

// What one reader thread reads pages with.
class Reader {
public:
    // `given`, when there is one, is the reader's own source, made before (the screener's).
    Reader(const SharedPages& shared, const PageSource& search, bool own,
           const std::function<bool()>& cutoff, std::unique_ptr<PageSource> given = nullptr)
        : shared_(shared), search_(search), own_(own), cutoff_(cutoff), tried_(given != nullptr),
          clone_(std::move(given)) {}

    // The reader's page source: its own clone of the search's, made at its first use; the
    // search's own, shared one request at a time, when a clone cannot be made (a reader without
    // one then takes no further pages) or for the calling thread.
    const PageSource& pages() {
        if (own_ && !tried_) {
            tried_ = true;
            try {
                clone_ = search_.clone();
            } catch (...) {
                clone_.reset();
            }
            // A page being read when the search runs out of time is given up.
            if (clone_) clone_->setCutoff(cutoff_);
        }
        return clone_ ? static_cast<const PageSource&>(*clone_) : shared_;
    }
    // Whether the reader goes on taking pages.
    bool takesMore() const { return !own_ || !tried_ || clone_; }

private:
    const SharedPages& shared_;
    const PageSource& search_;
    bool own_;
    std::function<bool()> cutoff_;
    bool tried_ = false;
    std::unique_ptr<PageSource> clone_;
};

class Readers {
public:
    // `over` tells when to take no more work.
    Readers(const PageSource& source, std::function<bool()> over)
        : source_(source), shared_(source, over), over_(std::move(over)) {}

    // The source that reads what the pages' contents show, before any reader starts: a clone of
    // the search's, so that it reads while the last page is searched (the search's own, one
    // request at a time, when none can be made). The first reader of its own takes it over.
    const PageSource& screener() {
        if (!screenerTried_) {
            screenerTried_ = true;
            try {
                screener_ = source_.clone();
            } catch (...) {
                screener_.reset();
            }
            if (screener_) screener_->setCutoff(over_);
        }
        return screener_ ? static_cast<const PageSource&>(*screener_) : shared_;
    }

    // Runs task(reader, k) for k = 0 ..< count, each on some reader, taking k in increasing
    // order; no new k is taken once a stop is requested or the deadline has passed. Readers are
    // started for `pageCount` pages in all. The first exception of a task is thrown here once
    // every reader has stopped.
    template <class Task>
    void forEach(int count, int pageCount, const Task& task) {
        if (count <= 0) return;
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr failure;
        std::mutex failureLock;
        auto work = [&](Reader& reader) {
            try {
                for (;;) {
                    if (failed.load() || over_() || !reader.takesMore()) return;
                    const int k = next.fetch_add(1);
                    if (k >= count) return;
                    task(reader, k);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        };

        const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        const unsigned byPages =
            static_cast<unsigned>((std::max(pageCount, 1) - 1) / pagesPerReader) + 1;
        const unsigned wanted = std::min({maxReaders, hardware, byPages});
        while (readers_.size() < wanted)
            readers_.push_back(std::make_unique<Reader>(
                shared_, source_, !readers_.empty(), over_,
                readers_.size() == 1 ? std::move(screener_) : nullptr));
        {
            std::vector<std::jthread> threads;
            for (unsigned r = 1; r < wanted; ++r) {
                try {
                    threads.emplace_back([&, r] { work(*readers_[r]); });
                } catch (const std::system_error&) {
                    break;  // no thread: the readers already running do the rest
                }
            }
            work(*readers_[0]);
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    const PageSource& source_;
    SharedPages shared_;
    std::function<bool()> over_;
    bool screenerTried_ = false;
    std::unique_ptr<PageSource> screener_;
    std::vector<std::unique_ptr<Reader>> readers_;

public:
    // The readers go at once, each letting go of its page process on a thread of its own.
    ~Readers() {
        std::vector<std::jthread> threads;
        try {
            threads.reserve(readers_.size());
            for (std::size_t r = 1; r < readers_.size(); ++r)
                threads.emplace_back([&, r] { readers_[r].reset(); });
        } catch (const std::exception&) {
            // No thread or no memory for one: this one frees the rest.
        }
        if (!readers_.empty()) readers_[0].reset();
    }
};

// When the readers of the other pages may go on to the text engine: once the last page, read
// meanwhile on the search's thread, is searched, and then only when it has not settled the
// choice. Until then they only look at what the pages' contents show.
class Gate {
public:
    void open(bool go) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = go ? State::go : State::stop;
        }
        changed_.notify_all();
    }
    // Waits for the last page; false when the readers are to stop (or `over` says so first).
    bool wait(const std::function<bool()>& over) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (state_ == State::waiting) {
            if (over()) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        return state_ == State::go;
    }

private:
    enum class State { waiting, go, stop };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::waiting;
};

// A page's geometry from the PDF engine, for its cue search on a reader.
struct PageGeometry {
    std::optional<DisplaySpace> space;
    std::shared_ptr<const std::vector<PageAnnotation>> annotations;
};

// The annotations of the pages, each /Annots array read once however many pages share it.
class Annotations {
public:
    explicit Annotations(PDFFile& file) : file_(file) {}
    std::shared_ptr<const std::vector<PageAnnotation>> of(PDFRef page) {
        const PDFObject* annots = PageAnnotation::annotsOf(file_, page);
        if (!annots) return none_;
        std::shared_ptr<const std::vector<PageAnnotation>>& read = read_[annots];
        if (!read)
            read = std::make_shared<const std::vector<PageAnnotation>>(
                PageAnnotation::of(file_, annots));
        return read;
    }

private:
    PDFFile& file_;
    std::unordered_map<const PDFObject*, std::shared_ptr<const std::vector<PageAnnotation>>> read_;
    const std::shared_ptr<const std::vector<PageAnnotation>> none_ =
        std::make_shared<const std::vector<PageAnnotation>>();
};

bool samePlaces(const std::vector<SignaturePlacement>& a,
                const std::vector<SignaturePlacement>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SignaturePlacement& x, const SignaturePlacement& y) {
                          return x.pageIndex == y.pageIndex && x.rect == y.rect &&
                                 x.label == y.label && x.context == y.context &&
                                 x.rank == y.rank;
                      });
}

// Slices of a page drawn for its cues before it is drawn whole.
constexpr int maxCueSlices = 4;

// An answer made from a page's ink map, taken from what the page's drawing tells where that
// decides it: the answer is made taking the drawing's doubtful ink (glyphs, curves, pictures) for
// ink and then for none, and when both agree, no strict ink deciding them, it is the answer a
// rendering (which lies between the two) would give. Otherwise the squares of the page where
// doubt decided are drawn, and the answer made again, a few times, with slices of at most half
// the page in all. `answer` asks `drawn` what it needs. For a question that stops at the first
// ink it meets (`firstInk`: a scan of rows or columns), only where the answer taking doubt for ink
// met it is drawn: once that is known, the answer taking doubt for none meets the same ink.
template <class Answer>
class DrawnAnswer {
public:
    enum class End { decided, undecided, undrawable };

    DrawnAnswer(InkMap& drawn, std::function<Answer()> answer,
                std::function<bool(const Answer&, const Answer&)> same, bool firstInk = false)
        : drawn_(drawn), answer_(std::move(answer)), same_(std::move(same)),
          firstInk_(firstInk) {}

    // The answer with doubt taken for ink, made before: whether the drawing decides it.
    bool decided(const Answer& asInk) {
        slice_.reset();
        if (!drawn_.doubted()) return true;
        slice_ = drawn_.doubtfulSlice();
        if (drawn_.strictlyDoubted()) return false;
        drawn_.doubt(false);
        const Answer asNone = answer_();
        if (!drawn_.strictlyDoubted() && same_(asInk, asNone)) return true;
        if (firstInk_ && slice_) return false;
        if (std::optional<InkMap::Slice> more = drawn_.doubtfulSlice())
            slice_ = slice_ ? slice_->united(*more) : *more;
        return false;
    }

    // After decided() said no: the slices drawn, until the answer is decided (in `answer`).
    End drawSlices(const PageSource& source, int pageIndex, const PageText& text,
                   const PageGeometry& geometry, Answer& answer) {
        if (drawn_.strictShare() >= 0.5) return End::undecided;
        const Rect& bounds = geometry.space->bounds;
        const double ppp = drawn_.pixelsPerPoint();
        const auto pagePixels = static_cast<std::int64_t>(std::ceil(ppp * bounds.width) *
                                                          std::ceil(ppp * bounds.height));
        double sliced = 0;
        for (int round = 0; round < maxCueSlices && slice_; ++round) {
            // Slices of more than half the page cost more than drawing it whole.
            sliced += slice_->pixels();
            if (sliced > 0.5 * static_cast<double>(pagePixels)) break;
            std::optional<GreyImage> image = source.renderRegion(
                pageIndex, ppp, slice_->x, slice_->y, slice_->width, slice_->height,
                pagePixels + 1);
            if (!image) return End::undrawable;
            drawn_.settle(*slice_, *image, text, *geometry.space, *geometry.annotations);
            drawn_.doubt(true);
            answer = answer_();
            if (decided(answer)) return End::decided;
        }
        return End::undecided;
    }

private:
    InkMap& drawn_;
    std::function<Answer()> answer_;
    std::function<bool(const Answer&, const Answer&)> same_;
    bool firstInk_;
    std::optional<InkMap::Slice> slice_;
};

// The cue places of a page other than the last, from what its content draws where that decides
// them (DrawnAnswer); then the page is drawn whole; unless `mayDraw` is false.
std::vector<SignaturePlacement> pageCuesDrawnFirst(
    const PageSource& source, int pageIndex, const PageText& text, const PageGeometry& geometry,
    const std::function<std::optional<InkMap>()>& drawing, bool mayDraw) {
    if (!geometry.space) return {};
    std::optional<InkMap> drawn;
    bool tried = false;
    SignatureCues::CuePage page;
    page.pageIndex = pageIndex;
    page.space = *geometry.space;
    page.text = &text;
    page.signatureWidgets = signatureWidgets(*geometry.annotations, *geometry.space);
    page.keptInk = [&]() -> const InkMap* {
        if (!tried) {
            tried = true;
            drawn = drawing();
            if (drawn) drawn->doubt(true);
        }
        return drawn ? &*drawn : nullptr;
    };
    std::vector<SignaturePlacement> withDoubt = SignatureCues::placements(page);
    if (!tried) return withDoubt;  // no anchor: no ink asked for
    if (drawn) {
        DrawnAnswer<std::vector<SignaturePlacement>> drawnAnswer(
            *drawn, [&] { return SignatureCues::placements(page); }, samePlaces);
        if (drawnAnswer.decided(withDoubt)) return withDoubt;
        if (!mayDraw) return withDoubt;
        switch (drawnAnswer.drawSlices(source, pageIndex, text, geometry, withDoubt)) {
            case DrawnAnswer<std::vector<SignaturePlacement>>::End::decided: return withDoubt;
            case DrawnAnswer<std::vector<SignaturePlacement>>::End::undrawable:
                return {};  // a page that cannot be drawn in part has no ink map
            case DrawnAnswer<std::vector<SignaturePlacement>>::End::undecided: break;
        }
    } else if (!mayDraw) {
        return withDoubt;
    }
    page.keptInk = nullptr;
    page.inkMap = [&] {
        return InkMap::make(source, pageIndex, text, *geometry.space, *geometry.annotations,
                            false);
    };
    return SignatureCues::placements(page);
}

// The ink map of a page made from what its content draws, as the page process read it, and the
// glyphs of its text; nothing when the drawing cannot be read or mapped.
std::optional<InkMap> drawnMap(const PageSource& source, int index, PDFRef page,
                               const PageText& text, const PageGeometry& geometry) {
    if (!geometry.space) return std::nullopt;
    std::optional<DrawnInk> drawn = source.drawing(index, page);
    if (!drawn) return std::nullopt;
    std::optional<std::vector<InkMap::Shape>> shapes =
        InkMap::pageShapes(std::move(*drawn), text, *geometry.space);
    if (!shapes) return std::nullopt;
    return InkMap::make(*shapes, text, *geometry.space, *geometry.annotations, false);
}

// Pages told at once whether what their contents show may hold cue words.
constexpr int pagesPerScreen = static_cast<int>(PageContent::maxScreenedPages);

// Pages a reader takes at a time, at most: it reads the words of them all (and the text of those
// that may hold cue words) before it draws any, as a page process serves requests of one kind in
// a row faster than alternating ones.
constexpr int pagesPerTake = 64;

// The cue search of pages 0 ..< end, from the last of them backwards: when the deadline leaves
// pages unread, they are the earliest, which can change the default choice only with a stronger
// cue than the later pages hold (for equal strength the latest page wins).
void searchPagesBackwards(PDFFile& file, std::mutex& fileLock, Readers& readers, Gate& gate,
                          int end, const std::vector<PDFRef>& pages, Annotations& annotations,
                          std::vector<std::vector<SignaturePlacement>>& found,
                          const std::function<bool()>& over) {
    if (end <= 0) return;
    // The geometry of a page with cue words, from the PDF engine, one reader at a time.
    auto geometry = [&](int i) {
        std::lock_guard<std::mutex> lock(fileLock);
        return PageGeometry{DisplaySpace::of(file, pages[i]), annotations.of(pages[i])};
    };
    // What the contents show first, from the last pages backwards, read by a page process of
    // the readers' while the last page is searched: most pages of a long document need no more.
    // The pages it cannot tell free of cues are read by the readers, the latest first.
    std::vector<int> candidates;
    const PageSource& screener = readers.screener();
    for (int top = end; top > 0 && !over(); top -= pagesPerScreen) {
        const int bottom = std::max(0, top - pagesPerScreen);
        const std::vector<bool> free = screener.freeOfCues(
            bottom, std::vector<PDFRef>(pages.begin() + bottom, pages.begin() + top));
        const bool told = free.size() == static_cast<std::size_t>(top - bottom);
        for (int i = top - 1; i >= bottom; --i)
            if (!told || !free[static_cast<std::size_t>(i - bottom)]) candidates.push_back(i);
    }
    // Takes small enough for every reader to have a few.
    const int count = static_cast<int>(candidates.size());
    const int take = std::clamp(count / static_cast<int>(4 * maxReaders), 1, pagesPerTake);
    const int takes = (count + take - 1) / take;
    readers.forEach(takes, count, [&](Reader& reader, int t) {
        const int first = t * take;
        const int last = std::min(count, first + take);
        std::vector<std::pair<int, PageText>> texts;
        for (int k = first; k < last && !over(); ++k) {
            const int i = candidates[static_cast<std::size_t>(k)];
            // The words as the text engine lays them out.
            if (!gate.wait(over)) return;
            const PageSource& source = reader.pages();
            std::optional<std::u16string> words = source.words(i);
            if (!words || !SignatureCues::mayHaveAnchorWords(*words)) continue;
            std::optional<PageText> text = source.text(i);
            if (text && SignatureCues::hasAnchorWords(text->text))
                texts.emplace_back(i, std::move(*text));
        }
        if (texts.empty()) return;
        const PageSource& source = reader.pages();
        for (const auto& [i, text] : texts) {
            if (over()) return;
            const PageGeometry g = geometry(i);
            auto drawing = [&, i = i, &text = text]() -> std::optional<InkMap> {
                return drawnMap(source, i, pages[static_cast<std::size_t>(i)], text, g);
            };
            found[static_cast<std::size_t>(i)] =
                pageCuesDrawnFirst(source, i, text, g, drawing, i >= end - maxDrawnCuePages);
        }
    });
}

SignaturePlacement areaPlace(int pageCount, Rect rect, std::string label) {
    return SignaturePlacement{SignaturePlacement::Target::area(pageCount, rect),
                              pageCount - 1,
                              rect,
                              std::move(label),
                              "",
                              false,
                              false,
                              1};
}

// The place after the content of the last page, from its ink (the page's ink map, or none when
// it could not be made), asked in three questions: the lowest row of ink above the page's
// bottom tenth, the leftmost column of ink above it, and whether the box under the content is
// free. `ask` answers each: at once from a rendering, or from the drawing where that decides.
struct LastPlaceQuestions {
    std::function<double(const std::function<double()>&)> number;
    std::function<bool(const std::function<bool()>&)> truth;
};

SignaturePlacement lastPagePlace(int n, const std::optional<DisplaySpace>& space,
                                 const InkMap* ink, const LastPlaceQuestions& ask) {
    auto place = [n](Rect rect, std::string label) { return areaPlace(n, rect, std::move(label)); };
    if (!space) return place(cornerBox, cornerLabel);
    if (ink) {
        const Rect B = space->bounds;
        const double floor = B.minY() + 0.1 * B.height;  // the bottom tenth is left out
        const double y = ask.number([&] {
            double row = floor;
            while (row < B.maxY() && ink->isEmpty({B.minX(), row, B.width, 1})) row += 1;
            return row;
        });
        const double x = ask.number([&] {
            double column = B.minX();
            while (column < B.maxX() && ink->isEmpty({column, floor, 1, B.maxY() - floor}))
                column += 1;
            return column;
        });
        if (y < B.maxY()) {
            Rect box{x, y - 24 - 80, 250, 80};
            if (box.minY() >= floor && box.maxX() <= B.maxX() &&
                ask.truth([&] { return ink->isEmpty(box.insetBy(-4, -4)); }))
                return place(space->page(box),
                             "Al final del contenido · pág. " + std::to_string(n));
        }
    }
    return place(space->page(cornerBox), cornerLabel);
}

// Questions answered at once, from a rendered map.
const LastPlaceQuestions& rendered() {
    static const LastPlaceQuestions questions{
        [](const std::function<double()>& f) { return f(); },
        [](const std::function<bool()>& f) { return f(); }};
    return questions;
}

// The last page's cues and its place, from one ink map: its drawing's where that decides each
// question (DrawnAnswer), else its rendering, which a page of text mostly needs only in slices
// round the lowest line, the left margin and its cues.
struct LastPage {
    std::vector<SignaturePlacement> cues;
    SignaturePlacement place;
};

LastPage searchLastPage(const PageSource& source, int last, const PageText& text,
                        const PageGeometry& geometry, bool anchors,
                        const std::function<std::optional<InkMap>()>& drawing) {
    auto cuesWith = [&](const InkMap* map) {
        if (!anchors || !geometry.space) return std::vector<SignaturePlacement>{};
        SignatureCues::CuePage page;
        page.pageIndex = last;
        page.space = *geometry.space;
        page.text = &text;
        page.signatureWidgets = signatureWidgets(*geometry.annotations, *geometry.space);
        page.keptInk = [map] { return map; };
        return SignatureCues::placements(page);
    };
    if (geometry.space) {
        if (std::optional<InkMap> drawn = drawing()) {
            bool settledAll = true;
            auto settle = [&](auto question, auto same, bool firstInk) {
                using Answer = decltype(question());
                drawn->doubt(true);
                Answer answer = question();
                if (!settledAll) return answer;
                DrawnAnswer<Answer> asked(*drawn, question, same, firstInk);
                if (!asked.decided(answer) &&
                    asked.drawSlices(source, last, text, geometry, answer) !=
                        DrawnAnswer<Answer>::End::decided)
                    settledAll = false;
                return answer;
            };
            const LastPlaceQuestions fromDrawing{
                [&](const std::function<double()>& f) {
                    return settle(f, [](double a, double b) { return a == b; }, true);
                },
                [&](const std::function<bool()>& f) {
                    return settle(f, [](bool a, bool b) { return a == b; }, false);
                }};
            SignaturePlacement place =
                lastPagePlace(last + 1, geometry.space, &*drawn, fromDrawing);
            if (settledAll) {
                std::vector<SignaturePlacement> cues =
                    settle([&] { return cuesWith(&*drawn); }, samePlaces, false);
                if (settledAll) return LastPage{std::move(cues), std::move(place)};
            }
        }
    }
    // The rendering, for the questions the drawing leaves open.
    std::optional<InkMap> map;
    if (geometry.space)
        map = InkMap::make(source, last, text, *geometry.space, *geometry.annotations, false);
    const InkMap* ink = map ? &*map : nullptr;
    return LastPage{cuesWith(ink), lastPagePlace(last + 1, geometry.space, ink, rendered())};
}

// Folded words of more than two letters, parenthesised parts left out, in order.
std::vector<std::u16string> words(std::string_view s) {
    std::u16string raw = UnicodeText::fold(UnicodeText::utf16(s));
    // Each "(...)" group becomes a blank; an unclosed "(" stays.
    std::u16string folded;
    folded.reserve(raw.size());
    bool closes = true;  // a ")" may still follow
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::size_t close = std::u16string::npos;
        if (raw[i] == u'(' && closes) {
            close = raw.find(u')', i + 1);
            closes = close != std::u16string::npos;
        }
        if (close == std::u16string::npos) {
            folded.push_back(raw[i]);
        } else {
            folded.push_back(u' ');
            i = close;
        }
    }
    std::vector<std::u16string> out;
    std::u16string piece;
    std::size_t letters = 0;
    auto flush = [&] {
        if (letters > 2) out.push_back(piece);
        piece.clear();
        letters = 0;
    };
    for (std::size_t i = 0; i < folded.size();) {
        UChar32 c;
        std::size_t start = i;
        U16_NEXT(folded.data(), i, folded.size(), c);
        if (u_isalpha(c)) {
            piece.append(folded, start, i - start);
            ++letters;
        } else {
            flush();
        }
    }
    flush();
    return out;
}

}  // namespace

SignaturePlacement cornerPlace(int pageCount, const std::optional<DisplaySpace>& lastPage) {
    const int n = std::max(pageCount, 1);
    return areaPlace(n, lastPage ? lastPage->page(cornerBox) : cornerBox, cornerLabel);
}

bool mentions(std::string_view text, std::string_view name) {
    std::vector<std::u16string> nameWords = words(name);
    std::set<std::u16string> W(nameWords.begin(), nameWords.end());
    if (W.empty()) return false;
    std::vector<std::u16string> textWords = words(text);
    std::unordered_set<std::u16string> T(textWords.begin(), textWords.end());
    std::size_t c =
        std::count_if(W.begin(), W.end(), [&](const auto& w) { return T.count(w) > 0; });
    return c >= std::min<std::size_t>(W.size(), 2);
}

std::vector<SignaturePlacement> placements(PDFFile& file, const PageSource& source,
                                           std::stop_token stop, const Deadline& deadline,
                                           Extent extent) {
    std::vector<SignaturePlacement> out;
    std::vector<PDFRef> pages = file.pageRefs(stop);
    if (pages.empty() || stop.stop_requested()) return out;
    appendFieldPlaces(file, pages, out);
    const int count = std::min(static_cast<int>(pages.size()), source.pageCount());
    const int last = static_cast<int>(pages.size()) - 1;
    std::vector<std::vector<SignaturePlacement>> found(static_cast<std::size_t>(pages.size()));

    // The other pages are looked at from the end backwards, until the deadline, on threads of
    // their own, while the last page is read here: what their contents show tells most of a long
    // document's pages free of cues at once; those that may hold one wait for the last page.
    Annotations annotations(file);
    std::mutex fileLock;
    std::atomic<bool> abandoned{false};
    const std::function<bool()> over = [&] {
        return abandoned.load() || stop.stop_requested() || deadline.expired();
    };
    Gate gate;
    std::exception_ptr failure;
    std::jthread others;
    if (const int end = std::min(count, last); end > 0) {
        others = std::jthread([&, end] {
            try {
                Readers readers(source, over);
                searchPagesBackwards(file, fileLock, readers, gate, end, pages, annotations,
                                     found, over);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
    // However the last page ends, the readers are told.
    struct Release {
        Gate& gate;
        std::atomic<bool>& abandoned;
        std::jthread& others;
        ~Release() {
            if (!others.joinable()) return;
            abandoned = true;
            gate.open(false);
            others.join();
        }
    } release{gate, abandoned, others};

    // The last page first, whatever the time: its cues and its place are searched with one ink
    // map, and a search out of time still gives them.
    PageText lastText;
    if (last < count)
        if (std::optional<PageText> t = source.text(last)) lastText = std::move(*t);
    if (stop.stop_requested()) return out;
    const PageGeometry lastPage = [&] {
        std::lock_guard<std::mutex> lock(fileLock);
        return PageGeometry{DisplaySpace::of(file, pages[last]), annotations.of(pages[last])};
    }();
    const bool anchors = last < count && SignatureCues::hasAnchorWords(lastText.text);
    LastPage lastFound = searchLastPage(source, last, lastText, lastPage, anchors, [&] {
        return last < count ? drawnMap(source, last, pages[last], lastText, lastPage)
                            : std::optional<InkMap>();
    });
    SignaturePlacement lastPlace = std::move(lastFound.place);
    if (anchors) found.back() = std::move(lastFound.cues);

    // Unless only the best place is wanted and the last page holds a cue of the strongest rank,
    // which no earlier page can take the place of (an equal rank goes to the latest page): a long
    // document is then signed without reading the rest, and what was found of it is dropped.
    const bool settled =
        extent == Extent::untilSettled &&
        std::any_of(found.back().begin(), found.back().end(),
                    [](const SignaturePlacement& p) { return p.detected && p.rank <= 1; });
    if (others.joinable()) {
        if (settled) abandoned = true;
        gate.open(!settled);
        others.join();
    }
    if (failure) std::rethrow_exception(failure);
    if (settled)
        for (std::size_t i = 0; i + 1 < found.size(); ++i) found[i].clear();
    if (stop.stop_requested()) return out;
    for (std::vector<SignaturePlacement>& page : found)
        for (SignaturePlacement& placement : page) out.push_back(std::move(placement));
    out.push_back(std::move(lastPlace));
    return out;
}

std::vector<SignaturePlacement> placements(PDFFile& file, std::stop_token stop,
                                           const Deadline& deadline, Extent extent) {
    std::unique_ptr<PageProcess> pages = PageProcess::open(file.bytes(), PageCopy::update(file));
    if (pages) {
        // A page being read when the search is stopped or out of time is given up; pages too
        // heavy to draw (the page process weighs each before it draws it) are searched without
        // their ink.
        pages->setCutoff([stop, &deadline] { return stop.stop_requested() || deadline.expired(); });
        return placements(file, *pages, stop, deadline, extent);
    }
    return placements(file, NoPages(), stop, deadline, extent);
}

std::optional<std::size_t> bestIndex(const std::vector<SignaturePlacement>& list,
                                     const Certificate* certificate) {
    std::vector<std::size_t> detected;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].detected) detected.push_back(i);

    // The document's own signature boxes: the last page, then the lowest on it.
    std::optional<std::size_t> box;
    for (std::size_t i : detected) {
        const SignaturePlacement& p = list[i];
        if (!p.isSignatureBox) continue;
        if (!box || p.pageIndex > list[*box].pageIndex ||
            (p.pageIndex == list[*box].pageIndex && p.rect.minY() < list[*box].rect.minY()))
            box = i;
    }
    if (box) return box;

    // A place whose text names the signer or the signer's organisation.
    std::vector<std::string> names;
    if (certificate) {
        names.push_back(certificate->name);
        if (certificate->organization) names.push_back(*certificate->organization);
    }
    for (std::size_t i : detected)
        for (const std::string& name : names)
            if (mentions(list[i].context, name)) return i;

    // The strongest cue, on the latest page that holds one.
    if (!detected.empty()) {
        int rank = list[detected.front()].rank;
        for (std::size_t i : detected) rank = std::min(rank, list[i].rank);
        int page = -1;
        for (std::size_t i : detected)
            if (list[i].rank == rank) page = std::max(page, list[i].pageIndex);
        for (std::size_t i : detected)
            if (list[i].rank == rank && list[i].pageIndex == page) return i;
    }
    if (list.empty()) return std::nullopt;
    return list.size() - 1;
}

std::optional<SignaturePlacement> best(const std::vector<SignaturePlacement>& list,
                                       const Certificate* certificate) {
    std::optional<std::size_t> i = bestIndex(list, certificate);
    if (!i) return std::nullopt;
    return list[*i];
}

}  // namespace SignatureLocator
