#pragma once
// The privacy mask's allow-list: what of a text is known to be the form's own goes to the AI
// service as it is, and everything else becomes a placeholder of its kind.
//
// A word goes when the lexicon knows it (AILexicon); any other word, in any script, is
// "[nombre]". A number goes only where forms print numbers of their own:
//   - one or two digits, or two groups of two digits at most behind a dot ("3", "12", "3.1");
//   - after a word that numbers the form's parts ("Casilla", "Modelo", "Ejercicio", "Línea",
//     "Apartado", "Página", "Anexo", "artículo", "Ley", "box", "line"…), with or without "nº"
//     between: one group of five digits at most, or two behind "/", "." or "-" whose second is a
//     year or has two digits at most ("Ley 58/2003", "artículo 12.3");
//   - a row of three numbers or more, each the one before plus the same small step ("Casillas
//     612 613 614", "Páginas 6 7 8 9");
//   - an amount (before or after "€", "euros", "EUR", or with two decimals: "1.234,56"), a
//     percentage ("21 %", "100.0%");
//   - a box number alone in its text ("0041", "[12]").
// Digits in any other place are "[número]" ("[fecha]" when they are shaped as a date), whatever
// groups them: any one to three marks or blanks, or one letter, between two groups make one number
// ("876·543·21X", "62 84 47 91 3", "876a543b21X"), and the letters glued to it go with it. E-mail
// addresses are "[correo]", web addresses "[web]". A number that the rules let go is still masked
// when it holds five digits in a row of a number the application knows of the user.

#include <vector>

#include "forms/ai/AIKnownValues.h"
#include "forms/ai/AILexicon.h"
#include "forms/ai/AIMaskText.h"

namespace AIAllowList {

// The stretches of the text not known to be the form's own, with their placeholders, appended.
void spans(const AIMaskText& text, const AILexicon& lexicon, const AIKnownValues& known,
           std::vector<AIMaskText::Span>& out);

}  // namespace AIAllowList
