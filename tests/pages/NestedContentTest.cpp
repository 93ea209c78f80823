// Pages whose content nests one structure as deep as a file can make it (arrays, dictionaries,
// q/Q, BT/ET, BX/EX, marked content, inline images, form XObjects, TJ arrays), read as the
// application reads them: through the page process, by the placement search and the form reader.
// Whatever the depth the application goes on; a page that holds (another reader reads its text)
// is read or given up by name, and every reading ends within its bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "forms/reader/FormReader.h"
#include "pages/PageLimits.h"
#include "pages/PageProcess.h"
#include "pdf/PDFFile.h"
#include "signing/SignatureLocator.h"
#include "support/NestingFiles.h"
#include "support/TestUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using nestingfiles::Structure;

class NestedContent : public ::testing::TestWithParam<nestingfiles::Nesting> {};

TEST_P(NestedContent, IsReadOrGivenUpByNameWithinItsBounds) {
    const std::string pdf = nestingfiles::file(GetParam().structure, GetParam().depth);
    PDFFile file(pdf);
    ASSERT_EQ(file.pageRefs().size(), 1u);
    std::unique_ptr<PageProcess> pages = PageProcess::open(pdf);
    ASSERT_TRUE(pages);
    const auto start = Clock::now();
    const std::vector<SignaturePlacement> places = SignatureLocator::placements(file, *pages);
    FormReader::ReadReport report;
    FormReader::fields(file, *pages, {}, &report);
    const auto took = Clock::now() - start;
    // The last page's place at least, whatever the page holds.
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.back().pageIndex, 0);
    EXPECT_EQ(report.pageCount, 1);
    // A page another reader reads the text of (pdftotext, within ten seconds) holds: it is read,
    // or given up (and the window names it). Nesting that real files reach is read as any page
    // is.
    const std::optional<PageText> text = pages->text(0);
    const bool read = text && text->text.find(u"Hondo") != std::u16string::npos;
    const bool givenUp = !pages->givenUpPages().empty();
    if (!read && (!givenUp || GetParam().depth <= 1000)) {
        testutil::TempDir dir;
        testutil::writeFile(dir / "hondo.pdf", pdf);
        const testutil::RunResult other =
            testutil::run({"timeout", "10", "pdftotext", (dir / "hondo.pdf").string(), "-"});
        EXPECT_EQ(other.out.find("Hondo"), std::string::npos)
            << "another reader reads the page, which was neither read nor given up";
    }
    // Each use of the page within its deadline: its text, content and ink for the search and
    // for the form reader.
    EXPECT_LE(took, 3 * (PageLimits::textTime + PageLimits::inkTime) + std::chrono::seconds(4));
}

INSTANTIATE_TEST_SUITE_P(Depths, NestedContent,
                         ::testing::ValuesIn(nestingfiles::nestings(
                             {1000, 100'000, nestingfiles::deepest}, false, true)),
                         [](const auto& info) { return nestingfiles::nameOf(info.param); });

}  // namespace
