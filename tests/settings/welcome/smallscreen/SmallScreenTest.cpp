// The welcome window on a small screen (1024 × 700; a program of its own, since the screen is
// chosen before the application is made): every page lies whole above the footer, its parts one
// under the other, and the first page's sheet is drawn whole, stamp included.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qtsupport/Screenshots.h"
#include "settings/SettingsTestSupport.h"
#include "settings/welcome/SignScene.h"
#include "settings/welcome/WelcomeWindow.h"
#include "../WelcomeTestSupport.h"

using namespace welcometest;

namespace {

QString screenFile() {
    return QDir::tempPath() + QString("/tindra-welcome-small-screen-%1.json").arg(getpid());
}

const bool screenConfigured = [] {
    const QString path = screenFile();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1024,"height":700,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
        std::atexit([] { QFile::remove(screenFile()); });
    }
    return true;
}();

// The rectangle of `widget` in the window's coordinates.
QRect inWindow(QWidget* widget, QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The bounds of the pure white pixels of `image` within `area`: the sheet is the only white
// surface of the first page's drawing (the menu's words are white over its tint, its highlight
// teal).
QRect whiteBounds(const QImage& image, const QRect& area) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

TEST(WelcomeOnASmallScreen, EveryPageFitsAboveTheFooterAndTheSheetIsWhole) {
    ASSERT_TRUE(screenConfigured);
    settingstest::Context ctx;
    Reduced motion{false};
    AnimationClock clock;
    WelcomeWindow w(true, 1, 0, ctx.context);
    ASSERT_EQ(w.window()->size(), QSize(924, 650));
    w.show(0);
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE("página " + std::to_string(page + 1));
        if (page > 0) {
            w.go(page, false);
            w.pages()[page].play();
        }
        clock.sync();
        clock.at(3.3);
        const QImage shot =
            Screenshots::save(*w.window(), QString("welcome-1024x700-page%1").arg(page + 1));
        QWidget* view = w.pages()[page].view;
        const QRect stage = inWindow(view, w.window());
        // The page's parts (header, title, subtitle, body) and the body's own parts, each whole
        // within the page and below the one before.
        auto partsOf = [](QWidget* parent) {
            std::vector<QWidget*> parts;
            for (int i = 0; parent->layout() && i < parent->layout()->count(); ++i)
                if (QWidget* part = parent->layout()->itemAt(i)->widget()) parts.push_back(part);
            return parts;
        };
        std::vector<QWidget*> parts = partsOf(view);
        ASSERT_FALSE(parts.empty());
        std::vector<QWidget*> body = partsOf(parts.back());
        for (const std::vector<QWidget*>& column : {parts, body}) {
            int above = stage.top();
            for (QWidget* part : column) {
                if (!part->isVisible()) continue;
                const QRect r = inWindow(part, w.window());
                EXPECT_GE(r.top(), above) << part->metaObject()->className();
                EXPECT_LE(r.bottom(), stage.bottom()) << part->metaObject()->className();
                // As high as its content needs at its width: nothing of it is cut. (The body as
                // a whole may be lower than its drawing's own height: its parts are looked at.)
                const int needed = part->hasHeightForWidth() ? part->heightForWidth(r.width())
                                                             : part->minimumSizeHint().height();
                if (part != parts.back()) {
                    EXPECT_GE(r.height(), std::max(needed, part->minimumHeight()))
                        << part->metaObject()->className();
                }
                above = r.bottom() + 1;
            }
        }
        if (page == 0) {
            // The turned sheet of 220 × 270 points: its white bounds keep the sheet's proportions
            // (a sheet cut at its foot is wider than it is tall in proportion), and the green
            // stamp at its foot shows.
            auto* scene = view->findChild<SignScene*>();
            ASSERT_TRUE(scene);
            const QRect area =
                inWindow(scene, w.window()).adjusted(300, -30, 0, 30).intersected(stage);
            const QRect sheet = whiteBounds(shot, area);
            ASSERT_FALSE(sheet.isNull());
            const double expected = (270 * std::cos(0.05) + 220 * std::sin(0.05)) /
                                    (220 * std::cos(0.05) + 270 * std::sin(0.05));
            EXPECT_NEAR(double(sheet.height()) / sheet.width(), expected, 0.04)
                << sheet.width() << " × " << sheet.height();
            EXPECT_LT(sheet.bottom(), stage.bottom());
            int green = 0;
            for (int y = sheet.top(); y <= sheet.bottom(); ++y)
                for (int x = sheet.left(); x <= sheet.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::abs(c.red() - 31) < 10 && std::abs(c.green() - 158) < 10 &&
                        std::abs(c.blue() - 89) < 10)
                        ++green;
                }
            EXPECT_GT(green, 300) << "no stamp on the sheet";
        }
    }
}
