#pragma once
// Whether what a page's content shows may hold a word by which the page asks for a signature
// (CueStems): the page process's answer to the placement search, given before the text engine
// lays the page out, so that most pages of a long document are never laid out.

#include "pages/server/content/ShownText.h"

namespace CueLetters {

// False only when the text the text engine makes of what the content shows cannot hold a
// signature or role word as the placement search takes them, however it sets the words of the
// content side by side.
bool mayHold(const ShownText& shown);

}  // namespace CueLetters
