// Pages too heavy to draw: judged from what they declare, never given to a renderer; the
// placement search ends at its deadline whatever its pages cost.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "pages/PageProcess.h"
#include "pages/server/content/BoundedDecode.h"
#include "pages/server/content/ContentStream.h"
#include "pages/server/content/PageGlyphs.h"
#include "pages/server/content/PageWeight.h"
#include "pdf/PDFFile.h"
#include "signing/SignatureLocator.h"
#include "support/ContentFilters.h"
#include "support/HeavyPages.h"
#include "support/TestUtil.h"

using heavypages::Kind;
using heavypages::StoredContent;

namespace {

// The decoded data of a stream object, as qpdf reads them.
std::string qpdfDecoded(const std::string& pdf, int object) {
    testutil::TempDir dir;
    const std::string path = (dir / "in.pdf").string();
    testutil::writeFile(path, pdf);
    testutil::RunResult run = testutil::run({"qpdf", "--show-object=" + std::to_string(object),
                                             "--filtered-stream-data", "--decode-level=all", path});
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.err;
    return run.out;
}

bool hasInk(const GreyImage& image) {
    return std::any_of(image.pixels.begin(), image.pixels.end(),
                       [](std::uint8_t p) { return p < 128; });
}

// Pages that say "Firma del interesado" and draw white; records which pages were drawn and
// counts the pages whose text was read.
class RecordingPages final : public PageSource {
public:
    explicit RecordingPages(int count) : count_(count) {}

    int pageCount() const override { return count_; }
    std::optional<PageText> text(int) const override {
        ++read;
        PageText t;
        t.text = u"Firma del interesado";
        for (std::size_t i = 0; i < t.text.size(); ++i)
            t.boxes.push_back({72 + 6.0 * static_cast<double>(i), 60, 6, 12});
        return t;
    }
    std::optional<GreyImage> render(int pageIndex, double scale, std::int64_t) const override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drawn.insert(pageIndex);
        }
        GreyImage image;
        image.width = static_cast<int>(595 * scale) + 1;
        image.height = static_cast<int>(842 * scale) + 1;
        image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
        return image;
    }

    mutable std::atomic<int> read{0};
    mutable std::set<int> drawn;

private:
    int count_;
    mutable std::mutex mutex_;
};

}  // namespace

// Every way of declaring the huge image makes the page too heavy to draw; an ordinary scanned page
// and a text page stay drawable at the ink map's scale.
TEST(PageWeight, AHugeDeclaredImageIsTooHeavyAnOrdinaryScanIsNot) {
    const std::vector<Kind> kinds{Kind::xobject,   Kind::inlineImage, Kind::inForm,
                                  Kind::inPattern, Kind::hugePage,    Kind::scan};
    PDFFile file(heavypages::pdf(kinds));
    std::vector<PageWeight> weights = PageWeights::of(file);
    ASSERT_EQ(weights.size(), kinds.size());
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i)
        EXPECT_FALSE(PageWeights::renderable(weights[i], 2)) << "page " << i;
    EXPECT_TRUE(PageWeights::renderable(weights.back(), 2));
    EXPECT_EQ(weights.back().largestImage, 2000 * 3000 * 3);
    // A page of text only.
    PDFFile text(fixtures::textPDF(1, true));
    EXPECT_TRUE(PageWeights::renderable(PageWeights::of(text).at(0), 2));
}

// The placement search over a document whose last page draws the huge image gives its corner
// place: the page process weighs the page and refuses to draw it, without handing it to Poppler
// (the same process answers to the end), while the ordinary page before it is drawn.
TEST(PageWeight, ThePlacementSearchNeverDrawsAHeavyPage) {
    const std::string pdf = heavypages::pdf({Kind::scan, Kind::xobject});
    PDFFile file(pdf);
    std::unique_ptr<PageProcess> pages = PageProcess::open(pdf);
    ASSERT_TRUE(pages);
    ASSERT_TRUE(pages->text(0));
    const pid_t process = pages->pid();
    std::vector<SignaturePlacement> list = SignatureLocator::placements(file, *pages);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().label, "Esquina inferior izquierda de la última página");
    EXPECT_EQ(list.back().pageIndex, 1);
    EXPECT_TRUE(pages->gaveUp(1, PageProtocol::Kind::grey) ||
                pages->gaveUp(1, PageProtocol::Kind::slice));
    EXPECT_FALSE(pages->render(1, 2.0, 1 << 26));
    EXPECT_EQ(pages->pid(), process) << "the heavy page ended the page process";
    EXPECT_TRUE(pages->render(0, 1.0, 1 << 26));
}

// The search over Poppler, as a signing run and pdfplace use it, ends on every kind of heavy page
// (a child process, so that a render that never ends fails the test instead of hanging it).
TEST(PageWeight, PdfplaceEndsOnHeavyPages) {
    testutil::TempDir dir;
    const std::string tool = (testutil::toolsDir() / "pdfplace").string();
    for (Kind kind : {Kind::xobject, Kind::inlineImage, Kind::inForm, Kind::inPattern}) {
        const std::string path = (dir / "heavy.pdf").string();
        testutil::writeFile(path, heavypages::pdf({kind}));
        testutil::RunResult run = testutil::run({"timeout", "20", tool, path});
        ASSERT_NE(run.exitCode, 124) << "pdfplace did not end within 20 s on a heavy page of kind "
                                     << static_cast<int>(kind) << ".";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Esquina inferior izquierda"), std::string::npos) << run.out;
    }
}

// The form reader, as pdfform runs it, ends on a flat form whose writing box holds a huge image:
// only the page's ink could tell whether the box is empty, and the page is not drawn for it.
TEST(PageWeight, PdfformEndsOnAFormWhoseBoxHoldsAHugeImage) {
    fixtures::FixtureWriter w;
    w.object(1, "<</Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<</Type /Pages /Kids [10 0 R] /Count 1 >>");
    w.object(3, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.stream(12, heavypages::hugeImageKeys(), heavypages::tinyImageData());
    w.stream(11, "",
             "BT /F1 10 Tf 72 700 Td (Nombre:) Tj ET\n0.8 w 200 694 250 20 re S\n"
             "q 240 0 0 12 205 698 cm /Im0 Do Q\n");
    w.object(10,
             "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 11 0 R "
             "/Resources <</Font <</F1 3 0 R >> /XObject <</Im0 12 0 R >> >> >>");
    testutil::TempDir dir;
    const std::string path = (dir / "formulario.pdf").string();
    testutil::writeFile(path, w.finishClassic("/Root 1 0 R"));
    const std::string tool = (testutil::toolsDir() / "pdfform").string();
    testutil::RunResult run = testutil::run({"timeout", "20", tool, path});
    ASSERT_NE(run.exitCode, 124) << "pdfform did not end within 20 s on the form.";
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Pages that take long: the search stops reading at its deadline (a clock of the test's own: the
// time is up once three pages have been read) and gives the last page's place.
TEST(PageWeight, TheSearchEndsAtItsDeadlineWithTheLastPagePlace) {
    constexpr int count = 60;
    PDFFile file(fixtures::textPDF(count));
    RecordingPages pages(count);
    SignatureLocator::Deadline deadline([&] { return pages.read.load() >= 3; });
    std::vector<SignaturePlacement> list = SignatureLocator::placements(file, pages, {}, deadline);
    // The page being read when the time came is finished, the rest are left.
    EXPECT_LE(pages.read.load(), 4);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().pageIndex, count - 1);
    EXPECT_FALSE(list.back().detected);
    EXPECT_TRUE(SignatureLocator::best(list, nullptr));
}

// Content stored through every content filter and chain of them (fixtures::contentFilters) is
// weighed at its decoded size (qpdf's reading) and the page process draws it; the same chains
// around an inline image of 200,000 x 200,000 samples are too heavy, found in the decoded
// content, and the page process refuses to draw them. Image codecs hold no content: such a page
// stays unknown.
TEST(PageWeight, ContentThroughTheContentFiltersIsWeighedDecoded) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "BT /F1 12 Tf 72 " + std::to_string(770 - 20 * i) +
                " Td (Firma del interesado) Tj ET\n0 0 0 rg 72 300 200 50 re f\n";
    const std::string huge =
        text + "q 400 0 0 400 100 200 cm BI /W 200000 /H 200000 /BPC 8 /CS /G /F /Fl ID " +
        heavypages::tinyImageData() + " EI Q\n";
    std::vector<StoredContent> pages;
    const std::vector<fixtures::ContentFilter>& filters = fixtures::contentFilters();
    for (fixtures::ContentFilter f : filters) pages.push_back(fixtures::store(text, f));
    for (fixtures::ContentFilter f : filters) pages.push_back(fixtures::store(huge, f));
    pages.push_back({"/Filter /DCTDecode", "\xFF\xD8\xFF\xD9"});
    pages.push_back({"/Filter [/ASCIIHexDecode /DCTDecode]", "FFD8FFD9>"});
    const std::string pdf = heavypages::pdfWithContents(pages);
    PDFFile file(pdf);
    std::vector<PageWeight> weights = PageWeights::of(file);
    ASSERT_EQ(weights.size(), pages.size());
    std::unique_ptr<PageProcess> preview = PageProcess::open(pdf);
    ASSERT_TRUE(preview);

    const std::size_t n = filters.size();
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(std::string(fixtures::filterName(filters[i])));
        const std::string decoded = qpdfDecoded(pdf, static_cast<int>(10 * (i + 1) + 1));
        ASSERT_EQ(decoded.substr(0, text.size()), text);
        EXPECT_FALSE(weights[i].unknown);
        EXPECT_EQ(weights[i].contentBytes, static_cast<std::int64_t>(decoded.size()));
        EXPECT_TRUE(PageWeights::renderable(weights[i], 2));
        std::optional<GreyImage> drawn = preview->render(static_cast<int>(i), 1.0, 1 << 24);
        EXPECT_TRUE(drawn && hasInk(*drawn)) << "the preview shows the page blank";

        const PageWeight& heavy = weights[n + i];
        EXPECT_FALSE(heavy.unknown);
        EXPECT_EQ(heavy.inlineSamples, std::int64_t(200000) * 200000);
        EXPECT_FALSE(PageWeights::renderable(heavy, 2));
        EXPECT_FALSE(preview->render(static_cast<int>(n + i), 1.0, 1 << 24));
    }
    EXPECT_TRUE(weights[2 * n].unknown);
    EXPECT_TRUE(weights[2 * n + 1].unknown);
}

// LZW codes and runs that expand to hundreds of megabytes are decoded no further than the bound:
// the page is too heavy, its content counted one byte past the bound, and weighing it takes about
// as long as weighing LZW content a little under the bound.
TEST(PageWeight, ExpandingStreamsStopAtTheBound) {
    using Clock = std::chrono::steady_clock;
    auto weigh = [](const StoredContent& content, double& seconds) {
        PDFFile file(heavypages::pdfWithContents({content}));
        const Clock::time_point start = Clock::now();
        PageWeight weight = PageWeights::of(file).at(0);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return weight;
    };
    // Four blocks: 29,483,520 zero bytes, under the bound.
    double baseline = 0;
    PageWeight under = weigh({"/Filter /LZWDecode", heavypages::lzwBomb(4)}, baseline);
    EXPECT_FALSE(under.unknown);
    EXPECT_EQ(under.contentBytes, 4 * heavypages::lzwBombBlock);
    EXPECT_TRUE(PageWeights::renderable(under, 2));

    std::string runs;
    for (int i = 0; i < 4'000'000; ++i) runs += "\x81 ";  // 128 spaces each: 512,000,000 bytes
    const std::vector<std::pair<const char*, StoredContent>> hostile{
        {"LZW", {"/Filter /LZWDecode", heavypages::lzwBomb(64)}},
        {"Flate RunLength", {"/Filter [/FlateDecode /RunLengthDecode]", fixtures::deflate(runs)}},
    };
    for (const auto& [name, content] : hostile) {
        SCOPED_TRACE(name);
        double seconds = 0;
        PageWeight weight = weigh(content, seconds);
        EXPECT_FALSE(weight.unknown);
        EXPECT_EQ(weight.contentBytes, PageWeights::maxContentBytes + 1);
        EXPECT_FALSE(PageWeights::drawable(weight));
        EXPECT_LT(seconds, 4 * baseline + 0.5) << "the baseline took " << baseline << " s";
    }
}

// A stage between others that produces far more than the room without output (a megabyte of
// blanks inflated into hex digits) ends the decoding as past the bound; a long chain is not read.
TEST(PageWeight, AChainThatWorksPastItsShareEndsAsPastTheBound) {
    using namespace BoundedDecode;
    std::string out;
    const std::string blanks = fixtures::deflate(std::string(4 << 20, ' '));
    EXPECT_EQ(decode(blanks, {{Filter::flate}, {Filter::asciiHex}}, 1000, out), End::overrun);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode("41>", std::vector<Stage>(maxStages + 1, {Filter::asciiHex}), 1000, out),
              End::unreadable);
}

// Streams each under the bound that together decode far past it (content parts, forms and
// annotation appearances of 12 MB, each stored in a few hundred bytes) share one budget per page:
// the weight says the page is past the bound and the glyph count says too many to read, neither
// decoding much past the bound. A form left undecoded for that page is weighed whole on another.
TEST(PageWeight, AllTheStreamsOfAPageShareOneDecodingBound) {
    const std::size_t unit = std::size_t(12) << 20;
    std::string shown = "BT (Hoja) Tj ET\n";
    shown.resize(unit, ' ');
    const std::string stored = fixtures::deflate(fixtures::deflate(shown));
    const std::string twice = "/Filter [/FlateDecode /FlateDecode]";
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + twice;
    const std::string draws = "/X0 Do /X1 Do\n";
    const std::string resources = "/Resources << /XObject << /X0 10 0 R /X1 11 0 R >> >>";
    fixtures::FixtureWriter w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    // Five streams of 12 MB on the first page; the second draws its two forms and nothing else.
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [4 0 R 6 0 R] " +
                    resources + " /Annots [20 0 R 21 0 R] >>");
    w.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R " +
                    resources + " >>");
    w.stream(4, "", draws);
    w.stream(6, twice, stored);
    w.stream(10, form, stored);
    w.stream(11, form, stored);
    for (int k : {0, 1}) {
        w.object(20 + k, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " +
                             std::to_string(30 + k) + " 0 R >> >>");
        w.stream(30 + k, form, stored);
    }
    PDFFile file(w.finishClassic("/Root 1 0 R"));
    const std::vector<PDFRef> pages = file.pageRefs();
    ASSERT_EQ(pages.size(), 2u);
    const auto bound = static_cast<std::size_t>(PageWeights::maxContentBytes);

    const std::vector<PageWeight> weights = PageWeights::of(file);
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_FALSE(weights[0].unknown);
    EXPECT_EQ(weights[0].contentBytes, PageWeights::maxContentBytes + 1);
    EXPECT_FALSE(PageWeights::drawable(weights[0]));
    EXPECT_EQ(weights[1].contentBytes, static_cast<std::int64_t>(draws.size() + 2 * unit));
    EXPECT_TRUE(PageWeights::renderable(weights[1], 2));

    const PageGlyphs::Work heavy = PageGlyphs::measure(file, pages[0]);
    EXPECT_LE(heavy.bytes, bound + 1);
    EXPECT_GT(heavy.glyphs, PageGlyphs::maxGlyphs);
    EXPECT_FALSE(PageGlyphs::readable(file, pages[0]));
    const PageGlyphs::Work light = PageGlyphs::measure(file, pages[1]);
    EXPECT_EQ(light.bytes, draws.size() + 2 * unit);
    EXPECT_EQ(light.glyphs, 8u);
}

namespace {

// What zlib itself inflates of `data`, in zlib mode (`zlib`) or raw, up to damage or the end.
std::string zlibInflates(const std::string& data, bool zlib) {
    z_stream z{};
    if (inflateInit2(&z, zlib ? 15 : -15) != Z_OK) return {};
    std::string out;
    char buffer[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (status != Z_OK || (z.avail_out == sizeof buffer && z.avail_in == 0)) break;
    }
    inflateEnd(&z);
    return out;
}

}  // namespace

// Flate data end in every way files hold them: zlib data, raw deflate, a wrong checksum, cut
// short, and a header that asks for a preset dictionary. Each gives what zlib inflates of it,
// also when the decodings follow one another on one thread (which keeps its inflaters).
TEST(PageWeight, FlateDataGiveWhatZlibInflatesOfThemHoweverTheyEnd) {
    using namespace BoundedDecode;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "BT /F1 12 Tf 72 " + std::to_string(i) + " Td (Hoja) Tj ET\n";
    const std::string zlib = fixtures::deflate(text);
    std::string checksum = zlib;
    checksum.back() ^= 0x55;
    // The same header with its preset-dictionary flag set, its check bits made right again.
    std::string dictionary = zlib;
    const unsigned method = static_cast<unsigned char>(zlib[0]);
    unsigned flags = 0x20u | (static_cast<unsigned char>(zlib[1]) & 0xC0u);
    flags += (31 - ((method << 8 | flags) % 31)) % 31;
    dictionary[1] = static_cast<char>(flags);
    const std::vector<std::pair<std::string, bool>> cases{
        {zlib, true},       {zlib.substr(2, zlib.size() - 6), false},
        {checksum, true},   {zlib.substr(0, zlib.size() / 2), true},
        {dictionary, true},
    };
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(k);
            const auto& [data, wrapped] = cases[k];
            std::string out;
            decode(data, {{Filter::flate}}, 1 << 20, out);
            const std::string expected = zlibInflates(data, wrapped);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(k < 3, out == text);
        }
    // Rooms short of the data, exactly theirs and past them; data followed by other bytes; and
    // data that inflate to far more than their own size.
    const std::string zeros(3 << 20, '0');
    for (const auto& [data, whole] :
         std::vector<std::pair<std::string, std::string>>{{zlib, text},
                                                         {zlib + "endstream junk", text},
                                                         {fixtures::deflate(zeros), zeros}})
        for (std::size_t room : {std::size_t(1), whole.size() - 1, whole.size(), whole.size() + 1,
                                 std::size_t(64) << 10}) {
            SCOPED_TRACE(room);
            std::string out = "antes";
            const End end = decode(data, {{Filter::flate}}, room, out);
            EXPECT_EQ(out, "antes" + whole.substr(0, room));
            EXPECT_EQ(end, room <= whole.size() ? End::full : End::complete);
        }
}

// The streams decoded for one reader are kept for its later readings: whatever room a reading
// asks and in whatever order, through every content filter, it gets the bytes and the verdict a
// decoding of its own gives.
TEST(PageWeight, AStreamDecodedOnceServesEveryRoomAsItsOwnDecoding) {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "BT /F1 12 Tf 72 700 Td (Linea " + std::to_string(i) + ") Tj ET\n";
    std::vector<StoredContent> pages;
    for (fixtures::ContentFilter f : fixtures::contentFilters())
        pages.push_back(fixtures::store(text, f));
    PDFFile file(heavypages::pdfWithContents(pages));
    const std::vector<PDFRef> refs = file.pageRefs();
    ASSERT_EQ(refs.size(), pages.size());
    const std::size_t rooms[] = {10, text.size() + 100, 0, text.size() - 1, 1000, text.size()};
    ContentStream::Cache cache;
    for (std::size_t p = 0; p < refs.size(); ++p) {
        const PDFDictionary* page = file.dictionary(file.object(refs[p]));
        const PDFObject* contents = file.resolve(page->get("Contents"));
        ASSERT_TRUE(contents && contents->stream()) << p;
        for (std::size_t room : rooms) {
            for (const std::string& before : {std::string(), std::string("ab")}) {
                std::string plain = before, kept = before;
                const ContentStream::Read a =
                    ContentStream::append(file, *contents->stream(), room, plain);
                ContentStream::Read b;
                {
                    ContentStream::Cache::Use use(cache);
                    b = ContentStream::append(file, *contents->stream(), room, kept);
                }
                EXPECT_EQ(a, b) << p << " room " << room;
                EXPECT_EQ(plain, kept) << p << " room " << room;
            }
        }
    }
}
