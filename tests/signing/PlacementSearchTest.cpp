// How the placement search reads a document: each page's text once, an ink map only for the pages
// that need one, the last page's map shared by its cues and its place, the same list whether the
// pages are read on one thread or several, the last pages first; huge pages mapped at 1 pixel per
// point.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "pdf/PDFFile.h"
#include "pages/PageProcess.h"
#include "pages/InkMap.h"
#include "pages/SharedPageText.h"
#include "signing/PlacementTestSupport.h"
#include "signing/SignatureCues.h"
#include "signing/SignatureLocator.h"
#include "support/ForwardsContent.h"
#include "support/CairoPages.h"
#include "support/FormFixtures.h"

using namespace placementtest;

namespace {

// Poppler's pages, counting what is asked of each page; never cloned, so one thread reads all.
class CountingPages final : public fixtures::ForwardsContent {
public:
    const PageSource& contentSource() const override { return *pages_; }
    explicit CountingPages(std::string_view bytes) : pages_(PageProcess::open(bytes)) {}
    int pageCount() const override { return pages_->pageCount(); }
    std::optional<PageText> text(int i) const override {
        ++texts[i];
        return pages_->text(i);
    }
    std::optional<std::u16string> words(int i) const override {
        ++words_[i];
        return pages_->words(i);
    }
    std::optional<GreyImage> render(int i, double scale, std::int64_t maxPixels) const override {
        ++renders[i];
        return pages_->render(i, scale, maxPixels);
    }
    std::optional<GreyImage> renderRegion(int i, double scale, int x, int y, int width,
                                          int height, std::int64_t maxPixels) const override {
        ++slices[i];
        return pages_->renderRegion(i, scale, x, y, width, height, maxPixels);
    }
    mutable std::map<int, int> texts, words_, renders, slices;

private:
    std::unique_ptr<PageProcess> pages_;
};

// Twelve pages of text; a name cue with room above it on pages 3, 8 and 12 (the last).
std::string cuedDocument() {
    cairopages::Document doc;
    for (int p = 1; p <= 12; ++p) {
        auto& page = doc.page(595, 842);
        page.lines(72, 770, {"Expone que reúne los requisitos de la convocatoria",
                             "y solicita ser admitido en el procedimiento, página " +
                                 std::to_string(p)});
        if (p == 3 || p == 8 || p == 12) page.text(72, 200, "Fdo.: El interesado");
    }
    return doc.pdf();
}

// A letter whose every page ends as its last one does: the place and date, room to sign,
// «Fdo.: El interesado» and a footer low enough to leave no room for a place after the content.
std::string letter(int pages) {
    cairopages::Document doc;
    for (int p = 1; p <= pages; ++p) {
        auto& page = doc.page(595, 842);
        page.lines(72, 770, {"Expone que reúne los requisitos de la convocatoria",
                             "y solicita ser admitido en el procedimiento."});
        page.text(72, 230, "En Madrid, a 9 de diciembre de 2026");
        page.text(72, 130, "Fdo.: El interesado");
        page.text(72, 50, "Calle Mayor 1, 28013 Madrid · página " + std::to_string(p) + " de " +
                              std::to_string(pages));
    }
    return doc.pdf();
}

// Pages drawn, whole or in slices, by a source and by all its clones.
struct PagesDrawn {
    std::mutex mutex;
    std::set<int> pages;
    void add(int page) {
        std::lock_guard lock(mutex);
        pages.insert(page);
    }
    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(pages.size());
    }
};

class Tally final : public fixtures::ForwardsContent {
public:
    const PageSource& contentSource() const override { return *pages_; }
    Tally(std::unique_ptr<PageSource> pages, std::shared_ptr<PagesDrawn> drawn,
          std::shared_ptr<std::atomic<int>> read = std::make_shared<std::atomic<int>>(0))
        : pages_(std::move(pages)), drawn_(std::move(drawn)), read_(std::move(read)) {}
    int pageCount() const override { return pages_->pageCount(); }
    std::optional<PageText> text(int i) const override {
        ++*read_;
        return pages_->text(i);
    }
    std::optional<std::u16string> words(int i) const override { return pages_->words(i); }
    std::optional<GreyImage> render(int i, double scale, std::int64_t maxPixels) const override {
        drawn_->add(i);
        return pages_->render(i, scale, maxPixels);
    }
    std::optional<GreyImage> renderRegion(int i, double scale, int x, int y, int width,
                                          int height, std::int64_t maxPixels) const override {
        drawn_->add(i);
        return pages_->renderRegion(i, scale, x, y, width, height, maxPixels);
    }
    std::unique_ptr<PageSource> clone() const override {
        std::unique_ptr<PageSource> pages = pages_->clone();
        return pages ? std::make_unique<Tally>(std::move(pages), drawn_, read_) : nullptr;
    }
    void setCutoff(std::function<bool()> cut) override { pages_->setCutoff(std::move(cut)); }

private:
    std::unique_ptr<PageSource> pages_;
    std::shared_ptr<PagesDrawn> drawn_;
    std::shared_ptr<std::atomic<int>> read_;  // page texts
};

std::string describe(const std::vector<SignaturePlacement>& list) {
    std::string out;
    for (const SignaturePlacement& p : list)
        out += p.label + " " + std::to_string(p.pageIndex) + " " + std::to_string(p.rect.x) + "," +
               std::to_string(p.rect.y) + "," + std::to_string(p.rect.width) + "," +
               std::to_string(p.rect.height) + " [" + p.context + "]\n";
    return out;
}

}  // namespace

TEST(PlacementSearch, ReadsEachPageOnceAndDrawsOnlyThePagesThatNeedIt) {
    const std::string pdf = cuedDocument();
    PDFFile file(pdf);
    CountingPages pages(file.bytes());
    std::vector<SignaturePlacement> one = SignatureLocator::placements(file, pages);

    // Boxes only for the pages with a cue (and the last page); no page drawn whole, each at most
    // in part, where its drawing leaves the room round the cue (or after the last page's
    // content) in doubt.
    EXPECT_TRUE(pages.renders.empty());
    for (const auto& [page, count] : pages.slices)
        EXPECT_TRUE(page == 2 || page == 7 || page == 11) << page;
    EXPECT_EQ(pages.texts, (std::map<int, int>{{2, 1}, {7, 1}, {11, 1}}));
    // The words of a page are asked for only when what its content shows may hold a cue.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(pages.words_[i], i == 2 || i == 7 ? 1 : 0) << i;

    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[0].label, "Sobre «Fdo.: El interesado» · pág. 3");
    EXPECT_EQ(one[2].label, "Sobre «Fdo.: El interesado» · pág. 12");
    EXPECT_EQ(one[3].label, "Al final del contenido · pág. 12");

    // Poppler's own source reads with several threads: the same list.
    EXPECT_EQ(describe(SignatureLocator::placements(file)), describe(one));
}

// However long the letter and however soon the search runs out of time, the card goes beside the
// last page's «Fdo.», where it goes on a three-page cut of the letter; the pages searched besides
// the last are the ones before it. The pages are read as the signing window reads them, through
// the text it shares with the form reader.
TEST(PlacementSearch, ALongLetterIsSignedBesideItsLastFdo) {
    const std::optional<SignaturePlacement> cut = [pdf = letter(3)] {
        PDFFile file(pdf);
        return SignatureLocator::best(SignatureLocator::placements(file), nullptr);
    }();
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->label, "Sobre «Fdo.: El interesado» · pág. 3");

    // Out of time once eight pages have been drawn (the last one included) or sixty read (most
    // pages need no drawing), or at once.
    for (const auto& [length, draws] : {std::pair{400, 8}, std::pair{2400, 0}}) {
        SCOPED_TRACE(length);
        const std::string pdf = letter(length);
        PDFFile file(pdf);
        auto drawn = std::make_shared<PagesDrawn>();
        auto read = std::make_shared<std::atomic<int>>(0);
        SharedPageText pages(std::make_shared<PageTextCache>(),
                             std::make_unique<Tally>(PageProcess::open(file.bytes()), drawn, read));
        SignatureLocator::Deadline deadline(
            [&, draws = draws] { return drawn->count() >= draws || (draws > 0 && *read >= 60); });
        const std::vector<SignaturePlacement> list =
            SignatureLocator::placements(file, pages, {}, deadline);

        const std::optional<SignaturePlacement> chosen = SignatureLocator::best(list, nullptr);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->label, "Sobre «Fdo.: El interesado» · pág. " + std::to_string(length));
        EXPECT_EQ(chosen->pageIndex, length - 1);
        EXPECT_TRUE(near(chosen->rect, cut->rect, 0.01));
        std::set<int> searched;
        for (const SignaturePlacement& p : list)
            if (p.detected) searched.insert(p.pageIndex);
        ASSERT_FALSE(searched.empty());
        EXPECT_GE(*searched.begin(), length - 150);
        // Out of time at once: the last page only. Otherwise how many of the pages read before
        // the time ran out were searched depends on how far the search's readers got ahead of
        // it, which a loaded machine changes (a reader that needs no page process of its own to
        // start may read a few takes of pages while the others start theirs); none is earlier
        // than the bound above.
        if (draws == 0) {
            EXPECT_EQ(searched.size(), 1u);
        }
    }
}

// A signing that only wants the best place reads no page but the last when the last page holds
// a cue of the strongest rank: the card goes where the whole search puts it.
TEST(PlacementSearch, ASigningReadsOnlyTheLastPageWhenItSettlesThePlace) {
    const std::string pdf = cuedDocument();
    PDFFile file(pdf);
    CountingPages whole(file.bytes()), settled(file.bytes());
    const auto all = SignatureLocator::placements(file, whole);
    const auto few = SignatureLocator::placements(file, settled, {}, SignatureLocator::Deadline(),
                                                  SignatureLocator::Extent::untilSettled);
    const std::optional<SignaturePlacement> best = SignatureLocator::best(all, nullptr);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->pageIndex, 11);
    EXPECT_EQ(describe({*SignatureLocator::best(few, nullptr)}), describe({*best}));
    EXPECT_EQ(settled.texts.size() + settled.words_.size(), 1u);
    EXPECT_GT(whole.texts.size() + whole.words_.size(), 1u);
}

TEST(PlacementSearch, ReaderWithoutItsCloneLeavesThePagesToTheOthers) {
    // Poppler's pages whose second document cannot be opened (memory exhausted): the readers
    // that get no clone stop, and the calling thread reads every page.
    struct Unclonable final : fixtures::ForwardsContent {
        const PageSource& contentSource() const override { return *pages; }
        explicit Unclonable(std::string_view bytes) : pages(PageProcess::open(bytes)) {}
        int pageCount() const override { return pages->pageCount(); }
        std::optional<PageText> text(int i) const override { return pages->text(i); }
        std::optional<std::u16string> words(int i) const override { return pages->words(i); }
        std::optional<GreyImage> render(int i, double scale, std::int64_t max) const override {
            return pages->render(i, scale, max);
        }
        std::unique_ptr<PageSource> clone() const override { throw std::bad_alloc(); }
        std::unique_ptr<PageProcess> pages;
    };
    const std::string pdf = cuedDocument();
    PDFFile file(pdf);
    CountingPages counted(file.bytes());
    Unclonable pages(file.bytes());
    EXPECT_EQ(describe(SignatureLocator::placements(file, pages)),
              describe(SignatureLocator::placements(file, counted)));
}

TEST(PlacementSearch, PageLargerThanA1IsMappedAtOnePixelPerPoint) {
    struct Pages final : PageSource {
        mutable std::vector<double> scales;
        int pageCount() const override { return 1; }
        std::optional<PageText> text(int) const override { return PageText{}; }
        std::optional<GreyImage> render(int, double scale, std::int64_t max) const override {
            scales.push_back(scale);
            GreyImage image;
            image.width = static_cast<int>(std::ceil(2268 * scale));
            image.height = static_cast<int>(std::ceil(4032 * scale));
            if (static_cast<std::int64_t>(image.width) * image.height >= max) return std::nullopt;
            image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
            // Ink over display (100 ... 300, 3832 ... 3932): rows from the top of the page.
            for (int y = static_cast<int>(100 * scale); y < static_cast<int>(200 * scale); ++y)
                for (int x = static_cast<int>(100 * scale); x < static_cast<int>(300 * scale); ++x)
                    image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
            return image;
        }
    } pages;
    std::optional<InkMap> scan =
        InkMap::make(pages, 0, {}, DisplaySpace({0, 0, 2268, 4032}, 0), {});
    ASSERT_TRUE(scan);
    EXPECT_EQ(pages.scales, std::vector<double>{1.0});
    EXPECT_EQ(scan->pixelsPerPoint(), 1.0);
    EXPECT_EQ(scan->width(), 2268);
    EXPECT_FALSE(scan->isEmpty({150, 3850, 10, 10}));
    EXPECT_TRUE(scan->isEmpty({301, 3832, 100, 100}));
    EXPECT_TRUE(scan->isEmpty({100, 3700, 200, 131}));

    // An A1 sheet is still drawn at 2 pixels per point.
    pages.scales.clear();
    InkMap::make(pages, 0, {}, DisplaySpace({0, 0, 1684, 2384}, 0), {});
    EXPECT_EQ(pages.scales, std::vector<double>{2.0});
}

TEST(PlacementSearch, QuickWordTestNeverHidesACue) {
    EXPECT_FALSE(SignatureCues::mayHaveAnchorWords(u"The macro expands the token list"));
    EXPECT_FALSE(SignatureCues::hasAnchorWords(u"The macro expands the token list"));
    // Stems in any case, and characters whose folding gives letters, go on to the full test.
    EXPECT_TRUE(SignatureCues::hasAnchorWords(u"FDO.: EL INTERESADO"));
    EXPECT_TRUE(SignatureCues::hasAnchorWords(u"La Sol\u00b7licitant"));
    EXPECT_TRUE(SignatureCues::mayHaveAnchorWords(u"\ufb01rma"));
    // "signatures" in running text passes the quick test but is no cue word.
    EXPECT_TRUE(SignatureCues::mayHaveAnchorWords(u"the signatures of nodes"));
    EXPECT_FALSE(SignatureCues::hasAnchorWords(u"the signatures of nodes"));
}

// A long flat form that asks for no signature in words, but names its party in every page's
// heading («1. DATOS DEL SOLICITANTE»): the room around each heading is told from the page's
// drawing, and no page is drawn whole, the last one's place after its content included, whatever
// the length; the places found on a short copy are those a drawing of every page gives (the same
// pages under a blank picture, which only a drawing tells is blank).
TEST(PlacementSearch, ALongFormWithoutASignatureLineIsNotDrawnPageByPage) {
    for (formfixtures::FlatDesign design :
         {formfixtures::FlatDesign::printed, formfixtures::FlatDesign::rounded,
          formfixtures::FlatDesign::tables}) {
        formfixtures::FormSpec spec = formfixtures::flatForm(design, 300);
        SCOPED_TRACE(static_cast<int>(design));
        const std::string pdf = formfixtures::formPDF(spec);
        PDFFile file(pdf);
        CountingPages pages(file.bytes());
        const std::vector<SignaturePlacement> found = SignatureLocator::placements(file, pages);
        int drawn = 0, slices = 0;
        for (const auto& [page, count] : pages.renders) drawn += count;
        for (const auto& [page, count] : pages.slices) slices += count;
        EXPECT_EQ(drawn, 0) << describe(found);
        // Where the drawing leaves the room round a heading (or the last page's content) in
        // doubt, only part of the page is drawn, on a few pages whatever the length.
        EXPECT_LE(pages.slices.size(), 33u);
        EXPECT_LE(slices, 4 * 33 + 8);
        for (const auto& [page, count] : pages.slices) EXPECT_GE(page, 299 - 32);

        spec.pages.resize(12);
        const std::string shorter = formfixtures::formPDF(spec);
        PDFFile shorterFile(shorter);
        CountingPages shorterPages(shorterFile.bytes());
        const std::vector<SignaturePlacement> fromDrawing =
            SignatureLocator::placements(shorterFile, shorterPages);
        for (auto& page : spec.pages)
            page.graphics = "q " + std::to_string(page.width) + " 0 0 " +
                            std::to_string(page.height) +
                            " 0 0 cm BI /W 1 /H 1 /IM true /BPC 1 ID \xFF EI Q\n" + page.graphics;
        const std::string covered = formfixtures::formPDF(spec);
        PDFFile coveredFile(covered);
        CountingPages coveredPages(coveredFile.bytes());
        EXPECT_EQ(describe(SignatureLocator::placements(coveredFile, coveredPages)),
                  describe(fromDrawing));
    }
}

// A long letter without a signature line but for one page: the text engine is asked for that
// page and the last one only, and no reader of its own is started for the others, which their
// contents tell free of cues; the search finds what it found reading every page.
TEST(PlacementSearch, PagesWhoseContentShowsNoCueAreNotLaidOut) {
    struct Counted final : fixtures::ForwardsContent {
        const PageSource& contentSource() const override { return *inner; }
        Counted(std::unique_ptr<PageSource> inner, std::shared_ptr<std::map<int, int>> asked,
                std::shared_ptr<std::atomic<int>> clones)
            : inner(std::move(inner)), asked(std::move(asked)), clones(std::move(clones)) {}
        int pageCount() const override { return inner->pageCount(); }
        std::optional<PageText> text(int i) const override {
            count(i);
            return inner->text(i);
        }
        std::optional<std::u16string> words(int i) const override {
            count(i);
            return inner->words(i);
        }
        std::optional<GreyImage> render(int i, double scale, std::int64_t max) const override {
            return inner->render(i, scale, max);
        }
        std::unique_ptr<PageSource> clone() const override {
            ++*clones;
            std::unique_ptr<PageSource> pages = inner->clone();
            return pages ? std::make_unique<Counted>(std::move(pages), asked, clones) : nullptr;
        }
        void count(int i) const {
            std::lock_guard lock(mutex);
            ++(*asked)[i];
        }
        std::unique_ptr<PageSource> inner;
        std::shared_ptr<std::map<int, int>> asked;
        std::shared_ptr<std::atomic<int>> clones;
        mutable std::mutex mutex;
    };
    std::vector<std::string> lines{"Expediente 2026/7"};
    for (int l = 0; l < 30; ++l)
        lines.push_back("Texto de la carta, línea " + std::to_string(l) + ", sin más novedad.");
    std::vector<fixtures::PageSpec> specs(600);
    for (fixtures::PageSpec& spec : specs) spec.content = fixtures::textContent(lines);
    std::vector<std::string> signed_ = lines;
    signed_.push_back("Fdo.: El interesado");
    specs[200].content = fixtures::textContent(signed_);
    PDFFile file(fixtures::pagesPDF(specs, true));

    auto asked = std::make_shared<std::map<int, int>>();
    auto clones = std::make_shared<std::atomic<int>>(0);
    Counted pages(PageProcess::open(file.bytes()), asked, clones);
    const std::vector<SignaturePlacement> found = SignatureLocator::placements(file, pages);
    std::set<int> laidOut;
    for (const auto& [page, count] : *asked) laidOut.insert(page);
    EXPECT_EQ(laidOut, (std::set<int>{200, 599}));
    EXPECT_LE(*clones, 1);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].label, "A la derecha de «Fdo.: El interesado» · pág. 201");
    EXPECT_EQ(found[1].label, "Al final del contenido · pág. 600");
}

// The last page's place after its content and its cues, told from its drawing and a few slices
// of it, are those its rendering gives: the same page under a blank picture, which only a
// rendering tells is blank, gets the same places, whatever lies lowest or leftmost (a line of
// text, a rule, a frame), where the cue is, and whether there is room at all.
TEST(PlacementSearch, TheLastPageFromItsDrawingIsPlacedAsItsRendering) {
    const std::string cover =
        "q 595 0 0 842 0 0 cm BI /W 1 /H 1 /IM true /BPC 1 ID \xFF EI Q\n";
    const std::vector<std::string> lastPages{
        fixtures::textContent({"Solicitud", "", "Texto de la solicitud que sigue"}),
        fixtures::textContent(std::vector<std::string>(40, "Texto de la carta sin más novedad")),
        fixtures::textContent({"Carta", "", "", "Fdo.: El interesado"}),
        fixtures::textContent({"Expone", "", "EL SOLICITANTE"}) +
            "0 0 0 RG 1 w 72 500 m 400 500 l S\n",
        fixtures::textContent({"Firma del interesado:"}) + "1 w 60 300 300 200 re S\n",
        "BT /F1 12 Tf 300 120 Td (Al pie) Tj ET\n",
        "0 0 0 rg 40 400 500 8 re f\n",
        "% nothing on the page\n",
    };
    int wholeDrawings = 0;
    for (std::size_t k = 0; k < lastPages.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<fixtures::PageSpec> plain(2), covered(2);
        plain[1].content = lastPages[k];
        covered[1].content = cover + lastPages[k];
        const std::string plainPDF = fixtures::pagesPDF(plain, true);
        const std::string coveredPDF = fixtures::pagesPDF(covered, true);
        PDFFile plainFile(plainPDF), coveredFile(coveredPDF);
        CountingPages plainPages(plainFile.bytes()), coveredPages(coveredFile.bytes());
        const std::string fromDrawing =
            describe(SignatureLocator::placements(plainFile, plainPages));
        EXPECT_EQ(fromDrawing, describe(SignatureLocator::placements(coveredFile, coveredPages)));
        EXPECT_EQ(coveredPages.renders.count(1), 1u);
        wholeDrawings += static_cast<int>(plainPages.renders.count(1));
    }
    // A page of text lines from top to bottom may need its rendering; most pages need none.
    EXPECT_LE(wholeDrawings, 1);
}
