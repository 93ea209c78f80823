// Test-only driver of the nesting generator (tests/support/NestingFiles.h):
//   nestingpdf STRUCTURE DEPTH OUT [--byte N]
//   nestingpdf --list
// Writes OUT: the one-page file with STRUCTURE (arrays, pageTree, fieldKids, saveRestore …)
// nested DEPTH deep, after the byte N when given (the first byte that some fuzzers read as their
// mode). --list prints the structures, those the engine follows first, one a line.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/NestingFiles.h"

namespace {

int usage() {
    std::cerr << "uso: nestingpdf ESTRUCTURA PROFUNDIDAD SALIDA [--byte N] | nestingpdf --list\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<nestingfiles::Structure> all = nestingfiles::engineStructures();
    for (auto structure : nestingfiles::contentStructures()) all.push_back(structure);
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (auto structure : all) std::cout << nestingfiles::nameOf(structure) << "\n";
        return 0;
    }
    if (argc != 4 && argc != 6) return usage();
    std::string prefix;
    try {
        if (argc == 6) {
            if (std::string(argv[4]) != "--byte") return usage();
            const int byte = std::stoi(argv[5]);
            if (byte < 0 || byte > 255) return usage();
            prefix.push_back(static_cast<char>(byte));
        }
        const std::size_t depth = std::stoul(argv[2]);
        for (auto structure : all) {
            if (nestingfiles::nameOf(structure) != argv[1]) continue;
            std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
            out << prefix << nestingfiles::file(structure, depth);
            out.close();
            if (!out) {
                std::cerr << "No se puede escribir " << argv[3] << "\n";
                return 1;
            }
            return 0;
        }
    } catch (const std::exception&) {
        return usage();
    }
    return usage();
}
