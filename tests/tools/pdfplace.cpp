// pdfplace FILE [--name "NOMBRE"] [--org "EMPRESA"] [--time-limit SECONDS]
// Prints the signature placements proposed for a PDF, one JSON object per line (label, 0-based
// pageIndex, rect in page space, kind "field" or "area", isSignatureBox, rank, context), then
// {"best": INDEX, "notDrawn": [FIRST, LAST]}: the default choice for a certificate of that name
// and organisation (for no certificate when neither is given; null for an empty list), and the
// pages (1-based, both included) whose cues' room the search tells from each page's drawing alone:
// on them a room the drawing leaves in doubt (under a picture, by curves or glyphs) is not drawn
// to settle it, and a cue with no other room gets no place there. Those are the pages before the
// last SignatureLocator::maxDrawnCuePages before the last page; null when there are none.
// --time-limit gives the search that long instead of its own bound (a test on a slow build).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pdf/PDFFile.h"
#include "signing/SignatureLocator.h"

constexpr const char* usage =
    "uso: pdfplace FICHERO [--name NOMBRE] [--org EMPRESA] [--time-limit SEGUNDOS]\n";

int main(int argc, char** argv) {
    std::optional<std::string> path, name, org;
    std::optional<int> seconds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--time-limit" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if ((arg == "--name" || arg == "--org") && i + 1 < argc)
            (arg == "--name" ? name : org) = std::string(argv[++i]);
        else if (!path && arg.rfind("--", 0) != 0)
            path = arg;
        else {
            std::cerr << usage;
            return 2;
        }
    }
    if (!path) {
        std::cerr << usage;
        return 2;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        std::cerr << "No se puede leer " << *path << "\n";
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        PDFFile file(std::move(bytes));
        const SignatureLocator::Deadline deadline =
            seconds ? SignatureLocator::Deadline(std::chrono::seconds(*seconds))
                    : SignatureLocator::Deadline();
        std::vector<SignaturePlacement> list = SignatureLocator::placements(file, {}, deadline);
        const auto pages = static_cast<std::int64_t>(file.pageRefs().size());
        const std::int64_t lastNotDrawn = pages - 1 - SignatureLocator::maxDrawnCuePages;
        for (const SignaturePlacement& p : list) {
            nlohmann::json line = {
                {"label", p.label},
                {"pageIndex", p.pageIndex},
                {"rect", {p.rect.x, p.rect.y, p.rect.width, p.rect.height}},
                {"kind", p.target.isField() ? "field" : "area"},
                {"isSignatureBox", p.isSignatureBox},
                {"rank", p.rank},
                {"context", p.context},
            };
            if (const auto* field = p.target.asField()) line["field"] = field->name;
            if (const auto* area = p.target.asArea()) line["page"] = area->page;
            std::cout << line.dump() << "\n";
        }
        std::optional<Certificate> certificate;
        if (name || org) {
            certificate = Certificate{};
            certificate->name = name.value_or("");
            certificate->organization = org;
        }
        std::optional<std::size_t> best =
            SignatureLocator::bestIndex(list, certificate ? &*certificate : nullptr);
        nlohmann::json last = {{"best", best ? nlohmann::json(*best) : nlohmann::json(nullptr)},
                               {"notDrawn", lastNotDrawn >= 1 ? nlohmann::json({1, lastNotDrawn})
                                                              : nlohmann::json(nullptr)}};
        std::cout << last.dump() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
