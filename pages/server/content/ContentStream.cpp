#include "pages/server/content/ContentStream.h"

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
        if (array->size() > BoundedDecode::maxStages) return std::nullopt;
        for (const PDFObject& element : *array) names.push_back(file.resolve(&element));
    } else {
        return std::nullopt;
    }
    const PDFObject* parms = file.resolve(stream.dictionary.get("DecodeParms"));
    if (!parms) parms = file.resolve(stream.dictionary.get("DP"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string* name = names[i] ? names[i]->name() : nullptr;
        std::optional<BoundedDecode::Filter> kind =
            name ? BoundedDecode::named(*name) : std::nullopt;
        if (!kind) return std::nullopt;
        BoundedDecode::Stage stage;
        stage.filter = *kind;
        const PDFObject* p = parms;
        if (p && p->array()) p = i < p->array()->size() ? &(*p->array())[i] : nullptr;
        if (const PDFDictionary* d = file.dictionary(p)) {
            auto integer = [&](const char* key, int fallback) {
                const PDFObject* v = file.resolve(d->get(key));
                std::optional<std::int64_t> n = v ? v->integer() : std::nullopt;
                return n && *n >= -1000000000 && *n <= 1000000000 ? static_cast<int>(*n)
                                                                  : fallback;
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

Read append(PDFFile& file, const PDFStream& stream, std::size_t limit, std::string& out) {
    const std::size_t room = limit + 1 > out.size() ? limit + 1 - out.size() : 0;
    std::optional<std::vector<BoundedDecode::Stage>> stages = chain(file, stream);
    if (!stages) return Read::unreadable;
    switch (BoundedDecode::decode(stream.data, *stages, room, out)) {
        case BoundedDecode::End::overrun: return Read::beyond;
        case BoundedDecode::End::unreadable: return Read::unreadable;
        default: return Read::whole;
    }
}

}  // namespace ContentStream
