// Documents that the application's own engine reads but whose pages the page process cannot
// show: a page tree whose count lies, a cross-reference row cut inside a huge generation, and no
// page process to be had at all. The window says so on each page and in the panel (rather than
// show white pages with no word), and the log says why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <chrono>
#include <filesystem>

#include "../preview/PreviewTestSupport.h"
#include "PanelFixtures.h"
#include "document/PagesPreview.h"
#include "document/FormSection.h"
#include "document/SigningPanel.h"
#include "document/preview/PreviewPainter.h"
#include "pages/PageLimits.h"
#include "pages/PageProcess.h"
#include "qtsupport/Screenshots.h"
#include "support/PDFFixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const testutil::TempDir& stateHome() {
    static const testutil::TempDir dir;
    return dir;
}
const bool logHere = [] { return setenv("XDG_STATE_HOME", stateHome().path().c_str(), 1) == 0; }();

std::string logText() {
    const fs::path path = stateHome().path() / "tindra" / "Tindra.log";
    return fs::exists(path) ? testutil::readFile(path) : std::string();
}

// Three true pages of text, the tree's root declaring `count`; the table's last row replaced by
// `lastRow` when given.
std::string threePages(const std::string& count, const std::string& lastRow = {}) {
    std::vector<std::string> objects = {
        "<</Type /Catalog /Pages 2 0 R>>",
        "<</Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count " + count + ">>"};
    for (int i = 0; i < 3; ++i)
        objects.push_back("<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(6 + i) + " 0 R /Resources <</Font <</F1 9 0 R>>>>>>");
    for (int i = 0; i < 3; ++i) {
        const std::string text = "BT /F1 24 Tf 72 700 Td (Solicitud, pagina " +
                                 std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text +
                          "\nendstream");
    }
    objects.push_back("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    std::string out = "%PDF-1.7\n";
    std::vector<std::string> rows = {"0000000000 65535 f \n"};
    for (std::size_t n = 0; n < objects.size(); ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", out.size());
        rows.push_back(row);
        out += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    if (!lastRow.empty()) rows.back() = rows.back().substr(0, 11) + lastRow + "\n";
    const std::size_t table = out.size();
    out += "xref\n0 " + std::to_string(rows.size()) + "\n";
    for (const std::string& row : rows) out += row;
    out += "trailer\n<</Size " + std::to_string(rows.size()) + " /Root 1 0 R>>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return out;
}

struct Case {
    const char* name;
    std::string pdf;
    const char* zygote;  // the stand-in zygote's misbehaviour, for no page process to be had
    const char* logged;  // what the log says of why
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class UnshownPages : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        PageProcess::useProgram({});
        fs::remove_all(notes_);
    }
    const fs::path notes_ = "/tmp/tindra-pagestandin-" + std::to_string(::getpid());
};

TEST_P(UnshownPages, TheWindowSaysSoOnThePagesAndInThePanel) {
    const Case& c = GetParam();
    if (c.zygote) {
        fs::remove_all(notes_);
        fs::create_directories(notes_);
        testutil::writeFile(notes_ / c.zygote, "");
        PageProcess::useProgram(testutil::toolsDir() / "pagestandin", true);
    }
    const std::size_t logged = logText().size();
    panelfixtures::Context ctx;
    const auto file = ctx.write("solicitud.pdf", c.pdf);
    SigningPanel panel(panelfixtures::certificates(), {file}, std::nullopt, std::nullopt,
                       ctx.context);
    panel.begin([](std::optional<SigningOptions>) {});
    PagesPreview* preview = panel.preview();
    ASSERT_NE(preview, nullptr) << "our engine reads the document";
    ASSERT_EQ(preview->pageCount(), 3);
    // A zygote that answers nothing is waited for twice, each time as long as a document may take
    // to open.
    const auto until = Clock::now() + 2 * PageLimits::openTime + std::chrono::seconds(10);
    while (panel.pagesNote()->text().isEmpty() && Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        preview->repaint();
    }
    EXPECT_NE(panel.pagesNote()->text().indexOf("No se han podido mostrar las páginas"), -1);
    EXPECT_TRUE(panel.pagesNote()->isVisible());
    ASSERT_TRUE(previewtest::waitForTiles(*preview)) << "tiles still awaited";
    // The page says it cannot be shown: the note's line across its middle, nothing else.
    Screenshots::save(*panel.window(), QString("paginas-sin-mostrar-") + c.name);
    const QImage shown = Screenshots::grab(*preview);
    const auto layout = preview->geometry().layouts().at(0);
    const Rect& f = layout.frame;
    const Rect middle{f.minX(), f.midY() - 15, f.width, 30};
    EXPECT_GT(previewtest::ink(shown, preview->toWidget(middle)), 30);
    EXPECT_EQ(previewtest::ink(shown, preview->toWidget(Rect{f.minX(), f.minY() + 20, f.width,
                                                                 f.height / 2 - 40})),
              0);
    const std::string log = logText().substr(logged);
    EXPECT_NE(log.find("No se pueden mostrar las páginas"), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    panel.cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, UnshownPages,
    ::testing::Values(
        Case{"CountOfABillion", threePages("1000000000"), nullptr, "solo lee 0"},
        Case{"NegativeCount", threePages("-5"), nullptr, "solo lee 0"},
        Case{"ZeroCount", threePages("0"), nullptr, "solo lee 0"},
        Case{"CountPastTwoToTheSixtyThird", threePages("9223372036854775808"), nullptr,
             "solo lee 0"},
        Case{"RowCutInAHugeGeneration", threePages("3", "99999999999999999999"), nullptr,
             "Poppler no lo lee"},
        Case{"ZygoteThatAnswersNothing", threePages("3"), "zygoto-calla",
             "No se ha podido iniciar el proceso de páginas"},
        Case{"ZygoteThatGivesAForeignId", threePages("3"), "zygoto-ajeno",
             "No se ha podido iniciar el proceso de páginas"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages whose reading ends the page process or answers what was not asked (the stand-in page
// program's pages 14 and 15, counted from 1, end it, and its page 16 answers too slowly): the
// search and the form reading go on with the other pages, and the window names those it could
// not read.
TEST(UnreadPages, TheWindowNamesThePagesItCouldNotRead) {
    const fs::path notes = "/tmp/tindra-pagestandin-" + std::to_string(::getpid());
    PageProcess::useProgram(testutil::toolsDir() / "pagestandin");
    {
        panelfixtures::Context ctx;
        // The form is read (its fields are of no use here).
        ctx.context.formSection = [](std::vector<FormField>, const std::string&,
                                     const Certificate&, const std::vector<Certificate>&,
                                     DocumentContext&) {
            return std::unique_ptr<FormSection>();
        };
        const auto file = ctx.write("solicitud.pdf", fixtures::textPDF(16));
        SigningPanel panel(panelfixtures::certificates(), {file}, std::nullopt, std::nullopt,
                           ctx.context);
        panel.begin([](std::optional<SigningOptions>) {});
        const auto until = Clock::now() + std::chrono::seconds(60);
        while ((panel.searchingPlacements() || panel.readingForm()) && Clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(panel.searchingPlacements() || panel.readingForm());
        const QString note = panel.pagesNote()->text();
        EXPECT_TRUE(note.startsWith("No se han podido leer las páginas ")) << note.toStdString();
        EXPECT_NE(note.indexOf(QStringLiteral("14, 15 y 16")), -1) << note.toStdString();
        EXPECT_EQ(note.indexOf(QStringLiteral(" 1 ")), -1) << note.toStdString();
        EXPECT_TRUE(panel.pagesNote()->isVisible());
        EXPECT_FALSE(panel.signatures().empty());
        Screenshots::save(*panel.window(), "paginas-sin-leer");
        panel.cancel();
    }
    PageProcess::useProgram({});
    fs::remove_all(notes);
}

}  // namespace
