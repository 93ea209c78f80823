// Opening a document for the preview: what it refuses and what it gives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include "document/PreviewDocument.h"
#include "pages/PageProcess.h"
#include "pdf/PDFFile.h"
#include "platform/FileData.h"
#include "platform/Log.h"
#include "support/PDFFixtures.h"
#include "support/TestUtil.h"

namespace {

// This program's log is its own: the tests read what it says of their pages.
const testutil::TempDir& stateHome() {
    static const testutil::TempDir dir;
    return dir;
}
const bool logHere = [] { return setenv("XDG_STATE_HOME", stateHome().path().c_str(), 1) == 0; }();

}  // namespace

TEST(PreviewDocument, RefusesWhatIsNotAReadablePDF) {
    testutil::TempDir dir;
    EXPECT_FALSE(PreviewDocument::open(dir.path()));
    EXPECT_FALSE(PreviewDocument::open(dir / "missing.pdf"));
    testutil::writeFile(dir / "text.pdf", "Esto no es un PDF.\n");
    EXPECT_FALSE(PreviewDocument::open(dir / "text.pdf"));
    fixtures::EncryptOptions locked;
    locked.userPassword = "secreta";
    testutil::writeFile(dir / "locked.pdf", fixtures::encrypt(fixtures::textPDF(1),
                                                              fixtures::Cipher::aes256R6, locked));
    EXPECT_FALSE(PreviewDocument::open(dir / "locked.pdf"));
    // An encrypted file that opens without a password is shown.
    testutil::writeFile(dir / "open.pdf",
                        fixtures::encrypt(fixtures::textPDF(2), fixtures::Cipher::aes128));
    auto open = PreviewDocument::open(dir / "open.pdf");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->pageCount(), 2);
}

TEST(PreviewDocument, GivesPagesFramesAndBothEngines) {
    testutil::TempDir dir;
    std::string pdf =
        fixtures::pagesPDF({{595, 842, 0, {}}, {612, 792, 90, {}}, {300, 400, 0, {}}});
    testutil::writeFile(dir / "tres.pdf", pdf);
    auto doc = PreviewDocument::open(dir / "tres.pdf");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->path(), dir / "tres.pdf");
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->pages().pageCount(), 3);
    EXPECT_EQ(doc->file().pageRefs().size(), 3u);
    EXPECT_EQ(doc->bytes(), pdf);
    ASSERT_TRUE(doc->displaySpace(1));
    EXPECT_EQ(doc->displaySpace(1)->bounds, (Rect{0, 0, 792, 612}));
    EXPECT_EQ(doc->displaySpace(2)->bounds, (Rect{0, 0, 300, 400}));
    EXPECT_FALSE(doc->displaySpace(3));
    EXPECT_FALSE(doc->displaySpace(-1));
    EXPECT_TRUE(doc->pages().text(0));
    // The file's state as it was opened; a document from bytes has none.
    EXPECT_EQ(doc->stamp(), FileData::map(dir / "tres.pdf")->stamp());
    EXPECT_FALSE(PreviewDocument::fromData(pdf)->stamp());
}

// A large file is refused from its size or its first bytes, without being read into memory.
TEST(PreviewDocument, ALargeFileIsRefusedWithoutReadingIt) {
    testutil::TempDir dir;
    auto peakKiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    auto sparse = [&](const char* name, const std::string& head, off_t size) {
        std::filesystem::path path = dir / name;
        testutil::writeFile(path, head);
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    };
    const long before = peakKiB();
    EXPECT_FALSE(PreviewDocument::open(sparse("video.pdf", "RIFF....AVI LIST", off_t{700} << 20)));
    // Past what the page renderer takes, header or not.
    EXPECT_FALSE(PreviewDocument::open(sparse("enorme.pdf", "%PDF-1.7\n", off_t{2200} << 20)));
    EXPECT_LT(peakKiB() - before, 64 * 1024);
}

// A long document opens with its first pages read; until the worker's page list comes back, the
// count is what the tree declares, never more than the file's objects, and a page not read yet
// takes the first page's frame.
TEST(PreviewDocument, ALongTreeIsReadOnAWorkerAndItsDeclaredCountIsBounded) {
    std::vector<fixtures::PageSpec> specs(200);
    specs.back() = {842, 595, 0, {}};
    std::string pdf = fixtures::pagesPDF(specs);
    // The tree claims far more pages than it holds (the same length keeps the offsets).
    pdf.replace(pdf.find("/Count 200 "), 11, "/Count 9999");
    auto doc = PreviewDocument::fromData(pdf);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->pagesRead());
    EXPECT_LE(doc->pageCount(), static_cast<int>(doc->file().entries().size()));
    EXPECT_GT(doc->pageCount(), PreviewDocument::openingPages);
    EXPECT_EQ(doc->displaySpace(199)->bounds, (Rect{0, 0, 595, 842}));
    // Each page's object once the tree is read as far as it, in the engine's order.
    const std::vector<PDFRef> refs = PDFFile(pdf).pageRefs();
    auto objectsMatch = [&](int upTo) {
        for (int i = -1; i <= 200; ++i) {
            const std::optional<PDFRef> found = doc->pageRef(i);
            if (i >= 0 && i < upTo ? !found || *found != refs[static_cast<std::size_t>(i)]
                                   : found.has_value())
                return false;
        }
        return true;
    };
    // The opening read one page past the first ones.
    EXPECT_TRUE(objectsMatch(PreviewDocument::openingPages + 1));
    QObject context;
    int told = 0;
    doc->whenPagesRead(&context, [&] { ++told; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!doc->pagesRead() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(doc->pagesRead());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(doc->pageCount(), 200);
    EXPECT_EQ(doc->displaySpace(199)->bounds, (Rect{0, 0, 842, 595}));
    EXPECT_FALSE(doc->displaySpace(200));
    EXPECT_TRUE(objectsMatch(200));
}

// What a long document's placement search starts from, made while the window is: an engine that
// has read the page tree, and a reader that gives the last page, read by a process of its own,
// as the document's page process gives it, and every other page through that process.
TEST(PreviewDocument, ASearchIsPreparedWithThePageListAndTheLastPageRead) {
    testutil::TempDir dir;
    auto document = [&](int count) {
        std::vector<fixtures::PageSpec> specs(static_cast<std::size_t>(count));
        specs.back() = {842, 595, 0, {}};
        return fixtures::pagesPDF(specs);
    };
    // Below aheadPages the last page is asked of the reader's own page process; from it on, of
    // a process of its own.
    for (const int count : {300, PreviewDocument::aheadPages}) {
        SCOPED_TRACE(count);
        const std::string pdf = document(count);
        testutil::writeFile(dir / "prueba.pdf", pdf);
        auto doc = PreviewDocument::open(dir / "prueba.pdf");
        ASSERT_TRUE(doc);
        doc->prepareSearch();
        PreviewDocument::Search search = doc->takeSearch();
        ASSERT_TRUE(search.file && search.reader);
        EXPECT_EQ(search.file->pageRefs(), PDFFile(pdf).pageRefs());
        PageSource& reader = *search.reader;
        PageSource& pages = doc->pages();
        EXPECT_EQ(reader.pageCount(), count);
        // The pages but the last, screened for cue words as the window was made, as the
        // document's process screens them. (The first 300 of them: a screen's pages left at its
        // deadline are not told free, and a sanitizer build on a busy machine may reach it.)
        const std::vector<PDFRef> refs = search.file->pageRefs();
        const std::vector<PDFRef> others(refs.begin(),
                                         refs.begin() + std::min<std::ptrdiff_t>(300, count - 1));
        const std::vector<bool> screened = reader.freeOfCues(0, others);
        EXPECT_EQ(screened.size(), others.size());
        EXPECT_EQ(screened, pages.freeOfCues(0, others));
        for (int page : {0, count / 2, count - 1}) {
            SCOPED_TRACE(page);
            const std::optional<PageText> a = reader.text(page);
            const std::optional<PageText> b = pages.text(page);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->text, b->text);
            EXPECT_EQ(reader.words(page), pages.words(page));
            const std::optional<GreyImage> c = reader.render(page, 0.25, 1'000'000);
            const std::optional<GreyImage> d = pages.render(page, 0.25, 1'000'000);
            ASSERT_TRUE(c && d);
            EXPECT_EQ(c->width, d->width);
            EXPECT_EQ(c->pixels, d->pixels);
            const auto e = reader.renderRegion(page, 0.5, 10, 10, 40, 30, 1'000'000);
            const auto f = pages.renderRegion(page, 0.5, 10, 10, 40, 30, 1'000'000);
            ASSERT_TRUE(e && f);
            EXPECT_EQ(e->pixels, f->pixels);
        }
        EXPECT_TRUE(reader.clone());
        // Taken once.
        EXPECT_FALSE(doc->takeSearch().file);
    }

    const std::string pdf = document(300);
    testutil::writeFile(dir / "largo.pdf", pdf);
    auto doc = PreviewDocument::open(dir / "largo.pdf");
    ASSERT_TRUE(doc);
    doc->prepareSearch();
    EXPECT_TRUE(doc->takeSearch().file);
    // The window's page list and frames are the ones the preparation read.
    doc->readTreeNow();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!doc->pagesRead() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(doc->pagesRead());
    EXPECT_EQ(doc->pageCount(), 300);
    EXPECT_EQ(doc->displaySpace(299)->bounds, (Rect{0, 0, 842, 595}));
    EXPECT_EQ(doc->displaySpace(298)->bounds, (Rect{0, 0, 595, 842}));
    EXPECT_EQ(doc->pageRef(299), PDFFile(pdf).pageRefs().back());

    // A document that goes while its search is being prepared goes at once.
    auto gone = PreviewDocument::open(dir / "largo.pdf");
    ASSERT_TRUE(gone);
    gone->prepareSearch();
    gone.reset();

    // A window closed at once stops the preparation at the start of its walk: nothing is
    // handed on, and the window's own reading of the tree reads it whole.
    auto closed = PreviewDocument::open(dir / "largo.pdf");
    ASSERT_TRUE(closed);
    std::stop_source stop;
    stop.request_stop();
    closed->prepareSearch(stop.get_token());
    EXPECT_FALSE(closed->takeSearch().file);
    closed->readTreeNow();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed->pagesRead() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(closed->pageCount(), 300);
    EXPECT_EQ(closed->pageRef(299), PDFFile(pdf).pageRefs().back());
}

// A last page too heavy to read costs a long document's search one deadline: the page's own
// process gives it up and the document's is not asked it again. The log names the document's page.
TEST(PreviewDocument, ALastPageTooHeavyForItsOwnProcessIsGivenUpOnce) {
    testutil::TempDir dir;
    std::vector<fixtures::PageSpec> specs(static_cast<std::size_t>(PreviewDocument::aheadPages));
    // A million glyphs on top of one another, which a text layout compares with each other.
    specs.back().content =
        "BT /F1 10 Tf -5.56 Tc 100 400 Td (" + std::string(1'000'000, 'a') + ") Tj ET\n";
    testutil::writeFile(dir / "pesada.pdf", fixtures::pagesPDF(specs, true));
    auto doc = PreviewDocument::open(dir / "pesada.pdf");
    ASSERT_TRUE(doc);
    doc->prepareSearch();
    PreviewDocument::Search search = doc->takeSearch();
    ASSERT_TRUE(search.reader);
    const auto log = [] {
        std::error_code error;
        return std::filesystem::exists(Log::url(), error) ? testutil::readFile(Log::url())
                                                          : std::string();
    };
    const std::size_t from = log().size();
    const int last = PreviewDocument::aheadPages - 1;
    EXPECT_FALSE(search.reader->text(last));
    EXPECT_FALSE(search.reader->words(last));
    const std::string said = log().substr(std::min(from, log().size()));
    const std::string givenUp = "Página " + std::to_string(last + 1) + " demasiado pesada (texto)";
    std::size_t lines = 0;
    for (std::size_t at = said.find(givenUp); at != std::string::npos;
         at = said.find(givenUp, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_EQ(said.find("Página 1 demasiado pesada"), std::string::npos) << said;
    // The pages before it are read as ever.
    EXPECT_TRUE(search.reader->text(last - 1));
}

// A long document's last page is read by the one process its copy was handed to as it was made:
// no second process is started for it. The page program is the stand-in, which notes each
// document it is given under its process id.
TEST(PreviewDocument, ALongDocumentsLastPageIsReadByTheProcessItsCopyWasHandedTo) {
    testutil::TempDir dir;
    const std::string pdf = fixtures::textPDF(PreviewDocument::aheadPages);
    testutil::writeFile(dir / "largo.pdf", pdf);
    const std::filesystem::path notes = "/tmp/tindra-pagestandin-" + std::to_string(::getpid());
    std::filesystem::remove_all(notes);
    std::filesystem::create_directories(notes);
    PageProcess::useProgram(testutil::toolsDir() / "pagestandin");
    {
        auto doc = PreviewDocument::open(dir / "largo.pdf");
        ASSERT_TRUE(doc);
        doc->prepareSearch();
        PreviewDocument::Search search = doc->takeSearch();
        ASSERT_TRUE(search.reader);
        EXPECT_TRUE(search.reader->text(PreviewDocument::aheadPages - 1));
        // Any other process given a document has had the time to note it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    PageProcess::useProgram({});
    // The processes given a document: the one the document was handed to as it opened, the one
    // its last page's copy was handed to, and the one that read the other pages' contents for
    // the search.
    int given = 0;
    for (const auto& entry : std::filesystem::directory_iterator(notes)) {
        std::ifstream in(entry.path());
        std::size_t size = 0;
        std::string hash;
        while (in >> size >> hash) ++given;
    }
    std::filesystem::remove_all(notes);
    EXPECT_EQ(given, 3);
}
