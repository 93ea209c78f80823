/*
 * Builds a filter chain from a stream's /Filter and /DecodeParms (or /DP), decodes the stream
 * through BoundedDecode into the room left under a limit, and maps how the decoding ended onto
 * Read. A thread-local pointer set by Cache::Use lets append reuse earlier decodings of
 * single-filter streams without a predictor. Uses nest: each restores the cache that was current
 * before it. The cache keys entries by stream address and keeps a use list, last used first, so
 * the entries used longest ago go first once the byte budget is passed.
 */
#include "pages/server/content/ContentStream.h"

#include <algorithm>
#include <cstdint>

#include "pdf/PDFFile.h"

namespace ContentStream {

std::optional<std::vector<BoundedDecode::Stage>> chain(PDFFile& file, const PDFStream& stream) {
    std::vector<BoundedDecode::Stage> stages;
    const PDFObject* filter = file.resolve(stream.dictionary.get("Filter"));
    if (!filter || filter->isNull()) return stages;
    std::vector<const PDFObject*> names;
    if (filter->name()) {
        names.push_back(filter);
    } else if (const std::vector<PDFObject>* array = filter->array()) {
        // A filter array longer than BoundedDecode reads is refused before any of its elements is
        // resolved.
        if (array->size() > BoundedDecode::maxStages) return std::nullopt;
        for (const PDFObject& element : *array) names.push_back(file.resolve(&element));
    } else {
        return std::nullopt;
    }
    const PDFObject* parms = file.resolve(stream.dictionary.get("DecodeParms"));
    // /DP is looked up only when /DecodeParms resolves to nothing.
    if (!parms) parms = file.resolve(stream.dictionary.get("DP"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string* name = names[i] ? names[i]->name() : nullptr;
        std::optional<BoundedDecode::Filter> kind =
            name ? BoundedDecode::named(*name) : std::nullopt;
        if (!kind) return std::nullopt;
        BoundedDecode::Stage stage;
        stage.filter = *kind;
        const PDFObject* p = parms;
        // An array of parameters gives its i-th entry to the i-th filter; a filter past its end
        // gets no parameters and keeps the Stage defaults.
        if (p && p->array()) p = i < p->array()->size() ? &(*p->array())[i] : nullptr;
        if (const PDFDictionary* d = file.dictionary(p)) {
            auto integer = [&](const char* key, int fallback) {
                const PDFObject* v = file.resolve(d->get(key));
                std::optional<std::int64_t> n = v ? v->integer() : std::nullopt;
                // Values outside plus or minus one billion take the default, so the cast to int
                // cannot overflow: Columns 5000000000 gives 1.
                return n && *n >= -1000000000 && *n <= 1000000000 ? static_cast<int>(*n) : fallback;
            };
            stage.earlyChange = integer("EarlyChange", 1) != 0;
            stage.predictor = integer("Predictor", 1);
            stage.colors = integer("Colors", 1);
            stage.bitsPerComponent = integer("BitsPerComponent", 8);
            stage.columns = integer("Columns", 1);
        }
        stages.push_back(stage);
    }
    return stages;
}

namespace {

thread_local Cache* current = nullptr;

// Both complete and full count as whole, since a full read leaves out holding limit + 1 bytes,
// which already tells the caller the content went past the limit.
Read readOf(BoundedDecode::End end) {
    switch (end) {
        case BoundedDecode::End::overrun:
            return Read::beyond;
        case BoundedDecode::End::unreadable:
            return Read::unreadable;
        default:
            return Read::whole;
    }
}

}  // namespace

Cache::Use::Use(Cache& cache) : previous_(current) {
    current = &cache;
}

Cache::Use::~Use() {
    current = previous_;
}

const Cache::Entry* Cache::find(const PDFStream* stream, std::size_t room) {
    auto it = entries_.find(stream);
    if (it == entries_.end()) return nullptr;
    // What was decoded to its end holds every room; what filled its room, a smaller one.
    if (it->second.end != BoundedDecode::End::complete && it->second.bytes.size() < room)
        return nullptr;
    // Moving the entry's node to the front of the use list puts it last in line for eviction.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return &it->second;
}

void Cache::keep(const PDFStream* stream, std::string bytes, BoundedDecode::End end) {
    // A decoding larger than a quarter of the budget is not kept, so one stream cannot push out
    // most of the others.
    if (bytes.size() > maxBytes_ / 4) return;
    if (auto it = entries_.find(stream); it != entries_.end()) {
        bytes_ -= it->second.bytes.size();
        uses_.erase(it->second.use);
        entries_.erase(it);
    }
    bytes_ += bytes.size();
    uses_.push_front(stream);
    entries_[stream] = Entry{std::move(bytes), end, uses_.begin()};
    // Only the back of the list is let go, so the entry just put at the front stays.
    while (bytes_ > maxBytes_ && uses_.size() > 1) {
        auto oldest = entries_.find(uses_.back());
        bytes_ -= oldest->second.bytes.size();
        entries_.erase(oldest);
        uses_.pop_back();
    }
}

Read append(PDFFile& file, const PDFStream& stream, std::size_t limit, std::string& out) {
    // For example, a limit of 100 with 30 bytes already in out gives a room of 71; an out already
    // past limit + 1 gives 0.
    const std::size_t room = limit + 1 > out.size() ? limit + 1 - out.size() : 0;
    std::optional<std::vector<BoundedDecode::Stage>> stages = chain(file, stream);
    if (!stages) return Read::unreadable;
    // Through one filter without a predictor, the bytes decoded into some room are the first of
    // those decoded into a larger one, and the decoding never goes past a share (which only
    // stages between others have): what was decoded for another reader serves this one.
    const bool oneFilter =
        stages->size() == 1 && stages->front().predictor != 2 && stages->front().predictor < 10;
    Cache* cache = oneFilter ? current : nullptr;
    if (!cache) return readOf(BoundedDecode::decode(stream.data, *stages, room, out));
    if (const Cache::Entry* kept = cache->find(&stream, room)) {
        if (kept->end == BoundedDecode::End::unreadable) return Read::unreadable;
        // A kept complete decoding may be longer than this room, so only the room's share is
        // appended.
        out.append(kept->bytes, 0, std::min(room, kept->bytes.size()));
        return Read::whole;
    }
    std::string decoded;
    const BoundedDecode::End end = BoundedDecode::decode(stream.data, *stages, room, decoded);
    out.append(decoded);
    // An unreadable end is kept as well, so the next find for this stream answers unreadable
    // without decoding again.
    cache->keep(&stream, std::move(decoded), end);
    return readOf(end);
}

}  // namespace ContentStream
