#include "document/PreviewDocument.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "pdf/PDFFile.h"
#include "pdf/PDFFileLimits.h"
#include "platform/FileData.h"
#include "pages/PageCopy.h"
#include "pages/PageProcess.h"

struct PreviewDocument::TreeGate {
    std::mutex mutex;
    std::condition_variable_any opened;
    bool open = false;
    // The page list and frames that a search's preparation reads (nothing in them when it could
    // not read them whole): the worker takes them rather than read the tree again.
    std::shared_future<Tree> prepared;
};

std::shared_ptr<PreviewDocument> PreviewDocument::open(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    // The page renderer takes no more than INT_MAX bytes: a larger file is refused before it is
    // opened at all.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > static_cast<std::uintmax_t>(INT_MAX)) return nullptr;
    std::shared_ptr<const FileData::Mapping> data;
    try {
        // Mapped, not read: only the pages the engines look at are loaded.
        data = FileData::map(path);
    } catch (const std::exception&) {
        return nullptr;
    }
    // What does not start as a PDF is refused from its first bytes.
    const std::string_view head = data->bytes().substr(0, static_cast<std::size_t>(PDFFileLimits::kHeaderWindow));
    if (data->size() > static_cast<std::size_t>(INT_MAX) ||
        head.find("%PDF-") == std::string_view::npos)
        return nullptr;
    return load([&] { return std::make_unique<PDFFile>(data->bytes(), data); }, path, data);
}

std::shared_ptr<PreviewDocument> PreviewDocument::fromData(std::string bytes) {
    return load([&] { return std::make_unique<PDFFile>(std::move(bytes)); }, {});
}

std::shared_ptr<PreviewDocument> PreviewDocument::load(
    const std::function<std::unique_ptr<PDFFile>()>& parse, std::filesystem::path path,
    std::shared_ptr<const FileData::Mapping> data) {
    std::shared_ptr<PreviewDocument> document(new PreviewDocument());
    document->path_ = std::move(path);
    if (data) document->stamp_ = data->stamp();
    document->data_ = data;
    // The copy ends with an update of its own (PageCopy), worked out by the copy's worker from
    // the tree's root that this thread finds once the file is parsed and its first pages read.
    // Left unset when the file cannot be opened, the copy goes without: the promise goes before
    // the document, which waits for its copy as it goes (and keeps its file until then).
    std::promise<PageCopy::Root> root;
    std::shared_future<PageCopy::Root> rooted = root.get_future().share();
    // The page processes read a copy of the file's bytes, made on a worker while the file is
    // parsed and the window made, and handed there to a page process, which opens the document
    // meanwhile; the preview's reader takes that process. A mapped file's copy is written from
    // the file, not through the map.
    auto prepare = [document = document.get(), rooted](
                       std::string_view bytes, std::shared_ptr<const FileData::Mapping> data) {
        PageProcess::Fill fill;
        if (data) fill = [data](int fd) { return data->copyTo(fd); };
        PageProcess::Update update = [document, rooted]() -> std::string {
            try {
                const PageCopy::Root& root = rooted.get();
                return PageCopy::update(*document->file_, root);
            } catch (const std::future_error&) {
                return {};
            }
        };
        auto copy = [bytes, fill = std::move(fill), update = std::move(update)] {
            return PageProcess::prepare(bytes, fill, update);
        };
        try {
            document->preparing_ = std::async(std::launch::async, copy);
        } catch (const std::system_error&) {
            document->preparing_ = std::async(std::launch::deferred, copy);  // no thread left
        }
    };
    try {
        if (data) prepare(data->bytes(), data);
        document->file_ = parse();
        // Bytes the page process cannot take at all are refused now.
        const std::string_view bytes = document->file_->bytes();
        if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
        if (!data) prepare(bytes, nullptr);
        const bool whole = document->readOpeningPages();
        // The workers' engines open from what this one read.
        document->opening_ = document->file_->opening();
        // The tree's root is read by now.
        root.set_value(PageCopy::root(*document->file_));
        document->startReading(whole);
    } catch (const std::exception&) {
        // Not a PDF, damaged beyond repair, protected by a password, or too large to hold.
        return nullptr;
    }
    return document;
}

PreviewDocument::~PreviewDocument() {
    // A search's preparation still reading the page tree stops at its next node; it is waited
    // for here, while the opening it uses is still there.
    closing_ = true;
    std::lock_guard lock(searchLock_);
    if (search_.valid()) search_.wait();
}

namespace {

// The frames of the pages `walk` gives, until it ends, `more` says no or `limit` frames are read;
// whether it ended. With `refs`, the pages' objects too.
template <class More>
bool readFrames(PDFFile& file, PDFFile::PageWalk& walk, PreviewDocument::Frames& frames,
                std::size_t limit, More more, std::vector<PDFRef>* refs = nullptr) {
    while (frames.size() < limit && more()) {
        std::optional<PDFRef> page = walk.next();
        if (!page) return true;
        frames.push_back(DisplaySpace::of(file, *page));
        if (refs) refs->push_back(*page);
    }
    return false;
}

// The page count that the tree's root declares, if it declares one.
std::optional<std::int64_t> declaredCount(PDFFile& file) {
    const PDFDictionary* catalog = file.catalog();
    const PDFDictionary* root = catalog ? file.dictionary(catalog->get("Pages")) : nullptr;
    const PDFObject* count = root ? file.resolve(root->get("Count")) : nullptr;
    return count ? count->integer() : std::nullopt;
}

}  // namespace

namespace {

// A reader whose one page is read through a page process of its own, which shows that page alone
// as its first page; every other request, and every clone, goes to `rest`. The page is read
// through `rest` as well when that process cannot read it, unless it gave the page up.
class PageAhead final : public PageSource {
public:
    // `ahead` is being started meanwhile.
    PageAhead(std::unique_ptr<PageSource> rest, std::future<std::unique_ptr<PageProcess>> ahead,
              int page)
        : rest_(std::move(rest)), starting_(std::move(ahead)), page_(page) {}

    int pageCount() const override { return rest_->pageCount(); }
    std::optional<PageText> text(int pageIndex) const override {
        return read(pageIndex, PageProtocol::Kind::text, [&](const PageSource& pages, int index) {
            return pages.text(index);
        });
    }
    std::optional<std::u16string> words(int pageIndex) const override {
        return read(pageIndex, PageProtocol::Kind::words, [&](const PageSource& pages, int index) {
            return pages.words(index);
        });
    }
    std::optional<GreyImage> render(int pageIndex, double scale,
                                    std::int64_t maxPixels) const override {
        return read(pageIndex, PageProtocol::Kind::grey, [&](const PageSource& pages, int index) {
            return pages.render(index, scale, maxPixels);
        });
    }
    std::optional<GreyImage> renderRegion(int pageIndex, double scale, int x, int y, int width,
                                          int height, std::int64_t maxPixels) const override {
        return read(pageIndex, PageProtocol::Kind::slice, [&](const PageSource& pages, int index) {
            return pages.renderRegion(index, scale, x, y, width, height, maxPixels);
        });
    }
    std::optional<PageWork> work(int pageIndex, PDFRef page, std::size_t glyphLimit,
                                 std::size_t pathLimit) const override {
        return read(pageIndex, PageProtocol::Kind::work, [&](const PageSource& pages, int index) {
            return pages.work(index, page, glyphLimit, pathLimit);
        });
    }
    std::optional<DrawnInk> drawing(int pageIndex, PDFRef page) const override {
        return read(pageIndex, PageProtocol::Kind::drawing,
                    [&](const PageSource& pages, int index) { return pages.drawing(index, page); });
    }
    // The pages of a screen are objects of the document's, which both processes read.
    std::vector<bool> freeOfCues(int firstIndex, const std::vector<PDFRef>& pages) const override {
        return rest_->freeOfCues(firstIndex, pages);
    }
    // Both are page processes.
    bool drawsSlicesAlone() const override { return rest_->drawsSlicesAlone(); }
    std::unique_ptr<PageSource> clone() const override { return rest_->clone(); }
    // Set before the pages are read, as for any source.
    void setCutoff(std::function<bool()> cut) override {
        cut_ = cut;
        rest_->setCutoff(std::move(cut));
    }

private:
    // What `ask` gives of the page through its own process, or else through `rest`. A page that
    // process gave up (too heavy, or it ended Poppler) is not asked again: it would cost as much
    // again, and end the same way.
    template <class Ask>
    auto read(int pageIndex, PageProtocol::Kind kind, Ask ask) const
        -> std::invoke_result_t<Ask, const PageSource&, int> {
        if (pageIndex == page_ && ahead()) {
            if (auto answer = ask(*ahead_, 0)) return answer;
            if (ahead_->gaveUp(0, kind)) return std::nullopt;
        }
        return ask(*rest_, pageIndex);
    }
    // The process of the one page, once started; nothing when it could not be.
    PageProcess* ahead() const {
        std::call_once(started_, [this] {
            try {
                ahead_ = starting_.get();
            } catch (const std::exception&) {
                ahead_.reset();
            }
            if (ahead_ && cut_) ahead_->setCutoff(cut_);
        });
        return ahead_.get();
    }

    std::unique_ptr<PageSource> rest_;
    mutable std::future<std::unique_ptr<PageProcess>> starting_;
    mutable std::once_flag started_;
    mutable std::unique_ptr<PageProcess> ahead_;
    std::function<bool()> cut_;
    int page_;
};

}  // namespace

// What the search's preparation tells of the document's pages but the last: for each, whether
// its content shows no signature word; nothing when it could not be told. The pages are given as
// the walk of the tree finds them, and read meanwhile, many at a time.
struct PreviewDocument::Screening {
    // Given by the walk.
    std::mutex lock;
    std::condition_variable found;
    std::vector<PDFRef> walked;
    bool ended = false;  // the walk has ended
    bool whole = false;  // and found every page
    // Once told: every page but the last, and the answer for each.
    std::vector<PDFRef> pages;
    std::shared_future<std::vector<bool>> free;

    void add(const std::vector<PDFRef>& refs, std::size_t from) {
        {
            std::lock_guard guard(lock);
            walked.insert(walked.end(), refs.begin() + static_cast<long>(from), refs.end());
        }
        found.notify_all();
    }
    void end(bool all) {
        {
            std::lock_guard guard(lock);
            ended = true;
            whole = all;
        }
        found.notify_all();
    }
};

namespace {

// A reader whose pages' screening was made ahead (Screening): a screen of those very pages is
// answered from it, waiting for it as long as the reader's cutoff allows; everything else, and
// a screen of other pages, goes to `inner`. Its clones share the screening.
class ScreenedPages final : public PageSource {
public:
    using Screening = PreviewDocument::Screening;
    ScreenedPages(std::unique_ptr<PageSource> inner, std::shared_ptr<const Screening> screening)
        : inner_(std::move(inner)), screening_(std::move(screening)) {}

    int pageCount() const override { return inner_->pageCount(); }
    std::optional<PageText> text(int i) const override { return inner_->text(i); }
    std::optional<std::u16string> words(int i) const override { return inner_->words(i); }
    std::optional<GreyImage> render(int i, double scale, std::int64_t max) const override {
        return inner_->render(i, scale, max);
    }
    std::optional<GreyImage> renderRegion(int i, double scale, int x, int y, int width,
                                          int height, std::int64_t max) const override {
        return inner_->renderRegion(i, scale, x, y, width, height, max);
    }
    bool drawsSlicesAlone() const override { return inner_->drawsSlicesAlone(); }
    std::optional<PageWork> work(int i, PDFRef page, std::size_t glyphLimit,
                                 std::size_t pathLimit) const override {
        return inner_->work(i, page, glyphLimit, pathLimit);
    }
    std::optional<DrawnInk> drawing(int i, PDFRef page) const override {
        return inner_->drawing(i, page);
    }
    std::vector<bool> freeOfCues(int first, const std::vector<PDFRef>& pages) const override {
        const Screening& made = *screening_;
        while (made.free.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            if (cutNow(cut_)) return {};
        try {
            // The pages are known once the answer is.
            const std::vector<bool>& free = made.free.get();
            const auto from = static_cast<std::size_t>(std::max(first, 0));
            if (first >= 0 && free.size() == made.pages.size() &&
                from + pages.size() <= made.pages.size() &&
                std::equal(pages.begin(), pages.end(),
                           made.pages.begin() + static_cast<long>(from)))
                return std::vector<bool>(free.begin() + static_cast<long>(from),
                                         free.begin() + static_cast<long>(from + pages.size()));
        } catch (const std::future_error&) {
            // The screening never ran.
        }
        return inner_->freeOfCues(first, pages);
    }
    std::unique_ptr<PageSource> clone() const override {
        std::unique_ptr<PageSource> inner = inner_->clone();
        if (!inner) return nullptr;
        auto copy = std::make_unique<ScreenedPages>(std::move(inner), screening_);
        copy->cut_ = cut_;
        return copy;
    }
    void setCutoff(std::function<bool()> cut) override {
        cut_ = cut;
        inner_->setCutoff(std::move(cut));
    }

private:
    std::unique_ptr<PageSource> inner_;
    std::shared_ptr<const Screening> screening_;
    std::function<bool()> cut_;
};

}  // namespace

void PreviewDocument::prepareSearch(std::stop_token stop) {
    std::lock_guard lock(searchLock_);
    if (search_.valid()) return;
    auto tree = std::make_shared<std::promise<Tree>>();
    if (treeGate_) {
        std::lock_guard gateLock(treeGate_->mutex);
        if (!treeGate_->open) treeGate_->prepared = tree->get_future().share();
    }
    auto start = [this, tree, stop]() -> Search {
        Search prepared;
        // The tree's reader is told whatever happens: the frames when they are all read.
        auto frames = std::make_shared<Frames>();
        auto refs = std::make_shared<std::vector<PDFRef>>();
        struct Tell {
            std::promise<Tree>& tree;
            bool told = false;
            void operator()(Tree read) {
                if (!std::exchange(told, true)) tree.set_value(std::move(read));
            }
            ~Tell() { (*this)({}); }
        } tell{*tree};
        try {
            std::unique_ptr<PageProcess> rest = preparedPages().another();
            // The engine reads the bytes this document holds: the search that takes it holds the
            // document too.
            std::shared_ptr<const void> keep = data_;
            if (!keep) keep = std::make_shared<char>();
            prepared.file = std::make_unique<PDFFile>(bytes(), keep, opening_);
            bool closed = false;
            PDFFile::PageWalk walk(*prepared.file, [&] {
                closed = closed || closing_.load() || stop.stop_requested();
            });
            // What the pages' contents show is read as the walk finds them.
            std::shared_ptr<Screening> screening = screenAhead();
            // A walk cut short ends it with no page list.
            struct EndScreening {
                std::shared_ptr<Screening> screening;
                ~EndScreening() {
                    if (screening) screening->end(false);
                }
            } ending{screening};
            std::size_t given = 0;
            // The page list first, each page told from its own keys, so that the screening has
            // every page as soon as can be; then the frames, which read each page.
            const auto deadline = std::chrono::steady_clock::now() + pagesReadingLimit;
            auto more = [&] {
                closed = closed || closing_.load() || stop.stop_requested();
                return !closed && std::chrono::steady_clock::now() < deadline;
            };
            bool walked = false;
            while (more()) {
                const std::optional<PDFRef> page = walk.next();
                if (!page) {
                    walked = true;
                    break;
                }
                refs->push_back(*page);
                if (screening && refs->size() >= given + PageContent::maxScreenedPages) {
                    screening->add(*refs, given);
                    given = refs->size();
                }
            }
            // A list cut short is no page list: the window and the search read the tree then.
            if (closed || !walked) return {};
            // The screening has every page now, not once the frames are read.
            if (screening) {
                screening->add(*refs, given);
                screening->end(true);
                ending.screening.reset();
            }
            frames->reserve(refs->size());
            for (const PDFRef page : *refs) {
                if ((frames->size() & 255) == 0 && !more()) return {};
                frames->push_back(DisplaySpace::of(*prepared.file, page));
            }
            // The window's reader need not wait for the processes started below.
            tell({frames, refs});
            const std::vector<PDFRef>& pages = *refs;
            const std::optional<PDFRef> last =
                pages.empty() ? std::nullopt : std::optional<PDFRef>(pages.back());
            const int count = static_cast<int>(std::min<std::size_t>(pages.size(), INT_MAX));
            // Past aheadPages, the copy of the bytes for the last page's process is made, and
            // that process started, on a worker of its own: the search starts meanwhile. A
            // shorter document's last page is asked of the reader's own process now.
            std::string update = rest && last && count >= aheadPages
                                     ? PageCopy::onePage(*prepared.file, *last)
                                     : "";
            if (!update.empty()) {
                PageProcess::Fill fill;
                if (data_) fill = [data = data_](int fd) { return data->copyTo(fd); };
                // (The document's process outlives the search's preparation, which it waits for.)
                auto startAhead = [bytes = bytes(), fill = std::move(fill),
                                   update = std::move(update), page = count - 1,
                                   of = &preparedPages()]() mutable {
                    std::unique_ptr<PageProcess> prepared =
                        PageProcess::prepare(bytes, fill, [&] { return std::move(update); });
                    if (!prepared) return prepared;
                    // The reader that takes the process the copy was handed to as it was made.
                    std::unique_ptr<PageProcess> ahead = prepared->another(true);
                    ahead->showsPage(page, *of);
                    ahead->askAhead(PageProtocol::Kind::text, 0);
                    // Then the ink of a page with no cue, where the search's place is found.
                    ahead->askAhead(PageProtocol::Kind::drawing, 0);
                    return ahead;
                };
                prepared.reader = std::make_unique<PageAhead>(
                    std::move(rest), std::async(std::launch::async, std::move(startAhead)),
                    count - 1);
            } else if (rest) {
                if (last) rest->askAhead(PageProtocol::Kind::text, count - 1);
                prepared.reader = std::move(rest);
            }
            if (prepared.reader && screening && count > 1)
                prepared.reader =
                    std::make_unique<ScreenedPages>(std::move(prepared.reader), screening);
        } catch (const std::exception&) {
            // No memory or thread left: the search makes what it needs.
        }
        return prepared;
    };
    try {
        search_ = std::async(std::launch::async, start);
    } catch (const std::system_error&) {
        // No thread left: the search makes its own.
    }
}

std::shared_ptr<PreviewDocument::Screening> PreviewDocument::screenAhead() {
    auto screening = std::make_shared<Screening>();
    std::promise<std::vector<bool>> told;
    screening->free = told.get_future().share();
    std::unique_ptr<PageProcess> process = preparedPages().another();
    auto screen = [screening, process = std::move(process),
                   told = std::move(told)](std::stop_token stop) mutable {
        std::vector<bool> free;
        bool whole = false;
        try {
            // The window closed (or the document went) leaves the page being read at once.
            process->setCutoff([stop] { return stop.stop_requested(); });
            std::stop_callback wake(stop, [&] { screening->found.notify_all(); });
            const std::size_t step = PageContent::maxScreenedPages;
            for (;;) {
                std::vector<PDFRef> some;
                {
                    std::unique_lock lock(screening->lock);
                    screening->found.wait(lock, [&] {
                        return stop.stop_requested() || screening->ended ||
                               screening->walked.size() >= free.size() + step;
                    });
                    if (stop.stop_requested()) break;
                    const std::size_t end = std::min(screening->walked.size(), free.size() + step);
                    some.assign(screening->walked.begin() + static_cast<long>(free.size()),
                                screening->walked.begin() + static_cast<long>(end));
                    if (some.empty()) {
                        whole = screening->whole;
                        if (whole) screening->pages = screening->walked;
                        break;
                    }
                }
                const std::vector<bool> told =
                    process->freeOfCues(static_cast<int>(free.size()), some);
                if (told.size() != some.size()) break;  // not told: the search asks again
                free.insert(free.end(), told.begin(), told.end());
            }
        } catch (const std::exception&) {
            whole = false;
        }
        // Every page but the last, which the search reads whole in any case.
        if (whole && !screening->pages.empty()) {
            screening->pages.pop_back();
            free.resize(screening->pages.size());
        } else {
            screening->pages.clear();
            free.clear();
        }
        told.set_value(std::move(free));
        // The process goes on this thread, not on the search's.
        process.reset();
    };
    try {
        screening_ = std::jthread(std::move(screen));
    } catch (const std::system_error&) {
        return nullptr;  // no thread: the search screens the pages itself
    }
    return screening;
}

PreviewDocument::Search PreviewDocument::takeSearch() {
    std::lock_guard lock(searchLock_);
    if (!search_.valid()) return {};
    return search_.get();
}

PageProcess& PreviewDocument::preparedPages() const {
    std::call_once(prepared_, [this] {
        try {
            pages_ = preparing_.get();
        } catch (const std::exception&) {
            // No memory for the copy on the worker: once more here.
        }
        if (!pages_) pages_ = PageProcess::prepare(file_->bytes());
        if (!pages_) throw std::bad_alloc();
    });
    return *pages_;
}


bool PreviewDocument::readOpeningPages() {
    auto frames = std::make_shared<Frames>();
    PDFFile::PageWalk walk(*file_, {}, true);
    // One page past the first ones tells a longer document from one read whole.
    const auto limit = static_cast<std::size_t>(openingPages) + 1;
    firstPages_.clear();
    readFrames(*file_, walk, *frames, limit, [] { return true; }, &firstPages_);
    const bool whole = frames->size() < limit;
    // Pages not reached yet are taken to be like the first page that has a frame.
    auto first = std::find_if(frames->begin(), frames->end(),
                              [](const std::optional<DisplaySpace>& f) { return f.has_value(); });
    if (first != frames->end()) unread_ = *first;
    const auto found = static_cast<std::int64_t>(frames->size());
    std::int64_t count = found;
    if (!whole) {
        // Each page is an object of its own: no more pages than the file holds objects, whatever
        // the tree declares.
        const auto objects = static_cast<std::int64_t>(file_->entries().size());
        if (std::optional<std::int64_t> declared = declaredCount(*file_))
            count = std::clamp(*declared, found, std::max(found, objects));
        count = std::min<std::int64_t>(count, INT_MAX);
    }
    count_ = static_cast<int>(count);
    spaces_ = std::move(frames);
    pagesRead_ = whole;
    return whole;
}

void PreviewDocument::readTreeNow() {
    if (!treeGate_) return;
    {
        std::lock_guard lock(treeGate_->mutex);
        treeGate_->open = true;
    }
    treeGate_->opened.notify_all();
}

void PreviewDocument::post(std::weak_ptr<PreviewDocument> self, Tree tree) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self = std::move(self), tree = std::move(tree)]() mutable {
            if (std::shared_ptr<PreviewDocument> document = self.lock())
                document->pagesArrived(std::move(tree.frames), std::move(tree.refs));
        },
        Qt::QueuedConnection);
}

void PreviewDocument::startReading(bool whole) {
    const std::string_view bytes = file_->bytes();
    if (!whole && !QCoreApplication::instance()) {
        // No event loop to hand the list back through.
        readTreeHere();
        whole = true;
    }
    std::weak_ptr<PreviewDocument> self = weak_from_this();
    treeGate_ = std::make_shared<TreeGate>();
    if (whole) return;
    auto read = [self, bytes, gate = treeGate_, opening = opening_](std::stop_token stop) {
        if (stop.stop_requested()) return;
        {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait_for(lock, stop, treeReadingDelay, [&] { return gate->open; });
        }
        if (stop.stop_requested()) return;
        // What a search's preparation read, when it read the whole tree.
        std::shared_future<Tree> prepared;
        {
            std::lock_guard lock(gate->mutex);
            prepared = gate->prepared;
        }
        Tree tree;
        if (prepared.valid()) {
            while (prepared.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (stop.stop_requested()) return;
            try {
                tree = prepared.get();
            } catch (const std::future_error&) {
                // The preparation never ran (no thread for it): the tree is read here.
            }
        }
        if (tree.frames && tree.refs) {
            post(self, std::move(tree));
            return;
        }
        auto frames = std::make_shared<Frames>();
        auto refs = std::make_shared<std::vector<PDFRef>>();
        try {
            // An engine of its own over the same bytes: the document's file is the main thread's.
            // The bytes outlive this thread (the document joins it as it goes).
            PDFFile file(bytes, std::make_shared<char>(), opening);
            PDFFile::PageWalk walk(file, {}, true);
            const auto deadline = std::chrono::steady_clock::now() + pagesReadingLimit;
            readFrames(
                file, walk, *frames, INT_MAX,
                [&] {
                    return !stop.stop_requested() && std::chrono::steady_clock::now() < deadline;
                },
                refs.get());
        } catch (const std::exception&) {
            // No memory left to read further: the pages found so far stand.
            refs->resize(std::min(refs->size(), frames->size()));
        }
        if (stop.stop_requested()) return;
        post(self, {std::move(frames), std::move(refs)});
    };
    try {
        reader_ = std::jthread(std::move(read));
    } catch (const std::system_error&) {
        // No thread left.
        readTreeHere();
    }
}

void PreviewDocument::readTreeHere() {
    auto frames = std::make_shared<Frames>();
    auto refs = std::make_shared<std::vector<PDFRef>>();
    PDFFile::PageWalk walk(*file_, {}, true);
    readFrames(*file_, walk, *frames, INT_MAX, [] { return true; }, refs.get());
    pagesArrived(std::move(frames), std::move(refs));
}

void PreviewDocument::pagesArrived(std::shared_ptr<const Frames> frames,
                                   std::shared_ptr<const std::vector<PDFRef>> refs) {
    if (pagesRead_) return;
    // A worker that ran out of memory or time before the pages read at opening leaves those.
    if (frames->size() >= spaces_->size()) {
        spaces_ = std::move(frames);
        if (refs->size() == spaces_->size()) pageRefs_ = std::move(refs);
    }
    count_ = static_cast<int>(std::min<std::size_t>(spaces_->size(), INT_MAX));
    pagesRead_ = true;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    waiting.swap(waiting_);
    for (auto& [context, done] : waiting)
        if (context && done) done();
}

void PreviewDocument::whenPagesRead(QObject* context, std::function<void()> done) {
    if (pagesRead_) return;
    std::erase_if(waiting_, [](const auto& w) { return !w.first; });
    waiting_.emplace_back(context, std::move(done));
}

std::string_view PreviewDocument::bytes() const {
    return file_->bytes();
}

std::optional<PDFRef> PreviewDocument::pageRef(int pageIndex) const {
    if (pageIndex < 0) return std::nullopt;
    const auto index = static_cast<std::size_t>(pageIndex);
    if (pageRefs_ && index < pageRefs_->size()) return (*pageRefs_)[index];
    if (index < firstPages_.size()) return firstPages_[index];
    return std::nullopt;
}

std::optional<DisplaySpace> PreviewDocument::displaySpace(int pageIndex) const {
    if (pageIndex < 0 || pageIndex >= pageCount()) return std::nullopt;
    const auto index = static_cast<std::size_t>(pageIndex);
    return index < spaces_->size() ? (*spaces_)[index] : unread_;
}
