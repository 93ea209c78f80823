#include "pages/server/PreloadedFonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace PreloadedFonts {

namespace {

// The fonts every PDF reader has (the standard fourteen), and the generic families the font
// configuration falls back to for any other name.
constexpr const char* wanted[] = {
    "Helvetica",       "Helvetica:bold",    "Helvetica:italic",   "Helvetica:bold:italic",
    "Times",           "Times:bold",        "Times:italic",       "Times:bold:italic",
    "Courier",         "Courier:bold",      "Courier:italic",     "Courier:bold:italic",
    "Symbol",          "ZapfDingbats",      "sans-serif",         "sans-serif:bold",
    "serif",           "serif:bold",        "monospace",          "monospace:bold",
};

// The kinds of font file the renderer loads from the system.
bool loadable(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "pfa" || ext == "pfb";
}

std::string fileOf(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
    return reinterpret_cast<const char*>(file);
}

// The file the renderer would take for `name`: the first loadable one in the configuration's
// order of preference.
std::string bestFile(FcConfig* config, const char* name) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (!pattern) return {};
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    std::string out;
    for (int i = 0; sorted && i < sorted->nfont && out.empty(); ++i) {
        std::string file = fileOf(sorted->fonts[i]);
        if (loadable(file)) out = std::move(file);
    }
    if (sorted) FcFontSetDestroy(sorted);
    return out;
}

}  // namespace

TrappedCalls::Files take() {
    TrappedCalls::Files out;
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return out;
    std::set<std::string> files;
    for (const char* name : wanted) {
        std::string file = bestFile(config, name);
        if (file.empty() || files.count(file)) continue;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        files.insert(file);
        out.emplace_back(std::move(file), fd);
    }
    // The configuration keeps, of its system fonts, those in the files opened (its own
    // patterns, reordered in place), and never looks at its folders again.
    FcConfigSetRescanInterval(config, 0);
    FcConfigAppFontClear(config);
    if (FcFontSet* system = FcConfigGetFonts(config, FcSetSystem)) {
        int kept = 0;
        for (int i = 0; i < system->nfont; ++i) {
            FcPattern* font = system->fonts[i];
            if (files.count(fileOf(font)))
                system->fonts[kept++] = font;
            else
                FcPatternDestroy(font);
        }
        system->nfont = kept;
    }
    return out;
}

}  // namespace PreloadedFonts
