#pragma once
// What goes to the AI service is the form's structure, not the user's data: every text of a
// request passes through this mask first. Tokens shaped like personal data become short
// placeholders that keep the sentence readable:
//   a NIF, NIE or CIF (check character valid or not; blanks, dots or dashes inside) -> "[NIF]"
//   an IBAN of any country, grouped or not                                           -> "[IBAN]"
//   a Spanish phone number (9 digits from 6 to 9, with or without +34 or 0034)       -> "[teléfono]"
//   an e-mail address                                                                 -> "[correo]"
//   a payment card number (grouped by four, or 13 to 19 digits passing the Luhn test) -> "[tarjeta]"
// and, when the mask is made with the user's saved facts, any stretch that shows a part of their
// values (names and surnames, company names, addresses, identity numbers, phones, IBANs, e-mail
// addresses) becomes "[dato]" ("[NIF]", "[IBAN]" or "[teléfono]" for the digits of a saved number
// of that kind): four digits in a row of a saved number, a word of a saved name or street, the
// street with its number whatever its abbreviation, the town with the postcode. AISavedValues says
// exactly what, and how the forms' own words stay.
//
// Texts are compared as AIMaskText reads them: compatibility forms composed (NFKC), the digits of
// every script as ASCII digits, spaces as blanks, dashes as "-", small capitals and letters of
// other scripts drawn like Latin ones as those letters, default-ignorable code points and marks
// dropped. Shapes are also found at the joints of a joined name ("nif87654321XTitular"). An
// account without its country code is masked with its 20 digits and right control digits, or as
// four groups of four digits or more opening a text (what a caption cut short at its left leaves
// of one); digits grouped in an unusual way ("8765 4321X") make a NIF only with its right letter.
// An IBAN's country code may stand apart from its check digits ("ES 91 2100 …"); an e-mail address
// may spell out its at sign and dots ("ana (arroba) correo.es", "ana «at» correo[dot]es").
//
// The words that describe a form stay: "NIF", "IBAN", "Teléfono", dates, amounts ("1.234,56 €"),
// form codes ("Modelo 030"), article numbers, postcodes, rows of box numbers ("Casillas 612 613
// 614"). A text with nothing to mask comes back byte for byte as it was.

#include <string>
#include <string_view>
#include <vector>

#include "forms/ai/AISavedValues.h"
#include "profile/SavedFact.h"

class AIPrivacyMask {
public:
    static constexpr std::string_view nif = "[NIF]";
    static constexpr std::string_view iban = "[IBAN]";
    static constexpr std::string_view phone = "[teléfono]";
    static constexpr std::string_view email = "[correo]";
    static constexpr std::string_view card = "[tarjeta]";
    static constexpr std::string_view datum = "[dato]";

    // The shapes alone.
    AIPrivacyMask() = default;
    // The shapes and the values of these facts.
    explicit AIPrivacyMask(const std::vector<SavedFact>& facts);

    // The text with its personal data masked.
    std::string operator()(std::string_view text) const;

    // The text with the shaped tokens masked (no saved values).
    static std::string shapes(std::string_view text);

    // How many values of saved facts this mask looks for.
    std::size_t valueCount() const { return values_.size(); }

private:
    AISavedValues values_;
};
