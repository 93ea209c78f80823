#pragma once
// One-page files that nest one structure as deep as asked, for readers that must bound every
// recursion they follow. The page always shows "Hondo" in Helvetica 24 at (40, 100) on a page of
// 300 x 200 points, so that a reader that gets past the nesting can be seen to read the page.
//
//   std::string pdf = nestingfiles::file(nestingfiles::Structure::pageTree, 20000);
//   for (nestingfiles::Structure s : nestingfiles::engineStructures()) ...
//
// Files are built in time linear in the depth. Most structures are stored in Flate streams:
// nested syntax takes a few kilobytes at any depth, and trees, fields and object streams about
// 13 bytes a level (10^6 levels of a page tree take 13.5 MB). Cross-reference sections along
// /Prev (about 55 bytes a level) and form XObjects (about 140) are objects of their own and
// cannot be packed.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace nestingfiles {

enum class Structure {
    // What the PDF engine and the application's readers of the file's structure follow.
    arrays,         // the page dictionary holds /Nested [[[ … ]]]
    dictionaries,   // the page dictionary holds /Nested << /A << /A … >> >>
    pageTree,       // /Pages nodes above the page, each the only kid of the one above
    inheritance,    // the same, with /MediaBox, /Resources and /Rotate 90 only on the root
    prevChain,      // cross-reference sections along /Prev, the objects listed only in the oldest
    objectStreams,  // object streams inside object streams, each /Extends the one holding it;
                    // the page and its tree in the innermost
    fieldKids,      // a text field under that many fields of the form's tree (/Kids down,
                    // /Parent up), its widget on the page
    fieldParents,   // a text widget listed in /Fields and /Annots whose /Parent chain is that
                    // long
    // What a reader of the page's content follows (the page process).
    contentArrays,         // [[[ … ]]] 0 d
    textArrays,            // [(Ho) [[[ … ]]] (ndo)] TJ
    saveRestore,           // q … q (the text) Q … Q
    textObjects,           // BT … BT (the text) ET … ET
    compatibility,         // BX … BX (the text) EX … EX
    markedContent,         // /Span <</MCID 0>> BDC … (the text) EMC …
    inlineImages,          // an inline image whose /Decode array nests that deep
    formXObjects,          // forms each drawing the next, the last drawing the text
    propertyDictionaries,  // /Span << /A << /A … >> >> BDC (the text) EMC
};

// The deepest nesting the tests of whole programs try: a million levels, or ten thousand in a
// sanitizer build, which reads each level some seventy times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t deepest = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t deepest = 10000;
#else
inline constexpr std::size_t deepest = 1000000;
#endif
#else
inline constexpr std::size_t deepest = 1000000;
#endif

// The depths the tests of whole programs (the window, a batch) try: a thousand levels, and a
// million but in a sanitizer build, whose engine and content tests go ten thousand deep.
inline std::vector<std::size_t> programDepths() {
    if (deepest < 1000000) return {1000};
    return {1000, deepest};
}

std::string nameOf(Structure structure);
// The structures the PDF engine and the application's readers follow.
const std::vector<Structure>& engineStructures();
// The structures of a page's content.
const std::vector<Structure>& contentStructures();

// One structure nested to one depth, as a test's parameter.
struct Nesting {
    Structure structure;
    std::size_t depth;
    bool engine;  // a structure of the file's objects, not of a page's content
};
// "arrays_1000": a test's name for it.
std::string nameOf(const Nesting& nesting);
void PrintTo(const Nesting& nesting, std::ostream* out);
// Each of the engine's structures (with `engine`) and of a page's content (with `content`) at each
// of the depths.
std::vector<Nesting> nestings(const std::vector<std::size_t>& depths, bool engine, bool content);

// The one-page file with `structure` nested `depth` deep (a depth of 0 is taken as 1).
std::string file(Structure structure, std::size_t depth);

// The full name of the text field of fieldKids and fieldParents files of that depth ("c.c.….c":
// one "c" a level, the widget's own "c" last).
std::string fieldName(Structure structure, std::size_t depth);

}  // namespace nestingfiles
