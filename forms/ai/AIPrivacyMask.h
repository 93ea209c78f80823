#pragma once
// What goes to the AI service is the form's structure, not the user's data: every text of a
// request passes through this mask first, and only what is known to be the form's own goes as it
// is. Three layers, each a set of stretches that become placeholders keeping the sentence's shape:
//   - shapes of personal data, named by kind:
//       a NIF, NIE or CIF (check character valid or not; blanks, dots or dashes inside) -> "[NIF]"
//       an IBAN of any country, grouped or not                                           -> "[IBAN]"
//       a Spanish phone number (9 digits from 6 to 9, with or without +34 or 0034)       -> "[teléfono]"
//       an e-mail address, its at sign and dots also spelled out                         -> "[correo]"
//       a payment card number (grouped by four, or 13 to 19 digits passing the Luhn test) -> "[tarjeta]"
//   - the allow-list (AIAllowList): a word goes only when it is a word of the forms (AILexicon),
//     a number only where forms print numbers of their own; anything else is "[nombre]",
//     "[número]", "[fecha]" or "[web]";
//   - what the application knows of the user (AIKnownValues: the saved facts and the holders of
//     the signing certificates) is "[dato]" in any writing, even where its words are words of the
//     forms ("Sr. Moreno", "Calle Mayor 5").
//
// Texts are compared as AIMaskText reads them: compatibility forms composed (NFKC), the digits of
// every script as ASCII digits, spaces as blanks, dashes as "-", small capitals and letters of
// other scripts drawn like Latin ones as those letters, default-ignorable code points and marks
// dropped. A text with nothing to mask comes back byte for byte as it was.

#include <string>
#include <string_view>
#include <vector>

#include "forms/ai/AIKnownValues.h"
#include "forms/ai/AILexicon.h"
#include "profile/SavedFact.h"
#include "signing/Certificate.h"

class AIPrivacyMask {
public:
    static constexpr std::string_view nif = "[NIF]";
    static constexpr std::string_view iban = "[IBAN]";
    static constexpr std::string_view phone = "[teléfono]";
    static constexpr std::string_view email = "[correo]";
    static constexpr std::string_view card = "[tarjeta]";
    static constexpr std::string_view datum = "[dato]";
    static constexpr std::string_view name = "[nombre]";
    static constexpr std::string_view number = "[número]";
    static constexpr std::string_view date = "[fecha]";
    static constexpr std::string_view web = "[web]";

    // The shapes and the allow-list over the standard lexicon, nothing known of the user. The
    // lexicon is read when the first text is masked.
    AIPrivacyMask() = default;
    // The same, with the values of these facts and the holders of these certificates known.
    explicit AIPrivacyMask(const std::vector<SavedFact>& facts,
                           const std::vector<Certificate>& holders = {});
    // The same over another lexicon, which must outlive the mask.
    AIPrivacyMask(const std::vector<SavedFact>& facts, const std::vector<Certificate>& holders,
                  const AILexicon& lexicon);

    // The text with everything not known to be the form's own masked.
    std::string operator()(std::string_view text) const;

    // The text with the shaped tokens masked alone (no allow-list, nothing known).
    static std::string shapes(std::string_view text);

    // How many known values this mask looks for.
    std::size_t valueCount() const { return known_.size(); }

private:
    const AILexicon* lexicon_ = nullptr;  // the standard one when null
    AIKnownValues known_;
};
