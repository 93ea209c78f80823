// flatformpdf PAGES OUT [DESIGN] [--filtro FILTER] [--esquinas SHARE]: writes a flat form of that
// many pages for the desktop sessions and the benchmarks (tests/support/FormFixtures.h), signed at
// the foot of its last page («Fdo.: El solicitante»). DESIGN «impreso» (the default): grey bands
// under its labels, a logo of curves, boxes with corners of 2 pt, fill lines, a tick column;
// «redondeado»: the same with corners of 4 pt and more and rounded tick boxes; «tablas»: ruled
// two-column tables with grey header rows and section bars, a row of 24 boxes, a ruled tick column,
// on a crop box offset inside its media box; «manual»: no form, the pages of a typeset manual.
// FILTER stores every content stream (tests/support/ContentFilters.h: «a85-flate» as the common
// Python PDF library writes them, «lzw», «flate», …; «ninguno», the default, stores them as they
// are). SHARE gives every box of «redondeado» (tick boxes too) corners of that share of its smaller
// side, from 0 to 0.5 (round ends).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/FormFixtures.h"
#include "support/TestUtil.h"

int main(int argc, char** argv) {
    constexpr const char* usage =
        "uso: flatformpdf PÁGINAS SALIDA [impreso|redondeado|tablas|manual] [--filtro FILTRO] "
        "[--esquinas FRACCIÓN]\n";
    std::optional<fixtures::ContentFilter> filter = fixtures::ContentFilter::none;
    std::optional<double> corners;
    bool cornersValid = true;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--filtro") == 0 && i + 1 < argc) {
            filter = fixtures::filterNamed(argv[++i]);
        } else if (std::strcmp(argv[i], "--esquinas") == 0 && i + 1 < argc) {
            const std::string_view share = argv[++i];
            double v = -1;
            cornersValid = std::from_chars(share.data(), share.data() + share.size(), v).ec ==
                               std::errc() &&
                           v >= 0 && v <= 0.5;
            corners = v;
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    int pages = 0;
    const std::string_view count = positional.size() >= 2 ? positional[0] : "";
    const std::optional<formfixtures::FlatDesign> design =
        formfixtures::flatDesign(positional.size() == 3 ? positional[2] : "impreso");
    if (positional.size() < 2 || positional.size() > 3 || !design || !filter || !cornersValid ||
        std::from_chars(count.data(), count.data() + count.size(), pages).ec != std::errc() ||
        pages <= 0 || pages > 5000) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        formfixtures::FormSpec spec = formfixtures::flatForm(*design, pages, corners);
        spec.contentFilter = *filter;
        // Signed at the foot of its last page, as such forms are.
        spec.pages.back().texts.push_back({300, 80, "Fdo.: El solicitante", 10});
        testutil::writeFile(std::string(positional[1]), formfixtures::formPDF(spec));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
