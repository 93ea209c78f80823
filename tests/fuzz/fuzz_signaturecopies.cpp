// Copies of the signature stamped on the pages of arbitrary files, as the signing run adds them
// before it signs: handwritten pictures on the pages the input's first byte names. Hostile input
// gives an exception, never a crash, a hang or a short output.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "signing/SignatureCopies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    std::string pdf(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const Handwriting handwriting = [] {
        RasterImage image;
        image.width = 4;
        image.height = 2;
        image.rgba.assign(4 * 2 * 4, 255);
        return Handwriting(std::move(image));
    }();
    std::vector<SignatureCopy> copies;
    for (int k = 0; k < 1 + (mode >> 6); ++k) {
        SignatureCopy copy;
        copy.pageIndex = (mode >> (2 * k)) & 3;
        copy.rect = {20.0 + 30 * k, 20, 60, 24};
        copy.handwritten = true;
        copies.push_back(copy);
    }
    try {
        const std::string out = SignatureCopies::add(copies, std::nullopt, handwriting, pdf);
        if (out.size() < size - 1) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
