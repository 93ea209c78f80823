/*
 * Turns the requests and answers exchanged with the page process into byte strings and back,
 * frames them with a length, and passes a descriptor beside a message over a Unix socket. Values
 * are copied as their raw bytes, so both ends must share byte order and type sizes. An answer
 * payload starts with a status byte; only `result` is followed by a body, which the decoders read
 * through Reader, checking what is left before each value. Decoders reject trailing bytes,
 * out-of-range tags and non-finite doubles, and bound every count by the bytes present before
 * resizing anything. Text boxes are sent as tags relative to the box before.
 */
#include "pages/PageProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <cstring>
#include <type_traits>

namespace PageProtocol {

namespace {

// The status byte that opens an answer payload; the status-only answers (nothing, heavy) are
// exactly one byte long.
constexpr std::uint8_t result = 0;
constexpr std::uint8_t nothing = 1;
constexpr std::uint8_t heavy = 2;

// Appends the object representation in host order; Reader::get reads it back with memcpy the same
// way.
template <typename T>
void put(std::string& out, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Reads values off the front of a payload; every read checks what is left.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // A short read leaves both the value and the remaining bytes untouched; callers treat
        // false as a payload that did not parse.
        if (bytes_.size() < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data(), sizeof(T));
        bytes_.remove_prefix(sizeof(T));
        return true;
    }
    // `count` items of `size` bytes, when exactly that many are left.
    std::optional<std::string_view> rest(std::uint64_t count, std::size_t size) {
        // The division test comes before the product so the product cannot wrap: with nothing left
        // and count 2^63 of size 2, count*size would wrap to 0 and match, but count > 0/2 rejects
        // it first. On success the whole rest is handed back and the reader is left empty.
        if (size == 0 || count > bytes_.size() / size || count * size != bytes_.size())
            return std::nullopt;
        std::string_view out = bytes_;
        bytes_ = {};
        return out;
    }
    std::string_view left() const { return bytes_; }

private:
    std::string_view bytes_;
};

// The status byte of an answer that carries a result, and the reader after it.
std::optional<Reader> resultOf(std::string_view payload) {
    // Only a payload whose first byte is `result` has a body, so the result decoders give nothing
    // for a status-only answer or an empty payload.
    if (payload.empty() || static_cast<std::uint8_t>(payload[0]) != result) return std::nullopt;
    return Reader(payload.substr(1));
}

std::string resultHeader() {
    std::string out;
    put<std::uint8_t>(out, result);
    return out;
}

// A trailing odd byte is dropped (5 bytes give 2 units); memcpy is used because the bytes may not
// be aligned for char16_t.
std::u16string unitsOf(std::string_view bytes) {
    std::u16string out(bytes.size() / sizeof(char16_t), u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(char16_t));
    return out;
}

// NaN and both infinities become 0.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

// Fixed layout whatever the kind: the kind byte, then every field, then a 32-bit count of page
// references and each reference's number and generation; decodeRequest expects 16 bytes per
// reference.
std::string encode(const Request& r) {
    std::string out;
    put<std::uint8_t>(out, static_cast<std::uint8_t>(r.kind));
    put(out, r.page);
    put(out, r.scale);
    put(out, r.maxPixels);
    put(out, r.x);
    put(out, r.y);
    put(out, r.width);
    put(out, r.height);
    put(out, r.ref.number);
    put(out, r.ref.generation);
    put(out, r.glyphLimit);
    put(out, r.pathLimit);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(r.pages.size()));
    for (const PDFRef& page : r.pages) {
        put(out, page.number);
        put(out, page.generation);
    }
    return out;
}

std::optional<Request> decodeRequest(std::string_view payload) {
    // The size bound is checked before any field is read.
    if (payload.size() > maxRequestBytes) return std::nullopt;
    Reader in(payload);
    Request r;
    std::uint8_t kind = 0;
    std::uint32_t pages = 0;
    // The tail must be exactly 16 bytes per reference and the count at most maxScreenedPages, so
    // the resize below is bounded by what actually arrived.
    if (!in.get(kind) || !in.get(r.page) || !in.get(r.scale) || !in.get(r.maxPixels) ||
        !in.get(r.x) || !in.get(r.y) || !in.get(r.width) || !in.get(r.height) ||
        !in.get(r.ref.number) || !in.get(r.ref.generation) || !in.get(r.glyphLimit) ||
        !in.get(r.pathLimit) || !in.get(pages) || pages > PageContent::maxScreenedPages ||
        in.left().size() != std::size_t(pages) * 2 * sizeof(std::int64_t))
        return std::nullopt;
    r.pages.resize(pages);
    for (PDFRef& page : r.pages)
        if (!in.get(page.number) || !in.get(page.generation)) return std::nullopt;
    // The kind is only checked once everything else has parsed; 0 and anything above 9 are
    // rejected.
    if (kind < 1 || kind > 9) return std::nullopt;
    r.kind = static_cast<Kind>(kind);
    return r;
}

// One byte saying whether the document opened, then its page count as a 32-bit value only when it
// did.
std::string encodeHello(std::optional<int> pageCount) {
    std::string out;
    put<std::uint8_t>(out, pageCount ? 1 : 0);
    if (pageCount) put<std::int32_t>(out, *pageCount);
    return out;
}

// Gives -1 for a process that could not open the document, the count when it did, and nothing for
// a malformed hello: an opened byte of 1 followed by the value 3 gives 3, while a negative count
// or any trailing byte is rejected.
std::optional<int> decodeHello(std::string_view payload) {
    Reader in(payload);
    std::uint8_t opened = 0;
    if (!in.get(opened) || opened > 1) return std::nullopt;
    if (opened == 0) {
        if (!in.left().empty()) return std::nullopt;
        return -1;
    }
    std::int32_t count = 0;
    if (!in.get(count) || count < 0 || !in.left().empty()) return std::nullopt;
    return count;
}

std::string encodeNothing() {
    std::string out;
    put<std::uint8_t>(out, nothing);
    return out;
}

// Since `result` is 0, a result payload can never be mistaken for nothing or heavy.
bool isNothing(std::string_view payload) {
    return payload.size() == 1 && static_cast<std::uint8_t>(payload[0]) == nothing;
}

std::string encodeHeavy() {
    std::string out;
    put<std::uint8_t>(out, heavy);
    return out;
}

bool isHeavy(std::string_view payload) {
    return payload.size() == 1 && static_cast<std::uint8_t>(payload[0]) == heavy;
}

// Counts go out as 64-bit values so that the width of size_t on either side does not change the
// layout: 1 + 16 + 40 bytes when the reference's parts are 8 bytes each.
std::string encode(const PageWork& work, PDFRef page) {
    std::string out = resultHeader();
    put(out, page.number);
    put(out, page.generation);
    for (std::size_t n : {work.glyphs, work.paths, work.bytes, work.pictures, work.symbols})
        put<std::uint64_t>(out, n);
    return out;
}

std::optional<PageWork> decodeWork(std::string_view payload, PDFRef* page) {
    std::optional<Reader> in = resultOf(payload);
    std::uint64_t n[5] = {};
    PDFRef read;
    // The reference is written to `page` as soon as it is read, before the counts are checked.
    if (!in || !in->get(read.number) || !in->get(read.generation)) return std::nullopt;
    if (page) *page = read;
    for (std::uint64_t& v : n)
        if (!in->get(v) || v > SIZE_MAX) return std::nullopt;
    if (!in->left().empty()) return std::nullopt;
    return PageWork{n[0], n[1], n[2], n[3], n[4]};
}

namespace {

bool finitePoint(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A shape: its rectangle, its darkness, its kind and edges, and whether a stroke follows.
constexpr std::size_t shapeBytes = 5 * sizeof(double) + 3;
// A stroke: its start, its pen, its ends and joins, and its segment count.
constexpr std::size_t strokeBytes = 4 * sizeof(double) + 3 + sizeof(std::uint32_t);
// A segment: where it goes, whether it is a curve; a curve's control points follow.
constexpr std::size_t segmentBytes = 2 * sizeof(double) + 1;
// A curve's two control points add 32 bytes, so a curved segment takes 49 bytes against 17 for a
// straight one.
constexpr std::size_t controlBytes = 4 * sizeof(double);

}  // namespace

// Two passes: the first checks that every value is finite and that the shape, segment and byte
// limits hold, counting the size; the second writes. Nothing comes back when any check fails.
std::optional<std::string> encode(const DrawnInk& drawing, PDFRef page) {
    // Starts with the status byte, the 16-byte reference, the strict byte and the 64-bit shape
    // count (26 bytes). One shape with a stroke of one straight segment comes to 26 + 43 + 39 + 17
    // = 125 bytes.
    std::uint64_t bytes = 1 + 2 * sizeof(std::int64_t) + 1 + sizeof(std::uint64_t), segments = 0;
    if (drawing.shapes.size() > maxDrawingShapes) return std::nullopt;
    for (const InkShape& shape : drawing.shapes) {
        const Rect& r = shape.rect;
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
            !std::isfinite(r.height) || !std::isfinite(shape.darkness))
            return std::nullopt;
        bytes += shapeBytes;
        if (const InkStroke* stroke = shape.stroke.get()) {
            if (!finitePoint(stroke->start) || !std::isfinite(stroke->miterLimit) ||
                !std::isfinite(stroke->halfWidth) || stroke->segments.size() > UINT32_MAX)
                return std::nullopt;
            bytes += strokeBytes;
            segments += stroke->segments.size();
            for (const InkStroke::Segment& segment : stroke->segments) {
                if (!finitePoint(segment.to) ||
                    (segment.curve && (!finitePoint(segment.c1) || !finitePoint(segment.c2))))
                    return std::nullopt;
                bytes += segmentBytes + (segment.curve ? controlBytes : 0);
            }
        }
        // Checked after each shape, so an oversized drawing stops the pass early; segments are
        // summed over all strokes.
        if (bytes > maxDrawingBytes || segments > maxDrawingSegments) return std::nullopt;
    }
    std::string out = resultHeader();
    // Reserving the counted size keeps the writing pass from growing the string again.
    out.reserve(static_cast<std::size_t>(bytes));
    put(out, page.number);
    put(out, page.generation);
    put<std::uint8_t>(out, drawing.strictGlyphs ? 1 : 0);
    put<std::uint64_t>(out, drawing.shapes.size());
    for (const InkShape& shape : drawing.shapes) {
        put(out, shape.rect.x);
        put(out, shape.rect.y);
        put(out, shape.rect.width);
        put(out, shape.rect.height);
        put(out, shape.darkness);
        put<std::uint8_t>(out, static_cast<std::uint8_t>(shape.kind));
        put<std::uint8_t>(out, static_cast<std::uint8_t>(shape.edges));
        const InkStroke* stroke = shape.stroke.get();
        put<std::uint8_t>(out, stroke ? 1 : 0);
        // A shape without a stroke ends with its flag byte 0.
        if (!stroke) continue;
        put(out, stroke->start.x);
        put(out, stroke->start.y);
        put(out, stroke->miterLimit);
        put(out, stroke->halfWidth);
        put<std::uint8_t>(out, stroke->closed ? 1 : 0);
        put<std::uint8_t>(out, static_cast<std::uint8_t>(stroke->cap));
        put<std::uint8_t>(out, static_cast<std::uint8_t>(stroke->join));
        // The first pass has already rejected more than UINT32_MAX segments, so the cast keeps the
        // count.
        put<std::uint32_t>(out, static_cast<std::uint32_t>(stroke->segments.size()));
        for (const InkStroke::Segment& segment : stroke->segments) {
            put(out, segment.to.x);
            put(out, segment.to.y);
            put<std::uint8_t>(out, segment.curve ? 1 : 0);
            if (!segment.curve) continue;
            put(out, segment.c1.x);
            put(out, segment.c1.y);
            put(out, segment.c2.x);
            put(out, segment.c2.y);
        }
    }
    return out;
}

std::optional<DrawnInk> decodeDrawing(std::string_view payload, PDFRef* page) {
    // The size bound comes first, so an oversized payload is not parsed at all.
    if (payload.size() > maxDrawingBytes) return std::nullopt;
    std::optional<Reader> in = resultOf(payload);
    std::uint8_t strict = 0;
    std::uint64_t count = 0;
    PDFRef read;
    // Each shape takes at least 43 bytes, so the count is bounded by the bytes left before the
    // resize: with 430 bytes left, at most 10 shapes are accepted.
    if (!in || !in->get(read.number) || !in->get(read.generation) || !in->get(strict) ||
        strict > 1 || !in->get(count) || count > maxDrawingShapes ||
        count > in->left().size() / shapeBytes)
        return std::nullopt;
    if (page) *page = read;
    auto finite = [](std::initializer_list<double> values) {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    DrawnInk out;
    out.strictGlyphs = strict == 1;
    out.shapes.resize(static_cast<std::size_t>(count));
    std::uint64_t segments = 0;
    for (InkShape& shape : out.shapes) {
        std::uint8_t kind = 0, edges = 0, stroked = 0;
        Rect& r = shape.rect;
        if (!in->get(r.x) || !in->get(r.y) || !in->get(r.width) || !in->get(r.height) ||
            !in->get(shape.darkness) || !in->get(kind) || !in->get(edges) || !in->get(stroked) ||
            !finite({r.x, r.y, r.width, r.height, shape.darkness}) || kind > 2 || edges > 2 ||
            stroked > 1)
            return std::nullopt;
        shape.kind = static_cast<InkShape::Kind>(kind);
        shape.edges = static_cast<InkShape::Edges>(edges);
        if (!stroked) continue;
        auto stroke = std::make_shared<InkStroke>();
        std::uint8_t closed = 0, cap = 0, join = 0;
        std::uint32_t n = 0;
        if (!in->get(stroke->start.x) || !in->get(stroke->start.y) ||
            !in->get(stroke->miterLimit) || !in->get(stroke->halfWidth) || !in->get(closed) ||
            !in->get(cap) || !in->get(join) || !in->get(n) || closed > 1 || cap > 2 || join > 2 ||
            !finite({stroke->start.x, stroke->start.y, stroke->miterLimit, stroke->halfWidth}))
            return std::nullopt;
        segments += n;
        // The running total is checked against maxDrawingSegments, and each stroke's count against
        // the bytes left at 17 per segment, before the resize.
        if (segments > maxDrawingSegments || n > in->left().size() / segmentBytes)
            return std::nullopt;
        stroke->closed = closed == 1;
        stroke->cap = cap;
        stroke->join = join;
        stroke->segments.resize(n);
        for (InkStroke::Segment& segment : stroke->segments) {
            std::uint8_t curve = 0;
            if (!in->get(segment.to.x) || !in->get(segment.to.y) || !in->get(curve) ||
                curve > 1 || !finite({segment.to.x, segment.to.y}))
                return std::nullopt;
            segment.curve = curve == 1;
            if (segment.curve &&
                (!in->get(segment.c1.x) || !in->get(segment.c1.y) || !in->get(segment.c2.x) ||
                 !in->get(segment.c2.y) ||
                 !finite({segment.c1.x, segment.c1.y, segment.c2.x, segment.c2.y})))
                return std::nullopt;
        }
        shape.stroke = std::move(stroke);
    }
    // Any byte left after the last shape rejects the whole drawing.
    if (!in->left().empty()) return std::nullopt;
    return out;
}

// A count, then one byte per page, with any nonzero flag sent as 1.
std::string encodeScreen(const std::vector<std::uint8_t>& free) {
    std::string out = resultHeader();
    put<std::uint32_t>(out, static_cast<std::uint32_t>(free.size()));
    for (std::uint8_t f : free) put<std::uint8_t>(out, f ? 1 : 0);
    return out;
}

std::optional<std::vector<bool>> decodeScreen(std::string_view payload, std::size_t pages) {
    std::optional<Reader> in = resultOf(payload);
    std::uint32_t count = 0;
    // The count must equal the number of pages the caller asked about, and exactly one byte per
    // page must follow.
    if (!in || !in->get(count) || count != pages || in->left().size() != pages)
        return std::nullopt;
    std::vector<bool> out(pages);
    for (std::size_t k = 0; k < pages; ++k) {
        const auto f = static_cast<std::uint8_t>(in->left()[k]);
        // Bytes other than 0 and 1 reject the answer.
        if (f > 1) return std::nullopt;
        out[k] = f == 1;
    }
    return out;
}

namespace {

// A text answer: the unit count, the UTF-16 units, then a box per unit. Most boxes follow from
// the one before (the letters of a word share its line and each starts where the one before it
// ends), so each is a tag and only what does not follow: the encoder takes a tag only when the
// box it makes is bit for bit the one it stands for, so the boxes are the same doubles as sent.
enum BoxTag : std::uint8_t {
    emptyBox = 0,   // {0, 0, 0, 0}
    sameBox = 1,    // the box before
    rightward = 2,  // on the line of the box before, from its right edge: the width follows
    downward = 3,   // in the column of the box before, from its bottom edge: the height follows
    wholeBox = 4,   // x, y, width and height follow
};

// Compares bits rather than values: with ==, -0.0 would equal 0.0 and be tagged as an empty or
// same box, and the decoder would then give +0.0 where -0.0 was sent.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool finiteBox(const PageTextBox& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) &&
           std::isfinite(b.height);
}

PageTextBox finiteOr0(const PageTextBox& b) {
    return {finiteOr0(b.x), finiteOr0(b.y), finiteOr0(b.width), finiteOr0(b.height)};
}

}  // namespace

void encode(const PageText& text, std::string& out) {
    const std::uint64_t units = text.text.size();
    // Written in place into room for the longest answer, then cut to what was written.
    out.resize(1 + sizeof units + units * (sizeof(char16_t) + 1 + sizeof(PageTextBox)));
    char* at = out.data();
    auto write = [&at](const auto& value) {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    };
    // `result` is a uint8_t and `units` a uint64_t, so these write 1 and 8 bytes.
    write(result);
    write(units);
    std::memcpy(at, text.text.data(), units * sizeof(char16_t));
    at += units * sizeof(char16_t);
    // Starts as the decoder's `before` does; encoder and decoder must apply the same tags to the
    // same previous box.
    PageTextBox before;  // as the decoder has it
    for (std::size_t i = 0; i < units; ++i) {
        // A unit beyond the boxes given is sent as a default box.
        const PageTextBox box = i < text.boxes.size() ? text.boxes[i] : PageTextBox{};
        // A box with a non-finite part always goes whole; the decoder then turns those parts into
        // 0.
        const bool finite = finiteBox(box);
        if (finite && sameBits(box.x, 0) && sameBits(box.y, 0) && sameBits(box.width, 0) &&
            sameBits(box.height, 0)) {
            write(emptyBox);
        } else if (finite && sameBits(box.x, before.x) && sameBits(box.y, before.y) &&
                   sameBits(box.width, before.width) && sameBits(box.height, before.height)) {
            write(sameBox);
        } else if (finite && sameBits(box.y, before.y) && sameBits(box.height, before.height) &&
                   sameBits(box.x, before.x + before.width)) {
            write(rightward);
            write(box.width);
        } else if (finite && sameBits(box.x, before.x) && sameBits(box.width, before.width) &&
                   sameBits(box.y, before.y + before.height)) {
            write(downward);
            write(box.height);
        } else {
            write(wholeBox);
            write(box.x);
            write(box.y);
            write(box.width);
            write(box.height);
        }
        // The decoder applies finiteOr0 to each box it makes, so the encoder must remember the
        // same box for the next tag to match.
        before = finiteOr0(box);
    }
    // Cuts the string down to the bytes actually written.
    out.resize(static_cast<std::size_t>(at - out.data()));
}

std::string encode(const PageText& text) {
    std::string out;
    encode(text, out);
    return out;
}

// Words carry no boxes: the status, the 64-bit unit count, then the raw UTF-16 units.
std::string encodeWords(const std::u16string& words) {
    std::string out = resultHeader();
    put<std::uint64_t>(out, words.size());
    out.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(char16_t));
    return out;
}

// Only the status and the two 32-bit sizes; the pixels are not part of this payload, and
// decodeImageHead is given their byte count on its own.
std::string encodeImageHead(int width, int height) {
    std::string out = resultHeader();
    put<std::int32_t>(out, width);
    put<std::int32_t>(out, height);
    return out;
}

std::optional<PageText> decodeText(std::string_view payload) {
    std::optional<Reader> in = resultOf(payload);
    std::uint64_t units = 0;
    if (!in || !in->get(units)) return std::nullopt;
    // Each unit takes at least its code unit and its tag.
    constexpr std::size_t leastPerUnit = sizeof(char16_t) + 1;
    // Each unit needs at least 3 bytes, so 30 bytes left allow at most 10 units; this also keeps
    // the units' slice below inside the payload.
    if (units > maxTextUnits || units > in->left().size() / leastPerUnit) return std::nullopt;
    PageText out;
    out.text = unitsOf(in->left().substr(0, units * sizeof(char16_t)));
    Reader boxes(in->left().substr(units * sizeof(char16_t)));
    out.boxes.resize(units);
    PageTextBox before;
    for (PageTextBox& box : out.boxes) {
        std::uint8_t tag = 0;
        if (!boxes.get(tag)) return std::nullopt;
        switch (tag) {
            case emptyBox:
                box = {};
                break;
            case sameBox:
                box = before;
                break;
            case rightward:
                // Repeats the encoder's addition on the same doubles, so the rebuilt x is the one
                // that was sent.
                box = {before.x + before.width, before.y, 0, before.height};
                if (!boxes.get(box.width)) return std::nullopt;
                break;
            case downward:
                box = {before.x, before.y + before.height, before.width, 0};
                if (!boxes.get(box.height)) return std::nullopt;
                break;
            case wholeBox:
                if (!boxes.get(box.x) || !boxes.get(box.y) || !boxes.get(box.width) ||
                    !boxes.get(box.height))
                    return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
        // Whole boxes may carry non-finite values; they become 0 here, as the encoder expects.
        box = finiteOr0(box);
        before = box;
    }
    // Bytes after the last box reject the text.
    if (!boxes.left().empty()) return std::nullopt;
    return out;
}

std::optional<std::u16string> decodeWords(std::string_view payload) {
    std::optional<Reader> in = resultOf(payload);
    std::uint64_t units = 0;
    if (!in || !in->get(units)) return std::nullopt;
    // An empty words answer must end right after its count.
    if (units == 0) return in->left().empty() ? std::optional<std::u16string>(u"") : std::nullopt;
    // The rest must be exactly two bytes per unit, no more and no less.
    std::optional<std::string_view> rest = in->rest(units, sizeof(char16_t));
    if (!rest) return std::nullopt;
    return unitsOf(*rest);
}

std::optional<std::pair<int, int>> decodeImageHead(std::string_view head,
                                                   std::size_t bytesPerPixel,
                                                   std::int64_t maxPixels,
                                                   std::uint64_t pixelBytes) {
    // The head must be exactly imageHeadBytes long, and a zero bytes-per-pixel would divide by
    // zero below.
    if (head.size() != imageHeadBytes || bytesPerPixel == 0) return std::nullopt;
    std::optional<Reader> in = resultOf(head);
    std::int32_t width = 0, height = 0;
    if (!in || !in->get(width) || !in->get(height) || width <= 0 || height <= 0)
        return std::nullopt;
    const std::int64_t pixels = std::int64_t(width) * height;
    // The product is taken in 64 bits, so two 32-bit sizes cannot overflow it. A 100 × 50 grey
    // page at 1 byte per pixel needs exactly 5000 pixel bytes; a tile of that size at 4 bytes per
    // pixel needs 20000.
    if (pixels > maxPixels || pixelBytes / bytesPerPixel != static_cast<std::uint64_t>(pixels) ||
        pixelBytes % bytesPerPixel != 0)
        return std::nullopt;
    return std::make_pair(int(width), int(height));
}

// A 64-bit length in host order, then the payload.
std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(headerBytes + payload.size());
    put<std::uint64_t>(out, payload.size());
    out.append(payload);
    return out;
}

// Loops over short reads and retries EINTR; end of stream or an error gives false, with `out`
// possibly filled in part.
bool readExactly(int fd, char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// A message of `size` bytes with the room for one descriptor beside them.
struct DescriptorMessage {
    iovec data;
    // Aligned for cmsghdr and sized for exactly one descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    // The message points at the struct's own members, which is why copying is deleted: a copy
    // would still point into the original.
    DescriptorMessage(void* bytes, std::size_t size) : data{bytes, size} {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

// The bytes and the descriptor go in one sendmsg as SCM_RIGHTS; MSG_NOSIGNAL makes a closed peer
// an error rather than SIGPIPE. It succeeds only when all `size` bytes went in that one call, with
// no retry for a partial send.
bool sendDescriptor(int socket, int fd, const void* bytes, std::size_t size) {
    DescriptorMessage sent(const_cast<void*>(bytes), size);
    msghdr& message = sent.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

int receiveDescriptor(int socket, void* bytes, std::size_t size) {
    DescriptorMessage received(bytes, size);
    msghdr& message = received.message;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec, so it does not pass into
        // any program this process executes.
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    int fd = -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    // Only a single SCM_RIGHTS entry holding exactly one descriptor is taken.
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    // A short message or a truncated control part closes any descriptor received so it is not left
    // open; a full message with no descriptor also gives -1.
    if (n != static_cast<ssize_t>(size) || (message.msg_flags & MSG_CTRUNC)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace PageProtocol
