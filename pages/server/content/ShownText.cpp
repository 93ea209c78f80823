#include "pages/server/content/ShownText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pages/DisplaySpace.h"
#include "pages/server/content/ContentStream.h"
#include "pages/server/content/ContentSyntax.h"
#include "pages/PageAnnotation.h"
#include "pdf/PDFFile.h"

namespace {

using ContentSyntax::afterInlineImage;
using ContentSyntax::endsToken;
using ContentSyntax::isDelimiter;
using ContentSyntax::isWhite;

// A character that is no letter, for glyphs whose exact character does not matter here: neither
// a letter of A-Z nor one whose case folding holds such letters.
constexpr char16_t noLetter = 0xFFFD;

// Glyphs of one font read, and the bytes of a /ToUnicode map.
constexpr std::size_t maxFonts = 4096;
// The memory the fonts a reader keeps may take, about: a font of two-byte codes may map each of
// 65,536 codes to dozens of characters.
constexpr std::size_t maxFontBytes = std::size_t(32) << 20;
constexpr std::size_t maxMapBytes = std::size_t(1) << 20;
// Characters one code of a /ToUnicode map may stand for.
constexpr std::size_t maxCodeText = 32;
// Codes of a font of two-byte codes that its /ToUnicode map and widths may list.
constexpr std::size_t maxCodes = 65536;
// Operands kept for one operator, and elements of one TJ array.
constexpr std::size_t maxOperands = 64;
constexpr std::size_t maxArray = 4096;

// A glyph as the text engine sees it: its characters and its width in thousandths of the font
// size (NaN when not known). No characters at all: the glyph cannot be told.
struct Glyph {
    std::u16string text;
    double width = NAN;
    // At least the width the text engine advances by: the width, where the font gives it.
    double widest = NAN;
    bool known = false;
};

// ---------------------------------------------------------------------------------------------
// Encodings and glyph names.

enum class Base { none, standard, winAnsi, macRoman };

// The character of a code in one of the standard Latin encodings: the letters and the few
// characters the word search cares about exactly (the middle dot, the sharp s, the ligatures);
// every other glyph as `noLetter`; nothing for a code without a glyph.
std::optional<char16_t> baseCharacter(Base base, unsigned code) {
    if (base == Base::none) return std::nullopt;
    if (code >= 0x20 && code <= 0x7E) {
        if (base == Base::standard && (code == 0x27 || code == 0x60)) return noLetter;
        return static_cast<char16_t>(code);
    }
    switch (base) {
        case Base::winAnsi:
            if (code >= 0xA0) return static_cast<char16_t>(code);  // as Latin-1
            if (code >= 0x80) return noLetter;
            return std::nullopt;
        case Base::macRoman:
            switch (code) {
                case 0xA7:
                    return u'\u00DF';
                case 0xCA:
                    return u'\u00A0';
                case 0xDE:
                    return u'\uFB01';
                case 0xDF:
                    return u'\uFB02';
                case 0xE1:
                    return u'\u00B7';
                default:
                    return code >= 0x80 ? std::optional<char16_t>(noLetter) : std::nullopt;
            }
        case Base::standard:
            switch (code) {
                case 0xAE:
                    return u'\uFB01';
                case 0xAF:
                    return u'\uFB02';
                case 0xB4:
                    return u'\u00B7';
                case 0xFB:
                    return u'\u00DF';
                case 0xF5:
                    return u'\u0131';
                default:
                    return code >= 0xA1 ? std::optional<char16_t>(noLetter) : std::nullopt;
            }
        case Base::none:
            break;
    }
    return std::nullopt;
}

std::optional<unsigned> hexValue(std::string_view digits) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    for (char c : digits) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;  // glyph names spell their hexadecimal in capitals
    }
    return value;
}

void appendCodePoint(std::u16string& out, unsigned c) {
    if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// The characters of a glyph name of /Differences, as the text engine maps it: the single
// letters, "uniXXXX..." and "uXXXX", and names of glyphs that are no letters (digits,
// punctuation, accented letters); nothing for any other name, which only the text engine can
// tell.
std::optional<std::u16string> nameCharacters(std::string_view name) {
    if (name.size() == 1 &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return std::u16string(1, static_cast<char16_t>(name[0]));
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        std::u16string out;
        for (std::size_t i = 3; i < name.size(); i += 4) {
            std::optional<unsigned> c = hexValue(name.substr(i, 4));
            if (!c || (*c >= 0xD800 && *c <= 0xDFFF)) return std::nullopt;
            out.push_back(static_cast<char16_t>(*c));
        }
        return out;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        std::optional<unsigned> c = hexValue(name.substr(1));
        if (!c || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return std::nullopt;
        std::u16string out;
        appendCodePoint(out, *c);
        return out;
    }
    static const std::unordered_map<std::string_view, char16_t> exact{
        {"space", u' '},
        {"nbspace", u'\u00A0'},
        {"nonbreakingspace", u'\u00A0'},
        {"periodcentered", u'\u00B7'},
        {"middot", u'\u00B7'},
        {"germandbls", u'\u00DF'},
        {"fi", u'\uFB01'},
        {"fl", u'\uFB02'},
        {"dotlessi", u'\u0131'},
        {"Idotaccent", u'\u0130'},
        {"longs", u'\u017F'}};
    if (auto found = exact.find(name); found != exact.end())
        return std::u16string(1, found->second);
    static const std::unordered_set<std::string_view> others{"zero",
                                                             "one",
                                                             "two",
                                                             "three",
                                                             "four",
                                                             "five",
                                                             "six",
                                                             "seven",
                                                             "eight",
                                                             "nine",
                                                             "period",
                                                             "comma",
                                                             "colon",
                                                             "semicolon",
                                                             "hyphen",
                                                             "endash",
                                                             "emdash",
                                                             "quoteright",
                                                             "quoteleft",
                                                             "quotesingle",
                                                             "quotedbl",
                                                             "quotedblleft",
                                                             "quotedblright",
                                                             "quotedblbase",
                                                             "quotesinglbase",
                                                             "parenleft",
                                                             "parenright",
                                                             "bracketleft",
                                                             "bracketright",
                                                             "braceleft",
                                                             "braceright",
                                                             "slash",
                                                             "backslash",
                                                             "exclam",
                                                             "question",
                                                             "exclamdown",
                                                             "questiondown",
                                                             "guillemotleft",
                                                             "guillemotright",
                                                             "guilsinglleft",
                                                             "guilsinglright",
                                                             "ordfeminine",
                                                             "ordmasculine",
                                                             "degree",
                                                             "percent",
                                                             "ampersand",
                                                             "asterisk",
                                                             "plus",
                                                             "minus",
                                                             "equal",
                                                             "less",
                                                             "greater",
                                                             "at",
                                                             "numbersign",
                                                             "dollar",
                                                             "Euro",
                                                             "sterling",
                                                             "yen",
                                                             "cent",
                                                             "section",
                                                             "paragraph",
                                                             "bullet",
                                                             "ellipsis",
                                                             "dagger",
                                                             "daggerdbl",
                                                             "underscore",
                                                             "bar",
                                                             "brokenbar",
                                                             "asciitilde",
                                                             "asciicircum",
                                                             "grave",
                                                             "acute",
                                                             "dieresis",
                                                             "cedilla",
                                                             "macron",
                                                             "circumflex",
                                                             "tilde",
                                                             "ring",
                                                             "caron",
                                                             "breve",
                                                             "dotaccent",
                                                             "ogonek",
                                                             "hungarumlaut",
                                                             "copyright",
                                                             "registered",
                                                             "trademark",
                                                             "multiply",
                                                             "divide",
                                                             "plusminus",
                                                             "onehalf",
                                                             "onequarter",
                                                             "threequarters",
                                                             "onesuperior",
                                                             "twosuperior",
                                                             "threesuperior",
                                                             "mu",
                                                             "sfthyphen",
                                                             "eth",
                                                             "Eth",
                                                             "thorn",
                                                             "Thorn",
                                                             "ae",
                                                             "AE",
                                                             "oe",
                                                             "OE",
                                                             "oslash",
                                                             "Oslash",
                                                             "lslash",
                                                             "Lslash",
                                                             "florin",
                                                             "perthousand",
                                                             "currency",
                                                             "logicalnot"};
    if (others.count(name)) return std::u16string(1, noLetter);
    // A Latin letter with an accent: "eacute", "ntilde", "Udieresis"...
    static const std::array<std::string_view, 13> accents{
        "acute", "grave",  "circumflex", "dieresis",  "tilde",  "ring",        "cedilla",
        "caron", "macron", "breve",      "dotaccent", "ogonek", "hungarumlaut"};
    for (std::string_view accent : accents)
        if (name.size() == accent.size() + 1 && name.substr(1) == accent &&
            ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
            return std::u16string(1, noLetter);
    return std::nullopt;
}

// The twelve Latin fonts every reader has built in, whose glyphs are all wider than a tenth of
// their size.
bool isStandardLatin(std::string_view name) {
    static const std::unordered_set<std::string_view> names{
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
        "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};
    return names.count(name) > 0;
}

// How far a character of one of those fonts advances at most, in thousandths of its size: the
// widest of its four styles (Courier's glyphs are all 600 wide). Characters past Latin-1 are
// taken as wide as the font's size, which no Latin glyph of theirs exceeds.
double standardWidest(std::string_view name, char16_t c) {
    // The space to '~', then U+00A0 to U+00FF.
    static constexpr std::array<std::uint16_t, 191> helvetica{
        278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278, 556,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 1015,
        722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778,
        722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556, 611,
        556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556,
        333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 278, 333, 556, 556, 556, 556,
        280, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400, 584, 333, 333, 333, 611, 556,
        278, 333, 333, 365, 556, 834, 834, 834, 611, 722, 722, 722, 722, 722, 722, 1000,
        722, 667, 667, 667, 667, 278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584,
        778, 722, 722, 722, 722, 667, 667, 611, 556, 556, 556, 556, 556, 556, 889, 556, 556,
        556, 556, 556, 278, 278, 278, 278, 611, 611, 611, 611, 611, 611, 611, 584, 611, 611,
        611, 611, 611, 556, 611, 556};
    static constexpr std::array<std::uint16_t, 191> times{
        250, 389, 555, 500, 500, 1000, 833, 333, 333, 333, 500, 675, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500, 930,
        722, 667, 722, 722, 667, 667, 778, 778, 389, 500, 778, 667, 944, 722, 778, 611, 778,
        722, 556, 667, 722, 722, 1000, 722, 722, 667, 389, 278, 389, 581, 500, 333, 500,
        556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500, 556, 556, 444,
        389, 333, 556, 500, 722, 500, 500, 444, 480, 275, 480, 570, 250, 389, 500, 500, 500,
        500, 275, 500, 333, 760, 300, 500, 675, 333, 760, 333, 400, 675, 300, 300, 333, 576,
        540, 250, 333, 300, 330, 500, 750, 750, 750, 500, 722, 722, 722, 722, 722, 722,
        1000, 722, 667, 667, 667, 667, 389, 389, 389, 389, 722, 722, 778, 778, 778, 778,
        778, 675, 778, 722, 722, 722, 722, 722, 611, 556, 500, 500, 500, 500, 500, 500, 722,
        444, 444, 444, 444, 444, 278, 278, 278, 278, 500, 556, 500, 500, 500, 500, 500, 675,
        500, 556, 556, 556, 556, 500, 556, 500};
    if (name.starts_with("Courier")) return 600;
    const std::size_t at = c >= 0x20 && c <= 0x7E   ? c - 0x20
                           : c >= 0xA0 && c <= 0xFF ? c - 0xA0 + 95
                                                    : helvetica.size();
    if (at >= helvetica.size()) return 1000;
    return name.starts_with("Times") ? times[at] : helvetica[at];
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal strings and /ToUnicode maps.

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a hexadecimal string's digits (white space skipped, an odd last digit followed by
// 0), from just after its "<" up to its ">"; `i` ends after the ">".
std::string hexBytes(std::string_view d, std::size_t& i) {
    std::string out;
    int high = -1;
    for (; i < d.size() && d[i] != '>'; ++i) {
        const int v = hexDigit(d[i]);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    if (i < d.size()) ++i;
    return out;
}

unsigned codeOf(std::string_view bytes) {
    unsigned code = 0;
    for (unsigned char b : bytes) code = (code << 8) | b;
    return code;
}

std::u16string utf16(std::string_view bytes) {
    std::u16string out;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[k]) << 8) |
                                            static_cast<unsigned char>(bytes[k + 1])));
    return out;
}

// A /ToUnicode map: code to characters. `complete` is false when the map could not be read
// whole (another map it uses, a bound passed): then no code of the font can be told from it.
struct UnicodeMap {
    std::unordered_map<unsigned, std::u16string> codes;
    bool complete = true;
};

UnicodeMap readUnicodeMap(std::string_view d, std::size_t codeBytes) {
    UnicodeMap map;
    enum class Section { none, chars, ranges } section = Section::none;
    std::vector<std::string> pending;  // hexadecimal operands of the current entry
    bool inArray = false;
    std::vector<std::string> array;
    auto add = [&](unsigned code, std::u16string text) {
        if (map.codes.size() >= maxCodes || text.size() > maxCodeText) {
            map.complete = false;
            return;
        }
        map.codes[code] = std::move(text);
    };
    std::size_t i = 0;
    while (i < d.size() && map.complete) {
        const char c = d[i];
        if (isWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < d.size() && d[i] != '\n' && d[i] != '\r') ++i;
        } else if (c == '<' && i + 1 < d.size() && d[i + 1] == '<') {
            i += 2;
        } else if (c == '<') {
            ++i;
            std::string bytes = hexBytes(d, i);
            if (inArray)
                array.push_back(std::move(bytes));
            else
                pending.push_back(std::move(bytes));
        } else if (c == '[') {
            inArray = true;
            array.clear();
            ++i;
        } else if (c == ']') {
            inArray = false;
            ++i;
            if (section == Section::ranges && pending.size() == 2) {
                const unsigned low = codeOf(pending[0]), high = codeOf(pending[1]);
                for (unsigned code = low; code <= high && code - low < array.size(); ++code)
                    add(code, utf16(array[code - low]));
                pending.clear();
            }
        } else if (c == '(' || c == '/' || isDelimiter(c)) {
            // Names (glyph names as targets) and literal strings are not read: the map is not
            // told whole.
            if (section != Section::none) map.complete = false;
            ++i;
        } else {
            const std::size_t start = i;
            while (i < d.size() && !endsToken(d[i])) ++i;
            const std::string_view word = d.substr(start, i - start);
            if (word == "beginbfchar")
                section = Section::chars;
            else if (word == "beginbfrange")
                section = Section::ranges;
            else if (word == "endbfchar" || word == "endbfrange")
                section = Section::none;
            else if (word == "usecmap")
                map.complete = false;
            if (word.find_first_not_of("0123456789") == std::string_view::npos) continue;
            pending.clear();
        }
        if (section == Section::chars && pending.size() == 2) {
            if (pending[0].size() == codeBytes) add(codeOf(pending[0]), utf16(pending[1]));
            pending.clear();
        } else if (section == Section::ranges && pending.size() == 3) {
            const unsigned low = codeOf(pending[0]), high = codeOf(pending[1]);
            std::u16string text = utf16(pending[2]);
            if (high >= low && high - low < maxCodes && !text.empty()) {
                for (unsigned code = low; code <= high && map.complete; ++code) {
                    std::u16string t = text;
                    t.back() = static_cast<char16_t>(t.back() + (code - low));
                    add(code, std::move(t));
                }
            }
            pending.clear();
        } else if (section == Section::none) {
            pending.clear();
        }
    }
    return map;
}

// ---------------------------------------------------------------------------------------------
// Fonts.

struct Font {
    bool twoBytes = false;
    // One-byte fonts: every digit's code shows that digit alone, all of one width; strings told
    // apart by their digits alone then show the same glyphs in the same places.
    bool digitsAlike = false;
    // One-byte fonts: each code's glyph.
    std::array<Glyph, 256> simple;
    // Two-byte fonts (Identity-H): glyphs from the /ToUnicode map and the widths.
    std::unordered_map<unsigned, Glyph> wide;
    double defaultWidth = 1000;
    std::unordered_map<unsigned, double> wideWidths;

    const Glyph* glyph(unsigned code) {
        if (!twoBytes) return &simple[code & 0xFF];
        auto found = wide.find(code);
        return found == wide.end() ? nullptr : &found->second;
    }
};

class Fonts {
public:
    explicit Fonts(PDFFile& file) : file_(file) {}

    // The font of the dictionary, read once; nothing for one whose glyphs cannot be told at all,
    // and for one past the bound of fonts a content may use. What it gives lasts until the next
    // content is read (newContent).
    Font* of(const PDFDictionary* font) {
        if (!font) return nullptr;
        auto found = read_.find(font);
        if (found != read_.end()) return found->second.get();
        if (full()) return nullptr;
        std::unique_ptr<Font> made = make(*font);
        held_ += bytesOf(*made);
        return read_.emplace(font, std::move(made)).first->second.get();
    }
    // A content starts being read: the fonts read for the ones before are kept for it, unless
    // they have reached a bound.
    void newContent() {
        if (!full()) return;
        read_.clear();
        held_ = 0;
    }

private:
    std::optional<std::string> decoded(const PDFObject* value, std::size_t limit) {
        const PDFObject* resolved = file_.resolve(value);
        const PDFStream* stream = resolved ? resolved->stream() : nullptr;
        if (!stream) return std::nullopt;
        std::string out;
        if (!decode(*stream, limit, out)) return std::nullopt;
        return out;
    }

    const std::string* nameOf(const PDFObject* value) {
        const PDFObject* resolved = file_.resolve(value);
        return resolved ? resolved->name() : nullptr;
    }
    std::optional<double> numberOf(const PDFObject* value) {
        const PDFObject* resolved = file_.resolve(value);
        return resolved ? resolved->number() : std::nullopt;
    }

    std::unique_ptr<Font> make(const PDFDictionary& font) {
        auto made = std::make_unique<Font>();
        const std::string* subtype = nameOf(font.get("Subtype"));
        if (!subtype) return made;
        if (*subtype == "Type0") {
            makeComposite(font, *made);
            return made;
        }
        if (*subtype != "Type1" && *subtype != "MMType1" && *subtype != "TrueType") return made;

        const PDFDictionary* descriptor = file_.dictionary(font.get("FontDescriptor"));
        const bool embedded =
            descriptor && (descriptor->get("FontFile") || descriptor->get("FontFile2") ||
                           descriptor->get("FontFile3"));
        const std::string* baseFont = nameOf(font.get("BaseFont"));
        const bool standard = !embedded && baseFont && isStandardLatin(*baseFont);
        std::optional<double> flags =
            descriptor ? numberOf(descriptor->get("Flags")) : std::nullopt;
        const bool symbolic = flags && (static_cast<std::int64_t>(*flags) & 4) != 0 && !standard;

        // The encoding: a standard one, with /Differences over it.
        Base base = standard ? Base::standard : Base::none;
        std::array<std::optional<std::u16string>, 256> names;
        std::array<bool, 256> named{};
        const PDFObject* encoding = file_.resolve(font.get("Encoding"));
        auto baseNamed = [](const std::string& name) {
            if (name == "WinAnsiEncoding") return Base::winAnsi;
            if (name == "MacRomanEncoding") return Base::macRoman;
            if (name == "StandardEncoding") return Base::standard;
            return Base::none;
        };
        if (encoding && encoding->name()) {
            base = baseNamed(*encoding->name());
        } else if (const PDFDictionary* dict = encoding ? encoding->dictionary() : nullptr) {
            if (const std::string* b = nameOf(dict->get("BaseEncoding"))) base = baseNamed(*b);
            const PDFObject* differences = file_.resolve(dict->get("Differences"));
            if (const std::vector<PDFObject>* list = differences ? differences->array() : nullptr) {
                std::int64_t code = -1;
                for (const PDFObject& element : *list) {
                    const PDFObject* e = file_.resolve(&element);
                    if (!e) continue;
                    if (std::optional<std::int64_t> n = e->integer()) {
                        code = *n;
                    } else if (const std::string* glyph = e->name()) {
                        if (code >= 0 && code < 256) {
                            names[static_cast<std::size_t>(code)] = nameCharacters(*glyph);
                            named[static_cast<std::size_t>(code)] = true;
                        }
                        if (code >= 0) ++code;
                    }
                }
            }
        }
        // A symbolic TrueType font maps its codes through its own tables.
        if (symbolic && *subtype == "TrueType") base = Base::none;

        UnicodeMap map;
        bool mapped = false;
        if (font.get("ToUnicode")) {
            std::optional<std::string> data = decoded(font.get("ToUnicode"), maxMapBytes);
            if (!data) return made;
            map = readUnicodeMap(*data, 1);
            if (!map.complete) return made;
            mapped = true;
        }

        // Widths: the font's own, else those of a built-in Latin font (all wide).
        const PDFObject* widthsValue = file_.resolve(font.get("Widths"));
        const std::vector<PDFObject>* widths = widthsValue ? widthsValue->array() : nullptr;
        const std::int64_t first = numberOf(font.get("FirstChar")).value_or(0);
        const double missing =
            descriptor ? numberOf(descriptor->get("MissingWidth")).value_or(0) : 0;

        for (unsigned code = 0; code < 256; ++code) {
            Glyph& g = made->simple[code];
            if (mapped) {
                if (auto found = map.codes.find(code); found != map.codes.end()) {
                    g.text = found->second;
                    g.known = true;
                }
            }
            if (!g.known && named[code]) {
                if (names[code]) {
                    g.text = *names[code];
                    g.known = true;
                }
            } else if (!g.known && !named[code]) {
                if (std::optional<char16_t> c = baseCharacter(base, code)) {
                    g.text.assign(1, *c);
                    g.known = true;
                } else if (base != Base::none) {
                    g.known = true;  // no glyph: no character
                }
            }
            if (widths) {
                const std::int64_t at = static_cast<std::int64_t>(code) - first;
                std::optional<double> w;
                if (at >= 0 && at < static_cast<std::int64_t>(widths->size()))
                    w = numberOf(&(*widths)[static_cast<std::size_t>(at)]);
                g.width = w.value_or(missing);
            } else if (standard) {
                g.width = g.text.empty() ? 0 : 500;
            }
            g.widest = g.width;
            if (!widths && standard && !g.text.empty())
                g.widest = g.text.size() == 1 ? standardWidest(*baseFont, g.text.front()) : 1000;
            if (std::isnan(g.width)) g.known = false;
        }
        const Glyph& zero = made->simple['0'];
        made->digitsAlike = true;
        for (unsigned code = '0'; code <= '9'; ++code) {
            const Glyph& g = made->simple[code];
            if (!g.known || g.text.size() != 1 || g.text.front() != code ||
                !(g.width == zero.width) || !(g.widest == zero.widest))
                made->digitsAlike = false;
        }
        return made;
    }

    // A font of two-byte codes with the identity map, told through its /ToUnicode map.
    void makeComposite(const PDFDictionary& font, Font& made) {
        made.twoBytes = true;
        const std::string* encoding = nameOf(font.get("Encoding"));
        if (!encoding || *encoding != "Identity-H" || !font.get("ToUnicode")) return;
        const PDFObject* descendants = file_.resolve(font.get("DescendantFonts"));
        const std::vector<PDFObject>* list = descendants ? descendants->array() : nullptr;
        const PDFDictionary* cid =
            list && !list->empty() ? file_.dictionary(&list->front()) : nullptr;
        if (!cid) return;
        std::optional<std::string> data = decoded(font.get("ToUnicode"), maxMapBytes);
        if (!data) return;
        UnicodeMap map = readUnicodeMap(*data, 2);
        if (!map.complete) return;
        made.defaultWidth = numberOf(cid->get("DW")).value_or(1000);
        // /W: c [w1 w2 ...] or c_first c_last w.
        const PDFObject* w = file_.resolve(cid->get("W"));
        if (const std::vector<PDFObject>* entries = w ? w->array() : nullptr) {
            std::size_t k = 0;
            while (k < entries->size() && made.wideWidths.size() < maxCodes) {
                std::optional<double> c = numberOf(&(*entries)[k]);
                if (!c || k + 1 >= entries->size()) break;
                const PDFObject* next = file_.resolve(&(*entries)[k + 1]);
                if (next && next->array()) {
                    unsigned code = static_cast<unsigned>(std::max(0.0, *c));
                    for (const PDFObject& width : *next->array()) {
                        if (made.wideWidths.size() >= maxCodes) break;
                        made.wideWidths[code++] = numberOf(&width).value_or(made.defaultWidth);
                    }
                    k += 2;
                } else {
                    std::optional<double> last = numberOf(&(*entries)[k + 1]);
                    std::optional<double> width =
                        k + 2 < entries->size() ? numberOf(&(*entries)[k + 2]) : std::nullopt;
                    if (!last || !width || *last < *c || *last - *c >= maxCodes) break;
                    for (double code = *c; code <= *last && made.wideWidths.size() < maxCodes;
                         ++code)
                        made.wideWidths[static_cast<unsigned>(code)] = *width;
                    k += 3;
                }
            }
        }
        for (auto& [code, text] : map.codes) {
            if (code > 0xFFFF) continue;
            Glyph g;
            g.text = text;
            auto width = made.wideWidths.find(code);
            g.width = width == made.wideWidths.end() ? made.defaultWidth : width->second;
            g.widest = g.width;
            g.known = true;
            made.wide.emplace(code, std::move(g));
        }
    }

public:
    // Decodes a stream through the filters its dictionary names, as every reader of a page's
    // content does, into `out`: at most `limit` bytes; false for a filter that holds no content
    // or for data that decode to more than the limit.
    bool decode(const PDFStream& stream, std::size_t limit, std::string& out) {
        const std::size_t before = out.size();
        return ContentStream::append(file_, stream, before + limit, out) ==
                   ContentStream::Read::whole &&
               out.size() - before <= limit;
    }

private:
    bool full() const { return read_.size() >= maxFonts || held_ >= maxFontBytes; }
    // About what the font takes in memory: its glyphs, their characters, its widths.
    static std::size_t bytesOf(const Font& font) {
        constexpr std::size_t node = 4 * sizeof(void*);  // a hash table's node and bucket
        std::size_t bytes = sizeof(Font) + font.wideWidths.size() * (sizeof(double) + node);
        for (const auto& [code, glyph] : font.wide)
            bytes += sizeof(Glyph) + node + glyph.text.capacity() * sizeof(char16_t);
        return bytes;
    }

    PDFFile& file_;
    std::unordered_map<const PDFDictionary*, std::unique_ptr<Font>> read_;
    std::size_t held_ = 0;  // bytesOf the fonts read_
};

// ---------------------------------------------------------------------------------------------
// The content streams.

// A transform [a b c d e f] of the content.
struct Linear {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Linear then(const Linear& m) const {  // this, then m
        return {a * m.a + b * m.c,       a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d,       e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
    double x(double u, double v) const { return a * u + c * v + e; }
    double y(double u, double v) const { return b * u + d * v + f; }
};

Linear translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

struct TextState {
    Linear ctm;
    Font* font = nullptr;
    bool fontSet = false;
    double size = 0;
    double charSpace = 0, wordSpace = 0, scale = 1, leading = 0, rise = 0;
};

// The text matrix and the start of its line.
struct TextAt {
    Linear m, line;
};

// The page's crop box, in the default space of its content.
struct PageBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct Operand {
    enum class Kind { number, name, string, array, other } kind = Kind::other;
    double number = 0;
    std::string bytes;      // a name's text or a string's bytes
    std::size_t first = 0;  // an array's elements in `elements`
    std::size_t count = 0;
    // A string a likeness passed over without copying its bytes: whether it has any, and digits.
    bool skimmed = false, digits = false;
};

// Every digit of [c, end) made '0', sixteen bytes at a time.
void zeroDigits(char* c, char* end) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    for (; end - c >= 16; c += 16) {
        Bytes v;
        std::memcpy(&v, c, 16);
        const Bytes digit = (v - '0') < 10;  // all ones where a digit is
        v = (v & ~digit) | (digit & '0');
        std::memcpy(c, &v, 16);
    }
    if (c == end) return;
    // The last bytes through a block of sixteen.
    const auto left = static_cast<std::size_t>(end - c);
    Bytes v = {};
    std::memcpy(&v, c, left);
    const Bytes digit = (v - '0') < 10;
    v = (v & ~digit) | (digit & '0');
    std::memcpy(c, &v, left);
}

class Scanner {
public:
    Scanner(PDFFile& file, Fonts& fonts, ShownText& out) : file_(file), fonts_(fonts), out_(out) {
        fonts_.newContent();
    }

    // Where the text engine keeps the glyphs it reads; without it no stretch is unbroken.
    void within(const PageBox& box) { box_ = box; }

    // What a content's likeness is taken of (ShownText::Reader::look): everything it holds but
    // the digits of its literal strings, and what its names stand for in its resources. A scanner
    // taking it shows nothing and follows no form. `unlike`: a string with digits is shown by a
    // font whose digits are not alike.
    struct Likeness {
        std::uint64_t hash = 0x84222325cbf29ce4ULL;
        bool unlike = false;
        // Room the scanner works in, kept from page to page by its owner.
        std::string& zeroed;
        std::vector<std::pair<std::size_t, std::size_t>>& digitRuns;
        void mix(std::uint64_t v) { hash ^= v + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); }
        void mix(std::string_view bytes) {
            mix(std::hash<std::string_view>{}(bytes));
            mix(bytes.size());
        }
    };
    void takeLikeness(Likeness& likeness) { likeness_ = &likeness; }

    bool failed() const { return failed_; }

    // Reads one content (streams of a page, a form) drawn with `ctm` and `resources`.
    void content(std::string_view d, const PDFDictionary* resources, const Linear& ctm, int depth) {
        TextState state;
        state.ctm = ctm;
        std::vector<TextState> saved;
        TextAt text;
        std::vector<Operand> operands;
        std::vector<Operand> elements;
        std::size_t i = 0;
        const std::size_t n = d.size();
        auto push = [&](Operand op) {
            if (operands.size() < maxOperands) operands.push_back(std::move(op));
        };
        if (likeness_) likeness_->digitRuns.clear();
        while (i < n && !failed_) {
            const char ch = d[i];
            if (isWhite(ch)) {
                ++i;
            } else if (ch == '%') {
                while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
            } else if (ch == '(') {
                push(likeness_ ? skimLiteral(d, i) : Operand{.kind = Operand::Kind::string,
                                                            .bytes = literal(d, i)});
            } else if (ch == '<' && i + 1 < n && d[i + 1] == '<') {
                // A dictionary operand (marked content's properties): its text replacing the
                // glyphs' is not read here.
                const std::size_t start = i;
                i = dictionaryEnd(d, i);
                if (d.substr(start, i - start).find("ActualText") != std::string_view::npos)
                    failed_ = true;
                push(Operand{});
            } else if (ch == '<') {
                ++i;
                Operand op;
                op.kind = Operand::Kind::string;
                op.bytes = hexBytes(d, i);
                push(std::move(op));
            } else if (ch == '[') {
                ++i;
                Operand array;
                array.kind = Operand::Kind::array;
                elements.clear();
                array.first = 0;
                readArray(d, i, elements);
                array.count = elements.size();
                push(std::move(array));
            } else if (ch == '/') {
                const std::size_t start = ++i;
                while (i < n && !endsToken(d[i])) ++i;
                Operand op;
                op.kind = Operand::Kind::name;
                op.bytes.assign(d.substr(start, i - start));
                push(std::move(op));
            } else if (isDelimiter(ch)) {
                ++i;
            } else {
                const std::size_t start = i;
                while (i < n && !endsToken(d[i])) ++i;
                const std::string_view token = d.substr(start, i - start);
                double value = 0;
                if (number(token, value)) {
                    Operand op;
                    op.kind = Operand::Kind::number;
                    op.number = value;
                    push(std::move(op));
                    continue;
                }
                if (token == "ID") {
                    i = afterInlineImage(d, i);
                } else {
                    apply(token, operands, elements, state, saved, text, resources, depth);
                }
                operands.clear();
            }
        }
        if (likeness_) mixContent(d);
    }

private:
    static bool number(std::string_view token, double& value) {
        if (token.empty()) return false;
        const char c = token[0];
        if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
        const char* begin = token.data() + (c == '+' ? 1 : 0);
        auto [end, error] = std::from_chars(begin, token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size()) value = 0;
        return true;
    }

    static std::string literal(std::string_view d, std::size_t& i) {
        std::string out;
        int nesting = 1;
        ++i;
        // A run of plain bytes is copied at once, up to the first parenthesis or backslash.
        // Where each of those three is next is kept, and looked for again only once passed: the
        // closing parenthesis up to the end, the two others up to it (then kept as "none before
        // it"). No byte is looked at twice for the same one, however the string nests or escapes.
        constexpr char specials[] = {')', '(', '\\'};
        std::size_t next[3] = {0, 0, 0};  // before i: to be looked for
        while (i < d.size()) {
            std::size_t stop = d.size();
            for (int k = 0; k < 3; ++k) {
                if (next[k] < i) {
                    const std::size_t until = k == 0 ? d.size() : next[0];
                    const void* at = std::memchr(d.data() + i, specials[k], until - i);
                    next[k] = at ? static_cast<std::size_t>(static_cast<const char*>(at) - d.data())
                                 : until;
                }
                stop = std::min(stop, next[k]);
            }
            out.append(d.data() + i, stop - i);
            i = stop;
            if (i >= d.size()) break;
            char c = d[i++];
            if (c == '\\') {
                if (i >= d.size()) break;
                char e = d[i++];
                switch (e) {
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case '\r':
                        if (i < d.size() && d[i] == '\n') ++i;
                        break;
                    case '\n':
                        break;
                    default:
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            for (int k = 0; k < 2 && i < d.size() && d[i] >= '0' && d[i] <= '7';
                                 ++k)
                                v = v * 8 + (d[i++] - '0');
                            out.push_back(static_cast<char>(v & 0xFF));
                        } else {
                            out.push_back(e);
                        }
                }
            } else {
                if (c == '(') ++nesting;
                if (c == ')' && --nesting == 0) break;
                out.push_back(c);
            }
        }
        return out;
    }

    static std::size_t dictionaryEnd(std::string_view d, std::size_t i) {
        int nesting = 0;
        while (i < d.size()) {
            if (d[i] == '(') {
                literal(d, i);
                continue;
            }
            if (d.compare(i, 2, "<<") == 0) {
                ++nesting;
                i += 2;
            } else if (d.compare(i, 2, ">>") == 0) {
                i += 2;
                if (--nesting == 0) return i;
            } else {
                ++i;
            }
        }
        return i;
    }

    // The strings and numbers of a TJ array, from just after its "["; `i` ends after its "]".
    void readArray(std::string_view d, std::size_t& i, std::vector<Operand>& elements) {
        while (i < d.size()) {
            const char c = d[i];
            if (c == ']') {
                ++i;
                return;
            }
            Operand op;
            if (isWhite(c)) {
                ++i;
                continue;
            } else if (c == '(') {
                if (likeness_) {
                    op = skimLiteral(d, i);
                } else {
                    op.kind = Operand::Kind::string;
                    op.bytes = literal(d, i);
                }
            } else if (c == '<') {
                ++i;
                op.kind = Operand::Kind::string;
                op.bytes = hexBytes(d, i);
            } else if (isDelimiter(c)) {
                ++i;  // nothing else belongs in a TJ array
            } else {
                const std::size_t start = i;
                while (i < d.size() && !endsToken(d[i])) ++i;
                double value = 0;
                if (!number(d.substr(start, i - start), value)) continue;
                op.kind = Operand::Kind::number;
                op.number = value;
            }
            if (elements.size() >= maxArray) {
                failed_ = true;
                return;
            }
            elements.push_back(std::move(op));
        }
    }

    static double num(const std::vector<Operand>& operands, std::size_t fromTop) {
        if (operands.size() <= fromTop) return 0;
        const Operand& op = operands[operands.size() - 1 - fromTop];
        return op.kind == Operand::Kind::number ? op.number : 0;
    }

    void apply(std::string_view op, const std::vector<Operand>& operands,
               const std::vector<Operand>& elements, TextState& state,
               std::vector<TextState>& saved, TextAt& text, const PDFDictionary* resources,
               int depth) {
        // The operators read here begin with one of these; the others are passed at once.
        switch (op.empty() ? '\0' : op.front()) {
            case 'q': case 'Q': case 'c': case 'B': case 'T': case '\'': case '"': case 'D':
            case 'd':
                break;
            default:
                return;
        }
        if (op == "Tj" || op == "'") {  // the most frequent, first
            if (op == "'") nextLine(state, text);
            if (!operands.empty()) show(operands.back(), state, text);
        } else if (op == "q") {
            if (saved.size() < 256) saved.push_back(state);
        } else if (op == "Q") {
            if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            }
        } else if (op == "cm" && operands.size() >= 6) {
            const Linear m{num(operands, 5), num(operands, 4), num(operands, 3),
                           num(operands, 2), num(operands, 1), num(operands, 0)};
            state.ctm = m.then(state.ctm);
        } else if (op == "BT") {
            text = TextAt{};
        } else if (op == "Tm" && operands.size() >= 6) {
            text.line = Linear{num(operands, 5), num(operands, 4), num(operands, 3),
                               num(operands, 2), num(operands, 1), num(operands, 0)};
            text.m = text.line;
        } else if ((op == "Td" || op == "TD") && operands.size() >= 2) {
            if (op == "TD") state.leading = -num(operands, 0);
            text.line = translation(num(operands, 1), num(operands, 0)).then(text.line);
            text.m = text.line;
        } else if (op == "T*") {
            nextLine(state, text);
        } else if (op == "TL" && !operands.empty()) {
            state.leading = num(operands, 0);
        } else if (op == "Ts" && !operands.empty()) {
            state.rise = num(operands, 0);
        } else if (op == "Tf" && operands.size() >= 2) {
            const Operand& name = operands[operands.size() - 2];
            state.size = num(operands, 0);
            state.fontSet = true;
            state.font = nullptr;
            const PDFDictionary* dictionary = nullptr;
            if (name.kind == Operand::Kind::name && resources) {
                const PDFDictionary* fonts = file_.dictionary(resources->get("Font"));
                dictionary = fonts ? file_.dictionary(fonts->get(name.bytes)) : nullptr;
                state.font = fonts_.of(dictionary);
            }
            // The font's dictionary stays where it is while the file is open; a font read may go
            // from the reader's fonts and another take its place.
            if (likeness_) likeness_->mix(reinterpret_cast<std::uintptr_t>(dictionary));
        } else if (op == "Tc" && !operands.empty()) {
            state.charSpace = num(operands, 0);
        } else if (op == "Tw" && !operands.empty()) {
            state.wordSpace = num(operands, 0);
        } else if (op == "Tz" && !operands.empty()) {
            state.scale = num(operands, 0) / 100;
        } else if (op == "\"") {
            if (operands.size() >= 3) {
                state.wordSpace = num(operands, 2);
                state.charSpace = num(operands, 1);
                nextLine(state, text);
                show(operands.back(), state, text);
            }
        } else if (op == "TJ") {
            if (!operands.empty() && operands.back().kind == Operand::Kind::array)
                for (std::size_t k = 0; k < operands.back().count && !failed_; ++k) {
                    const Operand& element = elements[operands.back().first + k];
                    if (element.kind == Operand::Kind::number) {
                        const double tx = -element.number / 1000 * state.size * state.scale;
                        if (std::isfinite(tx)) text.m = translation(tx, 0).then(text.m);
                    } else {
                        show(element, state, text);
                    }
                }
        } else if (op == "Do" && !operands.empty()) {
            form(operands.back(), state, resources, depth);
        } else if (op == "BDC" && !operands.empty()) {
            // Properties named in the resources may replace the text of what they mark.
            const Operand& properties = operands.back();
            if (properties.kind == Operand::Kind::name && resources) {
                const PDFDictionary* list = file_.dictionary(resources->get("Properties"));
                const PDFDictionary* entry =
                    list ? file_.dictionary(list->get(properties.bytes)) : nullptr;
                if (entry && entry->get("ActualText")) failed_ = true;
            }
        } else if (op == "d0" || op == "d1") {
            failed_ = true;  // a glyph's own drawing is no page's content
        }
    }

    static void nextLine(const TextState& state, TextAt& text) {
        text.line = translation(0, -state.leading).then(text.line);
        text.m = text.line;
    }

    // The glyphs of one string.
    void show(const Operand& string, const TextState& state, TextAt& text) {
        if (string.kind != Operand::Kind::string || (string.bytes.empty() && !string.skimmed))
            return;
        if (likeness_) {
            const bool digits = string.skimmed ? string.digits
                                               : std::any_of(string.bytes.begin(),
                                                             string.bytes.end(), isDigit);
            if (digits && !(state.font && state.font->digitsAlike && !state.font->twoBytes))
                likeness_->unlike = true;
            return;
        }
        if (!state.fontSet || !state.font) {
            failed_ = true;
            return;
        }
        Font& font = *state.font;
        // How the glyphs lie one after the other, relative to the font's size as the text
        // engine sees it: upright or turned by quarter turns, neither slanted nor stretched
        // too far apart, and spaced so that it joins them.
        const Linear m = text.m.then(state.ctm);
        const double across = std::hypot(m.c, m.d) * std::fabs(state.size);
        const double along = std::hypot(m.a, m.b) * std::fabs(state.scale);
        const double largest =
            std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
        const double tilt = 1e-3 * largest;
        const bool square = (std::fabs(m.b) <= tilt && std::fabs(m.c) <= tilt) ||
                            (std::fabs(m.a) <= tilt && std::fabs(m.d) <= tilt);
        const double ratio = across > 0 ? along / across : 0;  // device per font size
        const double spacing = state.charSpace * ratio;        // in font sizes
        const bool joined =
            square && across > 0 && std::isfinite(ratio) && std::fabs(spacing) <= 0.05;
        // A glyph narrower than this (in thousandths of the font size) puts the next one on top
        // of it, an advance of less than 0.15 of the font size: the text engine takes that one,
        // and the one after, for words of their own.
        const double minWidth = joined && state.size != 0 ? (0.15 / ratio - state.charSpace) *
                                                                1000 / std::fabs(state.size)
                                                          : INFINITY;
        // Stretches between cuts that the text engine sets as they are, on one line: upright or
        // turned by quarter turns, advancing forwards by the font's widths, of characters that
        // are each one of the text's, inside the page, with spaces narrower than the gap that
        // ends a column.
        const bool steady = joined && state.size > 0 && state.scale > 0 &&
                            m.a * m.d - m.b * m.c > 0 && box_ && across < 0.25 * boxSide();
        std::uint32_t stretchFrom = 0;
        bool clean = false;
        // A stretch advances forwards along one line: it lies inside the page when its start and
        // its end do.
        auto inside = [&](const TextAt& t) {
            const Linear g = t.m.then(state.ctm);
            return box_->holds(g.x(0, state.rise), g.y(0, state.rise));
        };
        auto breakHere = [&] {
            const auto at = static_cast<std::uint32_t>(out_.text.size());
            if (clean && at > stretchFrom && inside(text))
                out_.unbroken.push_back({stretchFrom, at});
            cut();
            stretchFrom = at;
            clean = steady && inside(text);
        };
        breakHere();
        int cutAhead = 0;  // glyphs still to come that begin a word of their own
        const std::size_t step = font.twoBytes ? 2 : 1;
        const std::size_t size = string.bytes.size();
        glyphs_ += size / step;
        if (glyphs_ > ShownText::maxGlyphs) {
            failed_ = true;
            return;
        }
        for (std::size_t k = 0; k + step <= size; k += step) {
            const unsigned code = font.twoBytes
                                      ? codeOf(std::string_view(string.bytes).substr(k, 2))
                                      : static_cast<unsigned char>(string.bytes[k]);
            const Glyph* g = font.glyph(code);
            if (!g || !g->known) {
                failed_ = true;
                return;
            }
            const std::size_t length = g->text.size();
            const bool wordSpace = !font.twoBytes && code == 32;
            const double advance = (g->widest / 1000 * state.size + state.charSpace +
                                    (wordSpace ? state.wordSpace : 0)) *
                                   state.scale;
            // A space wider than this (in font sizes) may part two columns.
            const bool wideSpace = length == 1 && g->text.front() == u' ' &&
                                   !(advance * std::fabs(ratio) / std::fabs(state.scale) <= 0.28);
            if (wideSpace) cutAhead = std::max(cutAhead, 1);
            if (clean && (length != 1 || !plainCharacter(g->text.front()) || !(advance > 0)))
                clean = false;
            if (length == 1 && cutAhead == 0) {
                out_.text.push_back(g->text.front());
            } else {
                if (cutAhead > 0) --cutAhead;
                breakHere();
                for (std::size_t u = 0; u < length; ++u) {
                    if (u > 0) breakHere();
                    out_.text.push_back(g->text[u]);
                }
                if (length > 1) breakHere();
            }
            if (!(g->width >= minWidth)) cutAhead = 2;
            if (wordSpace && state.wordSpace != 0) cutAhead = std::max(cutAhead, 1);
            if (std::isfinite(advance)) {
                text.m.e += advance * text.m.a;
                text.m.f += advance * text.m.b;
            } else {
                clean = false;
            }
        }
        breakHere();
    }

    // A character the text engine keeps as it is, one to a glyph and each a character of its
    // own in a line's length: printable ASCII and the precomposed Latin letters.
    static bool plainCharacter(char16_t c) {
        return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0x24F && c != 0xAD);
    }

    double boxSide() const { return std::min(box_->x1 - box_->x0, box_->y1 - box_->y0); }

    void form(const Operand& name, const TextState& state, const PDFDictionary* resources,
              int depth) {
        if (name.kind != Operand::Kind::name || !resources) return;
        const PDFDictionary* xobjects = file_.dictionary(resources->get("XObject"));
        const PDFObject* object = xobjects ? file_.resolve(xobjects->get(name.bytes)) : nullptr;
        if (likeness_) {
            // What a form shows depends on what is drawn and where, both in the likeness.
            likeness_->mix(reinterpret_cast<std::uintptr_t>(object));
            return;
        }
        const PDFStream* stream = object ? object->stream() : nullptr;
        if (!stream) return;
        const PDFObject* subtype = file_.resolve(stream->dictionary.get("Subtype"));
        if (!subtype || !subtype->name() || *subtype->name() != "Form") return;  // a picture
        if (depth + 1 > ShownText::maxFormDepth || !inProgress_.insert(object).second) {
            failed_ = true;  // not followed: what it shows is not known
            return;
        }
        Linear ctm = state.ctm;
        const PDFObject* matrix = file_.resolve(stream->dictionary.get("Matrix"));
        if (const std::vector<PDFObject>* m = matrix ? matrix->array() : nullptr;
            m && m->size() == 6) {
            auto at = [&](std::size_t k) {
                const PDFObject* v = file_.resolve(&(*m)[k]);
                return v ? v->number().value_or(0) : 0;
            };
            ctm = Linear{at(0), at(1), at(2), at(3), at(4), at(5)}.then(ctm);
        }
        const PDFDictionary* own = file_.dictionary(stream->dictionary.get("Resources"));
        std::string data;
        if (!fonts_.decode(*stream, budget(), data)) {
            failed_ = true;
        } else {
            decoded_ += data.size();
            content(data, own ? own : resources, ctm, depth + 1);
        }
        inProgress_.erase(object);
    }

public:
    // Decoded bytes still allowed.
    std::size_t budget() const {
        return decoded_ >= ShownText::maxContentBytes ? 0 : ShownText::maxContentBytes - decoded_;
    }
    void counted(std::size_t bytes) { decoded_ += bytes; }
    void fail() { failed_ = true; }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A literal string from d[i] = '(' as a likeness takes it; `i` ends after it. Its digits are
    // made one in the likeness where it has no escape (an escape's digits are a code), and its
    // bytes are those between its parentheses, which are not copied. One with an escape is read
    // as the text engine reads it.
    Operand skimLiteral(std::string_view d, std::size_t& i) {
        const std::size_t start = i;
        int nesting = 1;
        bool digits = false;
        std::size_t j = i + 1;
        while ((j = nextParenthesisOrEscape(d, j, digits)) < d.size()) {
            const char c = d[j];
            if (c == '\\') return Operand{.kind = Operand::Kind::string, .bytes = literal(d, i)};
            if (c == ')' && --nesting == 0) break;
            if (c == '(') ++nesting;
            ++j;
        }
        i = std::min(j + 1, d.size());
        likeness_->digitRuns.emplace_back(start, i);
        Operand skimmed;
        skimmed.kind = Operand::Kind::string;
        skimmed.skimmed = j > start + 1;
        skimmed.digits = digits;
        return skimmed;
    }

    // Where the first '(', ')' or '\\' of d is from `i` on, or d's size; `digits` set when a digit
    // comes before it. Sixteen bytes at a time, the last ones padded with bytes that are neither.
    static std::size_t nextParenthesisOrEscape(std::string_view d, std::size_t i, bool& digits) {
        using Bytes = unsigned char __attribute__((vector_size(16)));
        const std::size_t n = d.size();
        for (; i < n; i += 16) {
            Bytes v = {};
            if (n - i >= 16)
                std::memcpy(&v, d.data() + i, 16);
            else
                for (std::size_t k = 0; k < n - i; ++k) v[k] = static_cast<unsigned char>(d[i + k]);
            const Bytes special = (v == '(') | (v == ')') | (v == '\\');
            const Bytes digit = (v - '0') < 10;
            std::uint64_t s[2], g[2];
            std::memcpy(s, &special, 16);
            std::memcpy(g, &digit, 16);
            if (!(s[0] | s[1])) {
                digits = digits || (g[0] | g[1]);
                continue;
            }
            // The bytes before the first special one: each half's special bytes are all ones.
            const int half = s[0] ? 0 : 1;
            const int bit = __builtin_ctzll(s[half]);
            const std::uint64_t before = bit ? ~std::uint64_t(0) >> (64 - bit) : 0;
            digits = digits || (half ? (g[0] | (g[1] & before)) : (g[0] & before));
            return std::min(n, i + static_cast<std::size_t>(half * 8 + bit / 8));
        }
        return n;
    }

    // The content's bytes, those of the literal strings with their digits as one.
    void mixContent(std::string_view d) {
        std::string& zeroed = likeness_->zeroed;
        zeroed.assign(d);
        char* const bytes = zeroed.data();
        const std::size_t size = zeroed.size();
        for (auto [from, to] : likeness_->digitRuns)
            zeroDigits(bytes + std::min(from, size), bytes + std::min(to, size));
        likeness_->mix(std::string_view(zeroed));
    }

    void cut() {
        const auto at = static_cast<std::uint32_t>(out_.text.size());
        if (out_.cuts.empty() || out_.cuts.back() != at) out_.cuts.push_back(at);
    }

    PDFFile& file_;
    Fonts& fonts_;
    ShownText& out_;
    bool failed_ = false;
    std::size_t glyphs_ = 0;
    std::size_t decoded_ = 0;
    std::optional<PageBox> box_;
    std::unordered_set<const PDFObject*> inProgress_;
    Likeness* likeness_ = nullptr;
};

}  // namespace

struct ShownText::Reader::State {
    PDFFile& file;
    Fonts fonts;
    // Room kept from page to page: a page's content, and the likeness's copy of it.
    std::string content, zeroed;
    std::vector<std::pair<std::size_t, std::size_t>> digitRuns;
    // The keys of the pages read, by object number. They stay while the reader does, as the
    // file's objects do: what a page holds in itself (its resources and their fonts) is known to
    // the fonts read and to the likenesses told by where it lies.
    std::unordered_map<std::int64_t, std::unique_ptr<PDFFile::PageKeys>> pages;
    explicit State(PDFFile& f) : file(f), fonts(f) {}
};

ShownText::Reader::Reader(PDFFile& file) : state_(std::make_unique<State>(file)) {}
ShownText::Reader::~Reader() = default;

// A page's content as a scanner reads it: its streams decoded as one, its resources and crop box.
struct ShownText::Reader::Content {
    std::string data;
    std::size_t decoded = 0;  // bytes decoded
    const PDFDictionary* resources = nullptr;
    std::optional<PageBox> box;
};

std::optional<ShownText::Reader::Content> ShownText::Reader::content(PDFRef page) {
    PDFFile& file = state_->file;
    // Every page of a long document is read once: its object is not built whole, only the keys
    // read here are kept.
    static constexpr std::string_view keys[] = {"Contents", "Resources", "MediaBox", "CropBox",
                                                "Rotate"};
    std::unique_ptr<PDFFile::PageKeys>& kept = state_->pages[page.number];
    if (!kept) kept = std::make_unique<PDFFile::PageKeys>(file, page, keys);
    const PDFFile::PageKeys* pageKeys = kept.get();
    if (!pageKeys->found()) return std::nullopt;
    Content content;
    content.data = std::move(state_->content);
    content.data.clear();
    auto budget = [&] {
        return content.decoded >= maxContentBytes ? 0 : maxContentBytes - content.decoded;
    };

    // What annotations show is none of the page's text: the text engine lays out the page's own
    // content alone.
    const PDFObject* contents = pageKeys->get("Contents");
    std::vector<const PDFObject*> parts;
    if (const std::vector<PDFObject>* list = contents ? contents->array() : nullptr) {
        for (const PDFObject& part : *list) parts.push_back(file.resolve(&part));
    } else if (contents) {
        parts.push_back(contents);
    }
    for (const PDFObject* part : parts) {
        const PDFStream* s = part ? part->stream() : nullptr;
        if (!s) continue;
        const std::size_t before = content.data.size();
        if (!state_->fonts.decode(*s, budget(), content.data)) return std::nullopt;
        content.decoded += content.data.size() - before;
        content.data.push_back('\n');  // the streams of a page are one content
    }
    content.resources = file.dictionary(pageKeys->inherited("Resources"));
    // The text engine leaves out the glyphs outside the page's crop box.
    const std::optional<Rect> media =
        PageAnnotation::rectangle(file, pageKeys->inherited("MediaBox"));
    if (media && media->width > 0 && media->height > 0)
        if (std::optional<DisplaySpace> space = DisplaySpace::of(file, *pageKeys)) {
            const Rect box = space->page(space->bounds);
            content.box = PageBox{box.minX(), box.minY(), box.maxX(), box.maxY()};
        }
    return content;
}

std::optional<ShownText> ShownText::Reader::shown(const Content& content) {
    ShownText shown;
    Scanner scanner(state_->file, state_->fonts, shown);
    scanner.counted(content.decoded);
    if (content.box) scanner.within(*content.box);
    shown.text.reserve(content.data.size());
    shown.cuts.reserve(content.data.size() / 4 + 2);
    scanner.content(content.data, content.resources, Linear{}, 0);
    if (scanner.failed()) return std::nullopt;
    const auto end = static_cast<std::uint32_t>(shown.text.size());
    if (shown.cuts.empty() || shown.cuts.back() != end) shown.cuts.push_back(end);
    if (shown.cuts.front() != 0) shown.cuts.insert(shown.cuts.begin(), 0);
    return shown;
}

std::optional<ShownText> ShownText::Reader::read(PDFRef page) {
    try {
        std::optional<Content> read = content(page);
        if (!read) return std::nullopt;
        std::optional<ShownText> text = shown(*read);
        state_->content = std::move(read->data);
        return text;
    } catch (const std::exception&) {  // a damaged object, or no memory
        return std::nullopt;
    }
}

ShownText::Reader::Look ShownText::Reader::look(PDFRef page,
                                                const std::function<bool(std::uint64_t)>& known) {
    try {
        std::optional<Content> read = content(page);
        if (!read) return {};
        ShownText none;
        Scanner scanner(state_->file, state_->fonts, none);
        Scanner::Likeness likeness{.zeroed = state_->zeroed, .digitRuns = state_->digitRuns};
        scanner.takeLikeness(likeness);
        if (read->box) {
            scanner.within(*read->box);
            for (double v : {read->box->x0, read->box->y0, read->box->x1, read->box->y1})
                likeness.mix(std::hash<double>{}(v));
        }
        scanner.content(read->data, read->resources, Linear{}, 0);
        Look found;
        // What fails without the glyphs fails with them.
        if (scanner.failed())
            found = {};
        else if (likeness.unlike)
            found = {shown(*read), std::nullopt};
        else if (known(likeness.hash))
            found = {std::nullopt, likeness.hash};
        else
            found = {shown(*read), likeness.hash};
        state_->content = std::move(read->data);
        return found;
    } catch (const std::exception&) {
        return {};
    }
}
