#include "forms/ai/AISavedValues.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "profile/Address.h"

namespace {

using Char = AIMaskText::Char;
using Span = AIMaskText::Span;
using Word = AIMaskText::Word;

// ---- Limits ---------------------------------------------------------------------------------

// A saved value longer than this (significant characters) is no name, address or number.
constexpr std::size_t kMaxValueKey = 200;
// Words of one value taken at most.
constexpr std::size_t kMaxPhraseWords = 32;
// A word of a name or street is looked for from this many letters on.
constexpr std::size_t kMinWordLetters = 3;
// A piece of one that a cut caption shows, from this many ("Díaz" is no "día").
constexpr std::size_t kMinPieceLetters = 4;
// Joined words are looked for inside a word from this many letters on.
constexpr std::size_t kMinJoinedLetters = 5;
// Digits of a saved number in a row that are masked wherever they stand.
constexpr std::size_t kWindow = 4;
// Between two groups of digits of one number: at most this many blanks, dots, dashes, slashes or
// brackets.
constexpr std::size_t kMaxDigitGap = 3;
// Letters of a saved number taken with its digits ("ES" of an IBAN, the letters of a NIE).
constexpr std::size_t kMaxNumberLetters = 4;
// Box numbers in a row differ by at most this much from one to the next.
constexpr long kMaxBoxStep = 10;

// ---- Words that forms use -------------------------------------------------------------------

std::u32string key32(std::string_view ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

std::set<std::u32string> keySet(std::initializer_list<std::string_view> words) {
    std::set<std::u32string> out;
    for (std::string_view w : words) out.insert(key32(w));
    return out;
}

// Words of a name that are no name by themselves, and short words of the language.
bool isParticle(std::u32string_view word) {
    static const std::set<std::u32string> particles = keySet(
        {"del", "las", "los", "san",  "santa", "van",  "von", "der",   "dos",   "das",   "que",
         "con", "por", "una", "uno",  "unos",  "unas", "sin", "sus",   "son",   "para",  "como",
         "mas", "muy", "ser", "esta", "este",  "ese",  "esa", "sobre", "entre", "hasta", "desde"});
    return particles.count(std::u32string(word)) > 0;
}

// The words that stay: words of the language that people also carry as names or surnames, or that
// streets and companies are named with, and words that the forms themselves use. Saved alone, such
// a word is masked only where it is written as a name, or with the rest of its name or street.
bool isCommonWord(std::u32string_view word) {
    // clang-format off
    static const std::set<std::u32string> words = keySet({
        "abad", "abril", "alba", "alegre", "alegria", "alto", "alta", "amado", "amor", "amparo",
        "angel", "angeles", "arroyo", "aurora", "azucena", "barba", "barrios", "bello", "blanca",
        "blanco", "bravo", "bueno", "caballero", "cabello", "cabeza", "cabrera", "calle", "calvo",
        "campo", "campos", "candela", "cano", "caridad", "carrasco", "casa", "casado", "casas",
        "castillo", "castro", "celeste", "clara", "clemente", "concepcion", "conde", "consuelo",
        "cordero", "corral", "cortes", "costa", "crespo", "cruz", "cuesta", "cueva", "cuevas",
        "delgado", "dolores", "domingo", "duque", "escalera", "escudero", "esperanza", "estrella",
        "flor", "flores", "franco", "fuente", "fuentes", "gallego", "gallo", "gloria", "gracia",
        "guerra", "guerrero", "herrera", "herrero", "hidalgo", "hierro", "huerta", "iglesia",
        "iglesias", "justo", "lago", "leal", "leon", "llano", "llanos", "lobo", "lozano", "luna",
        "luz", "manzano", "mar", "marina", "marques", "marzo", "mayo", "mayor", "medina", "menor",
        "mercedes", "merino", "mesa", "milagros", "modesto", "monte", "montes", "moral", "morales",
        "moreno", "navarro", "nieto", "nieves", "noble", "nuevo", "nueva", "olivares", "olivo",
        "oro", "palacio", "palacios", "pardo", "pareja", "parra", "pascual", "pastor", "paz",
        "pena", "peral", "piedra", "pilar", "pino", "plata", "plaza", "portal", "pozo", "prado",
        "prieto", "puerta", "ramos", "real", "reina", "remedios", "rey", "reyes", "ribera", "rico",
        "rio", "rios", "roble", "robles", "roca", "rocio", "rojo", "romero", "rosa", "rosales",
        "rosario", "rubio", "rueda", "sala", "salas", "salvador", "santos", "serrano", "sierra",
        "socorro", "sol", "soledad", "soto", "toro", "torre", "torres", "valle", "vega", "victoria",
        "viejo", "vieja", "villa",
        // The words of the forms.
        "nombre", "nombres", "apellido", "apellidos", "titular", "solicitante", "declarante",
        "interesado", "representante", "domicilio", "direccion", "localidad", "municipio",
        "provincia", "pais", "espana", "nacionalidad", "codigo", "postal", "telefono", "movil",
        "correo", "electronico", "fecha", "firma", "importe", "total", "modelo", "casilla",
        "casillas", "campo", "numero", "edad", "datos", "dato", "cuenta", "entidad", "oficina",
        "sucursal", "banco", "caja", "cargo", "empresa", "sociedad", "documento", "solicitud",
        "expediente", "referencia", "piso", "letra", "bajo", "izquierda", "derecha", "centro",
        "info", "contacto", "admin", "administracion", "gerencia", "secretaria", "ventas", "mail",
        "email", "web",
        // Words that company names are made of.
        "construcciones", "servicios", "limitada", "anonima", "grupo", "asociacion", "fundacion",
        "comercial", "industrial", "inversiones", "gestion", "consultores", "consultoria",
        "ingenieria", "transportes", "talleres", "hermanos", "distribuciones", "promociones",
        "cooperativa", "comunidad", "propietarios", "asesores", "abogados", "estudio", "global",
        "internacional", "iberica", "espanola", "europa",
    });
    // clang-format on
    return words.count(std::u32string(word)) > 0;
}

// The usual writings of each street type of Spanish addresses, the full word first, in lower case
// as the code points compare: "º" reads "o" there.
const std::vector<std::vector<std::u32string>>& streetTypes() {
    static const std::vector<std::vector<std::u32string>> types = {
        {U"calle", U"c/", U"c.", U"cl.", U"cl", U"cll.", U"clle."},
        {U"avenida", U"avda.", U"avda", U"av.", U"avd.", U"avd", U"av"},
        {U"plaza", U"pza.", U"pza", U"pl.", U"plza.", U"plza", U"pz."},
        {U"carretera", U"ctra.", U"ctra", U"crta.", U"carret."},
        {U"paseo", U"p.o", U"po", U"p.\u00B0", U"p\u00B0", U"pso.", U"ps."},
        {U"camino", U"cno.", U"cno", U"cmno.", U"cam."},
        {U"travesia", U"trva.", U"trva", U"trav.", U"tra."},
        {U"urbanizacion", U"urb.", U"urb"},
        {U"barrio", U"b.o", U"bo", U"b.\u00B0", U"b\u00B0", U"bo."},
        {U"ronda", U"rda.", U"rda"},
        {U"glorieta", U"gta.", U"gta", U"glta."},
        {U"pasaje", U"pje.", U"pje", U"psje."},
        {U"callejon", U"cjon.", U"cllon."},
        {U"poligono", U"pol.", U"polig.", U"pg."},
        {U"alameda", U"alda."},
        {U"rambla", U"rbla."},
    };
    return types;
}

bool isStreetType(std::u32string_view key) {
    return std::any_of(
        streetTypes().begin(), streetTypes().end(),
        [&](const std::vector<std::u32string>& writings) { return writings.front() == key; });
}

// The signs written before a number ("nº", "n.º", "núm.", "número", "nro."), as words.
bool isNumberSign(std::u32string_view key) {
    return key == U"n" || key == U"no" || key == U"num" || key == U"nro" || key == U"numero";
}

char32_t lowerAscii(char32_t c) {
    return AIMaskText::isUpper(c) ? c - 'A' + 'a' : c;
}

bool isWordChar(char32_t c) {
    return AIMaskText::isAlnum(c);
}

// The code points from `at` are `writing` (lower case, punctuation included), which ends there as
// a word. How many code points it takes, or 0.
std::size_t writtenAt(const std::vector<Char>& chars, std::size_t at, std::u32string_view writing) {
    if (chars.size() - at < writing.size()) return 0;
    for (std::size_t k = 0; k < writing.size(); ++k) {
        if (lowerAscii(chars[at + k].c) != writing[k]) return 0;
    }
    const std::size_t end = at + writing.size();
    if (isWordChar(writing.back()) && end < chars.size() && isWordChar(chars[end].c)) return 0;
    return writing.size();
}

// The street type written from `at` in any of its writings: its full word and how many code
// points the writing takes.
std::pair<std::u32string_view, std::size_t> streetTypeAt(const std::vector<Char>& chars,
                                                         std::size_t at) {
    // The writings by their first letter.
    using Writing = std::pair<std::u32string_view, std::u32string_view>;  // writing, full word
    static const std::array<std::vector<Writing>, 26> byLetter = [] {
        std::array<std::vector<Writing>, 26> out;
        for (const std::vector<std::u32string>& writings : streetTypes()) {
            for (const std::u32string& writing : writings)
                out[writing[0] - 'a'].emplace_back(writing, writings.front());
        }
        return out;
    }();
    std::pair<std::u32string_view, std::size_t> best{{}, 0};
    const char32_t first = lowerAscii(chars[at].c);
    if (!AIMaskText::isLower(first)) return best;
    for (const auto& [writing, type] : byLetter[first - 'a']) {
        const std::size_t taken = writtenAt(chars, at, writing);
        if (taken > best.second) best = {type, taken};
    }
    return best;
}

// A sentence starts at `from`: only blanks and opening marks stand between it and the start of the
// text or the end of a sentence before (a dot after a word of four letters or more, not after an
// abbreviation such as "Sr." or "Fdo.").
bool startsSentence(const std::vector<Char>& s, std::size_t from) {
    static constexpr std::u32string_view kOpening = U" \t\"'([«“‘¿¡";
    std::size_t k = from;
    while (k > 0 && kOpening.find(s[k - 1].c) != std::u32string_view::npos) --k;
    if (k == 0) return true;
    const char32_t before = s[k - 1].c;
    if (before == '!' || before == '?' || before == '\n' || before == '\r') return true;
    if (before != '.') return false;
    std::size_t letters = 0;
    for (std::size_t x = k - 1; x > 0 && isWordChar(s[x - 1].c) && letters < 4; --x) ++letters;
    return letters == 0 || letters >= 4;
}

// Written as a name: in small capitals, or a capital and then small letters ("Blanco", not
// "BLANCO" nor "blanco") that is not the capital of the first word of a sentence.
bool writtenAsName(const std::vector<Char>& s, const Word& word) {
    for (std::size_t k = word.from; k < word.to; ++k) {
        if (s[k].smallCapital) return true;
    }
    if (!AIMaskText::capital(s[word.from].c)) return false;
    if (word.from + 1 < word.to && !AIMaskText::small(s[word.from + 1].c)) return false;
    return !startsSentence(s, word.from);
}

// Nothing but blanks, commas, dashes or underscores in [from, to).
bool onlySeparators(const std::vector<Char>& s, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        const char32_t ch = s[k].c;
        if (!AIMaskText::isBlank(ch) && ch != ',' && ch != '-' && ch != '_') return false;
    }
    return true;
}

// Nothing but blanks in [from, to).
bool onlyBlanks(const std::vector<Char>& s, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        if (!AIMaskText::isBlank(s[k].c) && s[k].c != '\n' && s[k].c != '\r') return false;
    }
    return true;
}

// ---- Joined words inside a word -------------------------------------------------------------

// A set of keys looked for inside a word, all at once (Aho and Corasick's automaton).
class Automaton {
public:
    void add(std::u32string_view key) {
        std::uint32_t node = 0;
        for (char32_t c : key) {
            std::uint32_t next = child(node, c);
            if (next == 0) {
                next = static_cast<std::uint32_t>(nodes_.size());
                nodes_[node].next.emplace_back(c, next);
                nodes_.emplace_back();
            }
            node = next;
        }
        nodes_[node].longest =
            std::max<std::uint32_t>(nodes_[node].longest, static_cast<std::uint32_t>(key.size()));
    }

    void build() {
        std::vector<std::uint32_t> queue;
        for (const auto& [c, next] : nodes_[0].next) queue.push_back(next);
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::uint32_t node = queue[q];
            for (const auto& [c, next] : nodes_[node].next) {
                std::uint32_t f = nodes_[node].fail;
                while (f != 0 && child(f, c) == 0) f = nodes_[f].fail;
                const std::uint32_t target = child(f, c);
                nodes_[next].fail = target == next ? 0 : target;
                nodes_[next].longest =
                    std::max(nodes_[next].longest, nodes_[nodes_[next].fail].longest);
                queue.push_back(next);
            }
        }
    }

    bool empty() const { return nodes_.size() == 1; }

    // Each place in `text` where a key ends: (index of its last character, its length).
    template <typename Found>
    void find(std::u32string_view text, Found found) const {
        std::uint32_t node = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            while (node != 0 && child(node, text[i]) == 0) node = nodes_[node].fail;
            node = child(node, text[i]);
            if (nodes_[node].longest > 0) found(i, static_cast<std::size_t>(nodes_[node].longest));
        }
    }

private:
    struct Node {
        std::vector<std::pair<char32_t, std::uint32_t>> next;
        std::uint32_t fail = 0;
        std::uint32_t longest = 0;
    };

    std::uint32_t child(std::uint32_t node, char32_t c) const {
        for (const auto& [k, next] : nodes_[node].next) {
            if (k == c) return next;
        }
        return 0;
    }

    std::vector<Node> nodes_{1};
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view s) const {
        return std::hash<std::u32string_view>{}(s);
    }
};

}  // namespace

// ---- The tables made from the facts ---------------------------------------------------------

struct AISavedValues::Tables {
    enum class Role : std::uint8_t {
        filler,
        name,
        company,
        street,
        type,
        number,
        detail,
        postcode,
        town,
        email
    };
    enum class Kind : std::uint8_t { nif, iban, phone, other };

    struct Token {
        std::u32string key;
        Role role;
        bool common;
    };
    struct Phrase {
        std::vector<Token> tokens;
        std::size_t owner;
        bool person = false;      // the name of a person: its common words count as names
        bool email = false;       // a part of an e-mail address: found whole and joined
        std::u32string postcode;  // of an address: the postcode beside its town
    };
    struct Occurrence {
        std::uint32_t phrase;
        std::uint32_t position;
    };
    struct Number {
        std::u32string key;
        Kind kind;
    };
    struct WindowHit {
        std::uint32_t number;
        std::uint32_t offset;  // where the window starts in the number's key
    };
    using Index =
        std::unordered_map<std::u32string, std::vector<Occurrence>, KeyHash, std::equal_to<>>;

    std::vector<Phrase> phrases;
    Index words;
    Index prefixes;  // pieces of saved words that a cut caption may end with
    Index suffixes;  // and start with
    std::vector<Number> numbers;
    struct Window {
        std::vector<WindowHit> hits;
        unsigned kinds = 0;  // a bit for each Kind of the numbers it is a window of
    };
    std::unordered_map<std::uint32_t, Window> windows;
    Automaton joined;
    std::set<std::u32string> numberKeys;
    std::size_t values = 0;

    static bool content(const Token& t) {
        return t.role == Role::name || t.role == Role::company || t.role == Role::street ||
               t.role == Role::email;
    }

    // Whether saved words [from, to] of a phrase, found in a row, show the value by themselves.
    bool shows(const Phrase& phrase, std::size_t from, std::size_t to) const {
        if (phrase.email) return from == 0 && to + 1 == phrase.tokens.size();
        std::size_t distinctive = 0, common = 0, commonStreets = 0, types = 0, numbers = 0,
                    towns = 0;
        bool postcode = false;
        for (std::size_t k = from; k <= to; ++k) {
            const Token& t = phrase.tokens[k];
            if (content(t)) (t.common ? common : distinctive) += 1;
            if (t.role == Role::street && t.common) ++commonStreets;
            if (t.role == Role::type) ++types;
            if (t.role == Role::number) ++numbers;
            if (t.role == Role::town) ++towns;
            if (t.role == Role::postcode) postcode = true;
        }
        if (distinctive > 0 || common >= 2) return true;
        if (commonStreets > 0 && (types > 0 || numbers > 0)) return true;
        return postcode && towns > 0;
    }

    // ---- Building ----

    // The words of a value as the text's words compare: street types in their full word, the
    // signs of a number left out.
    static std::vector<std::u32string> keysOf(std::string_view value) {
        const AIMaskText text(value);
        std::vector<std::u32string> out;
        const auto& ws = text.words();
        for (std::size_t w = 0; w < ws.size() && out.size() < kMaxPhraseWords; ++w) {
            const auto [type, taken] = streetTypeAt(text.chars(), ws[w].from);
            if (taken > 0) {
                out.emplace_back(type);
                while (w + 1 < ws.size() && ws[w + 1].from < ws[w].from + taken) ++w;
                continue;
            }
            const std::u32string_view key = text.key(ws[w]);
            if (key.empty()) continue;
            if (isNumberSign(key) && w + 1 < ws.size() && ws[w + 1].digits) continue;
            out.emplace_back(key);
        }
        return out;
    }

    static std::size_t keyLength(const std::vector<std::u32string>& keys) {
        std::size_t n = 0;
        for (const auto& k : keys) n += k.size();
        return n;
    }

    static bool letters(std::u32string_view key) {
        return !key.empty() && std::none_of(key.begin(), key.end(), AIMaskText::isDigit);
    }

    void addPhrase(Phrase phrase) {
        if (phrase.tokens.empty()) return;
        phrases.push_back(std::move(phrase));
        ++values;
    }

    void addName(std::string_view value, std::size_t owner, bool person) {
        const std::vector<std::u32string> keys = keysOf(value);
        if (keys.empty() || keyLength(keys) > kMaxValueKey) return;
        Phrase phrase{{}, owner, person, false, {}};
        for (const std::u32string& key : keys) {
            const bool word = letters(key) && key.size() >= kMinWordLetters && !isParticle(key);
            phrase.tokens.push_back({key,
                                     word ? (person ? Role::name : Role::company) : Role::filler,
                                     isCommonWord(key)});
        }
        addPhrase(std::move(phrase));
    }

    void addAddress(const SavedFact& fact, std::size_t owner) {
        const std::map<std::string, std::string> parts =
            fact.parts.empty() ? Address::parts(fact.value) : fact.parts;
        auto part = [&](const char* name) {
            auto it = parts.find(name);
            return it == parts.end() ? std::string() : it->second;
        };
        std::set<std::u32string> street;
        for (const auto& key : keysOf(part("via"))) street.insert(key);
        std::u32string postcode;
        for (const auto& key : keysOf(part("cp"))) postcode += key;
        auto phraseOf = [&](std::string_view value) {
            Phrase phrase{{}, owner, false, false, postcode};
            const std::vector<std::u32string> keys = keysOf(value);
            if (keyLength(keys) > kMaxValueKey) return phrase;
            bool town = false;
            for (const std::u32string& key : keys) {
                const bool word = letters(key) && key.size() >= kMinWordLetters && !isParticle(key);
                Role role = Role::filler;
                if (!postcode.empty() && key == postcode && !town) {
                    role = Role::postcode;
                    town = true;
                } else if (town) {
                    role = word ? Role::town : Role::filler;
                } else if (isStreetType(key)) {
                    role = Role::type;
                } else if (!letters(key)) {
                    role = Role::number;
                } else if (street.empty() || street.count(key) > 0) {
                    role = word ? Role::street : Role::filler;
                } else {
                    role = Role::detail;
                }
                phrase.tokens.push_back({key, role, isCommonWord(key)});
            }
            return phrase;
        };
        Phrase written = phraseOf(fact.value);
        // The same address told by its parts, when the value writes it otherwise.
        std::string told;
        for (const char* name :
             {"via", "numero", "escalera", "piso", "puerta", "resto", "cp", "municipio"}) {
            const std::string p = part(name);
            if (!p.empty()) told += (told.empty() ? "" : " ") + p;
        }
        Phrase fromParts = phraseOf(told);
        auto sameKeys = [](const Phrase& a, const Phrase& b) {
            return std::equal(a.tokens.begin(), a.tokens.end(), b.tokens.begin(), b.tokens.end(),
                              [](const Token& x, const Token& y) { return x.key == y.key; });
        };
        const bool same = sameKeys(written, fromParts);
        addPhrase(std::move(written));
        if (!same) addPhrase(std::move(fromParts));
    }

    void addEmail(std::string_view value, std::size_t owner) {
        const std::size_t at = value.rfind('@');
        if (at == std::string_view::npos) return;
        for (const std::string_view piece : {value.substr(0, at), value.substr(at + 1)}) {
            const std::vector<std::u32string> keys = keysOf(piece);
            if (keys.empty() || keyLength(keys) > kMaxValueKey) continue;
            Phrase phrase{{}, owner, false, true, {}};
            for (const std::u32string& key : keys)
                phrase.tokens.push_back({key, Role::email, isCommonWord(key)});
            // A user part of one word shows the address only when it is no word of the forms.
            if (keys.size() == 1 &&
                (keys[0].size() < 4 || isCommonWord(keys[0]) || isParticle(keys[0])))
                continue;
            addPhrase(std::move(phrase));
        }
    }

    void addNumber(std::string_view value, Kind kind) {
        const AIMaskText text(value);
        const std::u32string& key = text.significant();
        if (key.size() > kMaxValueKey || !numberKeys.insert(key).second) return;
        const auto id = static_cast<std::uint32_t>(numbers.size());
        bool any = false;
        for (std::size_t i = 0; i + kWindow <= key.size(); ++i) {
            std::uint32_t window = 0;
            bool digits = true;
            for (std::size_t k = i; k < i + kWindow; ++k) {
                if (!AIMaskText::isDigit(key[k])) digits = false;
                window = window * 10 + static_cast<std::uint32_t>(key[k] - '0');
            }
            if (!digits) continue;
            Window& w = windows[window];
            w.hits.push_back({id, static_cast<std::uint32_t>(i)});
            w.kinds |= 1u << static_cast<unsigned>(kind);
            any = true;
        }
        if (!any) return;
        numbers.push_back({key, kind});
        ++values;
    }

    void index() {
        for (std::size_t p = 0; p < phrases.size(); ++p) {
            const Phrase& phrase = phrases[p];
            for (std::size_t k = 0; k < phrase.tokens.size(); ++k) {
                const Token& t = phrase.tokens[k];
                const Occurrence at{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(k)};
                words[t.key].push_back(at);
                // The pieces of a word that a caption cut short at its start or end shows.
                if (!content(t) || phrase.email || t.key.size() <= kMinPieceLetters) continue;
                for (std::size_t n = kMinPieceLetters; n < t.key.size(); ++n) {
                    const std::u32string head = t.key.substr(0, n);
                    const std::u32string tail = t.key.substr(t.key.size() - n);
                    if (!isParticle(head)) prefixes[head].push_back(at);
                    if (!isParticle(tail)) suffixes[tail].push_back(at);
                }
            }
            // Words of the value in a row that show it, joined into one word ("anagarcialopez",
            // "correoes").
            for (std::size_t a = 0; a < phrase.tokens.size(); ++a) {
                std::u32string key;
                for (std::size_t b = a; b < phrase.tokens.size(); ++b) {
                    if (!letters(phrase.tokens[b].key)) break;
                    key += phrase.tokens[b].key;
                    if (b > a && key.size() >= kMinJoinedLetters && shows(phrase, a, b))
                        joined.add(key);
                }
            }
        }
        joined.build();
    }
};

// ---- Building -------------------------------------------------------------------------------

namespace {

// Kinds of saved facts whose values are masked.
bool isMaskedKind(std::string_view kind) {
    static const std::set<std::string_view> kinds = {"nombre_completo",
                                                     "nombre",
                                                     "apellidos",
                                                     "apellido1",
                                                     "apellido2",
                                                     "razon_social",
                                                     "nombre_comercial",
                                                     "nif",
                                                     "telefono",
                                                     "movil",
                                                     "fax",
                                                     "email",
                                                     "iban"};
    return kinds.count(kind) > 0 || kind.starts_with("domicilio");
}

bool isPersonName(std::string_view kind) {
    return kind == "nombre_completo" || kind == "nombre" || kind == "apellidos" ||
           kind.starts_with("apellido");
}

}  // namespace

AISavedValues::AISavedValues() : tables_(std::make_shared<Tables>()) {}

AISavedValues::AISavedValues(const std::vector<SavedFact>& facts) {
    auto tables = std::make_shared<Tables>();
    using Kind = Tables::Kind;
    // Whose value each is: the parts of one person's name belong together.
    std::map<std::string, std::size_t> owners;
    for (std::size_t index = 0; index < facts.size(); ++index) {
        const SavedFact& fact = facts[index];
        if (fact.subject) tables->addNumber(*fact.subject, Kind::nif);
        if (!isMaskedKind(fact.kind)) continue;
        const bool person = isPersonName(fact.kind) && fact.owner != "empresa";
        const std::string key =
            person ? fact.owner + "\n" + fact.subject.value_or("") : "#" + std::to_string(index);
        const std::size_t owner = owners.emplace(key, owners.size()).first->second;
        if (isPersonName(fact.kind) || fact.kind == "razon_social" ||
            fact.kind == "nombre_comercial") {
            tables->addName(fact.value, owner, person);
        } else if (fact.kind == "nif") {
            tables->addNumber(fact.value, Kind::nif);
        } else if (fact.kind == "iban") {
            tables->addNumber(fact.value, Kind::iban);
        } else if (fact.kind == "telefono" || fact.kind == "movil" || fact.kind == "fax") {
            tables->addNumber(fact.value, Kind::phone);
        } else if (fact.kind == "email") {
            tables->addEmail(fact.value, owner);
        } else {
            tables->addAddress(fact, owner);
        }
    }
    tables->index();
    tables_ = std::move(tables);
}

std::size_t AISavedValues::size() const {
    return tables_->values;
}

// ---- Finding --------------------------------------------------------------------------------

namespace {

using Tables = AISavedValues::Tables;

class Finder {
public:
    Finder(const Tables& tables, const AIMaskText& text,
           const AISavedValues::Placeholders& placeholders, std::vector<Span>& out)
        : t_(tables),
          text_(text),
          chars_(text.chars()),
          words_(text.words()),
          p_(placeholders),
          out_(out) {
        wordOf_.assign(chars_.size(), kNone);
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::size_t k = words_[w].from; k < words_[w].to; ++k) wordOf_[k] = w;
        }
    }

    void run() {
        if (!t_.windows.empty()) numbers();
        if (!t_.phrases.empty()) phrases();
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // ---- Numbers ----

    struct Group {
        std::size_t from;  // code points
        std::size_t to;
        bool exempt = false;
    };

    bool digitAt(std::size_t i) const {
        return i < chars_.size() && AIMaskText::isDigit(chars_[i].c);
    }
    char32_t c(std::size_t i) const { return i < chars_.size() ? chars_[i].c : 0; }

    static bool joiner(char32_t ch) {
        return AIMaskText::isBlank(ch) || ch == '.' || ch == '-' || ch == '/' || ch == '(' ||
               ch == ')';
    }

    static std::uint64_t valueOf(const std::vector<Char>& s, const Group& g) {
        std::uint64_t v = 0;
        for (std::size_t k = g.from; k < g.to && k < g.from + 18; ++k) v = v * 10 + (s[k].c - '0');
        return v;
    }

    // The single code point between two groups, or 0.
    char32_t between(const Group& a, const Group& b) const {
        return b.from == a.to + 1 ? c(a.to) : 0;
    }

    // Numbers of boxes or pages in a row ("0435 0436 0437", "6 7 8 9 10 11 12", "800 800 800"):
    // three groups or more, each the one before plus one and the same small step, not all of one
    // digit (a number written digit by digit is no row).
    bool boxRow(const std::vector<Group>& groups) const {
        if (groups.size() < 3) return false;
        long step = 0;
        bool sameSize = true;
        bool leadingZero = false;
        bool wide = false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::size_t size = groups[g].to - groups[g].from;
            if (size > 6) return false;
            if (size != groups[0].to - groups[0].from) sameSize = false;
            if (size > 1) wide = true;
            if (size > 1 && c(groups[g].from) == '0') leadingZero = true;
            if (g == 0) continue;
            const long difference = static_cast<long>(valueOf(chars_, groups[g])) -
                                    static_cast<long>(valueOf(chars_, groups[g - 1]));
            if (g == 1) step = difference;
            if (difference != step) return false;
        }
        if (!wide || (!sameSize && leadingZero)) return false;
        return step >= -kMaxBoxStep && step <= kMaxBoxStep;
    }

    // Dates ("15/06/2024", "15.06.24", "2024-06-15", "06/2024", "12/27"): their groups stay.
    void dates(std::vector<Group>& groups) const {
        auto size = [&](std::size_t g) { return groups[g].to - groups[g].from; };
        auto value = [&](std::size_t g) { return valueOf(chars_, groups[g]); };
        auto day = [&](std::size_t g) { return size(g) <= 2 && value(g) >= 1 && value(g) <= 31; };
        auto month = [&](std::size_t g) { return size(g) <= 2 && value(g) >= 1 && value(g) <= 12; };
        auto year = [&](std::size_t g) { return size(g) == 2 || size(g) == 4; };
        for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
            const char32_t s1 = between(groups[g], groups[g + 1]);
            if (s1 != '/' && s1 != '.' && s1 != '-') continue;
            if (g + 2 < groups.size() && between(groups[g + 1], groups[g + 2]) == s1) {
                const bool dmy = day(g) && month(g + 1) && year(g + 2);
                const bool ymd = size(g) == 4 && month(g + 1) && day(g + 2);
                if (dmy || ymd) {
                    for (std::size_t k = g; k < g + 3; ++k) groups[k].exempt = true;
                    g += 2;
                    continue;
                }
            }
            if (s1 == '/' && month(g) && year(g + 1) &&
                (g + 2 >= groups.size() || between(groups[g + 1], groups[g + 2]) != '/')) {
                groups[g].exempt = groups[g + 1].exempt = true;
                ++g;
            }
        }
    }

    // An amount: a sign of euros after the number, or a decimal comma.
    bool currencyAt(std::size_t k) const {
        if (c(k) == 0x20AC) return true;
        if (lowerAscii(c(k)) != 'e' || lowerAscii(c(k + 1)) != 'u' || lowerAscii(c(k + 2)) != 'r')
            return false;
        const std::size_t end =
            lowerAscii(c(k + 3)) == 'o' && lowerAscii(c(k + 4)) == 's' ? k + 5 : k + 3;
        return end >= chars_.size() || !AIMaskText::isAlnum(c(end));
    }

    void amounts(std::vector<Group>& groups) const {
        const Group& last = groups.back();
        std::size_t k = last.to;
        while (k < chars_.size() && AIMaskText::isBlank(c(k)) && k - last.to < 2) ++k;
        const bool after = currencyAt(k) || (c(last.to) == ',' && digitAt(last.to + 1));
        std::size_t b = groups.front().from;
        while (b > 0 && AIMaskText::isBlank(c(b - 1)) && groups.front().from - b < 2) --b;
        const bool before = (b > 0 && c(b - 1) == 0x20AC) ||
                            (groups.front().from >= 2 && c(groups.front().from - 1) == ',' &&
                             digitAt(groups.front().from - 2));
        auto thousands = [&](std::size_t g) {  // group g continues the thousands of g - 1
            const char32_t s = between(groups[g - 1], groups[g]);
            return groups[g].to - groups[g].from == 3 &&
                   groups[g - 1].to - groups[g - 1].from <= 3 &&
                   (s == '.' || AIMaskText::isBlank(s));
        };
        if (after) {
            std::size_t g = groups.size() - 1;
            groups[g].exempt = true;
            while (g > 0 && thousands(g)) groups[--g].exempt = true;
        }
        if (before) {
            std::size_t g = 0;
            groups[0].exempt = true;
            while (g + 1 < groups.size() && thousands(g + 1)) groups[++g].exempt = true;
        }
    }

    // A postcode after its cue ("C.P. 28039", "Código postal 08001"): it stays.
    void postcodes(std::vector<Group>& groups) const {
        Group& first = groups.front();
        if (first.to - first.from != 5) return;
        const std::size_t w = wordOf_[first.from];
        if (w == kNone) return;
        auto keyIs = [&](std::size_t k, std::u32string_view key) {
            return text_.key(words_[k]) == key;
        };
        if ((w >= 1 && (keyIs(w - 1, U"cp") || keyIs(w - 1, U"postal"))) ||
            (w >= 2 && keyIs(w - 2, U"c") && keyIs(w - 1, U"p"))) {
            first.exempt = true;
        }
    }

    std::string_view placeholderOf(unsigned kinds) const {
        switch (kinds) {
            case 1u << static_cast<unsigned>(Tables::Kind::nif):
                return p_.nif;
            case 1u << static_cast<unsigned>(Tables::Kind::iban):
                return p_.iban;
            case 1u << static_cast<unsigned>(Tables::Kind::phone):
                return p_.phone;
            default:
                return p_.datum;
        }
    }

    // Only blanks, dots, dashes, slashes or brackets, and few of them, between code points a < b.
    bool closeBy(std::size_t a, std::size_t b) const {
        if (b <= a) return true;  // two characters of one code point
        if (b - a - 1 > kMaxDigitGap) return false;
        for (std::size_t k = a + 1; k < b; ++k) {
            if (!joiner(c(k))) return false;
        }
        return true;
    }

    // How many letters of a saved number stand before its digits in the text, as whole words:
    // the text's significant characters before `s` compared with the number's before `q`.
    std::size_t lettersBefore(std::size_t s, const Tables::Number& number, std::size_t q) const {
        const std::u32string& sig = text_.significant();
        std::size_t count = 0;
        while (count < kMaxNumberLetters && count < s && count < q) {
            const std::size_t ts = s - 1 - count;
            const char32_t letter = number.key[q - 1 - count];
            if (AIMaskText::isDigit(letter) || sig[ts] != letter ||
                !closeBy(text_.charOf(ts), text_.charOf(ts + 1)))
                break;
            ++count;
        }
        while (count > 0) {
            const std::size_t edge = text_.charOf(s - count);
            if (wordOf_[edge] != kNone && words_[wordOf_[edge]].from == edge) break;
            --count;
        }
        return count;
    }

    // The same after its digits: the text's from `s` with the number's from `q`.
    std::size_t lettersAfter(std::size_t s, const Tables::Number& number, std::size_t q) const {
        const std::u32string& sig = text_.significant();
        std::size_t count = 0;
        while (count < kMaxNumberLetters && s + count < sig.size() &&
               q + count < number.key.size()) {
            const std::size_t ts = s + count;
            const char32_t letter = number.key[q + count];
            if (AIMaskText::isDigit(letter) || sig[ts] != letter ||
                !closeBy(text_.charOf(ts - 1), text_.charOf(ts)))
                break;
            ++count;
        }
        while (count > 0) {
            const std::size_t edge = text_.charOf(s + count - 1);
            if (wordOf_[edge] != kNone && words_[wordOf_[edge]].to == edge + 1) break;
            --count;
        }
        return count;
    }

    void numbers() {
        std::size_t i = 0;
        std::vector<Group> groups;
        while (i < chars_.size()) {
            if (!digitAt(i)) {
                ++i;
                continue;
            }
            groups.clear();
            std::size_t k = i;
            for (;;) {
                std::size_t e = k;
                while (digitAt(e)) ++e;
                groups.push_back({k, e});
                std::size_t g = e;
                while (g < chars_.size() && g - e < kMaxDigitGap && joiner(c(g))) ++g;
                if (g == e || !digitAt(g)) break;
                k = g;
            }
            i = groups.back().to;
            sequence(groups);
        }
    }

    // One number of the text: its groups of digits, blanks, dots, dashes or slashes between them.
    void sequence(std::vector<Group>& groups) {
        std::vector<std::size_t>& digits = digits_;
        digits.clear();
        for (const Group& g : groups) {
            for (std::size_t k = g.from; k < g.to; ++k) digits.push_back(k);
        }
        if (digits.size() < kWindow || boxRow(groups)) return;
        dates(groups);
        amounts(groups);
        postcodes(groups);
        std::vector<bool>& exempt = exempt_;
        exempt.clear();
        for (const Group& g : groups) exempt.insert(exempt.end(), g.to - g.from, g.exempt);

        const std::size_t m = digits.size();
        std::vector<bool>& hit = hit_;
        hit.assign(m, false);
        std::vector<unsigned>& kinds = kinds_;
        kinds.assign(m, 0);
        std::vector<const std::vector<Tables::WindowHit>*>& found = found_;
        found.assign(m, nullptr);
        for (std::size_t k = 0; k + kWindow <= m; ++k) {
            std::uint32_t window = 0;
            bool free = true;
            for (std::size_t x = k; x < k + kWindow; ++x) {
                free = free && !exempt[x];
                window = window * 10 + static_cast<std::uint32_t>(chars_[digits[x]].c - '0');
            }
            if (!free) continue;
            auto it = t_.windows.find(window);
            if (it == t_.windows.end()) continue;
            found[k] = &it->second.hits;
            const unsigned bits = it->second.kinds;
            for (std::size_t x = k; x < k + kWindow; ++x) {
                hit[x] = true;
                kinds[x] |= bits;
            }
        }
        // A group touched is masked whole.
        std::size_t x = 0;
        for (const Group& g : groups) {
            const std::size_t size = g.to - g.from;
            const bool any = std::any_of(hit.begin() + static_cast<std::ptrdiff_t>(x),
                                         hit.begin() + static_cast<std::ptrdiff_t>(x + size),
                                         [](bool h) { return h; });
            if (any) {
                unsigned bits = 0;
                for (std::size_t y = x; y < x + size; ++y) bits |= kinds[y];
                for (std::size_t y = x; y < x + size; ++y) {
                    hit[y] = true;
                    kinds[y] = bits;
                }
            }
            x += size;
        }
        for (std::size_t a = 0; a < m;) {
            if (!hit[a]) {
                ++a;
                continue;
            }
            std::size_t b = a;
            unsigned bits = 0;
            while (b < m && hit[b]) bits |= kinds[b++];
            std::size_t from = digits[a];
            std::size_t to = digits[b - 1] + 1;
            // The letters of the saved number beside its digits ("ES" of an IBAN, a NIF's letter).
            if (a == 0 && found[0]) {
                std::size_t most = 0;
                for (const auto& h : *found[0]) {
                    most = std::max(most, lettersBefore(text_.keyOf(digits[0]),
                                                        t_.numbers[h.number], h.offset));
                }
                if (most > 0) from = text_.charOf(text_.keyOf(digits[0]) - most);
            }
            if (b == m && m >= kWindow && found[m - kWindow]) {
                std::size_t most = 0;
                for (const auto& h : *found[m - kWindow]) {
                    most = std::max(most, lettersAfter(text_.keyOf(digits[m - 1]) + 1,
                                                       t_.numbers[h.number], h.offset + kWindow));
                }
                if (most > 0) to = text_.charOf(text_.keyOf(digits[m - 1]) + most) + 1;
            }
            out_.push_back({from, to, placeholderOf(bits)});
            a = b;
        }
    }

    // ---- Words ----

    struct TextWord {
        std::size_t first;  // words_ [first, last]
        std::size_t last;
        std::u32string_view key;
        std::u32string_view raw;  // the key as written, when a street type is read in its full word
    };

    const std::vector<Tables::Occurrence>* occurrences(std::u32string_view key) const {
        if (key.empty()) return nullptr;
        auto it = t_.words.find(key);
        return it == t_.words.end() ? nullptr : &it->second;
    }

    std::size_t fromOf(std::size_t m) const { return words_[m_[m].first].from; }
    std::size_t toOf(std::size_t m) const { return words_[m_[m].last].to; }

    void phrases() {
        // The text's words as they compare.
        for (std::size_t w = 0; w < words_.size(); ++w) {
            const std::u32string_view raw = text_.key(words_[w]);
            if (raw.empty()) continue;
            if (!words_[w].digits) {
                const auto [type, taken] = streetTypeAt(chars_, words_[w].from);
                if (taken > 0) {
                    std::size_t last = w;
                    while (last + 1 < words_.size() &&
                           words_[last + 1].from < words_[w].from + taken)
                        ++last;
                    m_.push_back({w, last, type, raw});
                    w = last;
                    continue;
                }
                if (isNumberSign(raw)) {
                    if (w + 1 < words_.size() && words_[w + 1].digits) continue;
                    if (raw == U"n" && w + 2 < words_.size() && text_.key(words_[w + 1]) == U"o" &&
                        words_[w + 2].digits) {
                        ++w;
                        continue;
                    }
                }
            }
            m_.push_back({w, w, raw, {}});
        }
        const std::size_t n = m_.size();
        masked_.assign(n, false);
        personHit_.assign(n, false);

        // Runs of words that stand in a row in a saved value too.
        struct Live {
            std::uint32_t phrase;
            std::uint32_t position;
            std::uint32_t length;
        };
        std::vector<Live> previous;
        std::vector<Live> current;
        auto before = [](const Live& a, const Live& b) {
            return a.phrase != b.phrase ? a.phrase < b.phrase : a.position < b.position;
        };
        for (std::size_t m = 0; m <= n; ++m) {
            current.clear();
            if (m < n) {
                for (const std::u32string_view key : {m_[m].key, m_[m].raw}) {
                    const auto* occ = key.empty() ? nullptr : occurrences(key);
                    if (!occ) continue;
                    for (const auto& o : *occ) {
                        std::uint32_t length = 1;
                        if (o.position > 0 && !previous.empty()) {
                            const Live probe{o.phrase, o.position - 1, 0};
                            auto it =
                                std::lower_bound(previous.begin(), previous.end(), probe, before);
                            if (it != previous.end() && it->phrase == o.phrase &&
                                it->position == o.position - 1) {
                                length = it->length + 1;
                            }
                        }
                        // A word such as "de" or "la" only goes on a run: it starts none.
                        const Tables::Token& token = t_.phrases[o.phrase].tokens[o.position];
                        if (length == 1 && token.role == Tables::Role::filler) continue;
                        current.push_back({o.phrase, o.position, length});
                        if (t_.phrases[o.phrase].person &&
                            t_.phrases[o.phrase].tokens[o.position].role == Tables::Role::name) {
                            personHit_[m] = true;
                        }
                    }
                }
                std::sort(current.begin(), current.end(), before);
            }
            // The runs that end at m - 1.
            for (const Live& live : previous) {
                const Live probe{live.phrase, live.position + 1, 0};
                auto it = std::lower_bound(current.begin(), current.end(), probe, before);
                if (it != current.end() && it->phrase == live.phrase &&
                    it->position == live.position + 1)
                    continue;
                run(live.phrase, live.position + 1 - live.length, live.position, m - live.length,
                    m - 1);
            }
            std::swap(previous, current);
        }
        together();
        cutPieces();
        joinedWords();
    }

    void mask(std::size_t m0, std::size_t m1) {
        for (std::size_t m = m0; m <= m1; ++m) masked_[m] = true;
        std::size_t to = toOf(m1);
        // A bracket opened inside goes with its closing one ("Villaviciosa de Odón (28670)").
        const auto opened = std::count_if(chars_.begin() + static_cast<std::ptrdiff_t>(fromOf(m0)),
                                          chars_.begin() + static_cast<std::ptrdiff_t>(to),
                                          [](const Char& ch) { return ch.c == '('; });
        if (opened > 0 && to < chars_.size() && chars_[to].c == ')') ++to;
        out_.push_back({fromOf(m0), to, p_.datum});
    }

    bool streetTypeWord(std::size_t m) const { return isStreetType(m_[m].key); }

    // Saved words [k0, k1] of a phrase found as the text's words [m0, m1].
    void run(std::size_t p, std::size_t k0, std::size_t k1, std::size_t m0, std::size_t m1) {
        const Tables::Phrase& phrase = t_.phrases[p];
        if (phrase.email) {
            // Written joined, as in an address: no blank between its words.
            for (std::size_t m = m0; m < m1; ++m) {
                for (std::size_t k = toOf(m); k < fromOf(m + 1); ++k) {
                    if (AIMaskText::isBlank(chars_[k].c)) return;
                }
            }
        }
        bool shows = t_.shows(phrase, k0, k1);
        std::size_t distinctive = 0;
        std::size_t common = 0;
        bool streetFirst = false;
        std::size_t commonName = kNone;
        for (std::size_t k = k0; k <= k1; ++k) {
            const Tables::Token& tok = phrase.tokens[k];
            if (!Tables::content(tok)) continue;
            (tok.common ? common : distinctive) += 1;
            if (tok.common && tok.role == Tables::Role::name) commonName = m0 + (k - k0);
            if (k == k0 && tok.role == Tables::Role::street) streetFirst = true;
        }
        // The user's street name with its number, but after another street type: another street.
        if (shows && distinctive == 0 && streetFirst && k0 > 0 &&
            phrase.tokens[k0 - 1].role == Tables::Role::type && m0 > 0 && streetTypeWord(m0 - 1)) {
            shows = false;
        }
        // A word of the language that is part of a person's name, written as a name.
        if (!shows && distinctive == 0 && common == 1 && commonName != kNone &&
            writtenAsName(chars_, words_[m_[commonName].first])) {
            shows = true;
        }
        // The town with the postcode beside it, in the other order ("Villaviciosa de Odón 28670").
        std::size_t from = m0;
        std::size_t to = m1;
        if (!shows && !phrase.postcode.empty()) {
            bool town = false;
            for (std::size_t k = k0; k <= k1; ++k)
                town = town || phrase.tokens[k].role == Tables::Role::town;
            if (town && m1 + 1 < m_.size() && m_[m1 + 1].key == phrase.postcode) {
                to = m1 + 1;
                shows = true;
            } else if (town && m0 > 0 && m_[m0 - 1].key == phrase.postcode) {
                from = m0 - 1;
                shows = true;
            }
        }
        // The street's type before its name, the words between them left out ("Pº Castellana" for
        // "Paseo de la Castellana").
        if (shows && from == m0 && m0 > 0 && k0 > 0 && streetFirst) {
            for (std::size_t k = 0; k < k0; ++k) {
                if (phrase.tokens[k].role == Tables::Role::type &&
                    phrase.tokens[k].key == m_[m0 - 1].key)
                    from = m0 - 1;
            }
        }
        if (shows) mask(from, to);
    }

    // A word of a person's name that is a word of the language, beside another word of the same
    // person's name ("Blanco, Ana"; "calle mayor" for the surnames Mayor Calle).
    void together() {
        auto owners = [&](std::size_t m, std::vector<std::size_t>& out) {
            out.clear();
            for (const std::u32string_view key : {m_[m].key, m_[m].raw}) {
                const auto* occ = key.empty() ? nullptr : occurrences(key);
                if (!occ) continue;
                for (const auto& o : *occ) {
                    const Tables::Phrase& ph = t_.phrases[o.phrase];
                    if (ph.person && ph.tokens[o.position].role == Tables::Role::name)
                        out.push_back(ph.owner);
                }
            }
        };
        std::vector<std::size_t> mine;
        std::vector<std::size_t> theirs;
        for (std::size_t m = 0; m < m_.size(); ++m) {
            if (masked_[m] || !personHit_[m]) continue;
            owners(m, mine);
            bool beside = false;
            for (const std::size_t other : {m - 1, m + 1}) {
                if (other >= m_.size() || !personHit_[other]) continue;
                const std::size_t lo = std::min(m, other);
                if (!onlySeparators(chars_, toOf(lo), fromOf(lo + 1))) continue;
                owners(other, theirs);
                for (std::size_t o : mine)
                    beside = beside || std::find(theirs.begin(), theirs.end(), o) != theirs.end();
            }
            if (beside) {
                masked_[m] = true;
                out_.push_back({fromOf(m), toOf(m), p_.datum});
            }
        }
    }

    // The first or last word of a text cut short inside a saved word ("lanco Ruiz", "Ana Blan").
    void cutPieces() {
        if (m_.empty()) return;
        auto piece = [&](std::size_t m, const Tables::Index& index, bool start) {
            if (masked_[m] || words_[m_[m].first].digits) return;
            const std::u32string_view key = m_[m].key;
            if (key.size() < kMinPieceLetters) return;
            auto it = index.find(key);
            if (it == index.end()) return;
            // A piece that is itself a word of the forms shows the value where written as a name.
            const bool common = isCommonWord(key) && !writtenAsName(chars_, words_[m_[m].first]);
            for (const auto& o : it->second) {
                const Tables::Phrase& ph = t_.phrases[o.phrase];
                const Tables::Token& tok = ph.tokens[o.position];
                bool shows = !tok.common && !common;
                // A piece of a word of the language, with the next word of the value beside it.
                if (!shows && start && m + 1 < m_.size() && o.position + 1 < ph.tokens.size()) {
                    shows = ph.tokens[o.position + 1].key == m_[m + 1].key;
                }
                if (!shows && !start && m > 0 && o.position > 0)
                    shows = ph.tokens[o.position - 1].key == m_[m - 1].key;
                if (shows) {
                    masked_[m] = true;
                    out_.push_back({fromOf(m), toOf(m), p_.datum});
                    return;
                }
            }
        };
        if (onlyBlanks(chars_, 0, fromOf(0))) piece(0, t_.suffixes, true);
        const std::size_t last = m_.size() - 1;
        if (onlyBlanks(chars_, toOf(last), chars_.size())) piece(last, t_.prefixes, false);
    }

    // Words of a saved value joined into one word of the text ("anagarcialopez", "GarcíaLópez"
    // written "Garcíalópez").
    void joinedWords() {
        if (t_.joined.empty()) return;
        for (const Word& w : words_) {
            if (w.digits || w.keyTo - w.keyFrom < kMinJoinedLetters) continue;
            const std::u32string_view key = text_.key(w);
            t_.joined.find(key, [&](std::size_t end, std::size_t length) {
                const std::size_t first = text_.charOf(w.keyFrom + end + 1 - length);
                const std::size_t last = text_.charOf(w.keyFrom + end);
                out_.push_back({first, last + 1, p_.datum});
            });
        }
    }

    const Tables& t_;
    const AIMaskText& text_;
    const std::vector<Char>& chars_;
    const std::vector<Word>& words_;
    const AISavedValues::Placeholders& p_;
    std::vector<Span>& out_;
    std::vector<std::size_t> wordOf_;
    // One number's digits and what is found of them.
    std::vector<std::size_t> digits_;
    std::vector<bool> exempt_;
    std::vector<bool> hit_;
    std::vector<unsigned> kinds_;
    std::vector<const std::vector<Tables::WindowHit>*> found_;
    std::vector<TextWord> m_;
    std::vector<bool> masked_;
    std::vector<bool> personHit_;
};

}  // namespace

void AISavedValues::spans(const AIMaskText& text, const Placeholders& placeholders,
                          std::vector<Span>& out) const {
    if (!tables_ || (tables_->phrases.empty() && tables_->windows.empty())) return;
    Finder(*tables_, text, placeholders, out).run();
}
