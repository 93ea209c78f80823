/*
 * Encodes content-stream bytes through each PDF filter and chain of ContentFilter, giving both the
 * stream dictionary's filter entries and the encoded bytes. store picks the encoders for a filter:
 * any predictor first, then the compressor, then the ASCII encoding, so the /Filter array lists
 * them in the order a reader undoes them. The names table ties each filter to its short name for
 * filterName, filterNamed and contentFilters. LZW runs in two steps: lzw builds the code list and
 * lzwPack packs it at the widths the decoder expects.
 */
#include "support/ContentFilters.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "support/PDFFixtures.h"

namespace fixtures {
namespace {

// Row lengths of the predictors: odd, so that rows cut operators anywhere.
constexpr std::size_t pngColumns = 37;
constexpr std::size_t tiffColumns = 29;

// Blanks up to the next multiple of columns; the outer modulo adds nothing to whole rows. With
// columns 37, 40 bytes get 34 blanks (74 in all), and 74 bytes get none.
void pad(std::string& bytes, std::size_t columns) {
    bytes.append((columns - bytes.size() % columns) % columns, ' ');
}

struct Named {
    ContentFilter filter;
    std::string_view name;
};

// The order here is the order contentFilters returns, and filterName and filterNamed each take the
// first entry that matches.
constexpr Named names[] = {
    {ContentFilter::none, "ninguno"},       {ContentFilter::asciiHex, "hex"},
    {ContentFilter::ascii85, "a85"},        {ContentFilter::lzw, "lzw"},
    {ContentFilter::lzwLate, "lzw-ec0"},    {ContentFilter::runLength, "rl"},
    {ContentFilter::flate, "flate"},        {ContentFilter::flatePNG, "flate-png"},
    {ContentFilter::flateTIFF, "flate-tiff"}, {ContentFilter::lzwTIFF, "lzw-tiff"},
    {ContentFilter::ascii85Flate, "a85-flate"}, {ContentFilter::asciiHexFlate, "hex-flate"},
    {ContentFilter::asciiHexLzwPNG, "hex-lzw-png"},
};

}  // namespace

const std::vector<ContentFilter>& contentFilters() {
    // Built on the first call and kept; the none entry is left out.
    static const std::vector<ContentFilter> all = [] {
        std::vector<ContentFilter> list;
        for (const Named& n : names)
            if (n.filter != ContentFilter::none) list.push_back(n.filter);
        return list;
    }();
    return all;
}

std::string_view filterName(ContentFilter filter) {
    for (const Named& n : names)
        if (n.filter == filter) return n.name;
    return "?";
}

std::optional<ContentFilter> filterNamed(std::string_view name) {
    for (const Named& n : names)
        if (n.name == name) return n.filter;
    return std::nullopt;
}

StoredContent store(const std::string& content, ContentFilter filter) {
    // A predictor value from 10 up makes the decoder read the filter-type byte each row carries,
    // so the rotating tags pngRows writes are honoured.
    const std::string png = "<</Predictor 12 /Columns " + std::to_string(pngColumns) + ">>";
    const std::string tiff = "<</Predictor 2 /Columns " + std::to_string(tiffColumns) + ">>";
    switch (filter) {
        case ContentFilter::none: return {"", content};
        case ContentFilter::asciiHex: return {"/Filter /ASCIIHexDecode", asciiHex(content)};
        case ContentFilter::ascii85: return {"/Filter /ASCII85Decode", ascii85(content)};
        case ContentFilter::lzw: return {"/Filter /LZWDecode", lzw(content)};
        // The dictionary's /EarlyChange 0 and lzw's false must agree, or the decoder reads the
        // codes at the wrong widths.
        case ContentFilter::lzwLate:
            return {"/Filter /LZWDecode /DecodeParms <</EarlyChange 0>>", lzw(content, false)};
        case ContentFilter::runLength: return {"/Filter /RunLengthDecode", runLength(content)};
        case ContentFilter::flate: return {"/Filter /FlateDecode", deflate(content)};
        case ContentFilter::flatePNG:
            return {"/Filter /FlateDecode /DecodeParms " + png,
                    deflate(pngRows(content, pngColumns))};
        case ContentFilter::flateTIFF:
            return {"/Filter /FlateDecode /DecodeParms " + tiff,
                    deflate(tiffRows(content, tiffColumns))};
        case ContentFilter::lzwTIFF:
            return {"/Filter /LZWDecode /DecodeParms " + tiff, lzw(tiffRows(content, tiffColumns))};
        // Encoded from the inside out, Flate first and ASCII85 over it; the array names the
        // decoders in the order a reader applies them.
        case ContentFilter::ascii85Flate:
            return {"/Filter [/ASCII85Decode /FlateDecode]", ascii85(deflate(content))};
        case ContentFilter::asciiHexFlate:
            return {"/Filter [/ASCIIHexDecode /FlateDecode]", asciiHex(deflate(content))};
        // /DecodeParms pairs with the filters one to one: null for hex, the predictor for LZW.
        case ContentFilter::asciiHexLzwPNG:
            return {"/Filter [/ASCIIHexDecode /LZWDecode] /DecodeParms [null " + png + "]",
                    asciiHex(lzw(pngRows(content, pngColumns)))};
    }
    return {"", content};
}

std::string asciiHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        // Lowercase digits, and a line break after every 32 input bytes (64 digits); "A" (0x41)
        // gives "41>".
        if (i % 32 == 31) out += '\n';
    }
    return out + ">";
}


std::string ascii85(const std::string& bytes) {
    std::string out;
    // Each group of up to four bytes is read big-endian into v, padded with zeros, and written as
    // five base-85 digits from '!', of which a short group of n bytes keeps n + 1. Two zero bytes
    // give "!!!", not 'z', which stands only for a full group of four.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}


// Each code's width is set by the decoder's table size when it reads that code: reach adds one
// with early change, so 10-bit codes start at next 511 with it and at 512 without. held keeps only
// the bits not yet written, and the last byte is filled with zero bits on the right.
std::string lzwPack(const std::vector<int>& codes, bool earlyChange) {
    std::string out;
    std::uint32_t held = 0;
    int bits = 0;
    int next = 258;  // the decoder's next entry
    bool first = true;
    for (int code : codes) {
        const int reach = next + (earlyChange ? 1 : 0);
        const int width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
        held = (held << width) | static_cast<std::uint32_t>(code);
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(held >> (bits - 8));
            bits -= 8;
        }
        held &= (1u << bits) - 1;
        // After a clear, and at the start, the first code adds no entry in the decoder's table, so
        // next is not raised for it; it stops at 4096.
        if (code == 256) {
            next = 258;
            first = true;
        } else {
            if (!first && next < 4096) ++next;
            first = false;
        }
    }
    if (bits > 0) out += static_cast<char>(held << (8 - bits));
    return out;
}


// w grows while w plus the next byte is a known string; then w's code is written and the longer
// string takes the next code. Single bytes are their own codes, so only strings of two or more are
// kept. The codes open with a clear (256) and close with the end code (257).
std::string lzw(const std::string& bytes, bool earlyChange) {
    std::vector<int> codes{256};
    std::map<std::string, int> table;
    int next = 258;
    auto codeOf = [&](const std::string& s) {
        return s.size() == 1 ? static_cast<int>(static_cast<unsigned char>(s[0])) : table.at(s);
    };
    std::string w;
    for (char c : bytes) {
        std::string wc = w + c;
        if (wc.size() == 1 || table.count(wc)) {
            w = wc;
            continue;
        }
        codes.push_back(codeOf(w));
        // At 4095 a clear code is written instead of taking the entry, and the table starts again
        // at 258, so no code needs more than 12 bits.
        if (next < 4095) {
            table[wc] = next++;
        } else {
            codes.push_back(256);
            table.clear();
            next = 258;
        }
        w = std::string(1, c);
    }
    if (!w.empty()) codes.push_back(codeOf(w));
    codes.push_back(257);
    return lzwPack(codes, earlyChange);
}


// A run of 2 to 128 equal bytes becomes 257 - run and the byte (run 5 gives 252); a literal of up
// to 128 bytes becomes n - 1 and the bytes, stopping before a pair of equal bytes so they can
// start a run. "aab" gives 255 'a', 0 'b', then the end mark 128.
std::string runLength(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = 1;
        while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += bytes[i];
            i += run;
            continue;
        }
        std::size_t n = 1;
        while (i + n < bytes.size() && n < 128 &&
               !(i + n + 1 < bytes.size() && bytes[i + n] == bytes[i + n + 1]))
            ++n;
        out += static_cast<char>(n - 1);
        out.append(bytes, i, n);
        i += n;
    }
    return out + '\x80';
}


// Each row is preceded by its tag, r % 5, so the row filters go None, Sub, Up, Average, Paeth in
// turn; the first row's row above is zeros. Each byte is stored less its prediction modulo 256: on
// a Sub row, 'B' after 'A' becomes 1.
std::string pngRows(std::string bytes, std::size_t columns) {
    pad(bytes, columns);
    std::string out;
    std::string above(columns, '\0');
    for (std::size_t r = 0; r * columns < bytes.size(); ++r) {
        const std::string row = bytes.substr(r * columns, columns);
        const int tag = static_cast<int>(r % 5);
        out += static_cast<char>(tag);
        for (std::size_t i = 0; i < columns; ++i) {
            const int a = i ? static_cast<unsigned char>(row[i - 1]) : 0;
            const int b = static_cast<unsigned char>(above[i]);
            const int c = i ? static_cast<unsigned char>(above[i - 1]) : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predicted[] = {0, a, b, (a + b) / 2, paeth};
            out += static_cast<char>(static_cast<unsigned char>(row[i]) - predicted[tag]);
        }
        above = row;
    }
    return out;
}


// The first byte of each row is kept; every other byte is less the original byte before it, not
// the one written, so "AB" becomes 'A' and 1.
std::string tiffRows(std::string bytes, std::size_t columns) {
    pad(bytes, columns);
    std::string out = bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % columns != 0)
            out[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) -
                                       static_cast<unsigned char>(bytes[i - 1]));
    return out;
}

}  // namespace fixtures
