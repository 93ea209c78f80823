#include "forms/ai/AIMaskText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace {

using Char = AIMaskText::Char;

// The code points of the text, each with its bytes. A byte that is no UTF-8 becomes U+FFFD, one
// byte long, so that the bytes around it are copied unchanged.
std::vector<Char> decode(std::string_view text) {
    std::vector<Char> out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            out.push_back({0xFFFD, i, i + 1, false});
            ++i;
            continue;
        }
        bool valid = extra < n - i;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (valid &&
            ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
             (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        if (!valid) {
            out.push_back({0xFFFD, i, i + 1, false});
            ++i;
            continue;
        }
        out.push_back({cp, i, i + extra + 1, false});
        i += extra + 1;
    }
    return out;
}

bool isMark(char32_t c) {
    if (c < 0x300) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_ENCLOSING_MARK;
}

bool isIgnorable(char32_t c) {
    return c >= 0xAD &&
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Every space and every other format character is a blank; every dash and hyphen (non-breaking
// hyphen, en and em dashes, minus signs, their small and full-width forms) is "-"; a decimal digit
// of any script is its ASCII digit.
char32_t plain(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_SPACE_SEPARATOR || type == U_FORMAT_CHAR) return ' ';
    if (type == U_DASH_PUNCTUATION || c == 0x2212 || c == 0x2796 || c == 0x02D7 || c == 0x2043)
        return '-';
    if (type == U_DECIMAL_DIGIT_NUMBER) {
        const int32_t value = u_charDigitValue(static_cast<UChar32>(c));
        if (value >= 0 && value <= 9) return static_cast<char32_t>('0' + value);
    }
    return c;
}

const icu::Normalizer2* normalizer(bool compatibility) {
    static const icu::Normalizer2* const nfkc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    static const icu::Normalizer2* const nfd = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return compatibility ? nfkc : nfd;
}

// The small capitals of the Latin script and the letters they stand for, read from their
// character names ("LATIN LETTER SMALL CAPITAL B", "… SMALL CAPITAL OU", "… SMALL CAPITAL
// REVERSED N", "… SMALL CAPITAL L WITH STROKE") in the blocks that hold them.
const std::unordered_map<char32_t, std::u32string>& smallCapitals() {
    static const std::unordered_map<char32_t, std::u32string> table = [] {
        std::unordered_map<char32_t, std::u32string> out;
        static constexpr std::pair<UChar32, UChar32> kBlocks[] = {
            {0x0250, 0x02B0},    // IPA extensions
            {0x1D00, 0x1DC0},    // phonetic extensions
            {0xA720, 0xA800},    // Latin extended-D
            {0xAB30, 0xAB70},    // Latin extended-E
            {0x10780, 0x107C0},  // Latin extended-F
            {0x1DF00, 0x1E000},  // Latin extended-G
        };
        static constexpr std::string_view kMarker = "SMALL CAPITAL ";
        static constexpr std::string_view kShapes[] = {"TURNED ", "REVERSED ", "BARRED ", "OPEN ",
                                                       "INVERTED "};
        for (const auto& [from, to] : kBlocks) {
            for (UChar32 c = from; c < to; ++c) {
                std::array<char, 128> buffer{};
                UErrorCode status = U_ZERO_ERROR;
                const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, buffer.data(),
                                                  static_cast<int32_t>(buffer.size()), &status);
                if (U_FAILURE(status) || length <= 0) continue;
                std::string_view name(buffer.data(), static_cast<std::size_t>(length));
                const std::size_t at = name.find(kMarker);
                if (!name.starts_with("LATIN ") || at == std::string_view::npos) continue;
                name.remove_prefix(at + kMarker.size());
                for (const std::string_view shape : kShapes) {
                    if (name.starts_with(shape)) name.remove_prefix(shape.size());
                }
                const std::string_view letters = name.substr(0, name.find(' '));
                if (letters.empty() || letters.size() > 2 ||
                    !std::all_of(letters.begin(), letters.end(),
                                 [](char l) { return l >= 'A' && l <= 'Z'; })) {
                    continue;
                }
                std::u32string value;
                for (char l : letters) value.push_back(static_cast<char32_t>(l - 'A' + 'a'));
                out.emplace(static_cast<char32_t>(c), std::move(value));
            }
        }
        return out;
    }();
    return table;
}

// The Latin letter that a letter of another script (or a rare Latin one) is drawn like, through
// the confusable skeleton of Unicode's security mechanisms: Cyrillic "А" reads "A", Greek "ο"
// reads "o", Cyrillic "Х" reads "X". Letters with a canonical decomposition (accented Latin
// letters) and letters whose skeleton is no single ASCII letter stay themselves; so do digits
// (a Cyrillic "З" is not taken for a 3). The case of the letter is kept: a capital drawn like
// "I" reads "I", though its skeleton is "l".
char32_t latinLookalike(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (c < 0x80 || !u_isalpha(cp)) return c;
    const icu::Normalizer2* nfd = normalizer(false);
    icu::UnicodeString decomposition;
    if (!nfd || nfd->getDecomposition(cp, decomposition)) return c;
    // Opened once and only read afterwards: a skeleton is safe to take on several threads.
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    if (!checker) return c;
    const icu::UnicodeString letter(cp);
    UChar skeleton[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uspoof_getSkeleton(checker, 0, letter.getBuffer(), letter.length(), skeleton,
                           static_cast<int32_t>(std::size(skeleton)), &status);
    if (U_FAILURE(status) || length != 1 || !AIMaskText::isLetter(skeleton[0])) return c;
    const char32_t latin = skeleton[0];
    if (u_isupper(cp) && AIMaskText::isLower(latin)) return latin == 'l' ? U'I' : latin - 'a' + 'A';
    if (u_islower(cp) && AIMaskText::isUpper(latin)) return latin - 'A' + 'a';
    return latin;
}

// What a code point beyond ASCII reads as: none, one or several code points, each marked when it
// was written as a small capital.
using Reading = std::vector<std::pair<char32_t, bool>>;

Reading readingOf(char32_t c) {
    Reading out;
    if (isIgnorable(c) || isMark(c)) return out;
    const icu::Normalizer2* nfkc = normalizer(true);
    icu::UnicodeString composed;
    icu::UnicodeString mapping;
    if (nfkc && nfkc->getDecomposition(static_cast<UChar32>(c), mapping)) {
        UErrorCode status = U_ZERO_ERROR;
        composed = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
        if (U_FAILURE(status)) composed.remove();
    }
    if (composed.isEmpty()) composed = icu::UnicodeString(static_cast<UChar32>(c));
    for (int32_t k = 0; k < composed.length(); k = composed.moveIndex32(k, 1)) {
        const char32_t q = plain(static_cast<char32_t>(composed.char32At(k)));
        if (q >= 0x80 && (isIgnorable(q) || isMark(q))) continue;
        const auto& capitals = smallCapitals();
        if (auto it = capitals.find(q); it != capitals.end()) {
            for (char32_t letter : it->second) out.emplace_back(letter, true);
        } else {
            out.emplace_back(latinLookalike(q), false);
        }
    }
    return out;
}

// The readings of the code points beyond ASCII met on this thread, at most this many kept.
constexpr std::size_t kMaxReadings = 4096;

const Reading& cachedReading(char32_t c) {
    thread_local std::unordered_map<char32_t, Reading> cache;
    if (auto it = cache.find(c); it != cache.end()) return it->second;
    if (cache.size() >= kMaxReadings) cache.clear();
    return cache.emplace(c, readingOf(c)).first->second;
}

// One code point as compared, appended to `out`; a dropped one widens the bytes of the code
// points before it that came from one and the same code point, so that it goes with them.
void append(const Char& ch, std::vector<Char>& out) {
    if (ch.c < 0x80 || ch.c == 0xFFFD) {
        out.push_back(ch);
        return;
    }
    const Reading& reading = cachedReading(ch.c);
    for (const auto& [c, smallCapital] : reading)
        out.push_back({c, ch.begin, ch.end, smallCapital});
    if (reading.empty() && !out.empty()) {
        const std::size_t begin = out.back().begin;
        for (auto it = out.rbegin(); it != out.rend() && it->begin == begin; ++it) it->end = ch.end;
    }
}

}  // namespace

bool AIMaskText::isAlnum(char32_t c) {
    if (c < 0x80) return isDigit(c) || isLetter(c);
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

bool AIMaskText::capital(char32_t c) {
    return c < 0x80 ? isUpper(c) : u_isupper(static_cast<UChar32>(c)) != 0;
}
bool AIMaskText::small(char32_t c) {
    return c < 0x80 ? isLower(c) : u_islower(static_cast<UChar32>(c)) != 0;
}

bool AIMaskText::jointAt(const std::vector<Char>& s, std::size_t i) {
    if (i == 0 || i >= s.size()) return false;
    const char32_t b = s[i].c;
    if (!capital(b)) return false;
    const char32_t a = s[i - 1].c;
    if (small(a)) return true;
    return (capital(a) || isDigit(a)) && i + 1 < s.size() && small(s[i + 1].c);
}

void AIMaskText::fold(char32_t c, std::u32string& out) {
    if (c < 0x80) {
        if (isDigit(c) || isLetter(c)) out.push_back(isUpper(c) ? c - 'A' + 'a' : c);
        return;
    }
    if (!isAlnum(c)) return;
    thread_local std::unordered_map<char32_t, std::u32string> cache;
    if (auto it = cache.find(c); it != cache.end()) {
        out += it->second;
        return;
    }
    if (cache.size() >= kMaxReadings) cache.clear();
    std::u32string& folded = cache[c];
    icu::UnicodeString text(static_cast<UChar32>(c));
    text.foldCase();
    const icu::Normalizer2* nfd = normalizer(false);
    if (nfd) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString decomposed = nfd->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(decomposed);
    }
    for (int32_t k = 0; k < text.length(); k = text.moveIndex32(k, 1)) {
        const auto q = static_cast<char32_t>(text.char32At(k));
        if (!isMark(q) && isAlnum(q)) folded.push_back(q);
    }
    out += folded;
}

AIMaskText::AIMaskText(std::string_view text) : text_(text) {
    const std::vector<Char> decoded = decode(text);
    chars_.reserve(decoded.size());
    for (const Char& ch : decoded) append(ch, chars_);

    // The words, each with its key.
    const std::size_t n = chars_.size();
    significant_.reserve(n);
    keyChars_.reserve(n);
    charKeys_.assign(n, std::u32string::npos);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = chars_[i].c;
        if (!isAlnum(c)) continue;
        const bool digit = isDigit(c);
        const bool starts = words_.empty() || words_.back().to != i ||
                            words_.back().digits != digit || jointAt(chars_, i);
        if (starts) words_.push_back({i, i, significant_.size(), significant_.size(), digit});
        const std::size_t before = significant_.size();
        fold(c, significant_);
        if (significant_.size() > before) charKeys_[i] = before;
        for (std::size_t k = before; k < significant_.size(); ++k) keyChars_.push_back(i);
        words_.back().to = i + 1;
        words_.back().keyTo = significant_.size();
    }
    // Letters spaced out ("B L A N C O", "D A T O S"): three or more words of one letter, one
    // blank between each two, are one word.
    auto single = [&](std::size_t k) {
        return k < words_.size() && !words_[k].digits && words_[k].to == words_[k].from + 1;
    };
    std::size_t singles = 0;
    for (std::size_t w = 0; w < words_.size() && singles < 3; ++w)
        singles = single(w) ? singles + 1 : 0;
    if (singles < 3) return;
    std::vector<Word> merged;
    merged.reserve(words_.size());
    for (std::size_t w = 0; w < words_.size();) {
        std::size_t e = w;
        while (single(e) && (e == w || (words_[e].from == words_[e - 1].to + 1 &&
                                        isBlank(chars_[words_[e - 1].to].c)))) {
            ++e;
        }
        if (e - w >= 3) {
            merged.push_back(
                {words_[w].from, words_[e - 1].to, words_[w].keyFrom, words_[e - 1].keyTo, false});
            w = e;
            continue;
        }
        merged.push_back(words_[w]);
        ++w;
    }
    words_ = std::move(merged);
}

std::string AIMaskText::masked(std::vector<Span> spans, std::string_view weakest) const {
    std::erase_if(spans, [&](const Span& s) { return s.from >= s.to || s.to > chars_.size(); });
    if (spans.empty()) return std::string(text_);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> joined;
    for (const Span& span : spans) {
        if (!joined.empty() && span.from <= joined.back().to) {
            Span& last = joined.back();
            last.to = std::max(last.to, span.to);
            if (last.placeholder == weakest) last.placeholder = span.placeholder;
            continue;
        }
        joined.push_back(span);
    }
    std::string out;
    out.reserve(text_.size());
    std::size_t copied = 0;
    for (const Span& span : joined) {
        // A code point that composes into several may be masked in part: it goes whole.
        const std::size_t begin = std::max(chars_[span.from].begin, copied);
        out.append(text_.substr(copied, begin - copied));
        out.append(span.placeholder);
        copied = std::max(copied, chars_[span.to - 1].end);
    }
    out.append(text_.substr(copied));
    return out;
}
