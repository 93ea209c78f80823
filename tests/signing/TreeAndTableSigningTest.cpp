// Documents that other readers read whole although our table or our tree walk once lost their
// pages: a page tree 20,000 levels deep, and a table cut short of what the trailer and the tree
// call for. They are read, and signed with the card on the page asked for, as qpdf and Poppler
// read them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestDatabase.h"
#include "pages/DisplaySpace.h"
#include "pdf/PDFFile.h"
#include "signing/PDFSigner.h"
#include "support/NestingFiles.h"
#include "support/PDFFixtures.h"
#include "support/TestUtil.h"

namespace {

PDFSigner signer() {
    return PDFSigner(SigningIdentity(testDatabase().rsaSHA1, testDatabase().dir), "Firmante",
                     std::chrono::system_clock::now(), [](Size) {
                         RasterImage image;
                         image.width = 2;
                         image.height = 2;
                         image.rgba.assign(16, 40);
                         return std::optional(PDFSigner::Appearance::image(image));
                     });
}

// What qpdf reads of a file: its pages, the page (from 1) of each signature field, and the
// exit code of its check.
struct QpdfReading {
    int pages = 0;
    std::vector<int> signaturePages;
    int check = -1;
};

QpdfReading qpdfReading(const std::string& pdf) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "in.pdf", pdf);
    QpdfReading reading;
    reading.pages = fixtures::qpdfPageCount(pdf);
    reading.check = fixtures::qpdfCheck(pdf);
    const testutil::RunResult json =
        testutil::run({"qpdf", "--json", "--json-key=acroform", (dir / "in.pdf").string()});
    const nlohmann::json form = nlohmann::json::parse(json.out);
    for (const nlohmann::json& field : form["acroform"]["fields"])
        if (field["fieldtype"] == "/Sig" && field["pageposfrom1"].is_number())
            reading.signaturePages.push_back(field["pageposfrom1"].get<int>());
    return reading;
}

std::string text(const std::string& pdf) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "in.pdf", pdf);
    return testutil::run({"pdftotext", (dir / "in.pdf").string(), "-"}).out;
}

}  // namespace

// The page of a tree 20,000 levels deep, which inherits its box, resources and /Rotate 90 from
// the root, is read and signed there.
TEST(TreeAndTableSigning, APageUnderADeepTreeIsSignedThere) {
    const std::string pdf = nestingfiles::file(nestingfiles::Structure::inheritance, 20000);
    PDFFile file(pdf);
    const std::vector<PDFRef> pages = file.pageRefs();
    ASSERT_EQ(pages.size(), 1u);
    const std::optional<DisplaySpace> space = DisplaySpace::of(file, pages[0]);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->bounds, (Rect{0, 0, 200, 300}));  // 300 x 200, turned a quarter

    const std::string out =
        signer().sign(pdf, PDFSigner::Placement::area(0, Rect{40, 40, 120, 60}));
    const QpdfReading reading = qpdfReading(out);
    EXPECT_EQ(reading.pages, 1);
    EXPECT_EQ(reading.signaturePages, std::vector<int>{1});
    EXPECT_EQ(reading.check, 0);
    EXPECT_NE(text(out).find("Hondo"), std::string::npos);
}

// The table of a 300-page document cut to its first 20 rows (the trailer's /Size and the tree's
// /Count kept, or /Size cut too): every page is read, the card goes on the last page, and the
// signed copy shows the same pages and text as the document whole.
TEST(TreeAndTableSigning, ATableCutShortIsSignedWhereQpdfReadsThePage) {
    constexpr int count = 300;
    const std::string whole = fixtures::textPDF(count);
    const auto first20 = [](std::int64_t n) { return n < 20; };
    for (const auto& [label, pdf] :
         {std::pair{"/Size kept", fixtures::withTableRows(whole, first20)},
          std::pair{"/Size 20", fixtures::withTableRows(whole, first20, 20)}}) {
        SCOPED_TRACE(label);
        PDFFile file(pdf);
        EXPECT_EQ(static_cast<int>(file.pageRefs().size()), fixtures::qpdfPageCount(pdf));
        const std::string out =
            signer().sign(pdf, PDFSigner::Placement::area(count - 1, Rect{72, 72, 200, 60}));
        const QpdfReading reading = qpdfReading(out);
        EXPECT_EQ(reading.pages, count);
        EXPECT_EQ(reading.signaturePages, std::vector<int>{count});
        EXPECT_EQ(reading.check, 0);
        EXPECT_EQ(text(out), text(whole));
    }
}
