// The map of a page's shapes within some rows, the rest strict ink: where a search of it meets
// no strict ink, it is the whole page's map's search.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pages/InkMap.h"

namespace {

using Kind = InkMap::Shape::Kind;

}  // namespace

TEST(InkMapRows, ASearchThatMeetsNoStrictInkIsTheWholeMapsSearch) {
    std::mt19937 random(11);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const DisplaySpace space(Rect{0, 0, 595, 842}, 0);
    int settled = 0, settledCells = 0, unsettled = 0;
    for (int page = 0; page < 40; ++page) {
        // Lines of glyph boxes, and on some lines a label before a box of thin sides (a cell
        // as high as the label, or higher), its sides at times broken or thicker than a rule.
        std::vector<InkMap::Shape> shapes;
        std::vector<Rect> labels;
        for (double y = 800; y > 40; y -= uniform(14, 30)) {
            const double h = uniform(6, 14);
            double x = uniform(30, 80);
            const int words = static_cast<int>(uniform(1, 4));
            for (int w = 0; w < words; ++w) {
                for (int k = static_cast<int>(uniform(1, 9)); k > 0; --k) {
                    const double gw = uniform(2, 8);
                    shapes.push_back({{x, y, gw, h}, 1, Kind::doubtful});
                    x += gw;
                }
                x += uniform(2, 12);
            }
            labels.push_back({30, y, x - 30, h});
            if (uniform(0, 1) < 0.6) {
                const double left = x + uniform(1, 30), width = uniform(15, 200);
                // Sides anywhere, or just at the rows' edges (2 points past the label), where
                // their pixels are half within them.
                const double edges[] = {1.5, 1.75, 1.9, 2, 2.1, 2.25, 2.5, 2.75, 3};
                auto offset = [&] {
                    return uniform(0, 1) < 0.5 ? uniform(-1, 4)
                                               : edges[static_cast<int>(uniform(0, 9)) % 9];
                };
                const double below = offset(), above = offset();
                const double side = uniform(0.3, 2.5), rule = uniform(0.3, 4);
                const double bottom = y - below, top = y + h + above;
                shapes.push_back({{left, bottom - side, width, side}, 1, Kind::doubtful});
                shapes.push_back({{left, top, width * uniform(0.7, 1), side}, 1, Kind::doubtful});
                shapes.push_back({{left, bottom, rule, top - bottom}, 1, Kind::doubtful});
                shapes.push_back(
                    {{left + width - rule, bottom, rule, (top - bottom) * uniform(0.8, 1)},
                     1,
                     Kind::doubtful});
            }
        }
        for (bool faint : {true, false}) {
            std::optional<InkMap> whole =
                InkMap::make(shapes, PageText{}, space, std::vector<PageAnnotation>{}, faint);
            ASSERT_TRUE(whole);
            for (const Rect& label : labels) {
                std::optional<InkMap> rows =
                    InkMap::ofRows(shapes, label.minY() - 2, label.maxY() + 2, space, faint);
                ASSERT_TRUE(rows);
                for (bool asInk : {true, false}) {
                    whole->doubt(asInk);
                    rows->doubt(asInk);
                    const std::optional<Rect> fromWhole = whole->cell(label, 595);
                    const std::optional<Rect> fromRows = rows->cell(label, 595);
                    if (rows->strictlyDoubted()) {
                        ++unsettled;
                        continue;
                    }
                    ++settled;
                    if (fromWhole) ++settledCells;
                    EXPECT_EQ(fromRows, fromWhole);
                    EXPECT_EQ(rows->doubted(), whole->doubted());
                }
            }
        }
    }
    // Every way a search may go: settled without a cell, settled on a cell within the rows,
    // and reaching past them.
    EXPECT_GT(settled - settledCells, 100);
    EXPECT_GT(settledCells, 5);
    EXPECT_GT(unsettled, 20);
}
