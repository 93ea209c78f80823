#include "pages/server/PreloadedFonts.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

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
    // The fonts a document's Japanese, Chinese and Korean text falls back to, where the system
    // has them.
    "sans-serif:lang=ja", "serif:lang=ja",    "sans-serif:lang=zh-cn", "serif:lang=zh-cn",
    "sans-serif:lang=zh-tw", "sans-serif:lang=ko",
};

// Poppler's own data, where it looks for them by path when a page needs them: the character maps
// of the character collections (Adobe-Japan1, Adobe-GB1...), which a font the document does not
// embed names as its encoding (UniJIS-UCS2-H...), and each collection's table of the Unicode
// value of its characters. Without its map such a font has no glyph and its text no letter.
constexpr const char* characterMaps = "/usr/share/poppler/cMap";
constexpr const char* unicodeTables = "/usr/share/poppler/cidToUnicode";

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

// The files (or, with `folders`, the folders) directly in `folder`, as `folder` + "/" + name,
// sorted.
std::vector<std::string> filesIn(const std::string& folder, bool folders = false) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        unsigned char type = entry->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN || type == DT_LNK)
            type = ::stat(path.c_str(), &info) != 0 ? DT_UNKNOWN
                   : S_ISDIR(info.st_mode)          ? DT_DIR
                   : S_ISREG(info.st_mode)          ? DT_REG
                                                    : DT_UNKNOWN;
        if (type == (folders ? DT_DIR : DT_REG)) out.push_back(path);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

// Opens Poppler's character maps and tables for reading, after the files in `out`: the files
// opened ahead take at most half of the process's descriptors (Poppler's data hold some 250
// files in all; a process is usually allowed a thousand descriptors or more).
void openCharacterMaps(TrappedCalls::Files& out) {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return;
    const std::size_t limit = descriptors.rlim_cur == RLIM_INFINITY
                                  ? std::size_t(1) << 20
                                  : static_cast<std::size_t>(descriptors.rlim_cur);
    std::vector<std::string> paths = filesIn(unicodeTables);
    for (const std::string& collection : filesIn(characterMaps, true)) {
        const std::vector<std::string> maps = filesIn(collection);
        paths.insert(paths.end(), maps.begin(), maps.end());
    }
    for (const std::string& path : paths) {
        if (out.size() >= limit / 2) break;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) out.emplace_back(path, fd);
    }
}

}  // namespace

TrappedCalls::Files take() {
    TrappedCalls::Files out;
    FcConfig* config = FcConfigGetCurrent();
    if (!config) {
        openCharacterMaps(out);
        return out;
    }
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
    openCharacterMaps(out);
    return out;
}

}  // namespace PreloadedFonts
