#include "forms/ai/AILexicon.h"

#include <hunspell/hunspell.hxx>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "forms/ai/AIMaskText.h"
#include "forms/labels/Catalogue.h"
#include "forms/plan/Provinces.h"

namespace {

// The dictionaries: Spanish, the co-official languages and English.
constexpr std::array<const char*, 5> kDictionaries = {"es_ES", "ca", "gl_ES", "eu", "en_US"};

// Remembered verdicts, at most this many; past it the memory starts again.
constexpr std::size_t kMaxRemembered = 200000;
// Letters of each of the two words of a joined word, unless it is one of the forms' own words
// ("niftitular"): pieces shorter are found inside too many names ("ros" + "endo").
constexpr std::size_t kMinJoinedPiece = 4;

// Words of one or two letters that the languages of the forms use to join others, and the
// abbreviations of two letters that forms print; every other word that short is taken for a name
// ("Li", "Xu", "Oy").
constexpr std::string_view kShortWords[] = {
    // Spanish.
    "de", "el", "la", "lo", "en", "se", "su", "tu", "mi", "me", "te", "le", "no", "si", "al", "da",
    "di", "es", "ha", "he", "ir", "ni", "ve", "ya", "un", "yo", "os", "ud", "vd",
    // Catalan, Galician and Basque.
    "hi", "ho", "ja", "do", "na", "ao", "as", "xa", "ou", "co", "ca", "ez", "bi", "ta", "ze",
    // English.
    "an", "at", "be", "by", "go", "if", "in", "is", "it", "my", "of", "on", "or", "so", "to",
    "up", "us", "we", "am", "pm", "vs", "mr", "ms", "dr", "st", "jr", "id", "ok", "eg", "ie", "ph",
    // Abbreviations of forms: postcode, Sr., Dª (read "da"), nº (read "no"), Pº, Bº, Av., Pl., S.A.,
    // S.L., C.B., U.E., Ej., Pg., Ap., Tf., Cl., R.D., D.L., Es.
    "cp", "sr", "dn", "pg", "ap", "av", "pl", "po", "bo", "sa", "sl", "cb", "ue", "ej", "tf", "tl",
    "cl", "rd", "dl", "nr", "ce", "cc", "ct", "pc", "dc", "tr", "ne", "cn", "ad", "aa"};

// The forms' own words that no dictionary holds in lower case: abbreviations, the parts of field
// names that form programs write, and the names of the places and administrations that forms
// print. Compared folded (lower case, no accents).
constexpr std::string_view kFormWords[] = {
    // Identifiers, taxes and administrative abbreviations.
    "nif", "cif", "dni", "nie", "dnie", "tie", "iban", "bic", "swift", "iva", "irpf", "cnae", "iae",
    "boe", "bop", "doue", "dogc", "dog", "bocm", "boja", "aeat", "sepa", "ccc", "nss", "naf", "cae",
    "eori", "irnr", "isd", "itp", "ajd", "ibi", "ivtm", "icio", "iivtnu", "rgpd", "lopd",
    "lopdgdd", "ccaa", "sepe", "tgss", "inss", "dgt", "nrc", "cta", "cte", "pin", "puk", "sms",
    "duns", "vies", "rpt", "nuss", "cl@ve", "clave", "uvi", "uci",
    // Abbreviations of addresses, titles and legal forms.
    "sra", "srta", "sres", "dña", "dna", "don", "dona", "fdo", "tfno", "tlf", "telf", "tfn", "tel",
    "mov", "avda", "avd", "pza", "plza", "ctra", "crta", "cno", "urb", "esc", "izq", "izqda",
    "izda", "dcha", "dcho", "drcha", "pta", "hab", "apdo", "aptdo", "pag", "pags", "art", "arts",
    "num", "nro", "etc", "uds", "vds", "excmo", "excma", "ilmo", "ilma", "slu", "sau", "slp",
    "sll", "scoop", "ute", "aie", "ref", "exp", "expte", "cod", "mod", "doc", "docs", "obs",
    "email", "mail", "mailto", "www", "http", "https", "url", "pdf", "xml", "fax", "cia", "hnos", "bis",
    // Parts of the names that form programs give their fields.
    "txt", "fld", "chk", "cbx", "btn", "grp", "lbl", "opt", "sel", "val", "tbl", "frm", "sect",
    "pgs", "cmb", "lst", "rdb", "topmostsubform", "subform", "textfield", "textbox", "checkbox",
    "combobox", "listbox", "radiobutton", "pushbutton", "dropdown", "untitled", "acroform",
    // Places and administrations.
    "espana", "spain", "andalucia", "aragon", "asturias", "baleares", "balears", "canarias",
    "cantabria", "castilla", "mancha", "cataluna", "catalunya", "valenciana", "extremadura",
    "galicia", "madrid", "murcia", "navarra", "nafarroa", "euskadi", "rioja", "ceuta", "melilla",
    "tenerife", "generalitat", "xunta", "eusko", "jaurlaritza", "diputacio", "concello",
    "udala", "cabildo", "osakidetza", "lanbide", "agencia", "tributaria", "hacienda", "europa",
    // English months and days, languages and nationalities.
    "january", "february", "march", "april", "may", "june", "july", "august", "september",
    "october", "november", "december", "monday", "tuesday", "wednesday", "thursday", "friday",
    "saturday", "sunday", "spanish", "english", "catalan", "basque", "galician", "european",
};

std::u32string folded(std::u32string_view word) {
    std::u32string out;
    for (char32_t c : word) AIMaskText::fold(c, out);
    return out;
}

std::u32string folded(std::string_view utf8) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::u32string word;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) word.push_back(static_cast<char32_t>(u.char32At(i)));
    return folded(word);
}

std::string utf8(const std::u32string& text) {
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                  static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

std::u32string lower(std::u32string_view word) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()),
                                                         static_cast<int32_t>(word.size()));
    u.toLower();
    std::u32string out;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
    return out;
}

// The accented letters that a word written without accents may have lost, one at a time.
std::u32string_view accentsOf(char32_t c) {
    switch (c) {
        case 'a': return U"áà";
        case 'e': return U"éè";
        case 'i': return U"íï";
        case 'o': return U"óò";
        case 'u': return U"úü";
        case 'n': return U"ñ";
        case 'c': return U"ç";
        default: return U"";
    }
}

}  // namespace

struct AILexicon::State {
    struct Dictionary {
        std::unique_ptr<Hunspell> hunspell;
        std::mutex lock;  // a Hunspell object keeps working buffers of its own
    };
    std::vector<std::unique_ptr<Dictionary>> dictionaries;
    std::unordered_set<std::u32string> shortWords;
    std::unordered_set<std::u32string> formWords;
    mutable std::shared_mutex rememberedLock;
    mutable std::unordered_map<std::u32string, bool> remembered;

    bool spelled(const std::u32string& word) const {
        const std::string text = utf8(word);
        for (const auto& d : dictionaries) {
            std::lock_guard<std::mutex> guard(d->lock);
            if (d->hunspell->spell(text)) return true;
        }
        return false;
    }

    // A word of the dictionaries, as it is or with one accent that its writing left out.
    bool inDictionaries(const std::u32string& word, bool accents) const {
        if (spelled(word)) return true;
        if (!accents) return false;
        for (char32_t c : word) {
            if (c >= 0x80) return false;  // written with its accents
        }
        std::u32string variant = word;
        for (std::size_t i = 0; i < word.size(); ++i) {
            for (char32_t accented : accentsOf(word[i])) {
                variant[i] = accented;
                if (spelled(variant)) return true;
            }
            variant[i] = word[i];
        }
        return false;
    }

    // One word in lower case, not joined; `accents`: also with an accent its writing left out.
    bool single(const std::u32string& word, bool accents) const {
        const std::u32string key = folded(word);
        if (key.size() <= 1) return true;
        if (key.size() <= 2) return shortWords.count(key) > 0;
        if (formWords.count(key)) return true;
        return inDictionaries(word, accents);
    }

    bool known(const std::u32string& word) const {
        {
            std::shared_lock<std::shared_mutex> guard(rememberedLock);
            if (auto it = remembered.find(word); it != remembered.end()) return it->second;
        }
        bool verdict = single(word, true);
        // Two words joined without a mark ("nombretitular", "niftitular").
        auto piece = [&](const std::u32string& p) {
            const std::u32string key = folded(p);
            return formWords.count(key) > 0 || (key.size() >= kMinJoinedPiece && single(p, false));
        };
        for (std::size_t cut = 2; !verdict && cut + 2 <= word.size(); ++cut) {
            verdict = piece(word.substr(0, cut)) && piece(word.substr(cut));
        }
        std::unique_lock<std::shared_mutex> guard(rememberedLock);
        if (remembered.size() >= kMaxRemembered) remembered.clear();
        remembered.emplace(word, verdict);
        return verdict;
    }
};

AILexicon::AILexicon(const std::filesystem::path& folder) : state_(std::make_unique<State>()) {
    for (std::string_view w : kShortWords) state_->shortWords.insert(folded(w));
    for (std::string_view w : kFormWords) state_->formWords.insert(folded(w));
    // The catalogue's descriptions and the provinces are the forms' own words.
    auto addWords = [&](const std::string& text) {
        const AIMaskText read(text);
        for (const AIMaskText::Word& w : read.words()) {
            if (!w.digits) state_->formWords.insert(std::u32string(read.key(w)));
        }
    };
    for (const Catalogue::Table* table : {&Catalogue::who(), &Catalogue::whoThirdParties(), &Catalogue::what()}) {
        for (const auto& [key, description] : *table) addWords(description);
    }
    for (int code = 1; code <= Provinces::count; ++code) {
        const std::string postcode = (code < 10 ? "0" : "") + std::to_string(code) + "000";
        if (auto name = Provinces::name(postcode)) addWords(*name);
    }

    // Each dictionary on a thread of its own: the largest takes the time of all.
    std::vector<std::optional<std::unique_ptr<Hunspell>>> read(kDictionaries.size());
    std::vector<std::thread> threads;
    auto load = [&](std::size_t i) {
        const std::filesystem::path aff = folder / (std::string(kDictionaries[i]) + ".aff");
        const std::filesystem::path dic = folder / (std::string(kDictionaries[i]) + ".dic");
        std::error_code error;
        const auto affSize = std::filesystem::file_size(aff, error);
        if (error) return;
        const auto dicSize = std::filesystem::file_size(dic, error);
        if (error || affSize > maxDictionaryBytes || dicSize > maxDictionaryBytes) return;
        try {
            auto hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
            if (hunspell->get_dict_encoding() == "UTF-8") read[i] = std::move(hunspell);
        } catch (...) {
            // An unreadable dictionary knows nothing.
        }
    };
    for (std::size_t i = 0; i < kDictionaries.size(); ++i) {
        try {
            threads.emplace_back(load, i);
        } catch (...) {
            load(i);  // no thread to be had: read it here
        }
    }
    for (auto& t : threads) t.join();
    for (auto& hunspell : read) {
        if (!hunspell) continue;
        auto d = std::make_unique<State::Dictionary>();
        d->hunspell = std::move(*hunspell);
        state_->dictionaries.push_back(std::move(d));
    }
}

AILexicon::~AILexicon() = default;

std::filesystem::path AILexicon::standardFolder() { return "/usr/share/hunspell"; }

const AILexicon& AILexicon::standard() {
    static const AILexicon lexicon(standardFolder());
    return lexicon;
}

std::size_t AILexicon::dictionaryCount() const { return state_->dictionaries.size(); }

bool AILexicon::knows(std::u32string_view word) const {
    if (word.empty()) return true;
    if (word.size() > maxWordLetters) return false;
    // Roman numerals in capitals ("II", "XIV"), as forms number their annexes and chapters.
    if (word.size() <= 5 && std::all_of(word.begin(), word.end(), [](char32_t c) {
            return c == 'I' || c == 'V' || c == 'X';
        })) {
        return true;
    }
    return state_->known(lower(word));
}
