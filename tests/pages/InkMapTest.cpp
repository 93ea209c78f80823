#include <gtest/gtest.h>

#include <tuple>

#include "pages/InkMap.h"
#include "pages/PageProcess.h"
#include "support/DrawnShapes.h"
#include "pdf/PDFFile.h"
#include "signing/PlacementTestSupport.h"
#include "support/FormFixtures.h"
#include "support/TestUtil.h"

using namespace placementtest;

namespace {

InkMap mapOf(const GreyImage& image, double w, double h, bool faint = false,
             const std::vector<PageAnnotation>& annotations = {}, const PageText& text = {}) {
    std::optional<InkMap> map =
        InkMap::make(image, text, DisplaySpace({0, 0, w, h}, 0), annotations, faint);
    EXPECT_TRUE(map.has_value());
    return *map;
}

}  // namespace

TEST(InkMap, SizesFollowTheUprightBox) {
    GreyImage none;
    std::optional<InkMap> letter = InkMap::make(none, {}, DisplaySpace({0, 0, 612, 792}, 0), {});
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->width(), 1224);
    EXPECT_EQ(letter->height(), 1584);
    EXPECT_EQ(letter->sums().size(), 1225u * 1585u);

    std::optional<InkMap> turned = InkMap::make(none, {}, DisplaySpace({30, 40, 612, 792}, 90), {});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 1584);
    EXPECT_EQ(turned->height(), 1224);
    EXPECT_EQ(turned->box(), (Rect{0, 0, 792, 612}));

    std::optional<InkMap> odd = InkMap::make(none, {}, DisplaySpace({0, 0, 100.2, 50.7}, 0), {});
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->width(), 201);
    EXPECT_EQ(odd->height(), 102);
}

TEST(InkMap, RefusesEmptyAndOversizedPages) {
    GreyImage none;
    EXPECT_FALSE(InkMap::make(none, {}, DisplaySpace({0, 0, 0, 792}, 0), {}));
    EXPECT_FALSE(InkMap::make(none, {}, DisplaySpace({0, 0, 612, -1}, 0), {}));
    EXPECT_FALSE(InkMap::make(none, {}, DisplaySpace({0, 0, 3162.3, 3162.3}, 0), {}));
    // Few pixels by area, but whole rows of a very long strip would not fit.
    EXPECT_FALSE(InkMap::make(none, {}, DisplaySpace({0, 0, 1e12, 1e-9}, 0), {}));
    EXPECT_FALSE(InkMap::make(none, {}, DisplaySpace({0, 0, 30e6, 0.1}, 0), {}));
    // Just under the cap by the exact size, although its whole pixels are a few more.
    std::optional<InkMap> largest =
        InkMap::make(none, {}, DisplaySpace({0, 0, 3162.2, 3162.2}, 0), {});
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->width(), 6325);
    EXPECT_TRUE(largest->isEmpty({0, 0, 3162, 3162}));
}

TEST(InkMap, EmptinessOfRectangles) {
    GreyImage image = whiteImage(200, 100);
    paint(image, 100, {50, 40, 10, 10}, 0);     // ink
    paint(image, 100, {120, 40, 10, 10}, 220);  // light grey
    InkMap strong = mapOf(image, 200, 100);
    InkMap faint = mapOf(image, 200, 100, true);

    EXPECT_FALSE(strong.isEmpty({55, 45, 1, 1}));
    EXPECT_FALSE(strong.isEmpty({0, 0, 200, 100}));
    EXPECT_TRUE(strong.isEmpty({61, 40, 50, 10}));
    EXPECT_TRUE(strong.isEmpty({55, 45, 0, 20}));         // covers no pixel
    EXPECT_TRUE(strong.isEmpty({-500, -500, 100, 100}));  // wholly outside
    EXPECT_TRUE(strong.isEmpty({NAN, 0, 10, 10}));
    EXPECT_FALSE(strong.isEmpty({-100, 45, 156, 1}));  // partly outside, clamped

    // Grey 220 is ink only with the faint threshold.
    EXPECT_TRUE(strong.isEmpty({120, 40, 10, 10}));
    EXPECT_FALSE(faint.isEmpty({120, 40, 10, 10}));
}

TEST(InkMap, AnnotationsAreInkExceptLinks) {
    GreyImage image = whiteImage(300, 300);
    std::vector<PageAnnotation> annotations{{"Widget", "Tx", {20, 20, 100, 30}},
                                            {"Link", "", {150, 150, 100, 30}},
                                            {"", "", {20, 200, 40, 40}}};
    // Page space differs from display space on a rotated page: the fill follows the annotation.
    InkMap map = mapOf(image, 300, 300, false, annotations);
    EXPECT_FALSE(map.isEmpty({60, 30, 1, 1}));
    EXPECT_TRUE(map.isEmpty({150, 150, 100, 30}));
    EXPECT_FALSE(map.isEmpty({30, 210, 1, 1}));

    std::optional<InkMap> turned = InkMap::make(image, {}, DisplaySpace({0, 0, 300, 300}, 90),
                                                {{"Widget", "Sig", {20, 20, 100, 30}}});
    ASSERT_TRUE(turned);
    Rect display = DisplaySpace({0, 0, 300, 300}, 90).display({20, 20, 100, 30});
    EXPECT_FALSE(turned->isEmpty({display.midX(), display.midY(), 1, 1}));
    EXPECT_TRUE(turned->isEmpty({60, 30, 1, 1}));
}

TEST(InkMap, TypedUnderscoresLeaveNoInk) {
    SyntheticPage page(300, 200);
    Rect line = page.write(20, 100, "Nombre: ____________");
    // The renderer draws the underscores as a line at the cells' bottom.
    Rect underscores{20 + 8 * charWidth, 100, 12 * charWidth, 1};
    page.rule(underscores);
    InkMap map = page.ink();
    EXPECT_TRUE(map.isEmpty(underscores));
    EXPECT_FALSE(map.isEmpty({20, 100, 6 * charWidth, charHeight}));  // the label stays
    EXPECT_TRUE(map.isEmpty({underscores.x, line.y - 0.5, underscores.width, line.height}));

    // A drawn rule in the same place stays ink.
    SyntheticPage drawn(300, 200);
    drawn.write(20, 100, "Nombre:");
    drawn.rule(underscores);
    EXPECT_FALSE(drawn.ink().isEmpty(underscores));
}

// A table row: a label cell from x 50 to 150 and a blank cell from 150 to 350, y 500 to 520.
struct Row {
    SyntheticPage page{595, 842};
    Rect label;
    Row(double rightEdge = 350) {
        page.frame({50, 500, 100, 20});
        page.frame({149, 500, rightEdge - 149, 20});
        label = page.write(55, 505, "Nombre");
    }
};

TEST(InkMapCell, FindsTheClosedCellRightOfALabel) {
    Row row;
    std::optional<Rect> cell = row.page.ink().cell(row.label, 571);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(near(*cell, {151, 501, 198, 18}, 1.5))
        << cell->x << " " << cell->y << " " << cell->width << " " << cell->height;
}

TEST(InkMapCell, RefusesOpenNarrowGappedOrUnruledCells) {
    {  // No right border before the limit.
        SyntheticPage page;
        page.rule({50, 500, 400, 1});
        page.rule({50, 519, 400, 1});
        page.rule({149, 500, 2, 20});
        Rect label = page.write(55, 505, "Nombre");
        EXPECT_FALSE(page.ink().cell(label, 300));
    }
    {  // Narrower than 20 pt (and, as a control, just wide enough).
        Row row(168);
        EXPECT_FALSE(row.page.ink().cell(row.label, 571));
        Row wider(176);
        EXPECT_TRUE(wider.page.ink().cell(wider.label, 571));
    }
    {  // A 1-pt gap in the right border within the label's height.
        Row row;
        row.page.rule({348, 509, 3, 1}, 255);
        EXPECT_FALSE(row.page.ink().cell(row.label, 571));
    }
    {  // The cell's top is not ruled across.
        Row row;
        row.page.rule({200, 518, 60, 3}, 255);
        EXPECT_FALSE(row.page.ink().cell(row.label, 571));
    }
    {  // Nor its bottom.
        Row row;
        row.page.rule({200, 499, 60, 3}, 255);
        EXPECT_FALSE(row.page.ink().cell(row.label, 571));
    }
    {  // The right border lies beyond the limit.
        Row row;
        EXPECT_FALSE(row.page.ink().cell(row.label, 300));
    }
}

// The search across a cell's free columns reports the doubtful and strict ink it passes, and
// stops at it only while doubtful ink counts.
TEST(InkMapCell, DoubtInsideTheCellIsReportedAndStopsTheSearchOnlyAsInk) {
    using Kind = InkMap::Shape::Kind;
    const DisplaySpace space({0, 0, 595, 842}, 0);
    const Rect label{100, 500, 60, 12};
    auto search = [&](Kind kind, bool asInk) {
        // A box from x 170 to 471, y 495 to 518, and a speck inside it halfway across.
        std::vector<InkMap::Shape> shapes = {{{170, 495, 1, 23}},
                                             {{470, 495, 1, 23}},
                                             {{170, 495, 301, 1}},
                                             {{170, 517, 301, 1}},
                                             {{320, 505, 2, 2}, 1, kind}};
        std::optional<InkMap> map = InkMap::make(shapes, {}, space, {});
        EXPECT_TRUE(map);
        if (!map) return std::tuple{std::optional<Rect>{}, false, false};
        map->doubt(asInk);
        std::optional<Rect> cell = map->cell(label, 571);
        return std::tuple{cell, map->doubted(), map->strictlyDoubted()};
    };
    for (Kind kind : {Kind::doubtful, Kind::strict}) {
        const bool strict = kind == Kind::strict;
        auto [asInk, doubtedAsInk, strictAsInk] = search(kind, true);
        EXPECT_FALSE(asInk);
        EXPECT_TRUE(doubtedAsInk);
        EXPECT_EQ(strictAsInk, strict);
        auto [free, doubted, strictly] = search(kind, false);
        ASSERT_TRUE(free);
        EXPECT_TRUE(near(*free, {171, 496, 299, 21}, 1.0));
        EXPECT_TRUE(doubted);
        EXPECT_EQ(strictly, strict);
    }
}

TEST(InkMapEmptyCell, EnclosedFreeRectangles) {
    SyntheticPage page;
    page.frame({100, 100, 200, 50});
    page.frame({100, 300, 200, 50});
    page.rule({150, 349, 20, 1}, 255);  // a gap in the second box's top
    InkMap map = page.ink();

    std::optional<Rect> cell = map.emptyCell({200, 125});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(near(*cell, {101, 101, 198, 48}, 1.0));
    EXPECT_FALSE(map.emptyCell({100.5, 125}));  // on ink
    EXPECT_FALSE(map.emptyCell({400, 600}));    // open area
    EXPECT_FALSE(map.emptyCell({200, 325}));    // border not inked all along
}

// A probe in open space is no cell as soon as it grows too large, but the doubtful and strict ink
// its growth would still meet decides whether the answer needs the page's rendering: it is
// reported whatever the probe met before.
TEST(InkMapEmptyCell, AnOpenProbeReportsTheDoubtItsGrowthMeets) {
    using Kind = InkMap::Shape::Kind;
    const DisplaySpace space({0, 0, 595, 842}, 0);
    auto probe = [&](const std::vector<InkMap::Shape>& shapes) {
        std::optional<InkMap> map = InkMap::make(shapes, {}, space, {});
        EXPECT_TRUE(map);
        if (!map) return std::pair{false, false};
        map->doubt(true);
        // Open for 300 pt to the left, so that growth alone ends the search before the ink
        // right of and under the probe is met.
        EXPECT_FALSE(map->emptyCell({400, 400}));
        return std::pair{map->doubted(), map->strictlyDoubted()};
    };
    const InkMap::Shape right{{450, 380, 20, 40}, 1, Kind::doubtful};
    const InkMap::Shape under{{380, 440, 40, 20}, 1, Kind::strict};
    const InkMap::Shape far{{10, 10, 5, 5}, 1, Kind::strict};
    EXPECT_EQ(probe({right}), std::pair(true, false));
    EXPECT_EQ(probe({right, under}), std::pair(true, true));
    EXPECT_EQ(probe({right, far}), std::pair(true, false));
    EXPECT_EQ(probe({far}), std::pair(false, false));
}

TEST(InkMapCells, ColumnUnderAHeader) {
    SyntheticPage page;
    Rect header = page.write(100, 760, "Importe");
    // Five ruled cells of 20 pt under the header, x 80 to 200.
    for (int i = 0; i <= 5; ++i) page.rule({80, 750 - 20.0 * i, 120, 1});
    page.rule({80, 650, 1, 101});
    page.rule({199, 650, 1, 101});
    InkMap map = page.ink();
    std::vector<Rect> cells = map.cells(header);
    ASSERT_EQ(cells.size(), 5u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_TRUE(near(cells[i], {81, 731 - 20.0 * i, 118, 19}, 1.0)) << i;
        if (i) {
            EXPECT_LT(cells[i].maxY(), cells[i - 1].minY() + 0.01);
        }
    }
    EXPECT_EQ(map.cells(header, 2).size(), 2u);
}

TEST(InkMapCells, SixtyCellsAtMostByDefault) {
    SyntheticPage page;
    Rect header = page.write(100, 815, "Concepto");
    for (int i = 0; i <= 70; ++i) page.rule({80, 805 - 11.0 * i, 120, 1});
    page.rule({80, 805 - 770, 1, 771});
    page.rule({199, 805 - 770, 1, 771});
    InkMap map = page.ink();
    EXPECT_EQ(map.cells(header).size(), 60u);
    EXPECT_EQ(map.cells(header, 100).size(), 70u);
}

TEST(InkMapCells, ThickRuleLooksFurtherForAnAlignedCell) {
    SyntheticPage page;
    Rect header = page.write(100, 760, "Importe");
    page.rule({80, 750, 120, 1});
    page.rule({80, 730, 120, 1});
    page.rule({80, 706, 120, 5});  // thick rule
    page.rule({80, 686, 120, 1});
    page.rule({80, 686, 1, 65});
    page.rule({199, 686, 1, 65});
    // The cell after the thick rule split, so that it no longer lines up: not taken.
    SyntheticPage shifted = page;
    shifted.rule({120, 686, 1, 20});
    EXPECT_EQ(page.ink().cells(header).size(), 3u);
    EXPECT_EQ(shifted.ink().cells(header).size(), 2u);
}

TEST(InkMap, ManyLargeFillsCostTheirCountNotTheirArea) {
    // Every annotation and underscore box of a hostile page covering the whole page: painting each
    // one pixel by pixel would take minutes.
    const Rect page{0, 0, 595, 842};
    std::vector<PageAnnotation> annotations(100'000, PageAnnotation{"Square", "", page});
    annotations.push_back({"Link", "", {0, 0, 595, 842}});
    annotations.push_back({"Widget", "Sig", {100, 100, 50, 20}});
    PageText text;
    for (int i = 0; i < 100'000; ++i) {
        text.text.push_back(u'_');
        text.boxes.push_back({300, 842 - 420, 40, 20});  // display x 300..340, y 400..420
    }
    const double start = testutil::processorSeconds();
    std::optional<InkMap> map =
        InkMap::make(whiteImage(595, 842), text, DisplaySpace(page, 0), annotations);
    const double seconds = testutil::processorSeconds() - start;
    ASSERT_TRUE(map);
    EXPECT_LT(seconds, 5.0) << "seconds of processor time";
    // Annotations are ink; the underscores, painted after them, are not.
    EXPECT_FALSE(map->isEmpty({10, 10, 1, 1}));
    EXPECT_FALSE(map->isEmpty({299, 410, 0.5, 1}));
    EXPECT_TRUE(map->isEmpty({299.5, 399, 41, 22}));
    EXPECT_FALSE(map->isEmpty({299.5, 398, 41, 24}));

    // The same map as from one annotation and one underscore painted in turn.
    PageText one;
    one.text = u"_";
    one.boxes = {text.boxes[0]};
    std::optional<InkMap> single = InkMap::make(whiteImage(595, 842), one, DisplaySpace(page, 0),
                                                {annotations[0], annotations.back()});
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->sums() == map->sums());
}

// Maps made one after another with a reading's buffers take over the tables of the maps done
// with, whatever those held, and hold what maps made afresh hold: a page inked all over, then
// pages of other sizes (larger, smaller, a rendering shorter than the page) with annotations and
// typed underscores over their ink, at both thresholds.
TEST(InkMap, MapsTakeOverTheTablesOfMapsDoneWith) {
    InkMap::Buffers buffers;
    auto made = [&](const GreyImage& image, double w, double h, bool faint,
                    const std::vector<PageAnnotation>& annotations, const PageText& text,
                    InkMap::Buffers* with) {
        std::optional<InkMap> map = InkMap::make(InkMap::Rendering{image, InkMap::scale}, text,
                                                 DisplaySpace({0, 0, w, h}, 0), annotations,
                                                 faint, with);
        EXPECT_TRUE(map);
        return std::move(*map);
    };
    GreyImage black = whiteImage(595, 842);
    std::fill(black.pixels.begin(), black.pixels.end(), 0);
    InkMap first = made(black, 595, 842, true, {}, {}, &buffers);
    const std::int32_t* table = first.sums().data();
    std::move(first).recycle(buffers);
    ASSERT_EQ(buffers.tables.size(), 1u);

    PageText underscores;
    underscores.text = u"a__";
    underscores.boxes = {{100, 100, 6, 10}, {106, 300, 6, 10}, {112, 300, 6, 10}};
    const std::vector<PageAnnotation> annotations{{"Widget", "Tx", {90, 530, 60, 20}},
                                                  {"Link", "", {0, 0, 50, 50}}};
    struct Page {
        double w, h, renderedHeight;
    };
    for (const Page& page : {Page{612, 792, 792}, Page{400, 300, 300}, Page{595, 842, 600}})
        for (bool faint : {true, false}) {
            SCOPED_TRACE(std::to_string(page.w) + " x " + std::to_string(page.h));
            GreyImage image = whiteImage(page.w, page.renderedHeight);
            paint(image, page.renderedHeight, {80, page.renderedHeight - 320, 200, 40}, 220);
            paint(image, page.renderedHeight, {20, 20, 30, 30}, 0);
            const InkMap fresh = made(image, page.w, page.h, faint, annotations, underscores,
                                      nullptr);
            InkMap taken = made(image, page.w, page.h, faint, annotations, underscores, &buffers);
            EXPECT_TRUE(taken.sums() == fresh.sums());
            EXPECT_TRUE(buffers.tables.empty());
            if (page.w * page.h <= 595 * 842) {
                EXPECT_EQ(taken.sums().data(), table);
            }
            table = taken.sums().data();
            std::move(taken).recycle(buffers);
        }
}

TEST(InkMap, SearchesFromFarOutsideThePageEnd) {
    Row row;
    InkMap map = row.page.ink();
    EXPECT_FALSE(map.cell({-1e17, 505, 10, 10}, 571));
    EXPECT_FALSE(map.cell({-1e9, 505, 10, 10}, 571));
    EXPECT_FALSE(map.emptyCell({1e19, 510}));
    EXPECT_FALSE(map.emptyCell({200, -1e19}));
    EXPECT_TRUE(map.cells({100, 1e19, 10, 10}).empty());
    EXPECT_TRUE(map.cells({1e19, 510, 10, 10}).empty());
}

// Frames of every size, some with a side broken, drawn on whole pixels: the cells, closed boxes
// and tick columns found from the shapes are those found from the page's rendering, and so are
// those of a map of doubtful shapes once the rendering settles it.
TEST(InkMap, AnswersFromShapesAreThoseFromTheirRendering) {
    using Shape = InkMap::Shape;
    const double side = 300;
    const DisplaySpace space({0, 0, side, side}, 0);
    GreyImage image = whiteImage(side, side);
    std::vector<Shape> certain, doubtful;
    auto ink = [&](const Rect& r) {
        for (int y = static_cast<int>(2 * (side - r.maxY())); y < 2 * (side - r.minY()); ++y)
            for (int x = static_cast<int>(2 * r.minX()); x < 2 * r.maxX(); ++x)
                image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
        certain.push_back({r, 1, Shape::Kind::certain, Shape::Edges::adjusted});
        doubtful.push_back({r, 1, Shape::Kind::doubtful});
    };
    std::uint32_t seed = 20261211;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int k = 0; k < 30; ++k) {
        const Rect box{next(400) * 0.5, next(500) * 0.5, 6 + next(140) * 0.5, 6 + next(50) * 0.5};
        const double gap = next(3) == 0 ? box.minX() + std::floor(box.width) / 2 : -1;
        if (gap < 0) {
            ink({box.x, box.y, box.width, 1});
        } else {
            ink({box.x, box.y, gap - box.x, 1});
            ink({gap + 1, box.y, box.maxX() - gap - 1, 1});
        }
        ink({box.x, box.maxY() - 1, box.width, 1});
        ink({box.x, box.y, 1, box.height});
        ink({box.maxX() - 1, box.y, 1, box.height});
    }
    const InkMap rendered = mapOf(image, side, side);
    std::optional<InkMap> drawn = InkMap::make(certain, {}, space, {});
    std::optional<InkMap> settled = InkMap::make(doubtful, {}, space, {});
    ASSERT_TRUE(drawn && settled);
    settled->settle({0, 0, image.width, image.height}, image, {}, space, {});
    int cells = 0;
    for (double y = 3; y < side; y += 6.5)
        for (double x = 2; x < side; x += 7.5) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const Rect label{x, y, 12, 8};
            const std::optional<Rect> cell = rendered.cell(label, side);
            const std::optional<Rect> closed = rendered.emptyCell({x, y});
            const std::vector<Rect> column = rendered.cells(label);
            cells += cell.has_value() + closed.has_value() + static_cast<int>(column.size());
            for (const InkMap* map : {&*drawn, &*settled}) {
                SCOPED_TRACE(map == &*drawn ? "drawn" : "settled");
                map->doubt(true);
                EXPECT_EQ(map->cell(label, side), cell);
                EXPECT_EQ(map->emptyCell({x, y}), closed);
                EXPECT_EQ(map->cells(label), column);
            }
        }
    EXPECT_GT(cells, 100);
}

// Grids of tick boxes of certain, doubtful and strict ink among doubtful glyphs: a map whose
// searches test their strips one by one (a page of more than 2,048 pixels each way, where no
// band's lines are gathered) and one that gathers them answer alike, with the same doubt, strict
// doubt and doubtful slice, whether doubt counts as ink or not.
TEST(InkMap, AnswersFromGatheredLinesAreThoseOfStripByStrip) {
    using Shape = InkMap::Shape;
    using Kind = Shape::Kind;
    const double side = 300, large = 1100, lift = large - side;
    const DisplaySpace small({0, 0, side, side}, 0), big({0, 0, large, large}, 0);
    std::vector<Shape> shapes, lifted;
    auto ink = [&](const Rect& r, Kind kind) {
        shapes.push_back({r, 1, kind, Shape::Edges::adjusted});
        lifted.push_back({{r.x, r.y + lift, r.width, r.height}, 1, kind, Shape::Edges::adjusted});
    };
    std::uint32_t seed = 20261213;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    // A frame of certain ink 45 pt wide along the smaller page's edges, where every search
    // there stops before either page's edge could stop it.
    const double frame = 45;
    for (const Rect& band : {Rect{0, 0, side, frame}, Rect{0, side - frame, side, frame},
                             Rect{0, 0, frame, side}, Rect{side - frame, 0, frame, side}})
        ink(band, Kind::certain);
    const Kind kinds[] = {Kind::certain, Kind::doubtful, Kind::strict};
    for (int grid = 0; grid < 6; ++grid) {
        const double boxSide = 6 + next(8), pitch = boxSide + 2 + next(8);
        const double x0 = frame + 10 + next(90), y0 = frame + 5 + next(100);
        const Kind kind = kinds[next(3)];
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column) {
                const double x = x0 + column * (pitch + 10), y = y0 + row * pitch;
                ink({x, y, boxSide, 1}, kind);
                ink({x, y + boxSide - 1, boxSide, 1}, kind);
                ink({x, y, 1, boxSide}, kind);
                ink({x + boxSide - 1, y, 1, boxSide}, next(4) == 0 ? kinds[next(3)] : kind);
                // A glyph beside the box, and now and then one inside it.
                ink({x - 6 - next(3) * 0.5, y + 1, 4.5, 6.5}, Kind::doubtful);
                if (next(5) == 0) ink({x + 2, y + 2, 2.5, 3}, kinds[1 + next(2)]);
            }
    }
    std::optional<InkMap> gathered = InkMap::make(shapes, {}, small, {});
    std::optional<InkMap> stepped = InkMap::make(lifted, {}, big, {});
    ASSERT_TRUE(gathered && stepped);
    auto up = [&](Rect r) { return Rect{r.x, r.y - lift, r.width, r.height}; };
    auto state = [&](const InkMap& map) {
        std::optional<InkMap::Slice> slice = map.doubtfulSlice();
        if (slice) {  // within the smaller page
            slice->width = std::min(slice->x + slice->width, 600) - slice->x;
            slice->height = std::min(slice->y + slice->height, 600) - slice->y;
        }
        return std::tuple(map.doubted(), map.strictlyDoubted(), slice.has_value(),
                          slice ? std::tuple(slice->x, slice->y, slice->width, slice->height)
                                : std::tuple(0, 0, 0, 0));
    };
    int found = 0, doubted = 0;
    for (bool asInk : {true, false})
        for (double y = frame - 5; y < side - frame; y += 2.5)
            for (double x = frame - 5; x < side - frame; x += 3.5) {
                SCOPED_TRACE(testing::Message() << x << ", " << y << (asInk ? " as ink" : ""));
                gathered->doubt(asInk);
                stepped->doubt(asInk);
                const std::optional<Rect> a = gathered->emptyCell({x, y});
                std::optional<Rect> b = stepped->emptyCell({x, y + lift});
                if (b) b = up(*b);
                EXPECT_EQ(a, b);
                EXPECT_EQ(state(*gathered), state(*stepped));
                found += a.has_value();
                doubted += gathered->doubted();
                const Rect label{x, y, 8, 7};
                gathered->doubt(asInk);
                stepped->doubt(asInk);
                std::vector<Rect> column = stepped->cells({x, y + lift, 8, 7});
                for (Rect& r : column) r = up(r);
                EXPECT_EQ(gathered->cells(label), column);
                std::optional<Rect> cell = stepped->cell({x, y + lift, 8, 7}, side);
                if (cell) cell = up(*cell);
                EXPECT_EQ(gathered->cell(label, side), cell);
                EXPECT_EQ(state(*gathered), state(*stepped));
            }
    EXPECT_GT(found, 50);
    EXPECT_GT(doubted, 50);
}

// Strokes along paths with curves (boxes with corners from a hairline's width to round ends,
// round tick boxes, open arcs with each cap, joins of each kind, pens of several widths and
// greys, off the grid of pixels and samples): every pixel whose ink the drawing tells for sure
// is ink in Poppler's rendering exactly when the drawing says so, at both thresholds, and
// doubt is left on few of them.
TEST(InkMap, StrokesWithCurvesFromTheDrawingAreThoseOfTheRendering) {
    auto n = [](double v) { return std::to_string(v) + " "; };
    auto rounded = [&](double x, double y, double w, double h, double r) {
        const double k = 0.5523 * r, x1 = x + w, y1 = y + h;
        return n(x + r) + n(y) + "m " + n(x1 - r) + n(y) + "l " + n(x1 - r + k) + n(y) + n(x1) +
               n(y + r - k) + n(x1) + n(y + r) + "c " + n(x1) + n(y1 - r) + "l " + n(x1) +
               n(y1 - r + k) + n(x1 - r + k) + n(y1) + n(x1 - r) + n(y1) + "c " + n(x + r) +
               n(y1) + "l " + n(x + r - k) + n(y1) + n(x) + n(y1 - r + k) + n(x) + n(y1 - r) +
               "c " + n(x) + n(y + r) + "l " + n(x) + n(y + r - k) + n(x + r - k) + n(y) +
               n(x + r) + n(y) + "c h S\n";
    };
    std::string content;
    double y = 780.37;
    int k = 0;
    for (double share : {0.05, 0.2, 0.25, 0.35, 0.5})
        for (double width : {0.3, 0.5, 0.8, 1.2}) {
            const double h = 11 + 7 * (k % 3), x = 40.13 + 140 * (k % 4) + 0.07 * k;
            content += (k % 5 == 4 ? "0.4 G " : "0 G ") + n(width) + "w " +
                       rounded(x, y, k % 2 ? h : 110, h, share * h);
            if (++k % 4 == 0) y -= 30.11;
        }
    // Open arcs with each cap, a curve with a sharp bend under each join.
    for (int cap = 0; cap < 3; ++cap)
        content += "0 G 0.8 w " + n(cap) + "J " + n(60 + 150 * cap) + "160.3 m " +
                   n(100 + 150 * cap) + "200.1 " + n(130 + 150 * cap) + "120.7 " +
                   n(150 + 150 * cap) + "180.2 c S\n";
    for (int join = 0; join < 3; ++join)
        content += "0 J 1.1 w " + n(join) + "j " + n(60 + 150 * join) + "60.4 m " +
                   n(90 + 150 * join) + "110.2 " + n(100 + 150 * join) + "110.2 " +
                   n(110 + 150 * join) + "60.9 c " + n(110 + 150 * join) + "100.3 l S\n";
    formfixtures::FormSpec spec;
    spec.pages.emplace_back().graphics = content;
    const std::string pdf = formfixtures::formPDF(spec);
    PDFFile file(pdf);
    const PDFRef page = file.pageRefs().at(0);
    std::unique_ptr<PageProcess> poppler = PageProcess::open(pdf);
    ASSERT_TRUE(poppler);
    const std::optional<DisplaySpace> space = DisplaySpace::of(file, page);
    const std::optional<PageText> text = poppler->text(0);
    ASSERT_TRUE(space && text);
    const std::optional<std::vector<InkMap::Shape>> shapes =
        fixtures::drawnShapes(*poppler, 0, page, *text, *space);
    ASSERT_TRUE(shapes);
    const std::optional<InkMap::Rendering> rendering = InkMap::render(*poppler, 0, *space);
    ASSERT_TRUE(rendering);
    for (bool faint : {true, false}) {
        SCOPED_TRACE(faint ? "light threshold" : "plain threshold");
        const std::optional<InkMap> drawn = InkMap::make(*shapes, *text, *space, {}, faint);
        const std::optional<InkMap> rendered = InkMap::make(*rendering, *text, *space, {}, faint);
        ASSERT_TRUE(drawn && rendered);
        int ink = 0, doubtful = 0, wrong = 0;
        for (int row = 0; row < rendered->height(); ++row)
            for (int column = 0; column < rendered->width(); ++column) {
                const Rect pixel{column / 2.0, 842 - (row + 1) / 2.0, 0.5, 0.5};
                const bool inked = !rendered->isEmpty(pixel);
                drawn->doubt(true);
                const bool asInk = !drawn->isEmpty(pixel);
                if (drawn->doubted()) {
                    ++doubtful;
                    continue;
                }
                ink += inked ? 1 : 0;
                if (asInk != inked && wrong++ < 10)
                    ADD_FAILURE() << "pixel " << column << ", " << row << ": the drawing says "
                                  << (asInk ? "ink" : "paper");
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(ink, 5000);
        EXPECT_LT(doubtful, ink / 5) << ink << " pixels of ink";
    }
}
