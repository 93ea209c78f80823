#pragma once
// The pages of a document read by a process of their own. Neither Poppler nor any reader of a
// page's content runs in the application: each PageProcess starts the page process
// (tindra-pages) over a copy of the document's bytes and asks it for one page's text, words or
// drawing at a time, or what its content costs or draws, with a deadline for each request
// (PageLimits). The process starts with no environment and no descriptor but its socket, and
// enters its sandbox before it takes the document (pages/server/PageSandbox.h): hard limits on
// memory and processor time, a list of the system calls it may make, and files it may read only
// where fonts and their configuration are.
//
//   std::unique_ptr<PageProcess> pages = PageProcess::open(file.bytes());
//   if (pages) pages->text(0);   // through the process; nothing when the page was given up
//
// A process reads one document only, and ends when its reader lets it go: what one file did to
// it never reaches the next. Every answer is checked against what was asked before memory is
// taken for it (a length within the request's bound, bytes kept as they arrive). A request not
// answered within its deadline, counted from when its reader asked for it, a process that ends (a
// crash, its memory limit, a kill) or an answer that is not what was asked ends the process; the
// page is then too heavy for that use (its text, its ink or its preview) for every reader of the
// document, the log says which page and why, and the next request starts a fresh process. Each
// clone is a process of its own over the same copy of the bytes, so readers on several threads
// never wait for each other.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/PageProtocol.h"
#include "pages/PageText.h"

class PageProcess final : public PageSource {
public:
    // Starts a page process over a copy of `bytes`. Nothing when the process finds that the
    // document cannot be opened (not a PDF Poppler reads, or one that needs a password). A
    // process that cannot be started or does not open the document in time gives a source whose
    // every page is given up (the log says why).
    // `update`, when given, is put after the bytes in the copy (PageCopy::update's).
    static std::unique_ptr<PageProcess> open(std::string_view bytes, std::string_view update = {});
    // Writes the document's bytes into the memory file `fd` from its start; false when it
    // cannot (errno says why).
    using Fill = std::function<bool(int fd)>;
    // The bytes to put after the document's (PageCopy::update's), asked for once those are
    // written: it may wait for the document to be parsed.
    using Update = std::function<std::string()>;
    // The same without waiting for a process: the copy of the bytes (written by `fill` when
    // given, else from `bytes`, then `update`'s bytes) is handed to a process started ahead,
    // which opens it while whoever prepared the document goes on; the source another(true) makes
    // takes that process and its hello at its first request. Every other source starts a process
    // at its first request (or the page count). Nothing only for bytes a page process cannot take
    // (none, or more than 2 GB).
    static std::unique_ptr<PageProcess> prepare(std::string_view bytes, const Fill& fill = {},
                                                const Update& update = {});

    ~PageProcess() override;
    PageProcess(const PageProcess&) = delete;
    PageProcess& operator=(const PageProcess&) = delete;

    int pageCount() const override;
    std::optional<PageText> text(int pageIndex) const override;
    std::optional<std::u16string> words(int pageIndex) const override;
    std::optional<GreyImage> render(int pageIndex, double scale,
                                    std::int64_t maxPixels) const override;
    // A slice of the grey page, drawn alone by the process (PopplerPages::greySlice) with the
    // deadline of a grey page; it needs no bound of the page.
    std::optional<GreyImage> renderRegion(int pageIndex, double scale, int x, int y, int width,
                                          int height, std::int64_t maxPixels) const override;
    bool drawsSlicesAlone() const override { return true; }
    // What the process's own readers of page content find, each with the deadline of a page's
    // text (its ink for the drawing); a page whose reading ends the process is given up for
    // that use, as for its text. A screen that fails gives nothing: its pages are read by the
    // text engine.
    std::optional<PageWork> work(int pageIndex, PDFRef page, std::size_t glyphLimit,
                                 std::size_t pathLimit) const override;
    std::optional<DrawnInk> drawing(int pageIndex, PDFRef page) const override;
    std::vector<bool> freeOfCues(int firstIndex, const std::vector<PDFRef>& pages) const override;
    // A slice of the page in colour for the preview (PopplerPages::tile in the process).
    std::optional<PageProtocol::ColourImage> tile(int pageIndex, double scale, int x, int y,
                                                  int width, int height) const;
    // Asks for the page's text (or words, or the ink its content draws) now, starting the process
    // when it has none, and keeps the answer for when that page is asked for: a reader that will
    // want it first has the process lay it out meanwhile. The ink is that of the page object
    // Poppler reads at the index, and taken only by a reader asking about that object. Nothing is
    // asked of a page this source would not ask for.
    void askAhead(PageProtocol::Kind kind, int pageIndex) const;
    // Another process over the same copy of the bytes; it shares what pages were given up, and
    // this source's cutoff.
    std::unique_ptr<PageSource> clone() const override;
    // With `handedOver`, the process the document was handed to as it was prepared, if no other
    // source took it: the reader whose first page is awaited (the preview's) finds it open.
    std::unique_ptr<PageProcess> another(bool handedOver = false) const;
    void setCutoff(std::function<bool()> cut) override;
    // Makes a request being waited for look at its cutoff now rather than at its next check
    // (a few milliseconds on). Any thread may call it.
    void wake() const;

    // Why no page of the document is read (no process could be started, none opened it, Poppler
    // does not read it); empty while pages may still be read.
    std::string failure() const;
    // Whether the page count is final: a process said it, or none will.
    bool countKnown() const;
    // Whether the page was given up for that use by any reader of the document.
    bool gaveUp(int pageIndex, PageProtocol::Kind kind) const;
    // The pages given up by any reader of the document, for any use but the preview's (whose
    // tiles say so on the page), in order.
    std::vector<int> givenUpPages() const;
    // The document is `of`'s page `pageIndex` shown alone (PageCopy::onePage): the log names
    // that page for its first page, and a page given up here is given up there too.
    void showsPage(int pageIndex, const PageProcess& of);
    // The running process's id, or 0 (for tests that end it from outside).
    pid_t pid() const;

    // Starts page processes ahead, in the background, so that no document opened waits for one
    // (the application calls it as it starts).
    static void startAhead();
    // Ends and reaps every page process of the application, started ahead or reading, and starts
    // none after: called as the application ends, so that none outlives it whatever it did to
    // itself. Returns once all are reaped, or after a second for one the kernel holds.
    static void endAll();

    // The page process's program: beside the running executable when installed, else the one
    // this build made.
    static std::filesystem::path program();
    // For tests: the program every process started from now on runs (an empty path: the real one
    // again), made by a zygote of that program when `asZygote`. Processes started ahead with
    // another program are ended.
    static void useProgram(std::filesystem::path program, bool asZygote = false);

private:
    struct Document;
    struct Answer;
    explicit PageProcess(std::shared_ptr<Document> document);

    // Gives the document to a process of the spawner's, kept for the first reader to start.
    void handOver() const;
    bool start() const;
    // Ends the process at once, not blaming any page; it is reaped in the background.
    void end() const;
    // The answer to `request`. An image's pixels go through `pixels` (see Landing in the source),
    // and the answer's payload is then its head.
    struct Pixels;
    Answer ask(const PageProtocol::Request& request, Pixels* pixels = nullptr) const;
    // An image answer (a grey page or a tile) of at most `maxPixels` and maxWidth x maxHeight,
    // its pixels read straight into the image returned.
    template <typename Image>
    std::optional<Image> askImage(const PageProtocol::Request& request, std::size_t bytesPerPixel,
                                  std::int64_t maxPixels, int maxWidth, int maxHeight) const;
    // With mutex_ held: sends `request`; false when the process does not take it.
    bool send(const PageProtocol::Request& request) const;
    // With mutex_ held: the answer to `request`, sent already, by `until`. A process that does
    // not answer in time, ends or answers what was not asked is ended and the page given up; a
    // reader that stops ends the process without blaming the page.
    Answer await(const PageProtocol::Request& request, std::chrono::steady_clock::time_point until,
                 Pixels* pixels, bool sent) const;
    // With mutex_ held: takes in the answers to the words or text asked for ahead, if any,
    // before anything else is asked.
    void settleAhead() const;
    // With mutex_ held: takes in the answer to the first request asked for ahead.
    void takeInAhead() const;
    // The answer to a request for a page's words or text, taken from what was asked for ahead
    // when it is that; then, when the page follows the one asked for before (`last`, of that
    // kind), the next pagesAhead ones in that direction are asked for ahead.
    Answer askInOrder(const PageProtocol::Request& request, int& last) const;
    // What a page's content holds (work, drawing), in order as askInOrder asks; an answer asked
    // for ahead of another page object than the request's is asked for again.
    template <typename Value, typename Decode>
    std::optional<Value> askContent(const PageProtocol::Request& request, int& last,
                                    Decode decode) const;
    void giveUp(int pageIndex, PageProtocol::Kind kind, const std::string& reason) const;
    // An answer that did not parse: the process goes and the page is given up.
    void broken(const PageProtocol::Request& request) const;

    std::shared_ptr<Document> document_;
    bool handedOver_ = false;  // takes the process handed the document, when it starts
    std::function<bool()> cut_;
    mutable std::mutex mutex_;
    // Held, besides mutex_, to change the cutoff, and alone to copy it into a clone.
    mutable std::mutex cutLock_;
    mutable pid_t pid_ = 0;
    mutable int socket_ = -1;
    int wake_ = -1;  // an event counter that wake() raises and a wait watches
    // Readers read the words, the text, the work or the drawing of pages in a row, one after
    // another: once two pages in a row have been asked for, the next pages' are asked for ahead,
    // while the reader looks at these, so that the process goes from page to page without waiting
    // for the reader. An answer's deadline counts from when the reader takes it up, not from when
    // it was asked for. What a page's content holds is asked for ahead of the page Poppler reads
    // at the next index, and taken only when that is the page object the reader asks about.
    static constexpr std::size_t pagesAhead = 2;
    // Requests asked for ahead at once, of every kind a reader asks in turn.
    static constexpr std::size_t maxAhead = 4 * pagesAhead;
    struct Ahead {
        int page;
        PageProtocol::Kind kind;
        std::uint64_t glyphLimit = 0, pathLimit = 0;  // of a page's work
    };
    mutable std::deque<Ahead> ahead_;  // asked for, in the order sent, not yet answered
    struct Early {  // an answer taken in early
        Ahead asked;
        std::string payload;
    };
    mutable std::deque<Early> early_;
    mutable int lastWords_ = -1;
    mutable int lastText_ = -1;
    mutable int lastWork_ = -1;
    mutable int lastDrawing_ = -1;
    // The room of an answer read and decoded, for the next answer's bytes.
    mutable std::string spare_;
    void giveBack(std::string&& payload) const;
};
