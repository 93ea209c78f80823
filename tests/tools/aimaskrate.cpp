// aimaskrate [--facts FACTS.json] [--show] FILE.pdf|TEXTS.txt ...
// How much of the forms' own text the AI privacy mask lets through: reads each PDF form as the
// application does (or each line of a text file as one text), masks every text that a decisions
// request carries (the form's name, each unit's internal name, tool tip, section, header, texts
// around it, export value and captions) with the saved facts of FACTS.json, and counts the words
// (runs of letters or digits) sent unchanged. Prints one line per file, "FILE words kept rate",
// and a last line "total words kept rate"; --show also prints each text that changed, before and
// after, as "- before" and "+ after".
// Exit 0; a file that cannot be read is reported on standard error and skipped.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "forms/ai/AIPrivacyMask.h"
#include "forms/reader/FormReader.h"
#include "pages/NoPages.h"
#include "pages/PageProcess.h"
#include "pdf/PDFFile.h"
#include "profile/ProfileStore.h"

namespace {

// Words: runs of letters or digits, as a reader counts them.
std::vector<std::string> words(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> out;
    icu::UnicodeString word;
    auto flush = [&] {
        if (word.isEmpty()) return;
        std::string w;
        word.toUTF8String(w);
        out.push_back(w);
        word.remove();
    };
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (u_isalnum(c) || u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK) {
            word.append(c);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

std::vector<std::string> requestTexts(const std::filesystem::path& path) {
    std::vector<std::string> texts;
    if (path.extension() != ".pdf") {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) texts.push_back(line);
        }
        return texts;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PDFFile file(bytes);
    // As the application reads: the page process gives the text around the fields.
    std::unique_ptr<PageProcess> pages = PageProcess::open(file.bytes());
    const std::vector<FormField> fields =
        pages ? FormReader::fields(file, *pages) : FormReader::fields(file, NoPages());
    texts.push_back(path.stem().string());
    for (const FormUnit& unit : FormReader::units(fields)) {
        const FormField& f = unit.first();
        for (const std::optional<std::string>& t : {std::optional<std::string>(f.name), f.tooltip, f.section,
                                                     f.header, std::optional<std::string>(f.left),
                                                     std::optional<std::string>(f.above),
                                                     std::optional<std::string>(f.right),
                                                     std::optional<std::string>(f.context), f.exportValue}) {
            if (t && !t->empty()) texts.push_back(*t);
        }
        for (const std::string& c : f.captions) texts.push_back(c);
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<SavedFact> facts;
    bool show = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--facts" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (auto decoded = ProfileStore::decode(json)) facts = *decoded;
        } else if (arg == "--show") {
            show = true;
        } else {
            files.push_back(arg);
        }
    }
    const AIPrivacyMask mask(facts);
    std::size_t allWords = 0;
    std::size_t allKept = 0;
    double seconds = 0;
    for (const std::string& file : files) {
        std::vector<std::string> texts;
        try {
            texts = requestTexts(file);
        } catch (const std::exception& e) {
            std::cerr << file << ": " << e.what() << "\n";
            continue;
        }
        std::size_t count = 0;
        std::size_t kept = 0;
        for (const std::string& text : texts) {
            const auto start = std::chrono::steady_clock::now();
            const std::string masked = mask(text);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::vector<std::string> before = words(text);
            std::map<std::string, int> after;
            for (const std::string& w : words(masked)) ++after[w];
            count += before.size();
            for (const std::string& w : before) {
                if (after[w]-- > 0) ++kept;
            }
            if (show && masked != text) std::cout << "- " << text << "\n+ " << masked << "\n";
        }
        allWords += count;
        allKept += kept;
        std::cout << file << " " << count << " " << kept << " "
                  << (count ? static_cast<double>(kept) / static_cast<double>(count) : 1.0) << "\n";
    }
    std::cout << "total " << allWords << " " << allKept << " "
              << (allWords ? static_cast<double>(allKept) / static_cast<double>(allWords) : 1.0) << " "
              << seconds << "s\n";
    return 0;
}
