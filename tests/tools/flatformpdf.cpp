// flatformpdf PAGES OUT [DESIGN] [--filtro FILTER] [--esquinas SHARE] [--trazo WIDTH] [--alto
// HEIGHT]: writes a flat form of that many pages for the desktop sessions and the benchmarks
// (tests/support/FormFixtures.h), signed at the foot of its last page («Fdo.: El solicitante»).
// DESIGN «impreso» (the default): grey bands under its labels, a logo of curves, boxes with
// corners of 2 pt, fill lines, a tick column; «redondeado»: the same with corners of 4 pt and more
// and rounded tick boxes; «tablas»: ruled two-column tables with grey header rows and section
// bars, a row of 24 boxes, a ruled tick column, on a crop box offset inside its media box;
// «casillas»: a questionnaire of tick-box grids (Sí / No / N.A., a scale of 1 to 5, a ruled
// table of answers, two columns of Sí / No), boxes of several sizes and line widths;
// «manual»: no form, the pages of a typeset manual; «cajas»: three labelled boxes of one design a
// page as the common Python PDF library writes them (FormFixtures' boxDesignPages), HEIGHT points
// high (18 by default) with borders WIDTH points wide (1 by default), stored through ASCII85 and
// Flate unless FILTER says otherwise. FILTER stores every content stream
// (tests/support/ContentFilters.h: «a85-flate» as that library writes them, «lzw», «flate», …;
// «ninguno», the default, stores them as they are). SHARE gives every box of «redondeado» (tick
// boxes too) and of «cajas» corners of that share of its smaller side, from 0 to 0.5 (round ends).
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
        "uso: flatformpdf PÁGINAS SALIDA [impreso|redondeado|tablas|casillas|manual|cajas] "
        "[--filtro FILTRO] [--esquinas FRACCIÓN] [--trazo ANCHO] [--alto ALTO]\n";
    std::optional<fixtures::ContentFilter> filter = fixtures::ContentFilter::none;
    bool filterGiven = false;
    std::optional<double> corners;
    bool cornersValid = true;
    // A number of the range [lo, hi], or nothing.
    auto numberIn = [](std::string_view text, double lo, double hi) -> std::optional<double> {
        double v = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc() ||
            !(v >= lo && v <= hi))
            return std::nullopt;
        return v;
    };
    std::optional<double> lineWidth = 1, height = 18;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--filtro") == 0 && i + 1 < argc) {
            filter = fixtures::filterNamed(argv[++i]);
            filterGiven = true;
        } else if (std::strcmp(argv[i], "--trazo") == 0 && i + 1 < argc) {
            lineWidth = numberIn(argv[++i], 0.1, 4);
        } else if (std::strcmp(argv[i], "--alto") == 0 && i + 1 < argc) {
            height = numberIn(argv[++i], 8, 40);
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
    const std::string_view designName = positional.size() == 3 ? positional[2] : "impreso";
    const bool boxes = designName == "cajas";
    const std::optional<formfixtures::FlatDesign> design = formfixtures::flatDesign(designName);
    if (positional.size() < 2 || positional.size() > 3 || (!design && !boxes) || !filter ||
        !cornersValid || !lineWidth || !height ||
        std::from_chars(count.data(), count.data() + count.size(), pages).ec != std::errc() ||
        pages <= 0 || pages > 5000) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        formfixtures::FormSpec spec;
        if (boxes) {
            const formfixtures::BoxDesign box{corners.value_or(0) * *height, *lineWidth, *height};
            spec = formfixtures::boxDesignPages(
                std::vector<formfixtures::BoxDesign>(static_cast<std::size_t>(pages), box));
            if (filterGiven) spec.contentFilter = *filter;
        } else {
            spec = formfixtures::flatForm(*design, pages, corners);
            spec.contentFilter = *filter;
        }
        // Signed at the foot of its last page, as such forms are.
        spec.pages.back().texts.push_back({300, 80, "Fdo.: El solicitante", 10});
        testutil::writeFile(std::string(positional[1]), formfixtures::formPDF(spec));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
