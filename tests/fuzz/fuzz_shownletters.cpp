// Reads arbitrary bytes opened as a PDF the way the placement search screens its pages: what each
// page's content shows, through its fonts, forms and filters, and whether those letters could hold
// a signature or role word. Must stay within its bounds, never crash or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/server/content/ShownText.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"
#include "pages/server/content/CueLetters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        PDFFile file(std::string(reinterpret_cast<const char*>(data), size));
        const std::vector<PDFRef> pages = file.pageRefs();
        ShownText::Reader reader(file);
        for (std::size_t i = 0; i < std::min<std::size_t>(pages.size(), 64); ++i) {
            const std::optional<ShownText> shown = reader.read(pages[i]);
            if (!shown) continue;
            for (const ShownText::Stretch& s : shown->unbroken)
                if (s.begin >= s.end || s.end > shown->text.size()) __builtin_trap();
            (void)CueLetters::mayHold(*shown);
        }
    } catch (const PDFError&) {
    } catch (const PDFSecurity::Failure&) {
    }
    return 0;
}
