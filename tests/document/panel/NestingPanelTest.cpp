// The signing window over one-page files that nest one structure as deep as a file can: the
// structure of the file (arrays, dictionaries, the page tree, /Prev sections, object streams,
// inherited attributes, fields) or of the page's content (arrays, q/Q, BT/ET, BX/EX, marked
// content, inline images, form XObjects, TJ arrays). The application never dies: the window shows
// at once, its search and form reading end within their bounds, the page is read or named as
// unread, and the application's own memory stays that of an ordinary document's window.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <chrono>

#include "PanelFixtures.h"
#include "document/FormSection.h"
#include "document/PagesPreview.h"
#include "document/SigningPanel.h"
#include "pages/PageLimits.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"
#include "support/NestingFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using nestingfiles::Structure;

// Whether the engine opens the file and finds its page.
bool enginePage(const std::string& pdf) {
    try {
        return PDFFile(pdf).pageRefs().size() == 1;
    } catch (const PDFError&) {
        return false;
    }
}

class NestingPanel : public ::testing::TestWithParam<nestingfiles::Nesting> {};

TEST_P(NestingPanel, ShowsReadsAndEndsWithinItsBounds) {
    panelfixtures::Context ctx;
    // The form is read too (its fields are of no use here).
    ctx.context.formSection = [](std::vector<FormField>, const std::string&, const Certificate&,
                                 const std::vector<Certificate>&, DocumentContext&) {
        return std::unique_ptr<FormSection>();
    };
    const std::string pdf = nestingfiles::file(GetParam().structure, GetParam().depth);
    const bool pageFound = enginePage(pdf);
    const auto file = ctx.write("hondo.pdf", pdf);
    auto certificates = panelfixtures::certificates();
    const auto start = Clock::now();
    SigningPanel panel(std::move(certificates), {file}, std::nullopt, std::nullopt, ctx.context);
    panel.begin([](std::optional<SigningOptions>) {});
    QApplication::processEvents();
    EXPECT_TRUE(panel.window()->isVisible());
    while ((panel.searchingPlacements() || panel.readingForm()) &&
           Clock::now() - start < std::chrono::seconds(60))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(panel.searchingPlacements());
    EXPECT_FALSE(panel.readingForm());
    // One page, given no more than its text and ink deadlines by each reader (and the engine's
    // own reading of a tree a million levels deep, some seconds on a machine running the whole
    // suite).
    EXPECT_LE(Clock::now() - start, SigningPanel::searchWaitLimit() +
                                        2 * (PageLimits::textTime + PageLimits::inkTime) +
                                        std::chrono::seconds(8));
    if (panel.preview()) {
        EXPECT_EQ(panel.preview()->pageCount(), 1);
        const QString note = panel.pagesNote()->text();
        EXPECT_TRUE(note.isEmpty() || note.startsWith("No se ha podido leer la página 1 ") ||
                    note.startsWith("No se han podido mostrar"))
            << note.toStdString();
        // A page nested as deep as real files go is read. (Poppler's own reading of a field
        // under a thousand parents takes a second, past a busy machine's page deadline.)
        if (GetParam().depth <= 1000 && GetParam().structure != Structure::fieldKids &&
            GetParam().structure != Structure::fieldParents) {
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        }
    }
    // The card has a place (the corner at least) on any page the engine finds: past the depth of
    // objects it loads inside one another, there is none to sign.
    EXPECT_EQ(panel.signatures().empty(), !pageFound);
    EXPECT_EQ(pageFound, GetParam().structure != Structure::objectStreams);
    // The page's readers keep their memory in the page processes. (The engine itself holds some
    // 600 bytes a level of a structure a million levels deep.)
    if (!GetParam().engine || GetParam().depth <= 1000) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(usage.ru_maxrss, 400L * 1024) << "kB at the most";
    }
    panel.cancel();
}

INSTANTIATE_TEST_SUITE_P(Structures, NestingPanel,
                         ::testing::ValuesIn(nestingfiles::nestings(nestingfiles::programDepths(),
                                                                    true, true)),
                         [](const auto& info) { return nestingfiles::nameOf(info.param); });

}  // namespace
