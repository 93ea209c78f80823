// Reads arbitrary bytes opened as a PDF as the page process reads its pages' content for the
// application: each page's weight, its work, its drawing (sent over the wire or refused) and
// whether its content may show a signature word, over a few threads. Must stay within its bounds,
// never crash or hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/PageProtocol.h"
#include "pages/server/content/PageContentReader.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<PDFRef> pages;
    try {
        PDFFile file(bytes);
        pages = file.pageRefs();
    } catch (const PDFError&) {
        return 0;
    } catch (const PDFSecurity::Failure&) {
        return 0;
    }
    if (pages.size() > 64) pages.resize(64);
    PageContentReader reader(bytes);
    for (const PDFRef& page : pages) {
        (void)reader.weight(page);
        if (std::optional<PageWork> work = reader.work(page, 1000, 1000))
            if (!PageProtocol::decodeWork(PageProtocol::encode(*work))) __builtin_trap();
        if (std::optional<DrawnInk> drawn = reader.drawing(page))
            if (std::optional<std::string> sent = PageProtocol::encode(*drawn))
                if (!PageProtocol::decodeDrawing(*sent)) __builtin_trap();
    }
    const std::vector<std::uint8_t> free =
        reader.freeOfCues(pages, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (free.size() != pages.size()) __builtin_trap();
    return 0;
}
