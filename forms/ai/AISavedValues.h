#pragma once
// The values of the user's saved facts as the privacy mask looks for them in a text, compared by
// their significant characters (AIMaskText), whatever the writing:
//   - four digits in a row of a saved number (identity number, phone, IBAN), wherever they stand,
//     with the letters of the number beside them ("E S 9 1 2 1 …", "X 1234567 L"); not the digits
//     of a date, an amount, a row of box numbers or a postcode after its cue ("C.P. 28039");
//   - a word of three letters or more of a saved name, company or street ("Pérez", "Valdezarza"),
//     unless it is one of the words that forms use (a word of the language such as "Blanco",
//     "Mayor", "Campos"): such a word is masked where it is written as a name (with a capital not
//     at the start of a sentence, or in small capitals), beside another part of the same name, or
//     with the rest of its street ("Calle Mayor", "Mayor 12", "C/Mayor, nº 12") — not beside
//     another street type ("Plaza Mayor");
//   - several words of a saved value in a row ("García López", "Mayor 5, 2º B"), also joined into
//     one word ("anagarcialopez"); the saved town with the saved postcode beside it, in either
//     order; the user part and the domain of a saved e-mail address, written joined ("ana.blanco",
//     "correo.es");
//   - a piece of four letters or more of a saved word at the start or the end of the text, where
//     a caption was cut ("lanco Ruiz", "Ana Blan").
// Street types are compared whatever their abbreviation ("C/", "Cl.", "Avda.", "Pº"), and the
// signs of a number ("nº", "núm.", "número") are passed over.
//
// Finding them takes one pass over the text's words and digits: every look-up is by key in tables
// made once from the facts, so the time grows with the text, not with the text times the values.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "forms/ai/AIMaskText.h"
#include "profile/SavedFact.h"

class AISavedValues {
public:
    AISavedValues();
    explicit AISavedValues(const std::vector<SavedFact>& facts);

    // The stretches of the text that show a saved value, with their placeholders: `nif`, `iban`
    // or `phone` for the digits of a number of that kind, `datum` for the rest.
    struct Placeholders {
        std::string_view nif;
        std::string_view iban;
        std::string_view phone;
        std::string_view datum;
    };
    void spans(const AIMaskText& text, const Placeholders& placeholders,
               std::vector<AIMaskText::Span>& out) const;

    // How many values (numbers and words of names, companies, streets and addresses) it looks for.
    std::size_t size() const;

    struct Tables;

private:
    std::shared_ptr<const Tables> tables_;
};
