#pragma once
// The characters a page's content streams show, read without the text engine: the glyphs of every
// text-showing operator of the page's contents and of the forms they draw, decoded through their
// fonts' encodings and /ToUnicode maps, in the order the content shows them, with the places where
// the text engine may end a word among them. A quick test of words that the page's text cannot
// hold, before the text engine lays the page out.
//
//   ShownText::Reader reader(file);          // one per file and thread: fonts are read once
//   std::optional<ShownText> shown = reader.read(pageRef);
//   if (shown && !SignatureCues::mayHaveAnchorWords(*shown)) ...the page holds no cue...
//
// The text engine makes a word of characters the content shows one right after the other, and may
// set any two of its words side by side in the page's text, whatever their order in the content:
// a word of the page's text is made of consecutive characters of `text`, and where a word may end
// is what `cuts` tells, with the white space (which no word holds) and whatever the consumer
// cannot tell from a letter. A page whose glyphs cannot all be told (a font without a known
// encoding or widths, glyphs of its own drawing, text replaced by marked content, an unreadable
// stream) gives nothing: only the text engine can say. What the page's annotations show is no
// part of its text, for the text engine as here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/PDFRef.h"

class PDFFile;

class ShownText {
public:
    // Every character the glyphs map to, UTF-16, in the order shown.
    std::u16string text;
    // Ascending positions in `text` (its end included) where a word of the page's text may start or
    // end besides its white space: the start of every string shown, and around a glyph too narrow
    // or spaced too far apart to join its neighbours, or one that maps to several characters;
    // every position of a string drawn slanted or stretched apart from its font's shape.
    std::vector<std::uint32_t> cuts;
    // Stretches [begin, end) of `text`, each between two cuts, that the text engine sets as they
    // are on one line of its text: each shown by one string inside the page, upright or turned by
    // quarter turns, advancing by its font's widths, one character of the text to each glyph, a
    // space as one blank (two or more in a row may give two).
    struct Stretch {
        std::uint32_t begin = 0, end = 0;
    };
    std::vector<Stretch> unbroken;

    // Reads the pages of one file, each font read once for all of them. Used on one thread with
    // its file.
    class Reader {
    public:
        explicit Reader(PDFFile& file);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // What the page shows; nothing when it cannot be told (see above) or the page cannot be
        // read.
        std::optional<ShownText> read(PDFRef page);

        // Two pages of the file alike show the same glyphs in the same places but for digits,
        // each shown by a font in which every digit is a character of its own, all of one width:
        // what the letters of the one, its spaces and where its words may end make of it holds
        // for the other. look() gives what read() gives, and the page's likeness (nothing where
        // the page cannot be told alike); when `known` knows that likeness, the page's glyphs are
        // not laid out at all, and `shown` is nothing.
        struct Look;
        Look look(PDFRef page, const std::function<bool(std::uint64_t)>& known);

    private:
        struct State;
        struct Content;
        std::optional<Content> content(PDFRef page);
        std::optional<ShownText> shown(const Content& content);
        std::unique_ptr<State> state_;
    };

    // Bounds of one page's reading: past them the page cannot be told.
    static constexpr std::size_t maxContentBytes = std::size_t(8) << 20;  // decoded, forms included
    static constexpr std::size_t maxGlyphs = 30'000;
    static constexpr int maxFormDepth = 8;
};

struct ShownText::Reader::Look {
    std::optional<ShownText> shown;
    std::optional<std::uint64_t> likeness;
};
