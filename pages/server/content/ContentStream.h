#pragma once
// The decoded bytes of a content stream (a page's contents, a form, a pattern, an appearance),
// through the filters its dictionary names with their /DecodeParms, no further than a bound: the
// one decoder of every reader of a page's content (its weight, its drawing, its glyph count), so
// that they agree on what a page holds whatever filter stores it.
//
//   std::string content;
//   switch (ContentStream::append(file, stream, PageWeights::maxContentBytes, content)) ...

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/server/content/BoundedDecode.h"

class PDFFile;
struct PDFStream;

namespace ContentStream {

// How far a content stream was read.
enum class Read {
    whole,       // to its end (or to the damage that ends it, as a renderer stops there), or to
                 // the limit: `out` then holds one byte more than the limit
    beyond,      // decoding it takes far more than the limit: its content is past any bound
    unreadable,  // a filter that holds no content (images, encryption) or that is not known, or
                 // a chain longer than BoundedDecode reads
};

// The stream's filters with their /DecodeParms, in the order they apply (none without /Filter);
// nothing when one of them is not read here.
std::optional<std::vector<BoundedDecode::Stage>> chain(PDFFile& file, const PDFStream& stream);

// Appends the stream's decoded bytes to `out`, until `out` holds `limit` + 1 bytes (one more than
// the limit tells that the content goes past it).
Read append(PDFFile& file, const PDFStream& stream, std::size_t limit, std::string& out);

}  // namespace ContentStream
