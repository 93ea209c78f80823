#include "forms/ai/AIAllowList.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "forms/ai/AIPrivacyMask.h"

namespace {

using Span = AIMaskText::Span;
using Chars = std::vector<AIMaskText::Char>;

bool isDigit(char32_t c) { return AIMaskText::isDigit(c); }
bool isLetter(char32_t c) { return AIMaskText::isAlnum(c) && !isDigit(c); }
bool isAlnum(char32_t c) { return AIMaskText::isAlnum(c); }
bool isBlank(char32_t c) { return AIMaskText::isBlank(c) || c == '\n' || c == '\r'; }

// Marks or blanks between two groups of one number.
constexpr std::size_t kMaxGap = 3;
// Digits of a number after a word that numbers the form's parts.
constexpr std::size_t kMaxCuedDigits = 5;
// Digits of one group in a row of box numbers, and the largest step from one to the next.
constexpr std::size_t kMaxRowDigits = 4;
constexpr long kMaxRowStep = 10;
// Digits of a box number alone in its text.
constexpr std::size_t kMaxBoxDigits = 4;
// Groups of one number read at most; a longer run is masked whole.
constexpr std::size_t kMaxGroups = 64;

std::u32string key32(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

std::set<std::u32string> keySet(std::initializer_list<std::string_view> words) {
    std::set<std::u32string> out;
    for (std::string_view w : words) out.insert(key32(w));
    return out;
}

// Words after which forms print numbers of their own.
bool isCue(const std::u32string& key) {
    static const std::set<std::u32string> cues = keySet({
        "casilla", "casillas", "modelo", "modelos", "ejercicio", "ejercicios", "linea", "lineas",
        "apartado", "apartados", "pagina", "paginas", "pag", "pags", "anexo", "anexos", "articulo",
        "articulos", "art", "arts", "ley", "leyes", "decreto", "decretos", "orden", "reglamento",
        "directiva", "instruccion", "resolucion", "circular", "version", "rev", "revision",
        "epigrafe", "epigrafes", "seccion", "secciones", "capitulo", "titulo", "disposicion",
        "punto", "puntos", "paso", "pregunta", "cuadro", "tabla", "recuadro", "campo", "campos",
        "fila", "filas", "columna", "columnas", "concepto", "conceptos", "clave", "grupo", "nivel",
        "fase", "bloque", "parte", "nota", "notas", "hoja", "hojas", "ano", "anyo", "periodo",
        "trimestre", "campana", "anualidad", "mes", "importe", "cuota", "tasa", "total",
        "formulario", "impreso", "mod",
        // Catalan, Galician, Basque.
        "casella", "caselles", "model", "exercici", "exercicio", "linia", "apartat", "annex",
        "quadre", "eredua", "laukia", "orria", "ekitaldia", "artikulua",
        // English.
        "box", "boxes", "line", "lines", "page", "pages", "part", "section", "article", "item",
        "items", "step", "question", "schedule", "form", "annex", "field", "row", "column", "note",
        "year", "amount", "chapter", "appendix", "version"});
    return cues.count(key) > 0;
}

bool isNumberSign(const std::u32string& key) {
    static const std::set<std::u32string> signs = keySet({"n", "no", "num", "numero", "nro", "nr"});
    return signs.count(key) > 0;
}

bool isTopLevelDomain(const std::u32string& key) {
    static const std::set<std::u32string> domains =
        keySet({"es", "com", "org", "net", "eu", "cat", "gal", "eus", "info", "edu", "gov", "int",
                "io", "uk", "de", "fr", "pt", "it", "biz", "me", "co", "us"});
    return domains.count(key) > 0;
}

class AllowList {
public:
    AllowList(const AIMaskText& text, const AILexicon& lexicon, const AIKnownValues& known)
        : text_(text), s_(text.chars()), n_(s_.size()), lexicon_(lexicon), known_(known),
          endsAt_(n_ + 1, kNone), maskedNumber_(n_, false), covered_(n_, false), shape_(n_) {
        const auto& all = text.words();
        for (std::size_t w = 0; w < all.size(); ++w) {
            if (!all[w].digits) endsAt_[all[w].to] = w;
        }
    }

    void spans(std::vector<Span>& out) {
        // What the shapes masked already keeps its placeholder ("[teléfono]", "[correo]").
        for (const Span& span : out) {
            for (std::size_t k = span.from; k < span.to && k < n_; ++k) {
                covered_[k] = true;
                shape_[k] = span.placeholder;
            }
        }
        webs(out);
        numbers(out);
        words(out);
    }

private:
    char32_t c(std::size_t i) const { return i < n_ ? s_[i].c : 0; }
    char32_t lowerAscii(std::size_t i) const {
        const char32_t ch = c(i);
        return AIMaskText::isUpper(ch) ? ch - 'A' + 'a' : ch;
    }
    bool startsWith(std::size_t i, std::u32string_view prefix) const {
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            if (lowerAscii(i + k) != prefix[k]) return false;
        }
        return true;
    }

    // ---- Web addresses ----

    // The end of a stretch with no blank from i, without the marks that close a sentence.
    std::size_t unbrokenEnd(std::size_t i) const {
        std::size_t e = i;
        while (e < n_ && !isBlank(c(e)) && c(e) != '"' && c(e) != U'»' && c(e) != '<' && c(e) != '>') ++e;
        while (e > i && (c(e - 1) == '.' || c(e - 1) == ',' || c(e - 1) == ';' || c(e - 1) == ':' ||
                         c(e - 1) == ')' || c(e - 1) == ']')) {
            --e;
        }
        return e;
    }

    // A domain's labels from i: where it ends when two labels or more end in a known top-level
    // domain.
    std::optional<std::size_t> domainAt(std::size_t i) const {
        std::size_t labels = 0;
        std::size_t p = i;
        std::size_t end = i;
        std::u32string last;
        while (labels < 16) {
            std::size_t q = p;
            while (q < n_ && (isAlnum(c(q)) || c(q) == '-')) ++q;
            if (q == p) break;
            ++labels;
            end = q;
            last.clear();
            for (std::size_t k = p; k < q; ++k) last.push_back(lowerAscii(k));
            if (c(q) == '.' && isAlnum(c(q + 1))) {
                p = q + 1;
                continue;
            }
            break;
        }
        if (labels < 2 || !isTopLevelDomain(last) || isAlnum(c(end))) return std::nullopt;
        return end;
    }

    void webs(std::vector<Span>& out) {
        for (std::size_t i = 0; i < n_; ++i) {
            if (covered(i) || (i > 0 && (isAlnum(c(i - 1)) || c(i - 1) == '.' || c(i - 1) == '@' || c(i - 1) == '-')))
                continue;
            std::size_t end = i;
            if (startsWith(i, U"http://") || startsWith(i, U"https://") || startsWith(i, U"www.")) {
                end = unbrokenEnd(i);
            } else if (isAlnum(c(i))) {
                auto domain = domainAt(i);
                if (!domain) continue;
                end = c(*domain) == '/' ? unbrokenEnd(i) : *domain;
            } else {
                continue;
            }
            if (end <= i) continue;
            out.push_back({i, end, AIPrivacyMask::web});
            i = end;
        }
    }

    // ---- Numbers ----

    struct Group {
        std::size_t begin;
        std::size_t end;
        std::size_t size() const { return end - begin; }
    };

    long valueOf(const Group& g) const {
        long v = 0;
        for (std::size_t k = g.begin; k < g.end && v < 1000000000L; ++k) v = v * 10 + static_cast<long>(c(k) - '0');
        return v;
    }

    // Where the gap after a group ends when another group of the same number follows it: one to
    // three marks or blanks, or one letter.
    std::optional<std::size_t> nextGroup(std::size_t end) const {
        if (isLetter(c(end)) && isDigit(c(end + 1))) return end + 1;
        std::size_t k = end;
        // Square brackets index the parts of a field's name ("Page1[0]"): no number goes on there.
        while (k < n_ && k - end < kMaxGap && !isAlnum(c(k)) && c(k) != '\n' && c(k) != '[' && c(k) != ']') ++k;
        if (k > end && isDigit(c(k))) return k;
        return std::nullopt;
    }

    bool covered(std::size_t i) const { return i < n_ && covered_[i]; }

    // The one mark between two groups, or 0.
    char32_t mark(const Group& a, const Group& b) const { return b.begin == a.end + 1 ? c(a.end) : 0; }

    // The word that ends just before i (blanks and marks between, at most three), as its key.
    std::optional<std::pair<std::u32string, std::size_t>> wordBefore(std::size_t i) const {
        std::size_t k = i;
        while (k > 0 && i - k < kMaxGap && !isAlnum(c(k - 1))) --k;
        if (k == 0 || endsAt_[k] == kNone) return std::nullopt;
        const AIMaskText::Word& w = text_.words()[endsAt_[k]];
        return std::make_pair(std::u32string(text_.key(w)), w.from);
    }

    bool cued(std::size_t begin) const {
        auto before = wordBefore(begin);
        if (!before) return false;
        if (isNumberSign(before->first)) {
            before = wordBefore(before->second);
            if (!before) return false;
        }
        return isCue(before->first);
    }

    bool isYear(const Group& g) const {
        if (g.size() != 4) return false;
        return (c(g.begin) == '1' && c(g.begin + 1) == '9') || (c(g.begin) == '2' && c(g.begin + 1) == '0');
    }

    // Three numbers or more of two digits or more, or five or more of one digit ("Páginas 6 7 8
    // 9 10"): digits spaced out one by one are no row.
    bool row(const std::vector<Group>& groups) const {
        if (groups.size() < 3) return false;
        if (groups.size() < 5 && groups.front().size() < 2) return false;
        const long step = valueOf(groups[1]) - valueOf(groups[0]);
        if (step == 0 || step < -kMaxRowStep || step > kMaxRowStep) return false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].size() > kMaxRowDigits) return false;
            if (g > 0 && valueOf(groups[g]) - valueOf(groups[g - 1]) != step) return false;
        }
        return true;
    }

    // Thousands behind one mark, and two decimals behind the other ("1.234,56", "1,234.56",
    // "30,05").
    bool decimalAmount(const std::vector<Group>& groups) const {
        if (groups.size() < 2 || groups.back().size() != 2) return false;
        const char32_t decimal = mark(groups[groups.size() - 2], groups.back());
        if (decimal != ',' && decimal != '.') return false;
        return thousands({groups.begin(), groups.end() - 1}, decimal == ',' ? '.' : ',');
    }

    bool thousands(const std::vector<Group>& groups, char32_t separator) const {
        if (groups.empty() || groups[0].size() > 3) return groups.size() == 1;
        for (std::size_t g = 1; g < groups.size(); ++g) {
            if (groups[g].size() != 3 || mark(groups[g - 1], groups[g]) != separator) return false;
        }
        return true;
    }

    bool currencyAfter(std::size_t end) const {
        std::size_t k = end;
        while (k < n_ && AIMaskText::isBlank(c(k)) && k - end < 2) ++k;
        if (c(k) == U'€' || c(k) == '$' || c(k) == U'£') return true;
        if (!startsWith(k, U"eur")) return false;
        return !isLetter(c(k + 3)) || (startsWith(k + 3, U"os") && !isLetter(c(k + 5)));
    }
    bool currencyBefore(std::size_t begin) const {
        std::size_t k = begin;
        while (k > 0 && AIMaskText::isBlank(c(k - 1)) && begin - k < 2) --k;
        if (k > 0 && (c(k - 1) == U'€' || c(k - 1) == '$' || c(k - 1) == U'£')) return true;
        return k >= 3 && startsWith(k - 3, U"eur") && (k == 3 || !isLetter(c(k - 4)));
    }
    bool percentAfter(std::size_t end) const {
        std::size_t k = end;
        while (k < n_ && AIMaskText::isBlank(c(k)) && k - end < 2) ++k;
        return c(k) == '%' || c(k) == U'‰';
    }

    bool date(const std::vector<Group>& groups) const {
        if (groups.size() != 3) return false;
        const char32_t a = mark(groups[0], groups[1]);
        const char32_t b = mark(groups[1], groups[2]);
        if (a == 0 || a != b || isAlnum(a)) return false;
        const long d = valueOf(groups[0]);
        const long m = valueOf(groups[1]);
        if (groups[0].size() == 4) return m >= 1 && m <= 12 && valueOf(groups[2]) >= 1 && valueOf(groups[2]) <= 31;
        return groups[0].size() <= 2 && groups[1].size() <= 2 && d >= 1 && d <= 31 && m >= 1 && m <= 12 &&
               (groups[2].size() == 2 || groups[2].size() == 4);
    }

    // Nothing but the number and marks in the whole text.
    bool alone(const std::vector<Group>& groups) const {
        for (std::size_t k = 0; k < groups.front().begin; ++k) {
            if (isAlnum(c(k))) return false;
        }
        for (std::size_t k = groups.back().end; k < n_; ++k) {
            if (isAlnum(c(k))) return false;
        }
        return true;
    }

    // Whether the forms print this number as their own.
    bool formsOwn(const std::vector<Group>& groups, std::size_t digits) const {
        const Group& first = groups.front();
        const Group& last = groups.back();
        if (digits <= 2) return true;
        if (groups.size() == 2 && first.size() <= 2 && last.size() <= 2 && mark(first, last) == '.') return true;
        if (row(groups)) return true;
        if (alone(groups) && groups.size() == 1 && digits <= kMaxBoxDigits) return true;
        if (percentAfter(last.end) && first.size() <= 3 &&
            (groups.size() == 1 || (groups.size() == 2 && (mark(first, last) == '.' || mark(first, last) == ',')))) {
            return true;
        }
        const bool shapedAsAmount = thousands(groups, '.') || thousands(groups, ',') || decimalAmount(groups);
        if (shapedAsAmount && (currencyAfter(last.end) || currencyBefore(first.begin))) return true;
        if (decimalAmount(groups)) return true;
        if (cued(first.begin)) {
            if (groups.size() == 1) return digits <= kMaxCuedDigits;
            if (groups.size() == 2 && first.size() <= kMaxCuedDigits) {
                const char32_t m = mark(first, last);
                if ((m == '/' || m == '.' || m == '-') && (isYear(last) || last.size() <= 2)) return true;
            }
        }
        return false;
    }

    void numbers(std::vector<Span>& out) {
        for (std::size_t i = 0; i < n_; ++i) {
            if (!isDigit(c(i)) || (i > 0 && isDigit(c(i - 1)))) continue;
            std::vector<Group> groups;
            std::size_t k = i;
            std::size_t digits = 0;
            bool tooLong = false;
            for (;;) {
                std::size_t e = k;
                while (isDigit(c(e))) ++e;
                groups.push_back({k, e});
                digits += e - k;
                const auto next = nextGroup(e);
                if (!next) break;
                if (groups.size() >= kMaxGroups) {
                    tooLong = true;
                    // The rest of the run goes with it.
                    std::size_t r = *next;
                    while (true) {
                        std::size_t f = r;
                        while (isDigit(c(f))) ++f;
                        groups.back().end = f;
                        auto more = nextGroup(f);
                        if (!more) break;
                        r = *more;
                    }
                    break;
                }
                k = *next;
            }
            const std::size_t begin = groups.front().begin;
            const std::size_t end = groups.back().end;
            i = end;
            // A number that a shape masked in part is masked whole, under the shape's name.
            std::string_view shape;
            for (std::size_t x = begin; x < end && shape.empty(); ++x) {
                if (covered(x)) shape = shape_[x];
            }
            if (!shape.empty()) {
                out.push_back({begin, end, shape});
                continue;
            }
            bool keep = !tooLong && formsOwn(groups, digits);
            if (keep && digits >= AIKnownValues::numberWindow) {
                std::string ascii;
                for (std::size_t x = begin; x < end; ++x) {
                    if (isDigit(c(x))) ascii.push_back(static_cast<char>(c(x)));
                }
                if (known_.showsNumber(ascii)) {
                    out.push_back({begin, end, AIPrivacyMask::datum});
                    continue;
                }
            }
            if (keep) continue;
            // One or two letters glued to the number go with it ("21X", "X1234567L", "ES91…",
            // "c0041"); a longer word glued to it ("nif87654321") is a word of its own.
            std::size_t from = begin;
            while (from > 0 && isLetter(c(from - 1)) && !covered(from - 1) && !AIMaskText::jointAt(s_, from)) --from;
            if (begin - from > 2) from = begin;
            std::size_t to = end;
            while (to < n_ && isLetter(c(to)) && !covered(to) && (to == end || !AIMaskText::jointAt(s_, to))) ++to;
            if (to - end > 2) to = end;
            for (std::size_t x = from; x < to; ++x) maskedNumber_[x] = true;
            out.push_back({from, to, date(groups) ? AIPrivacyMask::date : AIPrivacyMask::number});
        }
    }

    // ---- Words ----

    // The letters of a word as written (blanks of spaced letters left out).
    std::u32string letters(const AIMaskText::Word& w) const {
        std::u32string out;
        for (std::size_t k = w.from; k < w.to; ++k) {
            if (!isBlank(c(k))) out.push_back(c(k));
        }
        return out;
    }

    void words(std::vector<Span>& out) {
        const auto& all = text_.words();
        std::vector<bool> joinedKnown(all.size(), false);
        // Catalan "l·l" ("sol·licitud", also written "sol.licitud"): the two pieces are one word.
        for (std::size_t w = 0; w + 1 < all.size(); ++w) {
            const auto& a = all[w];
            const auto& b = all[w + 1];
            if (a.digits || b.digits || b.from != a.to + 1) continue;
            const char32_t between = c(a.to);
            if ((between != U'·' && between != '.' && between != U'•') || (c(a.to - 1) | 0x20) != 'l' ||
                (c(b.from) | 0x20) != 'l') {
                continue;
            }
            std::u32string word = letters(a);
            word.push_back(U'·');
            word += letters(b);
            if (lexicon_.knows(word)) joinedKnown[w] = joinedKnown[w + 1] = true;
        }
        // Pieces cut at a change of case that read as one word written oddly ("PREFIx", "bACHELOR").
        for (std::size_t w = 0; w < all.size();) {
            std::size_t e = w;
            while (e + 1 < all.size() && !all[e].digits && !all[e + 1].digits && all[e + 1].from == all[e].to) ++e;
            if (e > w && !all[w].digits) {
                std::u32string whole;
                for (std::size_t k = w; k <= e; ++k) whole += letters(all[k]);
                if (lexicon_.knows(whole)) {
                    for (std::size_t k = w; k <= e; ++k) joinedKnown[k] = true;
                }
            }
            w = e + 1;
        }
        for (std::size_t w = 0; w < all.size(); ++w) {
            const auto& word = all[w];
            if (word.digits || joinedKnown[w]) continue;
            // Letters glued to a masked number went with it; what the shapes masked is masked.
            if (maskedNumber_[word.from] || covered(word.from)) continue;
            if (lexicon_.knows(letters(word))) continue;
            out.push_back({word.from, word.to, AIPrivacyMask::name});
        }
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    const AIMaskText& text_;
    const Chars& s_;
    std::size_t n_;
    const AILexicon& lexicon_;
    const AIKnownValues& known_;
    // The letter word that ends at each position.
    std::vector<std::size_t> endsAt_;
    // The code points of masked numbers and the letters glued to them.
    std::vector<bool> maskedNumber_;
    // The code points that the shapes masked, and their placeholders.
    std::vector<bool> covered_;
    std::vector<std::string_view> shape_;
};

}  // namespace

void AIAllowList::spans(const AIMaskText& text, const AILexicon& lexicon, const AIKnownValues& known,
                        std::vector<Span>& out) {
    AllowList(text, lexicon, known).spans(out);
}
