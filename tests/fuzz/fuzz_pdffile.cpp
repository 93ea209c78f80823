// Opens arbitrary bytes as a PDF file and reads everything a caller would: every listed object,
// the page tree with inherited attributes and display spaces, and the decoded data of every
// stream; then writes the updates the page processes' copies end with (the whole document, and
// its last page alone), and opens them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/DisplaySpace.h"
#include "pages/PageCopy.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"
#include "pdf/PDFFilters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        PDFFile file(std::string(reinterpret_cast<const char*>(data), size));
        const std::vector<PDFRef> pages = file.pageRefs();
        for (PDFRef page : pages) {
            file.inherited("Rotate", page);
            file.inherited("Resources", page);
            (void)DisplaySpace::of(file, page);
        }
        file.catalog();
        (void)file.size();
        for (const std::string& update :
             {PageCopy::update(file),
              pages.empty() ? std::string() : PageCopy::onePage(file, pages.back())}) {
            if (update.empty()) continue;
            try {
                PDFFile copy(std::string(file.bytes()) + update);
                (void)copy.pageRefs();
            } catch (const PDFError&) {
            }
        }
        int streams = 0;
        for (const auto& entry : file.entries()) {
            const PDFObject* object = file.object(PDFRef(entry.first));
            if (!object || !object->stream() || ++streams > 64) continue;
            try {
                PDFFilters::decode(object->stream()->data, object->stream()->dictionary);
            } catch (const PDFError&) {
            }
        }
    } catch (const PDFError&) {
    } catch (const PDFSecurity::Failure&) {
    }
    return 0;
}
