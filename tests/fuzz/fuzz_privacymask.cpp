// The privacy mask over arbitrary saved facts and text: the input's lines up to the first empty
// line are saved facts ("kind=value"), the rest is the text to mask. Must never crash or hang, and
// what it gives back is never longer than a placeholder for each code point of the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/ai/AIPrivacyMask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n\n");
    const std::string_view head =
        split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 2);
    std::vector<SavedFact> facts;
    std::size_t at = 0;
    while (at < head.size() && facts.size() < 64) {
        std::size_t end = head.find('\n', at);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            SavedFact& fact = facts.emplace_back();
            fact.owner = facts.size() % 3 == 0 ? "empresa" : "persona";
            fact.kind = std::string(line.substr(0, equals));
            fact.value = std::string(line.substr(equals + 1));
        }
        at = end + 1;
    }
    const AIPrivacyMask mask(facts);
    const std::string masked = mask(text);
    if (masked.size() > 12 * text.size() + 12) std::abort();
    return 0;
}
