// The saved values under the privacy mask, generated: every piece of every saved number and every
// word of every saved name and street, in every writing a form may carry (invisible code points,
// look-alike letters, small capitals, full-width forms, abbreviations), are masked; the words and
// numbers that the forms need stay byte for byte. What is left is read by AIReadable, apart from
// the mask.
#include <gtest/gtest.h>
#include <unicode/uniset.h>

#include <map>
#include <set>

#include "AIReadable.h"
#include "forms/ai/AIPrivacyMask.h"

namespace {

std::string utf8(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

// The code points of a UTF-8 text.
std::vector<UChar32> codePoints(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<UChar32> out;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
    return out;
}

std::string join(const std::vector<std::string>& pieces, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? between : "") + pieces[i];
    return out;
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (UChar32 c : codePoints(text)) out.push_back(utf8(c));
    return out;
}

SavedFact fact(const char* owner, const char* kind, const char* value,
               const char* subject = nullptr) {
    SavedFact f;
    f.owner = owner;
    f.kind = kind;
    f.value = value;
    if (subject) f.subject = subject;
    return f;
}

// A holder, a representative with a NIE and a company, with every kind of value the mask reads.
std::vector<SavedFact> profile() {
    std::vector<SavedFact> facts = {
        fact("persona", "nombre_completo", "Ana María Blanco Olmedilla"),
        fact("persona", "nif", "87654321X"),
        fact("persona", "telefono", "612345678"),
        fact("persona", "movil", "699111222"),
        fact("persona", "email", "ana.blanco@correo.es"),
        fact("persona", "iban", "ES9121000418450200051332"),
        fact("persona", "domicilio", "Calle Mayor 12, 28670 Villaviciosa de Odón"),
        fact("representante", "nombre", "Rafael Javier", "X1234567L"),
        fact("representante", "apellidos", "Bouza Kowalski", "X1234567L"),
        fact("empresa", "razon_social", "Construcciones Peñalara, S.L."),
        fact("empresa", "domicilio_fiscal", "Paseo de la Castellana 100"),
        fact("empresa", "domicilio_social", "Avenida de la Valdezarza 17, 3º B, 28039 Madrid"),
    };
    facts[6].parts = {{"via", "Calle Mayor"},
                      {"numero", "12"},
                      {"cp", "28670"},
                      {"municipio", "Villaviciosa de Odón"}};
    return facts;
}

// The digits of the saved numbers: identity numbers, phones, the IBAN's account.
const std::vector<std::string> kNumbers = {"87654321", "1234567", "612345678", "699111222",
                                           "9121000418450200051332"};

// Words of the saved names and streets that are words of the forms or of the language: masked
// only where written as a name or with the rest of their street.
const std::set<std::string> kFormWords = {"blanco", "mayor", "construcciones",
                                          "calle",  "paseo", "avenida"};

// A word that the forms' lexicon holds.
bool knownWord(const std::string& word) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
    std::u32string letters;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) letters.push_back(static_cast<char32_t>(u.char32At(i)));
    return AILexicon::standard().knows(letters);
}

// The words of three letters or more of the saved names, companies and streets.
std::vector<std::string> savedWords() {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string value : {"Ana María Blanco Olmedilla", "Rafael Javier", "Bouza Kowalski",
                                    "Construcciones Peñalara, S.L.", "Calle Mayor",
                                    "Paseo de la Castellana", "Avenida de la Valdezarza"}) {
        std::string word;
        for (const std::string& ch : characters(value + " ")) {
            if (ch == " " || ch == "," || ch == ".") {
                if (codePoints(word).size() >= 3 && seen.insert(word).second) out.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
    }
    return out;
}

// Cyrillic letters drawn like Latin ones.
const std::map<std::string, std::string> kCyrillic = {
    {"a", "\u0430"}, {"e", "\u0435"}, {"o", "\u043E"}, {"c", "\u0441"}, {"p", "\u0440"},
    {"x", "\u0445"}, {"A", "\u0410"}, {"B", "\u0412"}, {"E", "\u0415"}, {"K", "\u041A"},
    {"M", "\u041C"}, {"O", "\u041E"}, {"P", "\u0420"}, {"C", "\u0421"}, {"T", "\u0422"}};

// The four Hangul fillers, default-ignorable letters that draw nothing.
const std::vector<std::string> kFillers = {"\u3164", "\u115F", "\u1160", "\uFFA0"};

// Every default-ignorable code point that ICU lists.
std::vector<UChar32> ignorables() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeSet set(u"[:DI:]", status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<UChar32> out;
    for (int32_t r = 0; r < set.getRangeCount(); ++r) {
        for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c) out.push_back(c);
    }
    return out;
}

// The writings of a number that forms and tool tips show.
std::vector<std::string> numberWritings(const std::string& digits) {
    const std::vector<std::string> each = characters(digits);
    std::vector<std::string> out = {digits, join(each, " ")};
    for (const std::string& filler : kFillers) out.push_back(join(each, filler));
    std::string fours;
    std::string threes;
    std::string wide;
    std::string arabic;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        fours += (i && i % 4 == 0 ? " " : "") + each[i];
        threes += (i && i % 3 == 0 ? "\u2013" : "") + each[i];
        wide += utf8(0xFF10 + (digits[i] - '0'));
        arabic += utf8(0x0660 + (digits[i] - '0'));
    }
    out.insert(out.end(), {fours, threes, wide, arabic});
    return out;
}

// The writings of a word.
std::vector<std::string> wordWritings(const std::string& word) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
    std::string upper;
    std::string lower;
    icu::UnicodeString(u).toUpper().toUTF8String(upper);
    icu::UnicodeString(u).toLower().toUTF8String(lower);
    const std::vector<std::string> each = characters(word);
    std::string cyrillic;
    std::string wide;
    std::string mark;
    for (std::size_t i = 0; i < each.size(); ++i) {
        auto it = kCyrillic.find(each[i]);
        cyrillic += it == kCyrillic.end() ? each[i] : it->second;
        const UChar32 c = codePoints(each[i])[0];
        wide += c < 0x80 ? utf8(c - 0x20 + 0xFF00) : each[i];
        mark += each[i] + (i == 0 ? "\u0301" : "");
    }
    std::string nfd;
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2::getNFDInstance(status)->normalize(u, status).toUTF8String(nfd);
    std::vector<std::string> out = {word, upper, lower, cyrillic,
                                    wide, mark,  nfd,   join(characters(upper), " ")};
    const std::string head = join({each.begin(), each.begin() + 2}, "");
    const std::string tail = join({each.begin() + 2, each.end()}, "");
    for (const std::string& filler : kFillers) out.push_back(head + filler + tail);
    out.push_back(head + "\u00AD" + tail);  // soft hyphen
    return out;
}

// Small capitals of the Latin script in the blocks that hold them, with their letters.
std::vector<std::pair<UChar32, std::string>> smallCapitals() {
    std::vector<std::pair<UChar32, std::string>> out;
    for (auto [from, to] :
         {std::pair<UChar32, UChar32>{0x0250, 0x02B0}, {0x1D00, 0x1D80}, {0xA720, 0xA800}}) {
        for (UChar32 c = from; c < to; ++c) {
            const std::string letters = aireadable::smallCapital(c);
            if (!letters.empty()) out.emplace_back(c, letters);
        }
    }
    return out;
}

// The text masked shows none of `piece`'s words, and keeps the words around it as they were.
void expectMasked(const AIPrivacyMask& mask, const std::string& before, const std::string& piece,
                  const std::string& after, const std::string& read) {
    const std::string masked = mask(before + piece + after);
    EXPECT_FALSE(aireadable::hasWord(masked, read)) << before + piece + after << " -> " << masked;
    EXPECT_EQ(masked.substr(0, before.size()), before) << masked;
    EXPECT_TRUE(masked.size() >= after.size() &&
                masked.substr(masked.size() - after.size()) == after)
        << masked;
}

TEST(AIPrivacyMask, EveryFourDigitsOfASavedNumberAreMaskedInEveryWriting) {
    const AIPrivacyMask mask(profile());
    std::size_t cases = 0;
    for (const std::string& number : kNumbers) {
        for (std::size_t length = 4; length <= number.size(); ++length) {
            for (std::size_t from = 0; from + length <= number.size(); ++from) {
                for (const std::string& writing : numberWritings(number.substr(from, length))) {
                    const std::string text = "Ref. " + writing + " del titular";
                    const std::string masked = mask(text);
                    EXPECT_EQ(aireadable::digits(masked), "") << text << " -> " << masked;
                    EXPECT_EQ(masked.substr(0, 5), "Ref. ") << masked;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 2000u);
    // With the letters of the number around its digits.
    const std::map<std::string, std::string> whole = {
        {"IBAN E S 9 1 2 1 0 0 0 4 1 8 4 5 0 2 0 0 0 5 1 3 3 2", "IBAN E S [IBAN]"},
        {"IBAN ES91 2100 0418 4502 0005 1332", "IBAN [IBAN]"},
        {"NIE X 1234567 L", "NIE [NIF]"},
        {"NIF 87654321 X", "NIF [NIF]"},
        // What a caption cut short at its left leaves of the IBAN.
        {"4502 0005 1332", "[IBAN]"},
        {"0005 1332", "[IBAN]"},
    };
    for (const auto& [text, masked] : whole) EXPECT_TRUE(aireadable::masksAtLeast(mask(text), text, masked));
}

TEST(AIPrivacyMask, EveryDefaultIgnorableCodePointIsReadAsNothing) {
    const AIPrivacyMask mask(profile());
    const std::vector<UChar32> all = ignorables();
    ASSERT_GT(all.size(), 4000u);
    for (UChar32 c : all) {
        const std::string invisible = utf8(c);
        EXPECT_EQ(mask("NIF 8765" + invisible + "4321X"), "NIF [NIF]") << std::hex << c;
        expectMasked(mask, "Titular: ", "Olme" + invisible + "dilla", " (solicitante)",
                     "olmedilla");
    }
}

TEST(AIPrivacyMask, EveryWordOfASavedNameOrStreetIsMaskedInEveryWriting) {
    const AIPrivacyMask mask(profile());
    const std::vector<std::string> words = savedWords();
    ASSERT_GE(words.size(), 14u);
    std::size_t distinctive = 0;
    for (const std::string& word : words) {
        const std::string read = aireadable::joined(word);
        // Words of the language are masked where written as names (PrivacyAllowListTest).
        if (kFormWords.count(read) || knownWord(word)) continue;
        ++distinctive;
        for (const std::string& writing : wordWritings(word)) {
            expectMasked(mask, "Consta como ", writing, " en el registro", read);
            // At the start and at the end of a text.
            expectMasked(mask, "", writing, " en el registro", read);
            expectMasked(mask, "Consta como ", writing, "", read);
        }
    }
    EXPECT_GE(distinctive, 4u);
    // Words of the forms that are also the user's: as a name, or with the rest of the name.
    const std::map<std::string, std::string> cases = {
        {"Apellido: Blanco", "Apellido: [dato]"},
        {"firmado por ana blanco", "firmado por [dato] [dato]"},
        {"BLANCO OLMEDILLA, ANA", "[dato], [dato]"},
        {"Titular: Olmedilla Blanco", "Titular: [dato] [dato]"},
        {"\u0299lanco", "[dato]"},
        {"\u0299\u029F\u1D00\u0274\u1D04\u1D0F", "[dato]"},
        {"Apellido: \u0412lanco", "Apellido: [dato]"},
        // Surnames without the name, cut off by the caption, in look-alike letters too.
        {"Bouza Kowalski", "[dato]"},
        {"\u0412\u043Euza K\u043Ewalski", "[dato]"},
        {"lski, Rafael", "[dato], [dato]"},
        // Three letters are no piece of a word (as "día" is none of "Díaz").
        {"Consta como Bou", "Consta como Bou"},
        // The company's name, joined into a field's name.
        {"razonConstruccionesPenalaraSL", "razon[dato]SL"},
        {"construccionespenalara", "[dato]"},
    };
    for (const auto& [text, masked] : cases) EXPECT_TRUE(aireadable::masksAtLeast(mask(text), text, masked));
}

TEST(AIPrivacyMask, TheStreetWithItsNumberIsMaskedWhateverTheAbbreviation) {
    const AIPrivacyMask mask(profile());
    const std::vector<std::string> types = {"",    "Calle ", "CALLE ", "calle ", "C/",
                                            "C/ ", "c/",     "C. ",    "Cl. ",   "CL "};
    const std::vector<std::string> numbers = {" 12",     ", 12",       " nº 12",      ", nº 12",
                                              " nº12",   " Nº 12",     " n.º 12",     ", núm. 12",
                                              " núm.12", " número 12", ", NÚMERO 12", " No. 12"};
    for (const std::string& type : types) {
        for (const std::string& number : numbers) {
            const std::string text = "Vive en la " + type + "Mayor" + number;
            EXPECT_TRUE(aireadable::masksAtLeast(mask(text), text, "Vive en la [dato]"));
            EXPECT_TRUE(aireadable::masksAtLeast(mask(type + "Mayor" + number + ", 28670 Villaviciosa de Odón"),
                                                 type + "Mayor" + number + ", 28670 Villaviciosa de Odón", "[dato]"))
                << text;
        }
        if (!type.empty()) {
            EXPECT_TRUE(aireadable::masksAtLeast(mask("Domicilio: " + type + "Mayor"), "Domicilio: " + type + "Mayor", "Domicilio: [dato]"));
        }
    }
    const std::map<std::string, std::string> cases = {
        {"Mayor 12, 2º B de Madrid", "[dato], 2º B de Madrid"},
        {"P.º de la Castellana, nº 100", "[dato]"},
        {"Pº Castellana 100", "[dato]"},
        {"Avda. de la Valdezarza 17, 3º B", "[dato]"},
        {"Av. Valdezarza, núm. 17", "[dato]"},
        // The saved town with the saved postcode, either way round.
        {"VILLAVICIOSA DE ODÓN 28670", "[dato]"},
        {"28670 Villaviciosa de Odón", "[dato]"},
        {"C.P. 28670 Villaviciosa de Odón", "C.P. [dato]"},
        {"Villaviciosa de Odón (28670)", "[dato]"},
        {"28039 MADRID", "[dato]"},
    };
    for (const auto& [text, masked] : cases) EXPECT_TRUE(aireadable::masksAtLeast(mask(text), text, masked));
}

TEST(AIPrivacyMask, SmallCapitalsReadAsTheirLetters) {
    const AIPrivacyMask mask(profile());
    std::vector<std::string> words;
    for (const std::string& word : savedWords()) {
        if (!kFormWords.count(aireadable::joined(word))) words.push_back(word);
    }
    std::size_t inRange = 0;
    for (const auto& [capital, letters] : smallCapitals()) {
        // A saved word that holds the letters, written with the small capital for them.
        bool found = false;
        for (const std::string& word : words) {
            std::string lower;
            icu::UnicodeString::fromUTF8(word).toLower().toUTF8String(lower);
            const std::size_t at = lower.find(letters);
            if (at == std::string::npos || lower.size() != word.size()) continue;
            const std::string written =
                word.substr(0, at) + utf8(capital) + word.substr(at + letters.size());
            expectMasked(mask, "Firma: ", written, ".", aireadable::joined(word));
            found = true;
            break;
        }
        if (capital == 0x0299 || capital == 0x029F || (capital >= 0x1D00 && capital <= 0x1D22)) {
            EXPECT_TRUE(found) << std::hex << capital << " has no saved word to stand in";
            ++inRange;
        }
    }
    EXPECT_GE(inRange, 20u);
}

TEST(AIPrivacyMask, SpelledOutAtSignsKeepNoPartOfTheAddress) {
    const AIPrivacyMask mask(profile());
    for (const std::string at :
         {"«at»", "(at)", "[at]", "“at”", "\"at\"", "'at'", "(arroba)", "{at}", "‹at›"}) {
        const std::string text = "Escriba a ana.blanco " + at + " correo.es o llame";
        EXPECT_EQ(mask(text), "Escriba a [correo] o llame") << text;
    }
    EXPECT_EQ(mask("«ana.blanco «at» correo.es»"), "«[correo]»");
    // Its parts, joined as in an address.
    EXPECT_TRUE(aireadable::masksAtLeast(mask("usuario: ana.blanco"), "usuario: ana.blanco", "usuario: [dato]"));
    EXPECT_TRUE(aireadable::masksAtLeast(mask("dominio correo.es"), "dominio correo.es", "dominio [dato]"));
}

TEST(AIPrivacyMask, TheFormsWordsDatesPostcodesAndAmountsStay) {
    const AIPrivacyMask mask(profile());
    for (const std::string text : {"Casilla 0435 0436 0437 0438",
                                   "Casillas 612 613 614",
                                   "Modelo 303",
                                   "Modelo 030 - Declaración censal",
                                   "Deje en blanco",
                                   "DEJE EN BLANCO ESTA CASILLA",
                                   "Plaza Mayor",
                                   "Calle",
                                   "Avda.",
                                   "Madrid",
                                   "Páginas 6 7 8 9 10 11 12",
                                   "Casillas 01 02 03 04 05 06 07 08 09 10 11 12",
                                   "Correo electrónico",
                                   "El correo es obligatorio",
                                   "Nombre y apellidos",
                                   "Apellidos y nombre del titular",
                                   "Ley 58/2003, artículo 12.3",
                                   "S.L.",
                                   "Casilla marcada. Campos obligatorios",
                                   "C/ Mayoral 5",
                                   "Costa del Sol"}) {
        EXPECT_EQ(mask(text), text);
    }
}

}  // namespace

namespace {

// Texts far longer than any caption, made of what the mask looks at most: saved words in a row,
// words that many saved values share, digits of saved numbers in one endless number, a word that
// never ends. Each is masked in one pass over it (a scan per value or per position would not end
// within the test's time).
TEST(AIPrivacyMask, LongTextsOfSavedPiecesAreMaskedInOnePass) {
    const AIPrivacyMask mask(profile());
    std::string names, fillers, digits, word;
    for (int i = 0; i < 2000; ++i) {
        names += "Ana Blanco Olmedilla Calle Mayor 12 ";
        fillers += "de la ";
        digits += "9121 0004 1845 ";
        word += "anablancoolmedilla";
    }
    EXPECT_EQ(mask(names).find("Olmedilla"), std::string::npos);
    EXPECT_EQ(mask(fillers), fillers);
    EXPECT_EQ(aireadable::digits(mask(digits)), "");
    EXPECT_EQ(mask(word).find("olmedilla"), std::string::npos);
}

}  // namespace
