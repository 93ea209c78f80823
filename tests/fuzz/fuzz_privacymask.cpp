// The privacy mask over arbitrary saved facts, a certificate and text: the input's lines up to the
// first empty line are saved facts ("kind=value") or the certificate's fields ("cert.holder=…",
// "cert.given=…", "cert.surnames=…", "cert.id=…", "cert.organization=…", "cert.email=…"), the rest
// is the text to mask. Must never crash or hang; what it gives back is never longer than a
// placeholder for each code point of the text, and is UTF-8 whenever the text is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/ai/AILexicon.h"
#include "forms/ai/AIPrivacyMask.h"
#include "forms/ai/AIText.h"

// The dictionaries are loaded once before the first input, whose time limit they would take.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)AILexicon::standard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n\n");
    const std::string_view head =
        split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 2);
    std::vector<SavedFact> facts;
    Certificate certificate;
    std::size_t at = 0;
    while (at < head.size() && facts.size() < 64) {
        std::size_t end = head.find('\n', at);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(at, end - at);
        const std::size_t equals = line.find('=');
        const std::string_view key = equals == std::string_view::npos ? line : line.substr(0, equals);
        const std::string value = equals == std::string_view::npos ? "" : std::string(line.substr(equals + 1));
        if (key == "cert.holder") {
            certificate.holder = value;
        } else if (key == "cert.given") {
            certificate.givenName = value;
        } else if (key == "cert.surnames") {
            certificate.surnames = value;
        } else if (key == "cert.id") {
            certificate.idNumber = value;
        } else if (key == "cert.organization") {
            certificate.organization = value;
        } else if (key == "cert.email") {
            certificate.email = value;
        } else if (equals != std::string_view::npos) {
            SavedFact& fact = facts.emplace_back();
            fact.owner = facts.size() % 3 == 0 ? "empresa" : "persona";
            fact.kind = std::string(line.substr(0, equals));
            fact.value = std::string(line.substr(equals + 1));
        }
        at = end + 1;
    }
    const AIPrivacyMask mask(facts, {certificate});
    const std::string masked = mask(text);
    if (masked.size() > 12 * text.size() + 12) std::abort();
    if (AIText::isUTF8(text) && !AIText::isUTF8(masked)) std::abort();
    return 0;
}
