/*
 * Builds one-page PDF files in which a single structure is nested `depth` levels deep. The nesting
 * can be arrays or dictionaries in the page, levels of the page tree, a /Prev chain of
 * cross-reference sections, object streams inside object streams, levels of the field tree, form
 * XObjects drawing one another, or operators nested in the content stream. file() sends each
 * Structure to its builder. Most builders write through the local Writer, which keeps one row per
 * object number, packs the objects given to packed() into object streams at finish(), and ends the
 * file with a cross-reference stream. nestings() pairs the two structure lists with depths, and
 * fieldName() gives the full name of the deepest field for the two field structures.
 */
#include "support/NestingFiles.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/PDFFixtures.h"

namespace nestingfiles {
namespace {

constexpr std::string_view kFont = "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// The one text every page shows, with Helvetica as /F1; the content-structure cases wrap it in
// their nested operators or rewrite it.
constexpr std::string_view kText = "BT /F1 24 Tf 40 100 Td (Hondo) Tj ET";
constexpr std::string_view kBox = "/MediaBox [0 0 300 200]";
// Members of one object stream, as writers usually group them.
constexpr std::size_t kMembersPerStream = 1000;

std::string ref(std::int64_t number) { return std::to_string(number) + " 0 R"; }

// Concatenates `unit` the given number of times; zero times gives an empty string, which file()
// avoids by raising the depth to at least 1.
std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A file with a cross-reference stream: plain objects and streams in the body, and objects kept
// for object streams, which finish() packs after every other object.
class Writer {
public:
    // The header's second line holds bytes above 127, the usual mark of a binary file.
    Writer() : out_("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {}

    // The row records the offset where the object's number starts, taken before appending, as type
    // 1 with generation 0. Writing the same number again overwrites its row, so the last copy is
    // the one listed.
    void object(std::int64_t number, std::string_view body) {
        row(number) = {1, size(), 0};
        out_ += std::to_string(number);
        out_ += " 0 obj\n";
        out_ += body;
        out_ += "\nendobj\n";
    }

    // Deflates the data unless `compress` is false, and /Length counts the stored bytes, the
    // newline before endstream excluded.
    void stream(std::int64_t number, std::string_view keys, const std::string& data,
                bool compress = true) {
        const std::string stored = compress ? fixtures::deflate(data) : data;
        std::string body = "<<";
        body += keys;
        if (compress) body += " /Filter /FlateDecode";
        body += " /Length " + std::to_string(stored.size()) + " >>\nstream\n";
        body += stored;
        body += "\nendstream";
        object(number, body);
    }

    // An object stored in an object stream.
    void packed(std::int64_t number, std::string body) {
        // Only the type is set here, so that next() already counts this number and finish()
        // numbers its object streams past it; the stream and index are filled in when finish()
        // packs it.
        row(number).type = 1;  // taken, placed by finish()
        members_.emplace_back(number, std::move(body));
    }

    // A row the caller places itself (a member of a stream it wrote).
    void member(std::int64_t number, std::int64_t stream, std::int64_t index) {
        row(number) = {2, stream, index};
    }

    std::int64_t size() const { return static_cast<std::int64_t>(out_.size()); }
    // One past the highest object number given a row so far.
    std::int64_t next() const { return static_cast<std::int64_t>(rows_.size()); }

    std::string finish(std::string_view trailerKeys) {
        // Row 0 is the free-list head, so with no object written the first new number is 1. Object
        // streams take the numbers after every existing object, 1000 members each: 1,500 packed
        // objects make two streams, the second with /N 500.
        std::int64_t number = std::max<std::int64_t>(next(), 1);
        for (std::size_t first = 0; first < members_.size(); first += kMembersPerStream) {
            const std::size_t last = std::min(members_.size(), first + kMembersPerStream);
            std::string header, bodies;
            for (std::size_t i = first; i < last; ++i) {
                // The header pairs each member's number with its offset in the joined bodies,
                // counted from /First. Each body ends with a newline, so a body of 30 bytes puts
                // the next member at offset 31.
                header += std::to_string(members_[i].first) + " " +
                          std::to_string(bodies.size()) + " ";
                bodies += members_[i].second;
                bodies += '\n';
                row(members_[i].first) = {2, number, static_cast<std::int64_t>(i - first)};
            }
            header += '\n';
            stream(number,
                   "/Type /ObjStm /N " + std::to_string(last - first) + " /First " +
                       std::to_string(header.size()),
                   header + bodies);
            ++number;
        }
        members_.clear();
        // The cross-reference stream takes the number after the last object stream and gets its
        // row before the rows are encoded, so it lists itself.
        const std::int64_t xref = number;
        row(xref) = {1, size(), 0};
        // Entry 0 is free with generation 65535; every number never given a row stays a free entry
        // with generation 0.
        rows_[0] = {0, 0, 65535};
        std::string data;
        data.reserve(rows_.size() * 7);
        // Each row is 7 bytes, as /W [1 4 2] declares: the type, then the offset or object-stream
        // number in four big-endian bytes, then the generation or index in two. Offsets and stream
        // numbers must therefore stay below 2^32.
        for (const Row& r : rows_) {
            data += static_cast<char>(r.type);
            for (int shift = 24; shift >= 0; shift -= 8)
                data += static_cast<char>((r.second >> shift) & 0xFF);
            data += static_cast<char>((r.third >> 8) & 0xFF);
            data += static_cast<char>(r.third & 0xFF);
        }
        // startxref must name the cross-reference stream itself. This offset equals the one its
        // row recorded, since nothing is appended to out_ in between.
        const std::int64_t at = size();
        stream(xref,
               "/Type /XRef /W [1 4 2] /Size " + std::to_string(rows_.size()) + " " +
                   std::string(trailerKeys),
               data);
        out_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
        // out_ is moved out, so a Writer finishes one file only.
        return std::move(out_);
    }

private:
    // A cross-reference row: type 0 is free, type 1 lies in the body (offset, generation), type 2
    // lies in an object stream (stream number, index).
    struct Row {
        int type = 0;
        std::int64_t second = 0;
        std::int64_t third = 0;
    };
    // Grows the table to reach `number`, and the new rows are free. The returned reference is
    // invalidated by the next call that grows the table.
    Row& row(std::int64_t number) {
        if (static_cast<std::int64_t>(rows_.size()) <= number)
            rows_.resize(static_cast<std::size_t>(number) + 1);
        return rows_[static_cast<std::size_t>(number)];
    }

    std::string out_;
    std::vector<Row> rows_;
    std::vector<std::pair<std::int64_t, std::string>> members_;
};

// A /Resources dictionary with Helvetica as /F1 at object `font`, followed by further resource
// entries as written.
std::string resources(std::int64_t font, std::string_view more = "") {
    return "<</Font <</F1 " + ref(font) + " >>" + std::string(more) + " >>";
}

// The usual page: catalog 1, root 2, page 3, content 4, font 5; `pageKeys` go into the page.
std::string onePage(const std::string& content, std::string_view pageKeys = "",
                    std::string_view resourceKeys = "") {
    // Objects 1, 2, 3 and 5 end up in one object stream (object 6), while the content stays in the
    // body; the cross-reference stream is object 7.
    Writer w;
    w.packed(1, "<</Type /Catalog /Pages 2 0 R >>");
    w.packed(2, "<</Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.packed(3, "<</Type /Page /Parent 2 0 R " + std::string(kBox) + " /Resources " +
                    resources(5, resourceKeys) + " /Contents 4 0 R " + std::string(pageKeys) +
                    " >>");
    w.stream(4, "", content);
    w.packed(5, std::string(kFont));
    return w.finish("/Root 1 0 R");
}

// /Pages nodes 2 .. depth + 1 above the page; the attributes on the page, or on the root.
std::string pageTree(std::size_t depth, bool inherited) {
    // Example: depth 3 gives /Pages nodes 2, 3 and 4, the page 5, its content 6 and the font 7.
    // Each node has the next as its one kid, and only the root lacks /Parent.
    const auto levels = static_cast<std::int64_t>(depth);
    const std::int64_t page = levels + 2, content = page + 1, font = page + 2;
    const std::string attributes = std::string(kBox) + " /Resources " + resources(font);
    Writer w;
    w.packed(1, "<</Type /Catalog /Pages 2 0 R >>");
    for (std::int64_t node = 2; node < page; ++node) {
        std::string body = "<</Type /Pages /Kids [" + ref(node + 1) + "] /Count 1";
        if (node > 2) body += " /Parent " + ref(node - 1);
        // With `inherited`, the root alone carries the media box, resources and /Rotate 90, so the
        // page reaches them only by climbing all `depth` levels.
        if (node == 2 && inherited) body += " " + attributes + " /Rotate 90";
        w.packed(node, body + " >>");
    }
    w.packed(page, "<</Type /Page /Parent " + ref(page - 1) + " /Contents " + ref(content) +
                       (inherited ? "" : " " + attributes) + " >>");
    w.stream(content, "", std::string(kText));
    w.packed(font, std::string(kFont));
    return w.finish("/Root 1 0 R");
}

// A classic file whose objects only the oldest of `depth` sections lists; each newer section
// lists nothing and names the one before it with /Prev.
std::string prevChain(std::size_t depth) {
    fixtures::FixtureWriter w;
    w.object(1, "<</Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<</Type /Page /Parent 2 0 R " + std::string(kBox) + " /Resources " +
                    resources(5) + " /Contents 4 0 R >>");
    w.stream(4, "", std::string(kText));
    w.object(5, std::string(kFont));
    // The full table's offset, the end of the chain that the empty sections lead back to.
    std::int64_t section = w.size();
    w.raw(w.classicTable() + "trailer\n<</Size 6 /Root 1 0 R >>\n");
    std::string sections;
    sections.reserve(depth * 64);
    const std::int64_t base = w.size();
    // Each further section has an empty subsection and points with /Prev to the one before; its
    // offset is computed before it is appended. Depth 3 gives sections at A (full), B (/Prev A)
    // and C (/Prev B), and startxref names C; depth 1 names the full table.
    for (std::size_t i = 1; i < depth; ++i) {
        const std::int64_t at = base + static_cast<std::int64_t>(sections.size());
        sections += "xref\n0 0\ntrailer\n<</Size 6 /Root 1 0 R /Prev " +
                    std::to_string(section) + " >>\n";
        section = at;
    }
    w.raw(sections);
    return w.finishWithStartxref(section);
}

// Object streams 6 .. depth + 5, each a member of the next; the innermost holds the catalog,
// the tree's root, the page and the font; the outermost lies in the body, Flate-compressed.
std::string objectStreams(std::size_t depth) {
    const auto levels = static_cast<std::int64_t>(depth);
    // Depth 1 makes stream 6 both innermost and outermost: it holds the four objects itself and
    // lies in the body.
    const std::int64_t first = 6, outermost = first + levels - 1;
    Writer w;
    // The innermost stream's data.
    const std::string bodies[] = {
        "<</Type /Catalog /Pages 2 0 R >>", "<</Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<</Type /Page /Parent 2 0 R " + std::string(kBox) + " /Resources " + resources(4) +
            " /Contents 5 0 R >>",
        std::string(kFont)};
    // Objects 1 to 4 are members of stream 6 at indexes 0 to 3; here the font is object 4 and the
    // content object 5.
    std::string header, data;
    for (int i = 0; i < 4; ++i) {
        header += std::to_string(i + 1) + " " + std::to_string(data.size()) + " ";
        data += bodies[i] + "\n";
        w.member(i + 1, first, i);
    }
    header += '\n';
    const std::string core = header + data;
    // Each inner stream is its container's one member: the container's header, the stream's
    // dictionary, its data (the level below) and "endstream". The pieces before the data are
    // measured from the innermost out, then written from the outermost in.
    const auto members = [&](std::int64_t stream) -> std::int64_t { return stream == first ? 4 : 1; };
    // Where a stream's first member starts in its data: after its header.
    const auto firstOf = [&](std::int64_t stream) -> std::int64_t {
        // A container's header lists its one member, the stream numbered one less, at offset 0.
        // For stream 7 that header is 6, space, 0 and a newline: 4 bytes, one digit plus 3.
        return stream == first ? static_cast<std::int64_t>(header.size())
                               : static_cast<std::int64_t>(std::to_string(stream - 1).size() + 3);
    };
    // The bytes that come before a stream's data inside its container: the container's header
    // naming the stream, then the stream's dictionary up to the stream keyword, with /Extends
    // pointing to the container and /Length giving the stream's data length.
    const auto piece = [&](std::int64_t stream, std::int64_t length) {
        return std::to_string(stream) + " 0\n<</Type /ObjStm /N " +
               std::to_string(members(stream)) + " /First " + std::to_string(firstOf(stream)) +
               " /Extends " + ref(stream + 1) + " /Length " + std::to_string(length) +
               " >>stream\n";
    };
    const std::string_view close = "\nendstream";
    std::vector<std::int64_t> lengths;  // of each inner stream's data
    lengths.reserve(depth);
    std::int64_t length = static_cast<std::int64_t>(core.size());
    for (std::int64_t stream = first; stream < outermost; ++stream) {
        lengths.push_back(length);
        // A level's data length is its child's data length plus the child's piece and endstream,
        // so after the loop `length` is the outermost stream's data length. Stream k is recorded
        // as index 0 of stream k + 1.
        length += static_cast<std::int64_t>(piece(stream, length).size() + close.size());
        w.member(stream, stream + 1, 0);
    }
    std::string outer;
    outer.reserve(static_cast<std::size_t>(length));
    // Written from the outermost in: the pieces nest, the innermost data sits in the middle, and
    // the endstream markers close the levels from the inside out, one per inner stream.
    for (std::int64_t stream = outermost - 1; stream >= first; --stream)
        outer += piece(stream, lengths[static_cast<std::size_t>(stream - first)]);
    outer += core;
    for (std::int64_t stream = first; stream < outermost; ++stream) outer += close;
    w.stream(5, "", std::string(kText));
    // Only the outermost stream is compressed; the streams inside it carry no filter, and their
    // /Length values count raw bytes.
    w.stream(outermost,
             "/Type /ObjStm /N " + std::to_string(members(outermost)) + " /First " +
                 std::to_string(firstOf(outermost)),
             outer);
    // No object was packed, so finish() writes no object stream, and the cross-reference stream
    // takes the number after the outermost.
    return w.finish("/Root 1 0 R");
}

// A text field under `depth` fields (fieldKids), or a widget with `depth` parents (fieldParents).
std::string fields(std::size_t depth, bool kids) {
    const auto levels = static_cast<std::int64_t>(depth);
    // Example: depth 2 gives nodes 6 and 7 and the widget 8, each with /T (c), so the widget's
    // full name is c.c.c, as fieldName gives it.
    const std::int64_t top = 6, widget = top + levels;
    Writer w;
    // /Fields names the top node when the tree is linked downward by /Kids. Otherwise it names the
    // widget, whose ancestors are then reached only through /Parent.
    w.packed(1, "<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [" +
                    ref(kids ? top : widget) + "] /DA (/Helv 0 Tf 0 g) >> >>");
    w.packed(2, "<</Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.packed(3, "<</Type /Page /Parent 2 0 R " + std::string(kBox) + " /Resources " +
                    resources(5) + " /Contents 4 0 R /Annots [" + ref(widget) + "] >>");
    w.stream(4, "", std::string(kText));
    w.packed(5, std::string(kFont));
    for (std::int64_t node = top; node < widget; ++node) {
        std::string body = "<</T (c)";
        if (kids) body += " /Kids [" + ref(node + 1) + "]";
        if (node > top) body += " /Parent " + ref(node - 1);
        // With /Kids the field type sits on the top node and the widget inherits it; without /Kids
        // the widget carries /FT itself.
        if (node == top && kids) body += " /FT /Tx";
        w.packed(node, body + " >>");
    }
    w.packed(widget, "<</Type /Annot /Subtype /Widget /T (c)" +
                         std::string(kids ? "" : " /FT /Tx") + " /Parent " + ref(widget - 1) +
                         " /Rect [40 40 200 60] /F 4 /P 3 0 R >>");
    return w.finish("/Root 1 0 R");
}

// Forms 6 .. depth + 5, each drawing the next; the last draws the text.
std::string formXObjects(std::size_t depth) {
    const auto levels = static_cast<std::int64_t>(depth);
    // The forms are written uncompressed. Depth 1 makes form 6 the last form, and it draws the
    // text directly.
    const std::int64_t first = 6, last = first + levels - 1;
    Writer w;
    w.packed(1, "<</Type /Catalog /Pages 2 0 R >>");
    w.packed(2, "<</Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.packed(3, "<</Type /Page /Parent 2 0 R " + std::string(kBox) + " /Resources " +
                    resources(5, " /XObject <</X " + ref(first) + " >>") +
                    " /Contents 4 0 R >>");
    w.stream(4, "", "/X Do");
    w.packed(5, std::string(kFont));
    for (std::int64_t form = first; form < last; ++form)
        w.stream(form,
                 "/Subtype /Form /BBox [0 0 300 200] /Resources <</XObject <</X " +
                     ref(form + 1) + " >> >>",
                 "/X Do", false);
    // The last form takes the page's font as its own resources, so the text it shows uses /F1.
    w.stream(last, "/Subtype /Form /BBox [0 0 300 200] /Resources " + resources(5),
             std::string(kText), false);
    return w.finish("/Root 1 0 R");
}

}  // namespace

std::string nameOf(Structure structure) {
    switch (structure) {
        case Structure::arrays: return "arrays";
        case Structure::dictionaries: return "dictionaries";
        case Structure::pageTree: return "pageTree";
        case Structure::inheritance: return "inheritance";
        case Structure::prevChain: return "prevChain";
        case Structure::objectStreams: return "objectStreams";
        case Structure::fieldKids: return "fieldKids";
        case Structure::fieldParents: return "fieldParents";
        case Structure::contentArrays: return "contentArrays";
        case Structure::textArrays: return "textArrays";
        case Structure::saveRestore: return "saveRestore";
        case Structure::textObjects: return "textObjects";
        case Structure::compatibility: return "compatibility";
        case Structure::markedContent: return "markedContent";
        case Structure::inlineImages: return "inlineImages";
        case Structure::formXObjects: return "formXObjects";
        case Structure::propertyDictionaries: return "propertyDictionaries";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Structures nested in the file's objects; contentStructures() lists those nested in a page's
// content operators.
const std::vector<Structure>& engineStructures() {
    static const std::vector<Structure> structures{
        Structure::arrays,      Structure::dictionaries,  Structure::pageTree,
        Structure::inheritance, Structure::prevChain,     Structure::objectStreams,
        Structure::fieldKids,   Structure::fieldParents};
    return structures;
}

const std::vector<Structure>& contentStructures() {
    static const std::vector<Structure> structures{
        Structure::contentArrays, Structure::textArrays,    Structure::saveRestore,
        Structure::textObjects,   Structure::compatibility, Structure::markedContent,
        Structure::inlineImages,  Structure::formXObjects,  Structure::propertyDictionaries};
    return structures;
}

std::string nameOf(const Nesting& nesting) {
    return nameOf(nesting.structure) + "_" + std::to_string(nesting.depth);
}

void PrintTo(const Nesting& nesting, std::ostream* out) {
    *out << nameOf(nesting.structure) << " " << nesting.depth;
}

// Engine structures come before content ones, each structure paired with every depth in the order
// given. A flag left false drops its group, and both false give an empty list.
std::vector<Nesting> nestings(const std::vector<std::size_t>& depths, bool engine, bool content) {
    std::vector<Nesting> out;
    for (const bool ofEngine : {true, false}) {
        if (ofEngine ? !engine : !content) continue;
        for (Structure s : ofEngine ? engineStructures() : contentStructures())
            for (std::size_t depth : depths) out.push_back({s, depth, ofEngine});
    }
    return out;
}

// Throws for structures that have no fields. Depth 0 counts as 1, as in file(), and depth 2 gives
// c.c.c.
std::string fieldName(Structure structure, std::size_t depth) {
    if (structure != Structure::fieldKids && structure != Structure::fieldParents)
        throw std::invalid_argument("no field in a " + nameOf(structure) + " file");
    return repeated("c.", std::max<std::size_t>(depth, 1)) + "c";
}

std::string file(Structure structure, std::size_t depth) {
    // Depth 0 builds the same file as depth 1.
    const std::size_t d = std::max<std::size_t>(depth, 1);
    const std::string text(kText);
    switch (structure) {
        case Structure::arrays:
            // Depth 3 writes /Nested [[[0]]] into the page dictionary.
            return onePage(text, "/Nested " + repeated("[", d) + "0" + repeated("]", d));
        case Structure::dictionaries:
            return onePage(text, "/Nested " + repeated("<</A ", d) + "0" + repeated(" >>", d));
        case Structure::pageTree: return pageTree(d, false);
        case Structure::inheritance: return pageTree(d, true);
        case Structure::prevChain: return prevChain(d);
        case Structure::objectStreams: return objectStreams(d);
        case Structure::fieldKids: return fields(d, true);
        case Structure::fieldParents: return fields(d, false);
        case Structure::contentArrays:
            // The nested empty arrays are the dash-array operand of d, placed after the text.
            return onePage(text + "\n" + repeated("[", d) + repeated("]", d) + " 0 d\n");
        case Structure::textArrays:
            // The nested empty arrays sit between the two strings of the TJ array.
            return onePage("BT /F1 24 Tf 40 100 Td [(Ho) " + repeated("[", d) + repeated("]", d) +
                           " (ndo)] TJ ET\n");
        case Structure::saveRestore:
            return onePage(repeated("q ", d) + text + repeated(" Q", d) + "\n");
        case Structure::textObjects:
            return onePage(repeated("BT ", d) + "/F1 24 Tf 40 100 Td (Hondo) Tj" +
                           repeated(" ET", d) + "\n");
        case Structure::compatibility:
            return onePage(repeated("BX ", d) + text + repeated(" EX", d) + "\n");
        case Structure::markedContent:
            return onePage(repeated("/Span <</MCID 0>> BDC ", d) + text + repeated(" EMC", d) +
                           "\n");
        case Structure::inlineImages:
            // The nesting is in the inline image's /D decode array; depth 2 gives [[1 0]].
            return onePage(text + "\nq 10 0 0 10 250 150 cm BI /W 1 /H 1 /BPC 1 /IM true /D " +
                           repeated("[", d) + "1 0" + repeated("]", d) + " ID \xFF EI Q\n");
        case Structure::formXObjects: return formXObjects(d);
        case Structure::propertyDictionaries:
            // The nesting is in the property list given inline to BDC.
            return onePage("/Span " + repeated("<</A ", d) + "0" + repeated(" >>", d) + " BDC " +
                           text + " EMC\n");
    }
    // Reached only for a value outside the enumerators.
    throw std::invalid_argument("unknown structure");
}

}  // namespace nestingfiles
