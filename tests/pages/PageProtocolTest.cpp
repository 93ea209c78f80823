// A page's text and its drawing as the page process sends them: every box arrives as the same
// doubles, whatever follows from the box before, and an answer that is not exactly what was asked
// for is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "pages/PageProtocol.h"

namespace {

bool sameBits(const PageTextBox& a, const PageTextBox& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Lines of words whose letters start where the one before ends (as a text engine lays them out),
// a column of letters written downwards, surrogate pairs sharing a box, blanks without one,
// boxes that follow only nearly (a letter a rounding step away, another line), negative zeros
// and values that are not finite.
PageText generated() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> width(2, 9), place(0, 800);
    PageText out;
    auto add = [&](char16_t c, PageTextBox box) {
        out.text.push_back(c);
        out.boxes.push_back(box);
    };
    for (int line = 0; line < 40; ++line) {
        double x = place(random);
        const double y = 40 + 13.7 * line, height = 9.3 + line % 3;
        for (int word = 0; word < 8; ++word) {
            for (int letter = 0; letter < 1 + (line + word) % 7; ++letter) {
                const double w = width(random);
                add(u'a', {x, y, w, height});
                x += w;
            }
            add(u' ', {});
            x += 3;
        }
        add(u'\n', {});
    }
    double y = 100;
    for (int k = 0; k < 12; ++k) {
        const double h = width(random);
        add(u'v', {500, y, 10, h});
        y += h;
    }
    add(u'\xD83D', {20, 30, 12, 12});
    add(u'\xDE00', {20, 30, 12, 12});
    const PageTextBox last = out.boxes.back();
    add(u'b', {std::nextafter(last.x + last.width, 1e9), last.y, 5, last.height});
    add(u'c', {out.boxes.back().x + out.boxes.back().width, last.y + 1, 5, last.height});
    add(u'd', {-0.0, 0.0, 0.0, 0.0});
    add(u'e', {0.0, -0.0, 4, 4});
    const double inf = std::numeric_limits<double>::infinity();
    add(u'f', {std::nan(""), 10, 4, 4});
    add(u'g', {10, inf, 4, 4});
    add(u'h', {10, 20, -inf, 4});
    add(u'i', {1e308, 20, 1e308, 4});
    add(u'j', {inf, 20, 4, 4});
    return out;
}

}  // namespace

TEST(PageProtocol, ATextArrivesWithEveryBoxBitForBitAndNothingNotFinite) {
    const PageText sent = generated();
    const std::string payload = PageProtocol::encode(sent);
    const std::optional<PageText> got = PageProtocol::decodeText(payload);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, sent.text);
    ASSERT_EQ(got->boxes.size(), sent.boxes.size());
    for (std::size_t i = 0; i < sent.boxes.size(); ++i) {
        const PageTextBox& b = sent.boxes[i];
        auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        const PageTextBox want{finite(b.x), finite(b.y), finite(b.width), finite(b.height)};
        EXPECT_TRUE(sameBits(got->boxes[i], want)) << "unit " << i;
    }
    // Most boxes follow from the one before: far fewer bytes than four doubles a unit.
    EXPECT_LT(payload.size(), sent.text.size() * (2 + 4 * sizeof(double)) / 2);

    // A text with fewer boxes than units: the rest have none; one with no units at all.
    PageText shortBoxes = sent;
    shortBoxes.boxes.resize(10);
    const std::optional<PageText> cut = PageProtocol::decodeText(PageProtocol::encode(shortBoxes));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->boxes.size(), sent.text.size());
    EXPECT_TRUE(sameBits(cut->boxes[9], sent.boxes[9]));
    EXPECT_TRUE(sameBits(cut->boxes[10], PageTextBox{}));
    const std::optional<PageText> none = PageProtocol::decodeText(PageProtocol::encode(PageText{}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->text.empty() && none->boxes.empty());

    // A room used again holds the same answer as a fresh one.
    std::string room = PageProtocol::encode(sent) + std::string(1000, 'x');
    PageProtocol::encode(sent, room);
    EXPECT_EQ(room, payload);
}

TEST(PageProtocol, AnAnswerThatIsNotExactlyATextIsRefused) {
    const std::string good = PageProtocol::encode(generated());
    ASSERT_TRUE(PageProtocol::decodeText(good));
    // Every cut short, and one byte more.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(PageProtocol::decodeText(good.substr(0, size))) << size;
    EXPECT_FALSE(PageProtocol::decodeText(good + '\0'));
    // A tag that is none.
    PageText one;
    one.text = u"a";
    one.boxes = {{1, 2, 3, 4}};
    std::string bad = PageProtocol::encode(one);
    const std::size_t tag = 1 + 8 + 2;
    for (int value : {5, 17, 255}) {
        bad[tag] = static_cast<char>(value);
        EXPECT_FALSE(PageProtocol::decodeText(bad)) << value;
    }
    // More units than any answer may hold, or than the bytes that follow hold.
    for (std::uint64_t units :
         {PageProtocol::maxTextUnits + 1, std::uint64_t(1) << 62, std::uint64_t(good.size())}) {
        std::string lying = good;
        std::memcpy(lying.data() + 1, &units, sizeof units);
        EXPECT_FALSE(PageProtocol::decodeText(lying)) << units;
    }
    EXPECT_FALSE(PageProtocol::decodeText(PageProtocol::encodeNothing()));
    EXPECT_FALSE(PageProtocol::decodeText(PageProtocol::encodeWords(u"abc")));
}

// A page's drawing as the page process sends it: what the process read comes back as the same
// doubles; a drawing holding a number that is not finite is not sent; and an answer that is not
// exactly a drawing (cut short, one byte more, a kind the ink map does not know, a number that is
// not finite, more shapes or segments than the bytes hold) is refused, whichever byte is wrong.
TEST(PageProtocol, ADrawingArrivesAsReadAndAnythingElseIsRefused) {
    DrawnInk drawn;
    drawn.strictGlyphs = true;
    drawn.shapes.push_back({{72.25, 700.5, 200, 20}, 1, InkShape::Kind::certain,
                            InkShape::Edges::adjusted});
    drawn.shapes.push_back({{10, 10, 0.1, 30}, 0.35, InkShape::Kind::strict});
    auto stroke = std::make_shared<InkStroke>();
    stroke->start = {10, 10};
    stroke->segments = {{{40, 10}, false, {}, {}}, {{40, 40}, true, {45, 20}, {45, 30}}};
    stroke->closed = true;
    stroke->cap = 1;
    stroke->join = 2;
    stroke->halfWidth = 0.4;
    drawn.shapes.push_back({{9, 9, 37, 32}, 1, InkShape::Kind::certain,
                            InkShape::Edges::antialiased, stroke});
    const std::optional<std::string> good = PageProtocol::encode(drawn);
    ASSERT_TRUE(good);
    const std::optional<DrawnInk> back = PageProtocol::decodeDrawing(*good);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->strictGlyphs);
    ASSERT_EQ(back->shapes.size(), 3u);
    EXPECT_EQ(back->shapes[1].darkness, 0.35);
    EXPECT_EQ(back->shapes[0].edges, InkShape::Edges::adjusted);
    ASSERT_TRUE(back->shapes[2].stroke);
    EXPECT_EQ(back->shapes[2].stroke->segments[1].c2.y, 30);
    EXPECT_EQ(back->shapes[2].stroke->join, 2);
    EXPECT_EQ(PageProtocol::encode(*back), good);

    for (double wrong : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        DrawnInk bad = drawn;
        bad.shapes[1].rect.width = wrong;
        EXPECT_FALSE(PageProtocol::encode(bad));
    }
    for (std::size_t size = 0; size < good->size(); ++size)
        EXPECT_FALSE(PageProtocol::decodeDrawing(good->substr(0, size))) << size;
    EXPECT_FALSE(PageProtocol::decodeDrawing(*good + '\0'));
    // Every byte changed to a few values: what is taken is still a drawing the map can use.
    for (std::size_t at = 0; at < good->size(); ++at)
        for (unsigned char value : {0x03, 0x7f, 0xff}) {
            std::string changed = *good;
            changed[at] = static_cast<char>(value);
            const std::optional<DrawnInk> taken = PageProtocol::decodeDrawing(changed);
            if (!taken) continue;
            for (const InkShape& s : taken->shapes) {
                EXPECT_TRUE(std::isfinite(s.rect.x) && std::isfinite(s.rect.width) &&
                            std::isfinite(s.darkness))
                    << at;
                EXPECT_LE(static_cast<int>(s.kind), 2) << at;
                EXPECT_LE(static_cast<int>(s.edges), 2) << at;
            }
        }
    EXPECT_FALSE(PageProtocol::decodeDrawing(PageProtocol::encodeNothing()));
    EXPECT_FALSE(PageProtocol::decodeDrawing(PageProtocol::encode(PageWork{})));
}
