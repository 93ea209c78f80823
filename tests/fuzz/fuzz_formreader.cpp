// The form reader over arbitrary files, without page text (as when no page process can be had):
// each page's widgets, their names up the /Parent chain, inherited attributes, options and
// values. Hostile input gives an exception, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "forms/reader/FormReader.h"
#include "pages/NoPages.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        PDFFile file(std::string(reinterpret_cast<const char*>(data), size));
        for (const FormField& field : FormReader::fields(file, NoPages()))
            if (field.name.size() > 4096 || field.pageIndex < 0) __builtin_trap();
    } catch (const PDFError&) {
    } catch (const PDFSecurity::Failure&) {
    }
    return 0;
}
