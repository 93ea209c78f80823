#pragma once
// What the application knows of the user, as the privacy mask looks for it in a text on top of
// its allow-list: every saved fact of every kind and owner, and the holders of the signing
// certificates (name, given name, surnames, identity number, organisation and its identifier,
// e-mail address). The allow-list already masks what is no word of the forms; this finds the
// known data whose words the forms also use ("Sr. Moreno", "Calle Mayor 5", the company's name, a
// saved date), compared as AIMaskText reads a text (compatibility forms, case, accents, look-alike
// letters, invisible code points, any separator):
//   - two words or numbers in a row of one known value, with two words of weight among them or one
//     and a number ("Mayor 5", "Reformas Henares", "Esc. 2, 3º B"), also joined into one word
//     ("rosablanco"); the parts of an e-mail or web address only as the address joins them;
//   - a word of a person's name written as a name: after a title or a signature ("Sr. Moreno",
//     "Firmado: Rosa"), with a capital where no sentence starts, in small capitals or spaced
//     letters, beside another word of the same name, or alone before a comma at the start;
//   - the town, province and nationality saved, wherever they stand;
//   - a saved date written with the month's name ("23 de julio de 1968");
//   - a number that the allow-list would let go (after "Casilla", an amount) holding five digits in
//     a row of a known number.
// The look-ups are by key in tables made once from the values: the time grows with the text.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "forms/ai/AIMaskText.h"
#include "profile/SavedFact.h"
#include "signing/Certificate.h"

class AIKnownValues {
public:
    AIKnownValues();
    AIKnownValues(const std::vector<SavedFact>& facts, const std::vector<Certificate>& holders);

    // The stretches of the text that show a known value, each with `placeholder`.
    void spans(const AIMaskText& text, std::string_view placeholder,
               std::vector<AIMaskText::Span>& out) const;
    // Whether digits (ASCII) hold five in a row of a known number.
    bool showsNumber(std::string_view digits) const;

    // How many values it looks for.
    std::size_t size() const;

    // Digits in a row of a known number that mask a number the forms may print.
    static constexpr std::size_t numberWindow = 5;

    struct Tables;

private:
    std::shared_ptr<const Tables> tables_;
};
