#pragma once
// Encoders of the filters that can store a content stream, for fixtures whose pages are stored as
// real files store them: every standard filter, LZW with and without early change, Flate and LZW
// with PNG and TIFF predictors, and the chains that writers make (ASCII85 over Flate, as the
// common Python PDF library writes every stream; hex over Flate; hex over LZW with a predictor).
//
//   fixtures::StoredContent s = fixtures::store(content, fixtures::ContentFilter::ascii85Flate);
//   writer.stream(n, s.keys, s.data);   // s.keys: "/Filter [/ASCII85Decode /FlateDecode]"
//
// qpdf decodes every one of them back to the content (ContentFiltersTest holds it to that).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

enum class ContentFilter {
    none,
    asciiHex,
    ascii85,
    lzw,
    lzwLate,  // LZW with /EarlyChange 0
    runLength,
    flate,
    flatePNG,   // Flate with PNG predictors, the row filters taken in turn
    flateTIFF,  // Flate with the TIFF predictor
    lzwTIFF,    // LZW with the TIFF predictor
    ascii85Flate,
    asciiHexFlate,
    asciiHexLzwPNG,  // hex over LZW with PNG predictors
};

// Every filter and chain but none, in the order of the enumeration.
const std::vector<ContentFilter>& contentFilters();
// Its short name, as the fixture tools take it: "ninguno", "hex", "a85", "lzw", "lzw-ec0", "rl",
// "flate", "flate-png", "flate-tiff", "lzw-tiff", "a85-flate", "hex-flate", "hex-lzw-png".
std::string_view filterName(ContentFilter filter);
std::optional<ContentFilter> filterNamed(std::string_view name);

// A stream as stored: its dictionary's filter entries (empty for none) and its bytes.
struct StoredContent {
    std::string keys;
    std::string data;
};
// The content stored through the filter. Content under a predictor is padded with blanks to
// whole rows, which content streams read as nothing.
StoredContent store(const std::string& content, ContentFilter filter);

// The encoders themselves.
// Pairs of hex digits, a line break every 32 bytes, then '>'.
std::string asciiHex(const std::string& bytes);
// Groups of five base-85 digits ('z' for four zero bytes), a short last group, then "~>".
std::string ascii85(const std::string& bytes);
// LZW codes packed most significant bit first, 9 to 12 bits wide as the decoder's table grows
// (one code early unless `earlyChange` is false). 256 clears the table, 257 ends.
std::string lzwPack(const std::vector<int>& codes, bool earlyChange = true);
// The bytes LZW-encoded, the table cleared before it would fill.
std::string lzw(const std::string& bytes, bool earlyChange = true);
// Runs of equal bytes as repeats, the rest as literals, then the end mark.
std::string runLength(const std::string& bytes);
// PNG predictor rows of `columns` bytes (one grey 8-bit sample each), the row filters taken in
// turn (none, Sub, Up, Average, Paeth); the bytes are padded with blanks to whole rows.
std::string pngRows(std::string bytes, std::size_t columns);
// TIFF predictor 2 over rows of `columns` bytes (one grey 8-bit sample each): each byte less the
// one before it in its row; padded with blanks to whole rows.
std::string tiffRows(std::string bytes, std::size_t columns);

}  // namespace fixtures
