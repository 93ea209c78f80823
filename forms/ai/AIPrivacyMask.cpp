#include "forms/ai/AIPrivacyMask.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "forms/ai/AIAllowList.h"
#include "forms/ai/AIMaskText.h"

namespace {

// ---- The shapes -----------------------------------------------------------------------------

using Chars = std::vector<AIMaskText::Char>;
using Span = AIMaskText::Span;

bool isDigit(char32_t c) { return AIMaskText::isDigit(c); }
bool isUpper(char32_t c) { return AIMaskText::isUpper(c); }
bool isLetter(char32_t c) { return AIMaskText::isLetter(c); }
char32_t upper(char32_t c) { return AIMaskText::upper(c); }
bool isAlnum(char32_t c) { return AIMaskText::isAlnum(c); }
// Part of a word: letters and digits (the text as compared holds no combining marks).
bool isWord(char32_t c) { return isAlnum(c); }
bool isBlank(char32_t c) { return AIMaskText::isBlank(c); }
bool jointAt(const Chars& s, std::size_t i) { return AIMaskText::jointAt(s, i); }
// The registered length of the IBANs of a country; 0 when the country is not known here.
int ibanLength(char32_t a, char32_t b) {
    static constexpr std::pair<std::string_view, int> kLengths[] = {
        {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
        {"BG", 22}, {"BH", 22}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28},
        {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24},
        {"FI", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18},
        {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23},
        {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32},
        {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24},
        {"ME", 22}, {"MK", 19}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NL", 18}, {"NO", 15},
        {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22},
        {"SA", 24}, {"SC", 31}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"ST", 25},
        {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24},
        {"XK", 20},
    };
    const char32_t ua = upper(a);
    const char32_t ub = upper(b);
    for (const auto& [code, length] : kLengths) {
        if (static_cast<char32_t>(code[0]) == ua && static_cast<char32_t>(code[1]) == ub) return length;
    }
    return 0;
}

// IBANs are 15 to 34 characters long; the account part holds at least this many digits.
constexpr std::size_t kIbanMin = 15;
constexpr std::size_t kIbanMax = 34;
constexpr std::size_t kIbanMinDigits = 8;
// An identity number has at most 8 digits.
constexpr std::size_t kMaxIdentityDigits = 8;
// A Spanish account number has 20 digits. What a text cut short at its left leaves of one is
// looked for in this many groups of four, and this many are enough to mask.
constexpr std::size_t kAccountDigits = 20;
constexpr std::size_t kMaxAccountFours = 8;
constexpr std::size_t kMinAccountFours = 4;
// A card number has 13 to 19 digits.
constexpr std::size_t kCardMin = 13;
constexpr std::size_t kCardMax = 19;
// A Spanish phone number has 9 digits.
constexpr std::size_t kPhoneDigits = 9;
// A phone number is looked for in at most this many digit groups from where it starts.
constexpr std::size_t kMaxPhoneGroups = 8;
// A run of at most this many blanks separates two groups of one number.
constexpr std::size_t kMaxBlanks = 3;
// An e-mail address's domain is read up to this many labels.
constexpr std::size_t kMaxDomainLabels = 16;
// Box numbers in a row differ by at most this much from one to the next.
constexpr long kMaxBoxStep = 10;

class Scanner {
public:
    explicit Scanner(const Chars& chars) : s_(chars), n_(chars.size()) {}

    std::vector<Span> spans() {
        std::vector<Span> out;
        const std::vector<Span> emails = this->emails();
        std::size_t nextEmail = 0;
        std::size_t i = 0;
        while (i < n_) {
            if (nextEmail < emails.size() && emails[nextEmail].from == i) {
                out.push_back(emails[nextEmail]);
                i = emails[nextEmail].to;
                ++nextEmail;
                continue;
            }
            const std::size_t limit = nextEmail < emails.size() ? emails[nextEmail].from : n_;
            std::optional<Span> found = at(i, out.empty() ? 0 : out.back().to);
            if (found && found->to <= limit) {
                out.push_back(*found);
                i = found->to;
                continue;
            }
            ++i;
        }
        return out;
    }

private:
    char32_t c(std::size_t i) const { return i < n_ ? s_[i].c : 0; }
    bool wordAt(std::size_t i) const { return i < n_ && isWord(s_[i].c); }
    bool digitAt(std::size_t i) const { return i < n_ && isDigit(s_[i].c); }
    // Nothing of a word goes on at i.
    bool endsWord(std::size_t i) const { return !wordAt(i); }
    // A token of a text or of a joined name starts, or ends, at i.
    bool startsToken(std::size_t i) const { return i == 0 || !wordAt(i - 1) || jointAt(s_, i); }
    bool endsToken(std::size_t i) const { return !wordAt(i) || jointAt(s_, i); }

    // ---- E-mail addresses ----

    static bool isLocal(char32_t ch) {
        return isWord(ch) || ch == '.' || ch == '_' || ch == '%' || ch == '+' || ch == '-';
    }

    static char32_t lowerAscii(char32_t ch) { return isUpper(ch) ? ch - 'A' + 'a' : ch; }

    // Brackets and quotes that a spelled-out sign stands in, each with its closing one.
    static constexpr std::u32string_view kOpen = U"([{<«“‘\"'‹„";
    static constexpr std::u32string_view kClose = U")]}>»”’\"'›“";

    // One of `words` spelled out at k for "@" or "." ("(arroba)", "[at]", "{dot}", "<punto>",
    // "«at»", "\"at\"", or, where `bare` allows it, the word alone between blanks: "arroba",
    // "punto"), blanks before and after it included: where it ends.
    std::optional<std::size_t> spelledAt(std::size_t k, std::initializer_list<std::u32string_view> words,
                                         bool bare) const {
        std::size_t b = k;
        while (isBlank(c(b)) && b - k < kMaxBlanks) ++b;
        const std::size_t bracket = kOpen.find(c(b));
        if (bracket == std::u32string_view::npos && (!bare || b == k)) return std::nullopt;
        const std::size_t from = bracket == std::u32string_view::npos ? b : b + 1;
        for (const std::u32string_view word : words) {
            std::size_t e = from;
            while (e - from < word.size() && lowerAscii(c(e)) == word[e - from]) ++e;
            if (e - from != word.size()) continue;
            if (bracket != std::u32string_view::npos) {
                if (c(e) != kClose[bracket]) continue;
                ++e;
            } else if (!isBlank(c(e))) {
                continue;
            }
            const std::size_t after = e;
            while (isBlank(c(e)) && e - after < kMaxBlanks) ++e;
            return e;
        }
        return std::nullopt;
    }

    // The domain of an address from k: labels of letters, digits and inner dashes behind "." or a
    // spelled dot (bare words too where `bare` says), two labels or more, the last of two letters
    // or more. Where it ends.
    std::optional<std::size_t> domainFrom(std::size_t k, bool bare) const {
        std::size_t labels = 0;
        std::size_t end = k;
        std::size_t length = 0;
        bool letters = false;
        std::size_t p = k;
        while (labels < kMaxDomainLabels) {
            std::size_t q = p;
            while (q < n_ && (isWord(c(q)) || c(q) == '-')) ++q;
            while (q > p && c(q - 1) == '-') --q;
            if (q == p) break;
            ++labels;
            end = q;
            length = q - p;
            letters = true;
            for (std::size_t x = p; x < q; ++x) {
                if (!isAlnum(c(x)) || isDigit(c(x))) letters = false;
            }
            if (c(q) == '.' && wordAt(q + 1)) {
                p = q + 1;
                continue;
            }
            const auto dot = spelledAt(q, {U"dot", U"punto"}, bare);
            if (!dot || !wordAt(*dot)) break;
            p = *dot;
        }
        if (labels < 2 || length < 2 || !letters) return std::nullopt;
        return end;
    }

    // Addresses with "@", or with the at sign and the dots spelled out ("ana.blanco (arroba)
    // correo.es", "ana[at]correo[dot]es", "ana «at» correo.es", "ana arroba correo punto es").
    std::vector<Span> emails() const {
        std::vector<Span> out;
        std::size_t floor = 0;
        for (std::size_t a = 1; a < n_; ++a) {
            if (a < floor || !isLocal(c(a - 1))) continue;
            std::size_t domain = a + 1;
            bool spelled = false;
            if (c(a) != '@') {
                if (!isBlank(c(a)) && kOpen.find(c(a)) == std::u32string_view::npos) continue;
                const auto at = spelledAt(a, {U"arroba", U"at"}, true);
                if (!at) continue;
                domain = *at;
                spelled = true;
            }
            std::size_t j = a;
            while (j > floor && isLocal(c(j - 1))) --j;
            while (j < a && c(j) == '.') ++j;
            if (j == a) continue;
            const auto end = domainFrom(domain, spelled);
            if (!end) continue;
            out.push_back({j, *end, AIPrivacyMask::email});
            floor = *end;
        }
        return out;
    }

    // ---- Everything else, at one position ----

    std::optional<Span> at(std::size_t i, std::size_t free) const {
        const char32_t ch = c(i);
        if (isLetter(ch) && startsToken(i)) {
            if (auto end = ibanAt(i)) return Span{i, *end, AIPrivacyMask::iban};
            if (auto end = prefixedNifAt(i)) return Span{i, *end, AIPrivacyMask::nif};
            return std::nullopt;
        }
        if (!isDigit(ch) || !startsNumber(i)) return std::nullopt;
        if (auto end = dniAt(i)) return Span{i, *end, AIPrivacyMask::nif};
        if (auto end = accountAt(i)) return Span{i, *end, AIPrivacyMask::iban};
        // An IBAN's check digits apart from its account, their country code apart too or cut off
        // with the start of the text ("91 2100 0418 …").
        if (digitsEnd(i) == i + 2 && isBlank(c(i + 2))) {
            std::size_t k = i + 2;
            while (isBlank(c(k)) && k - (i + 2) < kMaxBlanks) ++k;
            if (digitAt(k)) {
                if (auto end = accountAt(k)) return Span{i, *end, AIPrivacyMask::iban};
            }
        }
        if (auto end = cardAt(i)) return Span{i, *end, AIPrivacyMask::card};
        if (auto span = phoneAt(i, free)) return span;
        return std::nullopt;
    }

    // A number starts at i: no digit before it, nor a dot or comma that follows a digit (the
    // decimals or thousands of a number that started earlier).
    bool startsNumber(std::size_t i) const {
        if (i == 0) return true;
        if (digitAt(i - 1)) return false;
        if ((c(i - 1) == '.' || c(i - 1) == ',') && i >= 2 && digitAt(i - 2)) return false;
        return true;
    }

    // The end of the run of digits from i.
    std::size_t digitsEnd(std::size_t i) const {
        while (digitAt(i)) ++i;
        return i;
    }

    // A group of digits [begin, end).
    struct Group {
        std::size_t begin;
        std::size_t end;
        std::size_t size() const { return end - begin; }
    };

    // Where a separator between two groups of digits that starts at i ends: a dot, a dash, a slash
    // (where `slash` says) or a few blanks; i when there is none.
    std::size_t separatorEnd(std::size_t i, bool slash) const {
        const char32_t ch = c(i);
        if (ch == '.' || ch == '-' || (slash && ch == '/')) return i + 1;
        std::size_t k = i;
        while (isBlank(c(k)) && k - i < kMaxBlanks) ++k;
        return k;
    }

    // The groups of digits from i, one separator between each two, until `most` digits are read.
    std::vector<Group> groupsFrom(std::size_t i, std::size_t most, bool slash) const {
        std::vector<Group> groups;
        std::size_t k = i;
        std::size_t count = 0;
        for (;;) {
            const std::size_t e = digitsEnd(k);
            groups.push_back({k, e});
            count += e - k;
            if (count >= most) break;
            const std::size_t next = separatorEnd(e, slash);
            if (next == e || !digitAt(next)) break;
            k = next;
        }
        return groups;
    }

    // The first `count` groups are one piece, or thousands ("87.654.321", "1 234 567"): one to
    // three digits, then groups of three behind one and the same one-character separator.
    bool thousands(const std::vector<Group>& groups, std::size_t count) const {
        if (count == 1) return true;
        if (groups[0].size() > 3) return false;
        for (std::size_t g = 1; g < count; ++g) {
            if (groups[g].size() != 3 || groups[g].begin - groups[g - 1].end != 1 ||
                c(groups[g].begin - 1) != c(groups[0].end)) {
                return false;
            }
        }
        return true;
    }

    // The value of the digits in [from, to), whatever stands between them (at most 18 digits).
    std::uint64_t number(std::size_t from, std::size_t to) const {
        std::uint64_t value = 0;
        for (std::size_t k = from; k < to; ++k) {
            if (digitAt(k)) value = value * 10 + static_cast<std::uint64_t>(c(k) - '0');
        }
        return value;
    }

    // Numbers of boxes in a row ("612 613 614", "0435 0436 0437 0438", "800 800 800"): the first
    // `count` groups, three or more, all of one size, each the one before plus one small step.
    bool boxRow(const std::vector<Group>& groups, std::size_t count) const {
        if (count < 3 || groups[0].size() > 4) return false;
        long step = 0;
        for (std::size_t g = 1; g < count; ++g) {
            if (groups[g].size() != groups[0].size()) return false;
            const long difference = static_cast<long>(number(groups[g].begin, groups[g].end)) -
                                    static_cast<long>(number(groups[g - 1].begin, groups[g - 1].end));
            if (g == 1) step = difference;
            if (difference != step) return false;
        }
        return step >= -kMaxBoxStep && step <= kMaxBoxStep;
    }

    // ---- IBAN ----

    std::optional<std::size_t> ibanAt(std::size_t i) const {
        if (!isLetter(c(i)) || !isLetter(c(i + 1))) return std::nullopt;
        const int known = ibanLength(c(i), c(i + 1));
        // The country code stands apart from the check digits only in the capitals of a country
        // whose IBAN is known ("ES 91 2100 0418 …").
        const bool glued = digitAt(i + 2) && digitAt(i + 3);
        if (!glued) {
            std::size_t k = i + 2;
            while (isBlank(c(k)) && k - (i + 2) < kMaxBlanks) ++k;
            if (!known || !isUpper(c(i)) || !isUpper(c(i + 1)) || k == i + 2 || !digitAt(k) ||
                !digitAt(k + 1) || digitAt(k + 2)) {
                return std::nullopt;
            }
        }
        // Written in one piece, in a name joined to the word after it ("ibanES91…Titular").
        if (known && glued) {
            const std::size_t end = i + static_cast<std::size_t>(known);
            std::size_t k = i;
            std::size_t digits = 0;
            while (k < end && (isLetter(c(k)) || isDigit(c(k)))) {
                if (k >= i + 4 && isDigit(c(k))) ++digits;
                ++k;
            }
            if (k == end && jointAt(s_, end) && digits >= kIbanMinDigits) return end;
        }
        // Written in one piece.
        std::size_t k = i;
        std::size_t digits = 0;
        while (glued && k < n_ && k - i < kIbanMax + 1 && (isLetter(c(k)) || isDigit(c(k)))) {
            if (k >= i + 4 && isDigit(c(k))) ++digits;
            ++k;
        }
        if (glued && k - i >= kIbanMin && k - i <= kIbanMax && endsWord(k) && digits >= kIbanMinDigits) return k;
        if (!isUpper(c(i)) && known == 0) return std::nullopt;
        // Grouped: pieces of capitals and digits, one dash, dot or slash or a few blanks between
        // them.
        std::vector<std::pair<std::size_t, std::size_t>> pieces;  // [begin, end)
        std::size_t p = i;
        std::size_t length = 0;
        for (;;) {
            std::size_t q = p;
            while (q < n_ && (isUpper(c(q)) || isDigit(c(q)) || (p == i && isLetter(c(q))))) ++q;
            if (q == p || !endsWord(q)) break;
            pieces.emplace_back(p, q);
            length += q - p;
            if (length >= kIbanMax || (known && length >= static_cast<std::size_t>(known))) break;
            const char32_t separator = c(q);
            std::size_t next = q + 1;
            if (isBlank(separator)) {
                while (isBlank(c(next)) && next - q < kMaxBlanks) ++next;
            } else if (!(separator == '-' || separator == '.' || separator == '/')) {
                break;
            }
            if (!(isUpper(c(next)) || isDigit(c(next)))) break;
            p = next;
        }
        // A country code apart from its check digits is followed by the four digits of a bank,
        // not by a row of short numbers.
        if (!glued && (pieces.size() < 3 || pieces[0].second - pieces[0].first != 2 ||
                       pieces[1].second - pieces[1].first != 2 || pieces[2].second - pieces[2].first < 4)) {
            return std::nullopt;
        }
        // The digits of the account: those after the country code and the check digits.
        auto digitsIn = [&](std::size_t count) {
            std::size_t d = 0;
            std::size_t skipped = 0;
            for (std::size_t k2 = 0; k2 < count; ++k2) {
                for (std::size_t x = pieces[k2].first; x < pieces[k2].second; ++x) {
                    if (skipped < 4) {
                        ++skipped;
                    } else if (isDigit(c(x))) {
                        ++d;
                    }
                }
            }
            return d;
        };
        if (known) {
            std::size_t total = 0;
            for (std::size_t k2 = 0; k2 < pieces.size(); ++k2) {
                total += pieces[k2].second - pieces[k2].first;
                if (total == static_cast<std::size_t>(known)) {
                    if (digitsIn(k2 + 1) >= kIbanMinDigits) return pieces[k2].second;
                    break;
                }
                if (total > static_cast<std::size_t>(known)) break;
            }
        }
        // Any other country: groups of four, the last one shorter or not; trailing groups
        // without a digit are words that follow, not the account.
        std::size_t count = 0;
        for (; count < pieces.size(); ++count) {
            const std::size_t size = pieces[count].second - pieces[count].first;
            if (size > 4 && count > 0) break;
            if (size < 4) {
                ++count;
                break;
            }
        }
        while (count > 1) {
            bool hasDigit = false;
            for (std::size_t x = pieces[count - 1].first; x < pieces[count - 1].second; ++x) {
                if (isDigit(c(x))) hasDigit = true;
            }
            if (hasDigit) break;
            --count;
        }
        std::size_t total = 0;
        for (std::size_t k2 = 0; k2 < count; ++k2) total += pieces[k2].second - pieces[k2].first;
        if (count > 1 && total >= kIbanMin && total <= kIbanMax && digitsIn(count) >= kIbanMinDigits) {
            return pieces[count - 1].second;
        }
        return std::nullopt;
    }

    // ---- NIF, NIE, CIF ----

    // The check letter of a DNI's number (of a NIE's, with X, Y or Z read as 0, 1 or 2).
    static char32_t dniLetter(std::uint64_t number) {
        static constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
        return static_cast<char32_t>(kLetters[number % 23]);
    }

    // A separator between the parts of an identity number: one blank or dash (a dot too after
    // the first letter). `blank` says whether it was a blank.
    bool separatorAt(std::size_t i, bool dotToo, bool& blank) const {
        const char32_t ch = c(i);
        blank = isBlank(ch);
        return blank || ch == '-' || (dotToo && ch == '.');
    }

    // The check letter of an identity number whose digits end at j, straight after them or behind
    // one blank, dash or slash; where it ends. `expected` is the right letter: it is taken wherever
    // it stands, even glued to the word after it. Any other letter is taken when `anyLetter` says
    // so, unless it stands behind a slash, or behind a blank in small print.
    std::optional<std::size_t> checkLetterAt(std::size_t j, bool required, bool anyLetter, char32_t expected) const {
        const char32_t separator = c(j);
        const bool behind = (isBlank(separator) || separator == '-' || separator == '/') && isLetter(c(j + 1));
        const std::size_t k = behind ? j + 1 : j;
        if (isLetter(c(k))) {
            const bool valid = upper(c(k)) == expected;
            const bool slash = behind && separator == '/';
            const bool blank = behind && isBlank(separator);
            if ((valid || (anyLetter && !slash && (!blank || isUpper(c(k))))) && endsToken(k + 1)) return k + 1;
            if (valid && !behind && isLetter(c(k + 1))) return k + 1;
        }
        if (!required && endsWord(j)) return j;
        return std::nullopt;
    }

    // "ES" in front of an identity number (the form of a VAT number), or none.
    std::optional<std::size_t> prefixedNifAt(std::size_t i) const {
        if (upper(c(i)) == 'E' && upper(c(i + 1)) == 'S') {
            if (auto end = letterNifAt(i + 2)) return end;
            if (digitAt(i + 2)) {
                if (auto end = dniAt(i + 2)) return end;
            }
        }
        return letterNifAt(i);
    }

    // A NIE (X, Y or Z, 7 digits, a check letter) or a CIF (a letter, 7 digits, a check digit or
    // letter) from the letter at i. Digits in groups other than thousands make a NIE only with its
    // right check letter.
    std::optional<std::size_t> letterNifAt(std::size_t i) const {
        const char32_t first = c(i);
        if (!isLetter(first)) return std::nullopt;
        const char32_t letter = upper(first);
        const bool nie = letter == 'X' || letter == 'Y' || letter == 'Z';
        static constexpr std::string_view kCifLetters = "ABCDEFGHJKLMNPQRSUVW";
        const bool cif = kCifLetters.find(static_cast<char>(letter)) != std::string_view::npos;
        if (!nie && !cif) return std::nullopt;
        std::size_t j = i + 1;
        bool blank = false;
        if (separatorAt(j, true, blank) && digitAt(j + 1)) {
            if (blank && !isUpper(first)) return std::nullopt;
            ++j;
        } else if (!digitAt(j)) {
            return std::nullopt;
        }
        const std::vector<Group> groups = groupsFrom(j, kMaxIdentityDigits + 1, false);
        std::size_t count = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            count += groups[g].size();
            const std::size_t end = groups[g].end;
            const bool regular = thousands(groups, g + 1);
            if (nie && count == 7) {
                const std::uint64_t prefix = static_cast<std::uint64_t>(letter - 'X') * 10000000;
                return checkLetterAt(end, !regular, regular, dniLetter(prefix + number(j, end)));
            }
            if (!cif || !regular) continue;
            if (count == 8 && endsToken(end)) return end;
            if (count == 7) {
                std::size_t k = end;
                bool sepBlank = false;
                if (separatorAt(k, false, sepBlank) && wordAt(k + 1)) ++k;
                const char32_t check = upper(c(k));
                if ((isDigit(check) || (check >= 'A' && check <= 'J')) && endsToken(k + 1) &&
                    (!sepBlank || k == end || isUpper(c(k)) || isDigit(c(k)))) {
                    return k + 1;
                }
            }
        }
        return std::nullopt;
    }

    // A DNI: 7 or 8 digits and a check letter; any letter after digits in one piece or in
    // thousands, only the right one after digits grouped otherwise ("8765 4321X").
    std::optional<std::size_t> dniAt(std::size_t i) const {
        const std::vector<Group> groups = groupsFrom(i, kMaxIdentityDigits + 1, false);
        std::size_t count = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            count += groups[g].size();
            if (count != 7 && count != 8) continue;
            const std::size_t end = groups[g].end;
            if (auto found = checkLetterAt(end, true, thousands(groups, g + 1), dniLetter(number(i, end)))) {
                return found;
            }
        }
        return std::nullopt;
    }

    // ---- Groups of digits ----

    // The groups of a number written in groups: the first of `firstSize` digits ending at
    // `first`, then the groups after it, each behind the same blank or dash, `most` at most.
    struct DigitGroups {
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> ends;
        // The end of the first `count` groups, unless the number goes on there.
        std::optional<std::size_t> take(std::size_t count, const Scanner& scanner) const {
            if (scanner.numberGoesOn(ends[count - 1])) return std::nullopt;
            return ends[count - 1];
        }
    };
    // No groups when the first is followed by neither a blank nor a dash.
    DigitGroups digitGroups(std::size_t first, std::size_t firstSize, std::size_t most) const {
        const char32_t separator = c(first);
        if (!(isBlank(separator) || separator == '-')) return {};
        DigitGroups groups{{firstSize}, {first}};
        std::size_t k = first;
        while (groups.sizes.size() < most && c(k) == separator && digitAt(k + 1)) {
            const std::size_t e = digitsEnd(k + 1);
            groups.sizes.push_back(e - (k + 1));
            groups.ends.push_back(e);
            k = e;
        }
        return groups;
    }

    // ---- Account numbers without their country code ----

    // The control digit of a Spanish account over `digits` (the entity and office behind two
    // zeros, or the ten digits of the number).
    static int cccControl(const std::array<int, 10>& digits) {
        static constexpr std::array<int, 10> kWeights = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
        int sum = 0;
        for (std::size_t k = 0; k < digits.size(); ++k) sum += digits[k] * kWeights[k];
        const int control = 11 - sum % 11;
        return control == 11 ? 0 : control == 10 ? 1 : control;
    }

    // The 20 digits of a Spanish account (entity, office, two control digits, number), in one
    // piece or in groups ("2100 0418 45 0200051332", "2100.0418.4502.0005.1332"), whose control
    // digits are right: this is also all of an IBAN but its first four characters.
    std::optional<std::size_t> accountAt(std::size_t i) const {
        if (auto end = cutAccountAt(i)) return end;
        const std::vector<Group> groups = groupsFrom(i, kAccountDigits, true);
        std::size_t total = 0;
        for (const Group& g : groups) total += g.size();
        const std::size_t end = groups.back().end;
        if (total != kAccountDigits || numberGoesOn(end) || boxRow(groups, groups.size())) return std::nullopt;
        std::array<int, kAccountDigits> digits{};
        std::size_t count = 0;
        for (std::size_t k = i; k < end; ++k) {
            if (digitAt(k)) digits[count++] = static_cast<int>(c(k) - '0');
        }
        std::array<int, 10> office{};
        std::array<int, 10> account{};
        std::copy(digits.begin(), digits.begin() + 8, office.begin() + 2);
        std::copy(digits.begin() + 10, digits.end(), account.begin());
        if (cccControl(office) != digits[8] || cccControl(account) != digits[9]) return std::nullopt;
        return end;
    }

    // What a text cut short at its left (a caption taken over a field's width) leaves of an
    // account or an IBAN: four groups of four digits or more opening the text, the last group
    // shorter or not; not a row of box numbers or years, nor sixteen digits of a card.
    std::optional<std::size_t> cutAccountAt(std::size_t i) const {
        std::size_t start = i;
        while (start > 0 && isBlank(c(start - 1))) --start;
        if (start > 0) return std::nullopt;
        const std::vector<Group> groups = groupsFrom(i, kMaxAccountFours * 4, true);
        std::size_t fours = 0;
        while (fours < groups.size() && groups[fours].size() == 4) ++fours;
        if (fours < kMinAccountFours || boxRow(groups, fours)) return std::nullopt;
        if (fours * 4 < kAccountDigits && issuerAt(i)) return std::nullopt;
        bool years = true;
        for (std::size_t g = 0; g < fours; ++g) {
            const std::size_t begin = groups[g].begin;
            if (!((c(begin) == '1' && c(begin + 1) == '9') || (c(begin) == '2' && c(begin + 1) == '0'))) years = false;
        }
        if (years) return std::nullopt;
        const std::size_t count = fours < groups.size() && groups[fours].size() < 4 ? fours + 1 : fours;
        const std::size_t end = groups[count - 1].end;
        if (numberGoesOn(end)) return std::nullopt;
        return end;
    }

    // ---- Card numbers ----

    static bool luhn(const std::vector<int>& digits) {
        int sum = 0;
        bool twice = false;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            int d = *it;
            if (twice) {
                d *= 2;
                if (d > 9) d -= 9;
            }
            sum += d;
            twice = !twice;
        }
        return sum % 10 == 0;
    }

    // A number goes on after `end`: a decimal comma or a dot and more digits.
    bool numberGoesOn(std::size_t end) const {
        return (c(end) == ',' || c(end) == '.') && digitAt(end + 1);
    }

    // The first digits name a card issuer: 3 to 6, or 2221 to 2720.
    bool issuerAt(std::size_t i) const {
        if (c(i) >= '3' && c(i) <= '6') return true;
        if (c(i) != '2') return false;
        int prefix = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            if (!digitAt(k)) return false;
            prefix = prefix * 10 + static_cast<int>(c(k) - '0');
        }
        return prefix >= 2221 && prefix <= 2720;
    }

    std::optional<std::size_t> cardAt(std::size_t i) const {
        if (!issuerAt(i)) return std::nullopt;
        const std::size_t first = digitsEnd(i);
        const std::size_t size = first - i;
        if (size >= kCardMin && size <= kCardMax) {
            if (numberGoesOn(first)) return std::nullopt;
            std::vector<int> digits;
            for (std::size_t k = i; k < first; ++k) digits.push_back(static_cast<int>(c(k) - '0'));
            if (luhn(digits)) return first;
            return std::nullopt;
        }
        if (size != 4) return std::nullopt;
        // Grouped as cards print: 4-4-4-4 (and a short group more), 4-6-5 or 4-6-4.
        const DigitGroups groups = digitGroups(first, size, 5);
        if (groups.sizes.empty()) return std::nullopt;
        const std::vector<std::size_t>& sizes = groups.sizes;
        auto take = [&](std::size_t count) { return groups.take(count, *this); };
        if (sizes.size() >= 4 && sizes[1] == 4 && sizes[2] == 4 && sizes[3] == 4) {
            std::vector<Group> row;
            for (std::size_t g = 0; g < 4; ++g) row.push_back({groups.ends[g] - 4, groups.ends[g]});
            if (boxRow(row, row.size())) return std::nullopt;
            if (sizes.size() == 5 && sizes[4] >= 1 && sizes[4] <= 3) return take(5);
            return take(4);
        }
        if (sizes.size() >= 3 && sizes[1] == 6 && (sizes[2] == 5 || sizes[2] == 4)) return take(3);
        return std::nullopt;
    }

    // ---- Phone numbers ----

    // An amount follows `end`: optional blanks, then "€", "EUR" or "euros".
    bool amountAfter(std::size_t end) const {
        std::size_t k = end;
        while (isBlank(c(k)) && k - end < 2) ++k;
        if (c(k) == 0x20AC) return true;
        if (upper(c(k)) == 'E' && upper(c(k + 1)) == 'U' && upper(c(k + 2)) == 'R') {
            return endsWord(k + 3) || (upper(c(k + 3)) == 'O' && upper(c(k + 4)) == 'S' && endsWord(k + 5));
        }
        return false;
    }

    std::optional<Span> phoneAt(std::size_t i, std::size_t free) const {
        // The digit groups from i, one separator between them; a first group in brackets
        // ("(612) 345 678", "(91) 234 56 78") is one of them.
        const bool bracket = i > 0 && c(i - 1) == '(' && i - 1 >= free;
        std::vector<Group> groups;
        std::size_t k = i;
        std::size_t total = 0;
        while (groups.size() < kMaxPhoneGroups) {
            const std::size_t e = digitsEnd(k);
            groups.push_back({k, e});
            total += e - k;
            if (total > kPhoneDigits + 4) break;
            std::size_t next = separatorEnd(e, true);
            if (bracket && groups.size() == 1 && c(e) == ')') {
                next = e + 1;
                while (isBlank(c(next)) && next - e <= kMaxBlanks) ++next;
            }
            if (next == e || !digitAt(next)) break;
            k = next;
        }
        const bool bracketed = bracket && groups.size() > 1 && c(groups[0].end) == ')';
        auto digitsAre = [&](const Group& g, std::string_view text) {
            if (g.end - g.begin < text.size()) return false;
            for (std::size_t x = 0; x < text.size(); ++x) {
                if (c(g.begin + x) != static_cast<char32_t>(text[x])) return false;
            }
            return true;
        };
        const bool plus = i > 0 && c(i - 1) == '+' && i - 1 >= free;
        // Where the nine digits may start: (group, offset in it), and whether a prefix comes first.
        std::vector<std::pair<std::size_t, std::size_t>> starts;
        const Group& g0 = groups[0];
        const std::size_t size0 = g0.end - g0.begin;
        if (plus && size0 == 2 && digitsAre(g0, "34") && groups.size() > 1) starts.emplace_back(1, 0);
        if (size0 == 4 && digitsAre(g0, "0034") && groups.size() > 1) starts.emplace_back(1, 0);
        if (plus && size0 > 2 && digitsAre(g0, "34")) starts.emplace_back(0, 2);
        if (size0 > 4 && digitsAre(g0, "0034")) starts.emplace_back(0, 4);
        starts.emplace_back(0, 0);
        for (const auto& [group, offset] : starts) {
            const std::size_t from = groups[group].begin + offset;
            if (c(from) < '6' || c(from) > '9') continue;
            std::size_t count = 0;
            std::size_t g = group;
            bool shortGroup = false;
            for (; g < groups.size(); ++g) {
                const std::size_t size = groups[g].end - (g == group ? from : groups[g].begin);
                if (size < 2) shortGroup = true;
                count += size;
                if (count >= kPhoneDigits) break;
            }
            if (count != kPhoneDigits || shortGroup || g == groups.size()) continue;
            const std::size_t end = groups[g].end;
            if (numberGoesOn(end) || amountAfter(end)) return std::nullopt;
            const bool prefixed = group > 0 || offset > 0;
            if (!prefixed && boxRow(groups, g + 1)) return std::nullopt;
            return Span{(prefixed && plus) || bracketed ? i - 1 : i, end, AIPrivacyMask::phone};
        }
        return std::nullopt;
    }

    const Chars& s_;
    std::size_t n_;
};
}  // namespace

AIPrivacyMask::AIPrivacyMask(const std::vector<SavedFact>& facts, const std::vector<Certificate>& holders)
    : known_(facts, holders) {}

AIPrivacyMask::AIPrivacyMask(const std::vector<SavedFact>& facts, const std::vector<Certificate>& holders,
                             const AILexicon& lexicon)
    : lexicon_(&lexicon), known_(facts, holders) {}

std::string AIPrivacyMask::shapes(std::string_view text) {
    const AIMaskText read(text);
    return read.masked(Scanner(read.chars()).spans(), datum);
}

std::string AIPrivacyMask::operator()(std::string_view text) const {
    const AIMaskText read(text);
    std::vector<Span> spans = Scanner(read.chars()).spans();
    AIAllowList::spans(read, lexicon_ ? *lexicon_ : AILexicon::standard(), known_, spans);
    known_.spans(read, datum, spans);
    return read.masked(std::move(spans), name);
}
