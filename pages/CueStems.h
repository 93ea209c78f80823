#pragma once
// The stems of the words by which a page asks for a signature (signature words such as «Fdo.»
// and «Firma», role words such as «EL INTERESADO»), lowercase: every word the placement search
// takes holds one of them. The search looks for them in a page's text; the page process tells
// from what a page's content shows that the text cannot hold any, before the text engine reads
// the page.

#include <string_view>
#include <vector>

namespace CueStems {

// Of the signature words.
inline const std::vector<std::u16string_view>& cue() {
    static const std::vector<std::u16string_view> stems{u"fdo",      u"asdo",    u"firma",
                                                        u"signat",   u"signed",  u"sinatura",
                                                        u"sinadura"};
    return stems;
}

// Of the role words.
inline const std::vector<std::u16string_view>& role() {
    static const std::vector<std::u16string_view> stems{
        u"interesad", u"interessad", u"interessat",  u"solicitante", u"sol\u00b7licitant",
        u"declarant", u"licitador",  u"contratista", u"firmante",    u"signant"};
    return stems;
}

// Characters whose full case folding holds ASCII letters ("ß" is "ss", "ﬁ" is "fi", the Kelvin
// sign is "k"...): a text with one of them is left to the regular expressions.
inline bool foldsToASCII(char16_t c) {
    switch (c) {
        case 0x00DF: case 0x0130: case 0x0149: case 0x017F: case 0x01F0: case 0x1E9E:
        case 0x212A:
            return true;
        default:
            return (c >= 0x1E96 && c <= 0x1E9A) || (c >= 0xFB00 && c <= 0xFB06);
    }
}

}  // namespace CueStems
