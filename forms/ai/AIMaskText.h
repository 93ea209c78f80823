#pragma once
// A text as the privacy mask reads it.
//
// Each code point is taken in its compatibility composition (NFKC: full-width letters and digits,
// ligatures, circled numbers), every space as a blank, every dash and minus sign as "-", a decimal
// digit of any script as its ASCII digit, a small capital ("ʙ", "ᴀ") as its letter, and a letter of
// another script drawn like a Latin one (its confusable skeleton: Cyrillic "А", Greek "ο") as that
// Latin letter. Default-ignorable code points (zero-width spaces and joiners, soft hyphens, marks
// of direction, Hangul fillers, variation selectors, tags) and combining marks are dropped. Every
// code point kept knows the bytes of the text it stands for, so that a masked stretch replaces the
// text as it was written, the dropped code points inside it included.
//
// Its words are what the mask compares with saved values: runs of letters or of digits, cut where
// letters meet digits and at the joints of a joined name ("nombreAnaMaria"), and three or more
// single letters spaced out ("B L A N C O") read as one word. A word's key is its significant
// characters: its letters case folded without accents, or its digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AIMaskText {
public:
    struct Char {
        char32_t c;         // as compared; the case is kept
        std::size_t begin;  // the bytes of the text it stands for
        std::size_t end;
        bool smallCapital;  // written as a small capital
    };
    struct Word {
        std::size_t from;  // code points [from, to)
        std::size_t to;
        std::size_t keyFrom;  // its key in significant() [keyFrom, keyTo)
        std::size_t keyTo;
        bool digits;
    };
    // Code points [from, to) and what replaces them.
    struct Span {
        std::size_t from;
        std::size_t to;
        std::string_view placeholder;
    };

    explicit AIMaskText(std::string_view text);

    const std::vector<Char>& chars() const { return chars_; }
    const std::vector<Word>& words() const { return words_; }
    // The significant characters of the whole text, one word's key after the other.
    const std::u32string& significant() const { return significant_; }
    // The code point that each significant character comes from.
    std::size_t charOf(std::size_t key) const { return keyChars_[key]; }
    // The first significant character of a code point; npos for one that is no letter or digit.
    std::size_t keyOf(std::size_t index) const { return charKeys_[index]; }
    std::u32string_view key(const Word& word) const {
        return std::u32string_view(significant_).substr(word.keyFrom, word.keyTo - word.keyFrom);
    }

    // The text with these stretches replaced; stretches that overlap or touch become one, which
    // takes the placeholder of the first of them whose placeholder is not `weakest` (or that one).
    std::string masked(std::vector<Span> spans, std::string_view weakest) const;

    // Classes of the code points as compared.
    static bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
    static bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
    static bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
    static bool isLetter(char32_t c) { return isUpper(c) || isLower(c); }
    static char32_t upper(char32_t c) { return isLower(c) ? c - 'a' + 'A' : c; }
    // A letter or a digit of any script.
    static bool isAlnum(char32_t c);
    // Blanks that may stand inside a grouped number.
    static bool isBlank(char32_t c) {
        return c == ' ' || c == '\t' || c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F;
    }
    static bool capital(char32_t c);
    static bool small(char32_t c);
    // A word of a joined name starts at i ("nif87654321XTitular", "nombreAnaMaria"): a capital
    // after a small letter, or a capital followed by a small letter after another capital or a
    // digit.
    static bool jointAt(const std::vector<Char>& s, std::size_t i);
    // The significant characters of one code point as compared: lower case (full case folding),
    // without accents; nothing for what is no letter or digit.
    static void fold(char32_t c, std::u32string& out);

private:
    std::string_view text_;
    std::vector<Char> chars_;
    std::vector<Word> words_;
    std::u32string significant_;
    std::vector<std::size_t> keyChars_;
    std::vector<std::size_t> charKeys_;
};
