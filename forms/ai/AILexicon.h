#pragma once
// The words of the language of forms: what the privacy mask lets go to the AI service as it is.
//
// A word is known when it is a common word of Spanish, Catalan, Galician, Basque or English (the
// Hunspell dictionaries of the system, looked up in lower case, so that their proper names do not
// count: a surname the dictionary lists is no word of the forms), one of the forms' own words (the
// catalogue's descriptions, the provinces and regions, the administrations, abbreviations such as
// "NIF" or "Avda", the parts of the field names that form programs write: "txt", "chk",
// "topmostSubform"), or a short word that the languages use to join others ("de", "la", "of").
// A word written without its accents ("DECLARACION") is known when it is known with one of them.
// A word joined of two known words ("nombretitular", "NIFTITULAR") is known too.
//
// The dictionaries are read once, on first use, each on a thread of its own; a dictionary that is
// missing, too large or unreadable counts as empty, so that less is known and more is masked.
// Look-ups are safe from several threads and remembered.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AILexicon {
public:
    // The dictionaries read: "es_ES", "ca", "gl_ES", "eu", "en_US" under `folder`.
    explicit AILexicon(const std::filesystem::path& folder);
    ~AILexicon();
    AILexicon(const AILexicon&) = delete;
    AILexicon& operator=(const AILexicon&) = delete;

    // The lexicon of the application: the system's dictionaries, read on the first call.
    static const AILexicon& standard();
    // Where the standard lexicon reads its dictionaries.
    static std::filesystem::path standardFolder();

    // Whether `word` (letters only, as the mask reads them) is a word of the forms.
    bool knows(std::u32string_view word) const;

    // How many dictionaries were read.
    std::size_t dictionaryCount() const;

    // A dictionary file larger than this is not read.
    static constexpr std::uintmax_t maxDictionaryBytes = 64u << 20;
    // Words longer than this are no words (nor are they looked up).
    static constexpr std::size_t maxWordLetters = 40;

    struct State;

private:
    std::unique_ptr<State> state_;
};
