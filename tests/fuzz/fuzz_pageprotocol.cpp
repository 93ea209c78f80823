// Decodes arbitrary bytes as every answer a page process may send: a hostile process gets
// nothing but a refusal or a value within bounds, and a text or a drawing taken is the one its
// encoding gives back, its numbers all finite (a text's boxes one a unit).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pages/PageProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (std::optional<PageText> text = PageProtocol::decodeText(bytes)) {
        if (text->boxes.size() != text->text.size()) std::abort();
        for (const PageTextBox& b : text->boxes)
            if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) ||
                !std::isfinite(b.height))
                std::abort();
        std::optional<PageText> again = PageProtocol::decodeText(PageProtocol::encode(*text));
        if (!again || again->text != text->text || again->boxes.size() != text->boxes.size() ||
            (!text->boxes.empty() &&
             std::memcmp(again->boxes.data(), text->boxes.data(),
                         text->boxes.size() * sizeof(PageTextBox)) != 0))
            std::abort();
    }
    if (std::optional<std::u16string> words = PageProtocol::decodeWords(bytes))
        if (words->size() > bytes.size() / 2) std::abort();
    PDFRef page;
    if (std::optional<DrawnInk> drawn = PageProtocol::decodeDrawing(bytes, &page)) {
        // Every number finite, every kind one the ink map knows, and the same drawing again
        // from its own encoding.
        std::size_t segments = 0;
        for (const InkShape& s : drawn->shapes) {
            if (!std::isfinite(s.rect.x) || !std::isfinite(s.rect.y) ||
                !std::isfinite(s.rect.width) || !std::isfinite(s.rect.height) ||
                !std::isfinite(s.darkness) || static_cast<int>(s.kind) > 2 ||
                static_cast<int>(s.edges) > 2)
                std::abort();
            if (s.stroke) segments += s.stroke->segments.size();
        }
        if (drawn->shapes.size() > PageProtocol::maxDrawingShapes ||
            segments > PageProtocol::maxDrawingSegments)
            std::abort();
        const std::optional<std::string> again = PageProtocol::encode(*drawn, page);
        if (!again || *again != bytes) std::abort();
    }
    if (std::optional<PageWork> work = PageProtocol::decodeWork(bytes, &page))
        if (PageProtocol::encode(*work, page) != bytes) std::abort();
    if (size > 5)
        if (std::optional<std::vector<bool>> free = PageProtocol::decodeScreen(bytes, size - 5))
            if (free->size() != size - 5) std::abort();
    if (std::optional<PageProtocol::Request> request = PageProtocol::decodeRequest(bytes))
        if (request->pages.size() > PageContent::maxScreenedPages) std::abort();
    (void)PageProtocol::decodeHello(bytes);
    if (size >= PageProtocol::imageHeadBytes)
        (void)PageProtocol::decodeImageHead(bytes.substr(0, PageProtocol::imageHeadBytes), 4,
                                            1 << 20, size - PageProtocol::imageHeadBytes);
    return 0;
}
