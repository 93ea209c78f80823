#pragma once
// How a reader takes a text whatever its writing, for the privacy tests: the text case folded in
// its compatibility form (NFKC_Casefold, which also drops the default-ignorable code points),
// decomposed, its marks dropped, decimal digits of any script as ASCII digits, a small capital as
// the letter its name gives, a letter whose confusable skeleton is one Latin letter as that letter.
// Words are the runs of letters and digits between anything else. Written apart from the mask, so
// that the tests do not take the mask's own reading for granted.

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace aireadable {

// The letter (or two) that a Latin small capital stands for ("LATIN LETTER SMALL CAPITAL B" is
// "b", "… SMALL CAPITAL OU" is "ou", "… SMALL CAPITAL REVERSED N" is "n"); "" for any other.
inline std::string smallCapital(UChar32 c) {
    std::array<char, 128> name{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        u_charName(c, U_UNICODE_CHAR_NAME, name.data(), static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status) || n <= 0) return "";
    std::string text(name.data(), static_cast<std::size_t>(n));
    const std::string marker = "SMALL CAPITAL ";
    const std::size_t at = text.find(marker);
    if (text.rfind("LATIN ", 0) != 0 || at == std::string::npos) return "";
    std::string rest = text.substr(at + marker.size());
    for (const std::string shape : {"TURNED ", "REVERSED ", "BARRED ", "OPEN ", "INVERTED "}) {
        if (rest.rfind(shape, 0) == 0) rest = rest.substr(shape.size());
    }
    rest = rest.substr(0, rest.find(' '));
    if (rest.empty() || rest.size() > 2) return "";
    std::string out;
    for (char l : rest) {
        if (l < 'A' || l > 'Z') return "";
        out += static_cast<char>(l - 'A' + 'a');
    }
    return out;
}

// The words of the text as read.
inline std::vector<std::string> words(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    static USpoofChecker* const checker = [] {
        UErrorCode s = U_ZERO_ERROR;
        return uspoof_open(&s);
    }();
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString read = nfd->normalize(fold->normalize(source, status), status);
    std::vector<std::string> out(1);
    for (int32_t i = 0; i < read.length(); i = read.moveIndex32(i, 1)) {
        const UChar32 c = read.char32At(i);
        const int8_t type = u_charType(c);
        if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
            type == U_ENCLOSING_MARK ||
            u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            continue;
        }
        if (type == U_DECIMAL_DIGIT_NUMBER) {
            out.back() += static_cast<char>('0' + u_charDigitValue(c));
        } else if (u_isalpha(c)) {
            std::string letter = c < 0x80 ? std::string(1, static_cast<char>(c)) : smallCapital(c);
            if (letter.empty()) {
                icu::UnicodeString skeleton;
                UErrorCode s = U_ZERO_ERROR;
                uspoof_getSkeletonUnicodeString(checker, 0, icu::UnicodeString(c), skeleton, &s);
                if (U_SUCCESS(s) && skeleton.length() == 1 && skeleton[0] < 0x80 &&
                    u_isalpha(skeleton[0])) {
                    letter = static_cast<char>(u_tolower(skeleton[0]));
                } else {
                    icu::UnicodeString(c).toUTF8String(letter);
                }
            }
            out.back() += letter;
        } else if (!out.back().empty()) {
            out.emplace_back();
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

// One text as read: its words joined.
inline std::string joined(std::string_view text) {
    std::string out;
    for (const std::string& w : words(text)) out += w;
    return out;
}

// The digits of the text as read, in order.
inline std::string digits(std::string_view text) {
    std::string out;
    for (char c : joined(text)) {
        if (c >= '0' && c <= '9') out += c;
    }
    return out;
}

inline bool hasWord(std::string_view text, const std::string& word) {
    const std::vector<std::string> all = words(text);
    return std::find(all.begin(), all.end(), word) != all.end();
}

// The words that `least` (a masking of `text`) took out, the data, are out of `masked` too: the
// mask may take out more, never less.
inline ::testing::AssertionResult masksAtLeast(const std::string& masked, const std::string& text,
                                               const std::string& least) {
    const std::vector<std::string> kept = words(least);
    for (const std::string& w : words(text)) {
        if (std::find(kept.begin(), kept.end(), w) == kept.end() && hasWord(masked, w))
            return ::testing::AssertionFailure() << text << " -> " << masked << " shows " << w;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace aireadable
