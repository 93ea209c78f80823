#pragma once
// The decoded bytes of a content stream (a page's contents, a form, a pattern, an appearance),
// through the filters its dictionary names with their /DecodeParms, no further than a bound: the
// one decoder of every reader of a page's content (its weight, its drawing, its glyph count), so
// that they agree on what a page holds whatever filter stores it.
//
//   std::string content;
//   switch (ContentStream::append(file, stream, PageWeights::maxContentBytes, content)) ...

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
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
// the limit tells that the content goes past it). Decoded through a cache in use on this thread,
// when there is one.
Read append(PDFFile& file, const PDFStream& stream, std::size_t limit, std::string& out);

// Streams decoded for the readers of one file, kept so that the weighing, the glyph count and the
// drawing of a page decode each of its streams once: the streams of one filter (what decodes to a
// prefix of itself, whatever the room asked for), up to `maxBytes` in all, those used longest ago
// let go first. A cache serves append() on the thread where a Use of it is in force; the file
// whose streams it keeps outlives it.
class Cache {
public:
    explicit Cache(std::size_t maxBytes = std::size_t(64) << 20) : maxBytes_(maxBytes) {}
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    class Use {
    public:
        explicit Use(Cache& cache);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Cache* previous_;
    };

private:
    friend Read append(PDFFile&, const PDFStream&, std::size_t, std::string&);
    struct Entry {
        std::string bytes;
        BoundedDecode::End end = BoundedDecode::End::complete;
        std::list<const PDFStream*>::iterator use;
    };
    // The stream's bytes as decoded into `room`, and how that decoding ended; nothing when it is
    // not kept, or was decoded into less room and did not end.
    const Entry* find(const PDFStream* stream, std::size_t room);
    void keep(const PDFStream* stream, std::string bytes, BoundedDecode::End end);

    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::unordered_map<const PDFStream*, Entry> entries_;
    std::list<const PDFStream*> uses_;  // the one used last first
};

}  // namespace ContentStream
