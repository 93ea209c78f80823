#include "forms/ai/AIKnownValues.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

using Span = AIMaskText::Span;
using Word = AIMaskText::Word;

// A value longer than this (significant characters) is read only for its numbers.
constexpr std::size_t kMaxValueKey = 2000;
// A value of more words than this is free text: only its pairs that hold a number count.
constexpr std::size_t kMaxPhraseTokens = 16;
// Words of a value joined into one ("rosablanco"): two to this many.
constexpr std::size_t kMaxJoined = 4;
// Blanks and marks between two words of one value written in a row.
constexpr std::size_t kMaxGap = 3;

std::u32string key32(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

std::set<std::u32string> keySet(std::initializer_list<std::string_view> words) {
    std::set<std::u32string> out;
    for (std::string_view w : words) out.insert(key32(w));
    return out;
}

// Words that join the words of a name, a street or a company and mean nothing by themselves.
bool isParticle(const std::u32string& key) {
    static const std::set<std::u32string> particles =
        keySet({"de", "del", "la", "las", "el", "els", "los", "lo", "y", "e", "i", "o", "u", "a",
                "en", "da", "do", "das", "dos", "van", "von", "der", "den", "di", "du", "le",
                "san", "santa", "sant", "s", "l", "sl", "sa", "slu", "sau", "slp", "sll", "cb",
                "sc", "scoop", "c", "d", "n", "no", "num", "numero", "nro"});
    return particles.count(key) > 0;
}

// Signs of a number between a street and its number ("nº", "núm.", "número"): passed over.
bool isNumberSign(const std::u32string& key) {
    static const std::set<std::u32string> signs = keySet({"n", "no", "num", "numero", "nro", "nr"});
    return signs.count(key) > 0;
}

// Titles and signatures after which a word of a name is the name.
bool isTitle(const std::u32string& key) {
    static const std::set<std::u32string> titles =
        keySet({"sr", "sra", "srta", "sres", "sras", "d", "dn", "dna", "don", "dona", "da", "mr",
                "mrs", "ms", "miss", "dr", "dra", "fdo", "fda", "firmado", "firmada", "firma",
                "att", "atte", "senor", "senora", "excmo", "excma", "ilmo", "ilma"});
    return titles.count(key) > 0;
}

bool isPersonNameKind(const std::string& kind) {
    return kind == "nombre_completo" || kind == "nombre" || kind.starts_with("apellido") ||
           kind.find("nombre") != std::string::npos || kind.find("Nombre") != std::string::npos ||
           kind.find("pellido") != std::string::npos;
}

bool isPlaceKind(const std::string& kind) {
    std::string lower;
    for (char c : kind) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    for (std::string_view place : {"municipio", "localidad", "provincia", "nacionalidad", "pais",
                                   "país", "poblaci", "ciudad", "lugar", "nacimiento_lugar"}) {
        if (lower.find(place) != std::string::npos) return true;
    }
    return false;
}

bool isAddressKind(const std::string& kind) { return kind == "email" || kind == "web"; }

// The month of a month's name in the languages of the forms, or 0.
int monthOf(const std::u32string& key) {
    static const std::map<std::u32string, int> months = [] {
        std::map<std::u32string, int> out;
        const std::vector<std::vector<std::string_view>> names = {
            {"enero", "gener", "xaneiro", "urtarrila", "january", "ene", "jan"},
            {"febrero", "febrer", "febreiro", "otsaila", "february", "feb"},
            {"marzo", "marc", "martxoa", "march", "mar"},
            {"abril", "apirila", "april", "abr", "apr"},
            {"mayo", "maig", "maio", "maiatza", "may"},
            {"junio", "juny", "xuno", "ekaina", "june", "jun"},
            {"julio", "juliol", "xullo", "uztaila", "july", "jul"},
            {"agosto", "agost", "abuztua", "august", "ago", "aug"},
            {"septiembre", "setiembre", "setembre", "setembro", "iraila", "september", "sep", "set", "sept"},
            {"octubre", "outubro", "urria", "october", "oct"},
            {"noviembre", "novembre", "novembro", "azaroa", "november", "nov"},
            {"diciembre", "desembre", "decembro", "abendua", "december", "dic", "dec"},
        };
        for (std::size_t m = 0; m < names.size(); ++m) {
            for (std::string_view name : names[m]) out.emplace(key32(name), static_cast<int>(m + 1));
        }
        return out;
    }();
    auto it = months.find(key);
    return it == months.end() ? 0 : it->second;
}

int numberOf(const std::u32string& digits) {
    int value = 0;
    for (char32_t c : digits) {
        if (value > 100000) return value;
        value = value * 10 + static_cast<int>(c - '0');
    }
    return value;
}

std::u32string pairKey(const std::u32string& a, const std::u32string& b) {
    std::u32string out = a;
    out.push_back(U'\x1F');
    out += b;
    return out;
}

// A street type as its full word, whatever its abbreviation ("Avda.", "Pza.", "C/", "Pº").
const std::u32string& streetType(const std::u32string& key) {
    static const std::map<std::u32string, std::u32string> types = [] {
        std::map<std::u32string, std::u32string> out;
        const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> writings = {
            {"calle", {"c", "cl", "cll", "clle"}},
            {"avenida", {"avda", "av", "avd", "avnda"}},
            {"plaza", {"pza", "pl", "plza", "pz"}},
            {"carretera", {"ctra", "crta", "carret"}},
            {"paseo", {"po", "pso", "ps"}},
            {"camino", {"cno", "cmno", "cam"}},
            {"travesia", {"trva", "trav", "tra"}},
            {"urbanizacion", {"urb"}},
            {"barrio", {"bo", "bº"}},
            {"ronda", {"rda"}},
            {"glorieta", {"gta", "glta"}},
            {"pasaje", {"pje", "psje"}},
            {"poligono", {"pol", "polig", "pg"}},
            {"rua", {"r"}},
        };
        for (const auto& [full, abbreviations] : writings) {
            for (std::string_view a : abbreviations) out.emplace(key32(a), key32(full));
        }
        return out;
    }();
    auto it = types.find(key);
    return it == types.end() ? key : it->second;
}

bool isStreetType(const std::u32string& key) {
    static const std::set<std::u32string> types =
        keySet({"calle", "avenida", "plaza", "carretera", "paseo", "camino", "travesia", "urbanizacion",
                "barrio", "ronda", "glorieta", "pasaje", "poligono", "rua", "p"});
    return types.count(key) > 0;
}

struct Token {
    std::u32string key;
    bool digits;
    std::size_t from;  // code points of the text
    std::size_t to;
    std::size_t lead;  // where it starts with the signs of a number before it ("nº 12")
};

// The words and numbers of a text in order, the signs of a number left out.
std::vector<Token> tokensOf(const AIMaskText& text) {
    std::vector<Token> out;
    const auto& words = text.words();
    std::size_t lead = std::string::npos;
    for (std::size_t w = 0; w < words.size(); ++w) {
        std::u32string key(text.key(words[w]));
        if (key.empty()) continue;
        // "nº", "núm.", also written "n.º" (read "n" and "o").
        const bool beforeNumber = (w + 1 < words.size() && words[w + 1].digits) ||
                                  (key == U"n" && w + 2 < words.size() && words[w + 2].digits &&
                                   text.key(words[w + 1]) == U"o");
        const bool sign = isNumberSign(key) || (key == U"o" && !out.empty() && lead != std::string::npos);
        if (!words[w].digits && beforeNumber && sign) {
            if (lead == std::string::npos) lead = words[w].from;
            continue;
        }
        if (!words[w].digits) key = streetType(key);
        const std::size_t from = words[w].from;
        out.push_back({std::move(key), words[w].digits, from, words[w].to, std::min(lead, from)});
        lead = std::string::npos;
    }
    return out;
}

}  // namespace

struct AIKnownValues::Tables {
    // Pairs of words or numbers in a row of a value: whether only an address joins them.
    std::unordered_map<std::u32string, bool> pairs;
    // Words of a value joined into one.
    std::unordered_set<std::u32string> joined;
    // Words of persons' names, each with the names it belongs to (a bit per name).
    std::unordered_map<std::u32string, std::uint64_t> nameWords;
    // Words of saved places.
    std::unordered_set<std::u32string> places;
    // Every word of weight of a value.
    std::unordered_set<std::u32string> valueWords;
    // Saved dates: day and month, month and year.
    std::set<std::pair<int, int>> dayMonths;
    std::set<std::pair<int, int>> monthYears;
    // Every run of five digits of a known number.
    std::unordered_set<std::string> windows;
    std::size_t values = 0;

    void addNumber(const std::string& value) {
        std::string digits;
        for (char c : value) {
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        for (std::size_t i = 0; i + numberWindow <= digits.size(); ++i) windows.insert(digits.substr(i, numberWindow));
    }

    void addDate(const std::vector<Token>& tokens) {
        std::vector<int> numbers;
        int month = 0;
        for (const Token& t : tokens) {
            if (t.digits) {
                numbers.push_back(numberOf(t.key));
            } else if (int m = monthOf(t.key)) {
                month = m;
                numbers.push_back(-m);
            }
        }
        for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
            int day = numbers[i];
            int m = numbers[i + 1] < 0 ? -numbers[i + 1] : numbers[i + 1];
            if (day >= 1 && day <= 31 && m >= 1 && m <= 12) {
                dayMonths.emplace(day, m);
                if (i + 2 < numbers.size() && numbers[i + 2] > 0) monthYears.emplace(m, numbers[i + 2]);
            }
        }
        (void)month;
    }

    // The proper names of free text (a clause, a deed, a paragraph): the words written with a
    // capital where no sentence starts ("ante el notario Rosendo Quirós"), each a word of a name,
    // and those in a row a name of their own.
    void addProperNames(const AIMaskText& read, const std::vector<Token>& tokens) {
        const auto& chars = read.chars();
        std::vector<std::u32string> run;
        auto flush = [&] {
            while (!run.empty() && isParticle(run.back())) run.pop_back();
            const std::uint64_t bit = std::uint64_t(1) << (63 - properNames++ % 32);
            for (std::size_t i = 0; i < run.size(); ++i) {
                if (!isParticle(run[i]) && run[i].size() >= 2) nameWords[run[i]] |= bit;
                if (i + 1 < run.size()) pairs.emplace(pairKey(run[i], run[i + 1]), false);
            }
            run.clear();
        };
        for (const Token& t : tokens) {
            std::size_t k = t.from;
            while (k > 0 && AIMaskText::isBlank(chars[k - 1].c)) --k;
            const bool start = k == 0 || chars[k - 1].c == '.' || chars[k - 1].c == '\n';
            const bool capital = !t.digits && AIMaskText::capital(chars[t.from].c);
            if ((capital && !start && !isParticle(t.key)) || (!run.empty() && !t.digits && isParticle(t.key))) {
                run.push_back(t.key);
            } else {
                flush();
            }
        }
        flush();
    }

    std::size_t properNames = 0;

    void add(const std::string& kind, const std::string& value, bool person, int nameBit) {
        if (value.empty()) return;
        ++values;
        addNumber(value);
        const AIMaskText read(value);
        if (read.significant().size() > kMaxValueKey) return;
        const std::vector<Token> tokens = tokensOf(read);
        addDate(tokens);
        const bool tight = isAddressKind(kind);
        const bool freeText = tokens.size() > kMaxPhraseTokens || kind == "parrafo" ||
                              kind == "clausula_representacion" || kind == "poder";
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (freeText && !tokens[i].digits && !tokens[i + 1].digits) continue;
            const std::u32string k = pairKey(tokens[i].key, tokens[i + 1].key);
            auto [it, inserted] = pairs.emplace(k, tight);
            if (!inserted && !tight) it->second = false;
        }
        for (std::size_t i = 0; i < tokens.size() && !freeText; ++i) {
            std::u32string run = tokens[i].key;
            for (std::size_t j = i + 1; j < tokens.size() && j < i + kMaxJoined; ++j) {
                if (tokens[j].digits || tokens[i].digits) break;
                run += tokens[j].key;
                joined.insert(run);
            }
        }
        if (freeText) addProperNames(read, tokens);
        for (const Token& t : tokens) {
            if (t.digits || t.key.size() < 3 || isParticle(t.key)) continue;
            valueWords.insert(t.key);
        }
        if (person) {
            for (const Token& t : tokens) {
                // Of two letters or more: a single letter ("X" of a NIE) names no one.
                if (!t.digits && t.key.size() >= 2 && !isParticle(t.key))
                    nameWords[t.key] |= std::uint64_t(1) << (nameBit % 64);
            }
        }
        if (isPlaceKind(kind)) {
            for (const Token& t : tokens) {
                if (!t.digits && t.key.size() >= 3 && !isParticle(t.key)) places.insert(t.key);
            }
        }
    }
};

AIKnownValues::AIKnownValues() : tables_(std::make_shared<Tables>()) {}

AIKnownValues::AIKnownValues(const std::vector<SavedFact>& facts, const std::vector<Certificate>& holders) {
    auto tables = std::make_shared<Tables>();
    int names = 0;
    for (const SavedFact& fact : facts) {
        const bool person = isPersonNameKind(fact.kind) && fact.owner != "empresa";
        tables->add(fact.kind, fact.value, person, person ? names++ : 0);
        for (const auto& [part, value] : fact.parts) tables->add(part, value, false, 0);
    }
    for (const Certificate& c : holders) {
        const int name = names++;
        tables->add("nombre_completo", c.holder, true, name);
        if (c.givenName) tables->add("nombre", *c.givenName, true, name);
        if (c.surnames) tables->add("apellidos", *c.surnames, true, name);
        tables->add("nombre_completo", c.name, true, name);
        if (c.idNumber) tables->add("nif", *c.idNumber, false, 0);
        if (c.organization) tables->add("razon_social", *c.organization, false, 0);
        if (c.organizationID) tables->add("nif", *c.organizationID, false, 0);
        if (c.email) tables->add("email", *c.email, false, 0);
    }
    tables_ = std::move(tables);
}

std::size_t AIKnownValues::size() const { return tables_->values; }

bool AIKnownValues::showsNumber(std::string_view digits) const {
    for (std::size_t i = 0; i + numberWindow <= digits.size(); ++i) {
        if (tables_->windows.count(std::string(digits.substr(i, numberWindow)))) return true;
    }
    return false;
}

void AIKnownValues::spans(const AIMaskText& text, std::string_view placeholder, std::vector<Span>& out) const {
    const Tables& t = *tables_;
    if (t.values == 0) return;
    const std::vector<Token> tokens = tokensOf(text);
    const auto& chars = text.chars();
    const std::size_t n = tokens.size();

    // The marks between two tokens: how many, and whether they are one mark of an address.
    auto gap = [&](std::size_t i) { return tokens[i + 1].lead - tokens[i].to; };
    auto adjacent = [&](std::size_t i) { return gap(i) <= kMaxGap; };
    auto addressJoint = [&](std::size_t i) {
        if (gap(i) == 0) return true;
        if (gap(i) != 1) return false;
        const char32_t c = chars[tokens[i].to].c;
        return c == '.' || c == '@' || c == '_' || c == '-' || c == '+';
    };
    auto mask = [&](std::size_t from, std::size_t to) { out.push_back({tokens[from].from, tokens[to].to, placeholder}); };

    // Pairs in a row of one value, joined into chains.
    std::vector<bool> linked(n, false);  // token i and i + 1 belong together
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!adjacent(i)) continue;
        auto it = t.pairs.find(pairKey(tokens[i].key, tokens[i + 1].key));
        if (it == t.pairs.end()) continue;
        if (it->second && !addressJoint(i)) continue;
        linked[i] = true;
    }
    for (std::size_t i = 0; i < n;) {
        if (i + 1 >= n || !linked[i]) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e + 1 < n && linked[e]) ++e;
        std::size_t weighty = 0;
        std::size_t numbers = 0;
        for (std::size_t k = i; k <= e; ++k) {
            if (tokens[k].digits) {
                ++numbers;
            } else if (tokens[k].key.size() >= 3 && !isParticle(tokens[k].key)) {
                ++weighty;
            }
        }
        if (weighty >= 2 || (weighty >= 1 && numbers >= 1)) {
            // With the street type written before it in any abbreviation ("Avda.", "C/").
            std::size_t from = i > 0 && adjacent(i - 1) && isStreetType(tokens[i - 1].key) ? i - 1 : i;
            // "P.º", "B.º": the letter and its ordinal sign.
            if (from == i && i > 1 && tokens[i - 1].key == U"o" && adjacent(i - 1) && adjacent(i - 2) &&
                (tokens[i - 2].key == U"p" || tokens[i - 2].key == U"b")) {
                from = i - 2;
            }
            mask(from, e);
        }
        i = e + 1;
    }

    auto writtenAsName = [&](std::size_t i) {
        const Token& tk = tokens[i];
        bool spaced = false;
        bool smallCapital = false;
        for (std::size_t k = tk.from; k < tk.to; ++k) {
            if (AIMaskText::isBlank(chars[k].c)) spaced = true;
            if (chars[k].smallCapital) smallCapital = true;
        }
        if (spaced || smallCapital) return true;
        if (i > 0 && adjacent(i - 1) && isTitle(tokens[i - 1].key)) return true;
        const auto begin = chars.begin() + static_cast<std::ptrdiff_t>(tk.from);
        const auto end = chars.begin() + static_cast<std::ptrdiff_t>(tk.to);
        const bool title = AIMaskText::capital(begin->c) &&
                           std::none_of(begin + 1, end, [](const AIMaskText::Char& ch) { return AIMaskText::capital(ch.c); });
        // With a capital, also where a sentence starts ("Ana en el registro").
        if (title) return true;
        // In capitals among words that are not ("ANA en el registro").
        const bool capitals = tk.to - tk.from >= 2 &&
                              std::none_of(begin, end, [](const AIMaskText::Char& ch) { return AIMaskText::small(ch.c); });
        return capitals && std::any_of(chars.begin(), chars.end(),
                                       [](const AIMaskText::Char& ch) { return AIMaskText::small(ch.c); });
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Token& tk = tokens[i];
        if (tk.digits) continue;
        if (t.places.count(tk.key) || t.joined.count(tk.key)) {
            mask(i, i);
            continue;
        }
        // A word of a value in small capitals or spaced letters.
        bool odd = false;
        for (std::size_t k = tk.from; k < tk.to; ++k) {
            if (chars[k].smallCapital || AIMaskText::isBlank(chars[k].c)) odd = true;
        }
        if (odd && t.valueWords.count(tk.key)) {
            mask(i, i);
            continue;
        }
        auto name = t.nameWords.find(tk.key);
        if (name == t.nameWords.end()) continue;
        bool beside = false;
        for (std::size_t j : {i - 1, i + 1}) {
            if (j >= n || (j < i ? !adjacent(j) : !adjacent(i))) continue;
            auto other = t.nameWords.find(tokens[j].key);
            if (other != t.nameWords.end() && (other->second & name->second) && j != i) beside = true;
        }
        if (beside || writtenAsName(i)) mask(i, i);
    }

    // Saved dates with the month's name: "23 de julio (de 1968)", "julio de 1968".
    auto skipOf = [&](std::size_t i) {
        return i < n && !tokens[i].digits && (tokens[i].key == U"de" || tokens[i].key == U"del");
    };
    for (std::size_t i = 0; i < n; ++i) {
        int month = tokens[i].digits ? 0 : monthOf(tokens[i].key);
        if (!month) continue;
        std::size_t from = i;
        std::size_t to = i;
        bool known = false;
        std::size_t b = i;
        if (b > 0 && skipOf(b - 1)) --b;
        if (b > 0 && tokens[b - 1].digits && t.dayMonths.count({numberOf(tokens[b - 1].key), month})) {
            from = b - 1;
            known = true;
        }
        std::size_t a = i + 1;
        if (skipOf(a)) ++a;
        if (a < n && tokens[a].digits && t.monthYears.count({month, numberOf(tokens[a].key)})) {
            to = a;
            known = true;
        }
        if (known) mask(from, to);
    }
}
