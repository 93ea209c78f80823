#include "pages/server/content/CueLetters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages/CueStems.h"

namespace CueLetters {
namespace {

using CueStems::foldsToASCII;

// Whether the cue and role stems can be spelt by the page's text out of what its content shows
// (`letters`, with a cut wherever a word of the text may start or end): within one word, or
// across words the text sets side by side in any order: the end of one word, whole words, then
// the start of another.
class StemSpelling {
public:
    // `stems`: bit k for the table's stem k (the cue stems, then the role stems, in the order
    // CueStems gives them).
    StemSpelling(std::u16string_view letters, const std::vector<std::uint8_t>& cut,
                 std::uint32_t stems)
        : letters_(letters), cut_(cut), stems_(stems) {}

    bool anySpelt() {
        const Table& table = Table::instance();
        const std::size_t n = letters_.size();
        // Within one word: a stem wherever its first letter is (across cuts: the text engine
        // may have joined what the content shows there).
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t k : table.startingWith(letters_[p])) {
                if (!((stems_ >> k) & 1u)) continue;
                const std::u16string_view stem = table.stems[k];
                if (letters_[p + 1] == stem[1] && letters_.compare(p, stem.size(), stem) == 0)
                    return true;
            }
        }
        // Across words: the pieces each stretch between cuts gives, each stretch once (a piece
        // that spans a cut is two pieces the words may give side by side as well).
        pieces_.assign(table.stems.size(), Pieces{});
        // The stretches met, in a table of open addressing: a page repeats its words.
        std::size_t stretches = 0;
        for (std::size_t p = 0; p < n; ++p) stretches += cut_[p];
        std::size_t slots = 64;
        while (slots < 2 * stretches) slots *= 2;
        thread_local std::vector<std::u16string_view> seen;
        seen.assign(slots, std::u16string_view());
        for (std::size_t from = 0; from < n;) {
            std::size_t to = from + 1;
            while (to < n && !cut_[to]) ++to;
            const std::u16string_view run = letters_.substr(from, to - from);
            from = to;
            std::size_t h = 14695981039346656037ull;
            for (char16_t c : run) h = (h ^ c) * 1099511628211ull;
            bool met = false;
            for (std::size_t k = h & (slots - 1);; k = (k + 1) & (slots - 1)) {
                if (seen[k].empty()) {
                    seen[k] = run;
                    break;
                }
                if (seen[k] == run) {
                    met = true;
                    break;
                }
            }
            if (met) continue;
            // Pieces stem[y - len .. y) that end the stretch.
            for (const Table::At& at : table.at(run.back())) {
                const std::u16string_view stem = table.stems[at.stem];
                const std::size_t y = at.index + 1;
                for (std::size_t len = 1; len <= y && len <= run.size(); ++len) {
                    if (run[run.size() - len] != stem[y - len]) break;
                    pieces_[at.stem].ends[y - len] |= 1u << y;
                }
            }
            // Pieces stem[x .. x + len) that begin it, and the stretch whole.
            for (const Table::At& at : table.at(run.front())) {
                const std::u16string_view stem = table.stems[at.stem];
                const std::size_t x = at.index;
                for (std::size_t len = 1; x + len <= stem.size() && len <= run.size(); ++len) {
                    if (run[len - 1] != stem[x + len - 1]) break;
                    pieces_[at.stem].starts[x] |= 1u << (x + len);
                    if (len == run.size()) pieces_[at.stem].both[x] |= 1u << (x + len);
                }
            }
        }
        for (std::size_t k = 0; k < table.stems.size(); ++k)
            if (((stems_ >> k) & 1u) && spelt(table.stems[k].size(), pieces_[k])) return true;
        return false;
    }

    // The stems of one pattern, as bits of the table's order; for the cues, those that stand
    // for the signer's name on a line of any length ("fdo", "asdo") or the others.
    static std::uint32_t ofKind(const std::vector<std::u16string_view>& own) {
        const Table& table = Table::instance();
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < table.stems.size(); ++k)
            if (std::find(own.begin(), own.end(), table.stems[k]) != own.end()) bits |= 1u << k;
        return bits;
    }
    static std::uint32_t namingOnAnyLine() {
        const Table& table = Table::instance();
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < table.stems.size(); ++k)
            if (table.stems[k] == u"fdo" || table.stems[k] == u"asdo") bits |= 1u << k;
        return bits;
    }

private:
    static constexpr std::size_t maxStem = 16;
    // Bit y of [x]: the piece stem[x..y) was found.
    struct Pieces {
        std::array<std::uint32_t, maxStem> ends{}, starts{}, both{};
    };

    // Every stem, and where each letter stands in them.
    struct Table {
        struct At {
            std::size_t stem;
            std::size_t index;
        };
        std::vector<std::u16string_view> stems;
        std::array<std::vector<At>, 27> byLetter;  // a-z, then the middle dot
        std::array<std::vector<std::size_t>, 27> byFirst;

        static const Table& instance() {
            static const Table table;
            return table;
        }
        Table() {
            for (const auto* kind : {&CueStems::cue(), &CueStems::role()})
                for (std::u16string_view stem : *kind) stems.push_back(stem);
            for (std::size_t k = 0; k < stems.size(); ++k)
                for (std::size_t i = 0; i < stems[k].size(); ++i)
                    byLetter[slot(stems[k][i])].push_back({k, i});
            for (std::size_t k = 0; k < stems.size(); ++k) byFirst[slot(stems[k][0])].push_back(k);
        }
        static std::size_t slot(char16_t c) { return c == u'\u00B7' ? 26 : c - u'a'; }
        const std::vector<At>& at(char16_t c) const { return byLetter[slot(c)]; }
        const std::vector<std::size_t>& startingWith(char16_t c) const { return byFirst[slot(c)]; }
    };

    static bool spelt(std::size_t n, const Pieces& pieces) {
        if (n < 2 || n > maxStem) return false;
        // spelt[i]: stem[0..i) is the end of a word followed by whole words.
        std::array<bool, maxStem + 1> ready{};
        for (std::size_t i = 1; i < n; ++i) {
            ready[i] = (pieces.ends[0] >> i) & 1u;
            for (std::size_t j = 1; j < i && !ready[i]; ++j)
                ready[i] = ready[j] && ((pieces.both[j] >> i) & 1u);
            if (ready[i] && ((pieces.starts[i] >> n) & 1u)) return true;
        }
        return false;
    }

    std::u16string_view letters_;
    const std::vector<std::uint8_t>& cut_;
    std::uint32_t stems_;
    std::vector<Pieces> pieces_;
};

// What the lines of a page's text make of the words on them, by the stretches of the content
// that the text engine sets whole on one line (ShownText::unbroken): bit 1 of a character's
// mark, no cue word but "fdo" or "asdo" that starts there is taken (a line of 51 characters or
// more takes one only where it begins the line or follows two blanks); bit 2, no role word
// through it is taken (a role line has at most 40). A stretch's line is at least as long as the
// stretch: its characters but its spaces, and a blank for each run of them between two others.
bool markLines(const ShownText& shown, std::vector<std::uint8_t>& marks) {
    const std::u16string& text = shown.text;
    marks.assign(text.size(), 0);
    bool any = false;
    for (const ShownText::Stretch& s : shown.unbroken) {
        if (s.end > text.size() || s.begin >= s.end) continue;
        std::size_t b = s.begin, e = s.end;
        while (b < e && text[b] == u' ') ++b;
        while (e > b && text[e - 1] == u' ') --e;
        std::size_t length = 0;
        for (std::size_t i = b; i < e; ++i)
            if (text[i] != u' ' || text[i - 1] != u' ') ++length;
        if (length > 40) {
            for (std::size_t i = s.begin; i < s.end; ++i) marks[i] |= 2;
            any = true;
        }
        if (length < 51) continue;
        // Each word after the first, one space from the word before it: all of it follows that
        // word on the line.
        for (std::size_t i = b; i < e;) {
            if (text[i] == u' ') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < e && text[j] != u' ') ++j;
            if (i > b + 1 && text[i - 2] != u' ') {
                for (std::size_t k = i; k < j; ++k) marks[k] |= 1;
                any = true;
            }
            i = j;
        }
    }
    return any;
}

// Whether stems of `stems` can be spelt out of the letters of a key (below), those whose mark
// holds `bit` left out.
bool spellable(std::u16string_view key, std::uint8_t bit, std::uint32_t stems) {
    thread_local std::u16string letters;
    thread_local std::vector<std::uint8_t> cut;  // cut[k]: a word may start or end before letter k
    letters.clear();
    cut.clear();
    cut.push_back(1);
    bool pending = false;
    std::uint8_t mark = 0;
    for (const char16_t c : key) {
        if (c == u'|') {
            pending = true;
        } else if (c < 4) {
            mark = static_cast<std::uint8_t>(c);
        } else if (mark & bit) {
            mark = 0;
            pending = true;
        } else {
            mark = 0;
            if (pending) cut.back() = 1;
            pending = false;
            letters.push_back(c);
            cut.push_back(0);
        }
    }
    cut.back() = 1;
    return !letters.empty() && StemSpelling(letters, cut, stems).anySpelt();
}

}  // namespace

bool mayHold(const ShownText& shown) {
    // The letters alone, lowercase: whatever else the content shows ends a word, or may vanish
    // from the text (a glyph off the page, one without a character) and join its neighbours.
    // Where the lines rule words out, the words that could still be taken are spelt of the
    // letters that remain, each kind of word apart: a letter left out parts its neighbours.
    thread_local std::vector<std::uint8_t> marks;
    if (!markLines(shown, marks)) marks.clear();
    // Pages of one design repeat their letters but for their numbers: the answer for the same
    // letters, cuts and marks is kept, for a few of them. The key: each letter, after a bar
    // where a word may start or end before it and a mark's own code where it has one.
    thread_local std::u16string key;
    key.clear();
    bool pending = true;
    std::size_t next = 0;  // in shown.cuts
    for (std::size_t i = 0; i < shown.text.size(); ++i) {
        for (; next < shown.cuts.size() && shown.cuts[next] <= i; ++next) pending = true;
        char16_t c = shown.text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c >= 0x80 && foldsToASCII(c)) return true;
        if (!((c >= u'a' && c <= u'z') || c == u'\u00B7')) {
            pending = true;
            continue;
        }
        if (pending) key.push_back(u'|');
        pending = false;
        if (!marks.empty() && marks[i]) key.push_back(static_cast<char16_t>(marks[i]));
        key.push_back(c);
    }
    if (key.empty()) return false;
    thread_local std::unordered_map<std::u16string, bool> known;
    if (auto found = known.find(key); found != known.end()) return found->second;
    bool may;
    if (!marks.empty()) {
        static const std::uint32_t named = StemSpelling::namingOnAnyLine();
        static const std::uint32_t cues = StemSpelling::ofKind(CueStems::cue()) & ~named;
        static const std::uint32_t roles = StemSpelling::ofKind(CueStems::role());
        may = spellable(key, 0, named) || spellable(key, 1, cues) || spellable(key, 2, roles);
    } else {
        may = spellable(key, 0, ~std::uint32_t(0));
    }
    if (known.size() >= 64) known.clear();
    known.emplace(key, may);
    return may;
}

}  // namespace CueLetters
