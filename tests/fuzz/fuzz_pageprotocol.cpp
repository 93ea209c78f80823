// Decodes arbitrary bytes as every answer a page process may send: a hostile process gets
// nothing but a refusal or a value within bounds, and a text taken is the one its encoding gives
// back, its boxes all finite and one a unit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    (void)PageProtocol::decodeRequest(bytes);
    (void)PageProtocol::decodeHello(bytes);
    if (size >= PageProtocol::imageHeadBytes)
        (void)PageProtocol::decodeImageHead(bytes.substr(0, PageProtocol::imageHeadBytes), 4,
                                            1 << 20, size - PageProtocol::imageHeadBytes);
    return 0;
}
