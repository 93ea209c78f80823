// Text normalisation and the captions of a field: the printed texts left of, above and right of
// it, a wider band above, and the page headings that stand over it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "forms/reader/FormReader.h"
#include "forms/reader/TextSpace.h"
#include "signing/UnicodeText.h"

namespace FormReader {
namespace {

using TextSpace::isSpace;

std::string firstCharacters(const std::string& text, std::size_t count) {
    std::u16string s = UnicodeText::utf16(text);
    if (s.size() <= count) return text;  // never more characters than units
    return UnicodeText::utf8(UnicodeText::prefix(s, count));
}

std::string lastCharacters(const std::string& text, std::size_t count) {
    std::u16string s = UnicodeText::utf16(text);
    if (s.size() <= count) return text;
    return UnicodeText::utf8(UnicodeText::suffix(s, count));
}

std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

// The caption rectangles of a field (see describe).
constexpr double leftReach = 200, leftGap = 2;
constexpr double aboveHeight = 14, aboveOverhang = 20;
constexpr double rightGap = 2, rightWidth = 120;
// How far a field before or after another on its row may reach into it.
constexpr double touching = 1;
constexpr double contextHeight = 42, contextOverhang = 80;
// Characters kept of each side text.
constexpr std::size_t leftKept = 80, aboveKept = 80, rightKept = 60, contextKept = 160;
// Headings: those whose line is at most this much below the field's top still stand above it;
// how far a header and a caption may stand above the field; words of a caption; characters kept.
constexpr double headingTolerance = 2;
constexpr double headerReach = 120, captionReach = 150;
constexpr std::size_t captionWords = 5, maxCaptions = 3, headingKept = 90;

}  // namespace

std::u16string clean(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char16_t c : text) {
        if (isSpace(c)) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.empty()) out.push_back(u' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string clean(std::string_view utf8) {
    // Plain ASCII without white space other than single inner blanks needs no work.
    bool simple = !utf8.empty() && utf8.front() != ' ' && utf8.back() != ' ';
    for (std::size_t i = 0; simple && i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80 || c < 0x20 || (c == ' ' && i > 0 && utf8[i - 1] == ' ')) simple = false;
    }
    if (simple) return std::string(utf8);
    return UnicodeText::utf8(clean(UnicodeText::utf16(utf8)));
}

std::vector<RowNeighbours> rowNeighbours(const std::vector<Rect>& rects) {
    constexpr std::size_t none = SIZE_MAX;
    const std::size_t n = rects.size();
    // The nearest field before and after each one on its row.
    std::vector<std::size_t> before(n, none), after(n, none);
    // The fields by vertical centre: those whose centre lies within a field's height are a range.
    std::vector<std::pair<double, std::size_t>> byCentre;
    byCentre.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                            std::isfinite(r.height) && std::isfinite(r.maxX()) &&
                            std::isfinite(r.maxY());
        if (finite && !r.isEmpty()) byCentre.emplace_back(r.midY(), i);
    }
    std::sort(byCentre.begin(), byCentre.end());
    for (const auto& [centre, i] : byCentre) {
        const Rect& r = rects[i];
        auto from = std::lower_bound(byCentre.begin(), byCentre.end(),
                                     std::make_pair(r.minY(), std::size_t{0}));
        const auto to = std::upper_bound(from, byCentre.end(), std::make_pair(r.maxY(), n));
        std::size_t looked = 0;
        for (; from != to && looked < rowScan; ++from) {
            const std::size_t j = from->second;
            if (j == i) continue;
            ++looked;
            const Rect& g = rects[j];
            if (centre < g.minY() || centre > g.maxY()) continue;
            // Boxes of a comb touch: one that reaches a point into this one still stands before it.
            if (g.maxX() <= r.minX() + touching && g.midX() < r.midX()) {
                if (before[i] == none || g.maxX() > rects[before[i]].maxX()) before[i] = j;
            } else if (g.minX() >= r.maxX() - touching && g.midX() > r.midX()) {
                if (after[i] == none || g.minX() < rects[after[i]].minX()) after[i] = j;
            }
        }
    }
    // Past the other boxes of a row of boxes: its caption stands over several of them. Each
    // field's answer follows from its neighbour's, taken first (neighbours lie strictly further
    // along).
    std::vector<std::size_t> byX(byCentre.size());
    for (std::size_t k = 0; k < byCentre.size(); ++k) byX[k] = byCentre[k].second;
    std::sort(byX.begin(), byX.end(),
              [&](std::size_t a, std::size_t b) { return rects[a].midX() < rects[b].midX(); });
    std::vector<std::size_t> outerBefore(n, none), outerAfter(n, none);
    for (std::size_t i : byX) {
        const std::size_t b = before[i];
        outerBefore[i] = b != none && boxesOfOneRow(rects[b], rects[i]) ? outerBefore[b] : b;
    }
    for (auto it = byX.rbegin(); it != byX.rend(); ++it) {
        const std::size_t i = *it;
        const std::size_t a = after[i];
        outerAfter[i] = a != none && boxesOfOneRow(rects[i], rects[a]) ? outerAfter[a] : a;
    }
    std::vector<RowNeighbours> result(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (outerBefore[i] != none) result[i].before = rects[outerBefore[i]].maxX();
        if (outerAfter[i] != none) result[i].after = rects[outerAfter[i]].minX();
    }
    return result;
}

void describe(FormField& field, const TextSource& around, const std::vector<FormTitle>& titles,
              const RowNeighbours& neighbours) {
    const Rect& r = field.rect;
    auto read = [&](const Rect& rect) { return around(rect, rect); };
    field.left = lastCharacters(
        read({r.minX() - leftReach, r.minY(), leftReach - leftGap, r.height}), leftKept);
    // The band above overhangs the field on both sides, but not over its neighbours: a caption
    // printed over the next field (a «C.P.» over the comb that follows an address) is that field's.
    // A word of this field's caption that reaches a little over the next field's edge, its middle
    // short of it, is still this field's.
    const Rect band{r.minX() - aboveOverhang, r.maxY(), r.width + 2 * aboveOverhang, aboveHeight};
    double aboveFrom = band.minX();
    double aboveTo = band.maxX();
    if (neighbours.before) aboveFrom = std::max(aboveFrom, std::min(*neighbours.before, r.minX()));
    if (neighbours.after) aboveTo = std::min(aboveTo, std::max(*neighbours.after, r.maxX()));
    field.above = firstCharacters(
        around({aboveFrom, band.minY(), aboveTo - aboveFrom, band.height}, band), aboveKept);
    const Rect strip{r.maxX() + rightGap, r.minY(), rightWidth, r.height};
    double rightTo = strip.maxX();
    if (neighbours.after) rightTo = std::min(rightTo, *neighbours.after);
    field.right = rightTo > strip.minX()
                      ? firstCharacters(around({strip.minX(), strip.minY(),
                                                rightTo - strip.minX(), strip.height},
                                               strip),
                                        rightKept)
                      : std::string();
    field.context = lastCharacters(read({r.minX() - contextOverhang, r.maxY(),
                                         r.width + 2 * contextOverhang, contextHeight}),
                                   contextKept);

    std::vector<const FormTitle*> candidates;
    for (const FormTitle& t : titles)
        if (t.y >= r.maxY() - headingTolerance) candidates.push_back(&t);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FormTitle* a, const FormTitle* b) { return a->y < b->y; });

    field.section.reset();
    field.header.reset();
    field.captions.clear();
    for (const FormTitle* t : candidates) {
        if (t->numbered) {
            field.section = firstCharacters(t->text, headingKept);
            break;
        }
    }
    for (const FormTitle* t : candidates) {
        if (!t->numbered && t->y - r.maxY() < headerReach) {
            field.header = firstCharacters(t->text, headingKept);
            break;
        }
    }
    for (const FormTitle* t : candidates) {
        if (field.captions.size() >= maxCaptions) break;
        if (t->y - r.maxY() < captionReach && wordCount(t->text) <= captionWords)
            field.captions.push_back(t->text);
    }
}

}  // namespace FormReader
