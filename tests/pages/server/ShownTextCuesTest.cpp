// The pages a placement search tells free of signature words by what their content shows, without
// the text engine: never one whose text, as the page process lays it out, holds such a word,
// however the content splits, orders, spaces, encodes or nests the word's letters; and ordinary
// running text is told free of them through every kind of font the reading knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages/PageLimits.h"
#include "pages/PageProcess.h"
#include "pages/server/content/CueLetters.h"
#include "pages/server/content/ShownText.h"
#include "pdf/PDFFile.h"
#include "signing/SignatureCues.h"
#include "support/ContentFilters.h"
#include "support/PDFFixtures.h"
#include "support/TestUtil.h"

namespace {

// Fonts of the fixture, each drawing the code of a character at 600 thousandths of its size:
//   F1 Helvetica, WinAnsi;  F2 Helvetica with /Differences putting a..z at codes 1..26;
//   F3 a TrueType font that is not embedded, known only through its /ToUnicode map (code c+1
//   for character c of ASCII); F4 a font of two-byte codes (Identity-H), code 0x0100 + c for
//   character c, through its /ToUnicode map.
std::string widths() {
    std::string w = "[";
    for (int c = 0; c < 256; ++c) w += " 600";
    return w + "]";
}

std::string toUnicode(int codeBytes, int offset) {
    std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <";
    map += codeBytes == 1 ? "00> <FF" : "0000> <FFFF";
    map += "> endcodespacerange\n1 beginbfrange\n";
    char line[80];
    if (codeBytes == 1)
        std::snprintf(line, sizeof line, "<%02X> <%02X> <0020>\n", 0x20 + offset, 0x7E + offset);
    else
        std::snprintf(line, sizeof line, "<%04X> <%04X> <0020>\n", 0x20 + offset, 0x7E + offset);
    return map + line +
           "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// A string operand drawing `text` in font `font`.
std::string encoded(const std::string& text, int font) {
    char hex[8];
    std::string out = "<";
    for (unsigned char c : text) {
        unsigned code = c;
        if (font == 2)
            code = (c >= 'a' && c <= 'z') ? c - 'a' + 1 : (c >= 'A' && c <= 'Z') ? c - 'A' + 1 : c;
        if (font == 3) code = c + 1;
        if (font == 4)
            std::snprintf(hex, sizeof hex, "%04X", 0x100 + c);
        else
            std::snprintf(hex, sizeof hex, "%02X", code);
        out += hex;
    }
    return out + ">";
}

// Each page's content stream, and the text its form XObject /Fm1 shows.
struct Document {
    std::vector<std::string> pages;
    std::vector<std::string> forms;
};

std::string build(const Document& doc) {
    fixtures::FixtureWriter w;
    const int64_t n = static_cast<int64_t>(doc.pages.size());
    std::string kids;
    for (int64_t i = 0; i < n; ++i) kids += " " + std::to_string(20 + 3 * i) + " 0 R";
    w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.object(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + ">>");
    w.object(3,
             "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
             "/FirstChar 0 /Widths " +
                 widths() + ">>");
    std::string differences = "[1";
    for (char c = 'a'; c <= 'z'; ++c) differences += std::string(" /") + c;
    w.object(4, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /Widths " +
                    widths() + " /Encoding <</Type /Encoding /Differences " + differences +
                    " 32 /space]>>>>");
    w.object(5, "<</Type /Font /Subtype /TrueType /BaseFont /Ejemplo /FirstChar 0 /Widths " +
                    widths() + " /ToUnicode 6 0 R /FontDescriptor 9 0 R>>");
    w.stream(6, "", toUnicode(1, 1));
    w.object(7,
             "<</Type /Font /Subtype /Type0 /BaseFont /EjemploCID /Encoding /Identity-H "
             "/DescendantFonts [8 0 R] /ToUnicode 10 0 R>>");
    w.object(8,
             "<</Type /Font /Subtype /CIDFontType2 /BaseFont /EjemploCID /DW 600 "
             "/CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>> "
             "/FontDescriptor 9 0 R>>");
    w.object(9,
             "<</Type /FontDescriptor /FontName /Ejemplo /Flags 32 /FontBBox [0 -200 600 800] "
             "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80>>");
    w.stream(10, "", toUnicode(2, 0x100));
    w.object(11, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    w.object(12, "<</Type /Font /Subtype /Type1 /BaseFont /Times-Roman>>");
    w.object(13, "<</Type /Font /Subtype /Type1 /BaseFont /Courier>>");
    // F8 shows its digits' codes as letters; F9 draws the digit 1 narrower than the others.
    w.object(14, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /Widths " +
                     widths() +
                     " /Encoding <</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences "
                     "[48 /f /d /o /a /s /i /r /m /n /e]>>>>");
    std::string narrowOne = widths();
    narrowOne.replace(1 + 4 * '1', 4, " 300");
    w.object(15, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                 "/FirstChar 0 /Widths " + narrowOne + ">>");
    const std::string fonts =
        "/Font <</F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 7 0 R /F5 11 0 R /F6 12 0 R /F7 13 0 R "
        "/F8 14 0 R /F9 15 0 R>>";
    for (int64_t i = 0; i < n; ++i) {
        const int64_t at = 20 + 3 * i;
        w.object(at, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources <<" + fonts +
                         " /XObject <</Fm1 " + std::to_string(at + 2) + " 0 R>>>> /Contents " +
                         std::to_string(at + 1) + " 0 R>>");
        w.stream(at + 1, "", doc.pages[static_cast<std::size_t>(i)], i % 2 == 0);
        const std::size_t k = static_cast<std::size_t>(i);
        w.stream(at + 2,
                 "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources <<" + fonts + ">>",
                 "BT /F1 12 Tf 0 0 Td (" + (k < doc.forms.size() ? doc.forms[k] : "") + ") Tj ET");
    }
    return w.finishClassic("/Root 1 0 R");
}

// The text-showing of `text` at (x, y) in font `font` at 12 points.
std::string show(const std::string& text, int font, double x, double y) {
    return "BT /F" + std::to_string(font) + " 12 Tf " + std::to_string(x) + " " +
           std::to_string(y) + " Td " + encoded(text, font) + " Tj ET\n";
}

struct Verdict {
    bool toldFree = false;  // the content reading says no word can be there
    bool known = false;     // the content reading could tell the page at all
    bool holds = false;     // the page process's text holds a cue or role word
    bool takes = false;     // and the search takes one of them, by the lines they stand on
};

std::u16string lowered(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

// Whether the search takes a cue or role word of the text as an anchor, by its lines alone (the
// boxes aside): a signature word on a short line, a name word anywhere, a word on a long line
// only where it stands alone and a colon follows soon; a role on a line of at most 40
// characters with no colon and no signature word.
bool takesAWord(std::u16string_view text) {
    using namespace SignatureCues;
    const std::vector<TextRange> cues = matches(Pattern::cue, text);
    auto lineOf = [&](std::size_t q) {
        const TextRange line = fullLine(text, q);
        return std::make_pair(line, lowered(text.substr(line.location, line.length)));
    };
    for (const TextRange& m : cues) {
        const std::u16string keyword = lowered(text.substr(m.location, m.length));
        const std::u16string line = lineOf(m.location).second;
        if (line.find(u"electr") != std::u16string::npos ||
            line.find(u"digital") != std::u16string::npos)
            continue;
        if (keyword.starts_with(u"fdo") || keyword.starts_with(u"asdo") || line.size() < 51)
            return true;
        const std::size_t end = text.find_first_of(u"\n\r", m.location);
        const std::u16string_view segment =
            text.substr(m.location, (end == std::u16string::npos ? text.size() : end) - m.location);
        if (standsAlone(text, m.location) && segment.substr(0, 45).find(u':') != segment.npos)
            return true;
    }
    for (const TextRange& m : matches(Pattern::role, text)) {
        const auto [lineRange, line] = lineOf(m.location);
        const TextRange range = lineRange;
        const bool cueInside = std::any_of(cues.begin(), cues.end(), [&](const TextRange& c) {
            return c.location >= range.location && c.location < range.end();
        });
        if (line.size() <= 40 && line.find(u':') == std::u16string::npos && !cueInside)
            return true;
    }
    return false;
}

std::vector<Verdict> judge(const std::string& pdf) {
    PDFFile file(pdf);
    ShownText::Reader reader(file);
    std::unique_ptr<PageProcess> pages = PageProcess::open(pdf);
    EXPECT_TRUE(pages);
    std::vector<Verdict> out;
    const std::vector<PDFRef> refs = file.pageRefs();
    // The page process's answer, as the search asks it, is the reading's here (asked a few
    // pages at a time, each well within the time a screen is given).
    std::vector<bool> told;
    for (std::size_t from = 0; pages && from < refs.size(); from += 32) {
        const std::vector<PDFRef> some(refs.begin() + static_cast<long>(from),
                                       refs.begin() + static_cast<long>(
                                                          std::min(refs.size(), from + 32)));
        const std::vector<bool> free = pages->freeOfCues(static_cast<int>(from), some);
        told.insert(told.end(), free.begin(), free.end());
    }
    EXPECT_EQ(told.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        Verdict v;
        std::optional<ShownText> shown = reader.read(refs[i]);
        v.known = shown.has_value();
        v.toldFree = shown && !CueLetters::mayHold(*shown);
        if (i < told.size()) {
            EXPECT_EQ(told[i], v.toldFree) << "page " << i;
        }
        std::optional<PageText> text = pages ? pages->text(static_cast<int>(i)) : std::nullopt;
        v.holds = text && SignatureCues::hasAnchorWords(text->text);
        v.takes = v.holds && takesAWord(text->text);
        out.push_back(v);
    }
    return out;
}

}  // namespace

// Words cut into pieces shown in every order, each piece a string of its own or a part of one,
// adjacent, kerned, spaced, in each font, in a form, on a line of other words.
TEST(ShownTextCues, NoPageWhoseTextHoldsAWordIsToldFreeOfIt) {
    const std::vector<std::string> words{"Firma",     "Fdo.",        "INTERESADO", "solicitante",
                                         "Firmante",  "declarant",   "Signature",  "asdo",
                                         "licitador", "contratista", "FIRMADO",    "signed"};
    const std::vector<std::string> filler{"de", "la", "carta", "que", "sigue", "sin", "mas",
                                          "a",  "ma", "Fir",   "do",  "ante",  "ado"};
    std::mt19937 random(20260209);
    Document doc;
    for (int page = 0; page < 240; ++page) {
        doc.forms.push_back(filler[random() % filler.size()]);
        const std::string& word = words[random() % words.size()];
        // Up to four pieces at cut points chosen at random.
        std::vector<std::size_t> cuts{0, word.size()};
        for (int k = random() % 4; k > 0; --k) cuts.push_back(1 + random() % (word.size() - 1));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        struct Piece {
            std::string text;
            double x;
        };
        std::vector<Piece> pieces;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
            pieces.push_back({word.substr(cuts[k], cuts[k + 1] - cuts[k]), 72 + 7.2 * cuts[k]});
        const int way = page % 8;
        if (way == 1 || way == 5) std::reverse(pieces.begin(), pieces.end());
        if (way == 3) std::shuffle(pieces.begin(), pieces.end(), random);
        std::string content = show(
            filler[random() % filler.size()] + " " + filler[random() % filler.size()], 1, 300, 600);
        const int font = 1 + static_cast<int>(random() % 4);
        const double y = 700;
        if (way == 2) {
            // One TJ array, the pieces kerned a little.
            content += "BT /F" + std::to_string(font) + " 12 Tf 72 700 Td [";
            for (const Piece& p : pieces)
                content += encoded(p.text, font) + " -" + std::to_string(random() % 30) + " ";
            content += "] TJ ET\n";
        } else if (way == 4 && word.size() > 2) {
            // The end of the word drawn by a form, the rest beside it.
            doc.forms.back() = word.substr(word.size() - 2);
            content += show(word.substr(0, word.size() - 2), 1, 72, y);
            content +=
                "q 1 0 0 1 " + std::to_string(72 + 7.2 * (word.size() - 2)) + " 700 cm /Fm1 Do Q\n";
        } else if (way == 6) {
            // Letter-spaced: the text engine may keep the letters apart or not.
            content += "BT /F1 12 Tf 0.8 Tc 72 700 Td " + encoded(word, 1) + " Tj ET\n";
        } else if (way == 7) {
            // Each piece in a font of its own, pieces of other words between them in the content.
            for (const Piece& p : pieces)
                content += show(p.text, 1 + static_cast<int>(random() % 4), p.x, y) +
                           show(filler[random() % filler.size()], 1, 300, 500);
        } else {
            for (const Piece& p : pieces) content += show(p.text, font, p.x, y);
        }
        doc.pages.push_back(content);
    }
    // Pages that hold the words only as pieces of other lines, scattered.
    for (int page = 0; page < 60; ++page) {
        std::string content;
        for (int k = 0; k < 6; ++k)
            content +=
                show(filler[random() % filler.size()], 1 + static_cast<int>(random() % 4),
                     72 + 7.2 * static_cast<double>(random() % 40), 700 - 14.0 * (random() % 3));
        doc.pages.push_back(content);
    }
    const std::vector<Verdict> verdicts = judge(build(doc));
    int holding = 0, told = 0;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (verdicts[i].holds) {
            ++holding;
            EXPECT_FALSE(verdicts[i].toldFree) << "page " << i << ": " << doc.pages[i];
        }
        told += verdicts[i].toldFree;
    }
    // The cases reach both answers.
    EXPECT_GT(holding, 150);
    EXPECT_GT(told, 5);
}

// Running text without any of the words, in every font the reading knows, kerned, in a form:
// told free of them without the text engine, as the text engine agrees.
TEST(ShownTextCues, OrdinaryTextIsToldFreeOfWordsThroughEveryKnownFont) {
    Document doc;
    const std::string line = "Texto de la carta, que sigue sin mas novedad. 2026";
    for (int font = 1; font <= 4; ++font) {
        std::string content;
        for (int k = 0; k < 30; ++k) content += show(line, font, 72, 780 - 14.0 * k);
        content += "BT /F" + std::to_string(font) + " 11 Tf 72 300 Td [" + encoded("Ma", font) +
                   " 40 " + encoded("drid, a 9 de diciembre", font) + "] TJ ET\n";
        content += "q 1 0 0 1 72 200 cm /Fm1 Do Q\n";
        doc.pages.push_back(content);
        doc.forms.push_back("Expediente");
    }
    const std::vector<Verdict> verdicts = judge(build(doc));
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_FALSE(verdicts[i].holds) << "font " << i + 1;
        EXPECT_TRUE(verdicts[i].known) << "font " << i + 1;
        EXPECT_TRUE(verdicts[i].toldFree) << "font " << i + 1;
    }
}

// What the reading cannot tell is left to the text engine: a glyph of no known character, a
// font that draws its own glyphs, text replaced by marked content, a font of another encoding, a
// stream it does not decode. What an annotation shows is no text of the page's, for the text
// engine as for the reading: the page under a «Firma» of its own is told free.
TEST(ShownTextCues, WhatCannotBeToldIsLeftToTheTextEngine) {
    fixtures::FixtureWriter w;
    const std::vector<std::string> contents{
        "BT /U1 12 Tf 72 700 Td <41> Tj ET",  // glyph name "Foo.alt"
        "BT /T3 12 Tf 72 700 Td (a) Tj ET",   // Type 3
        "/Span <</ActualText (Firma)>> BDC BT /F1 12 Tf 72 700 Td (x) Tj ET EMC",
        "BT /E1 12 Tf 72 700 Td (Texto) Tj ET",     // embedded, own encoding
        "BT /F1 12 Tf 72 700 Td (Texto) Tj ET",     // with an annotation
        "",                                         // content not decoded
        "BT /C1 12 Tf 72 700 Td <00410042> Tj ET",  // two-byte, no map
    };
    const int n = static_cast<int>(contents.size());
    std::string kids;
    for (int i = 0; i < n; ++i) kids += " " + std::to_string(20 + 2 * i) + " 0 R";
    w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.object(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + ">>");
    w.object(3, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    w.object(4,
             "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding <</Differences "
             "[65 /Foo.alt]>>>>");
    w.object(5,
             "<</Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
             "/CharProcs <<>> /Encoding <</Differences [97 /a]>> /FirstChar 97 /LastChar 97 "
             "/Widths [1]>>");
    w.object(6,
             "<</Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Ejemplo /FirstChar 32 "
             "/LastChar 126 /Widths [] /FontDescriptor <</FontFile 7 0 R /Flags 32>>>>");
    w.stream(7, "", "not a font");
    w.object(8,
             "<</Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
             "/DescendantFonts [<</Subtype /CIDFontType2 /BaseFont /X>>]>>");
    w.object(9, "<</Font <</F1 3 0 R /U1 4 0 R /T3 5 0 R /E1 6 0 R /C1 8 0 R>>>>");
    for (int i = 0; i < n; ++i) {
        std::string page =
            "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 9 0 R "
            "/Contents " +
            std::to_string(21 + 2 * i) + " 0 R";
        if (i == 4)
            page += " /Annots [<</Subtype /FreeText /Rect [72 600 300 620] /AP <</N 10 0 R>>>>]";
        w.object(20 + 2 * i, page + ">>");
        if (i == 5)
            w.stream(21 + 2 * i, "/Filter /DCTDecode", "BT ET");
        else
            w.stream(21 + 2 * i, "", contents[static_cast<std::size_t>(i)]);
    }
    w.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources 9 0 R",
             "BT /F1 10 Tf 2 5 Td (Firma) Tj ET");
    PDFFile file(w.finishClassic("/Root 1 0 R"));
    ShownText::Reader reader(file);
    const std::vector<PDFRef> refs = file.pageRefs();
    ASSERT_EQ(refs.size(), contents.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const std::optional<ShownText> shown = reader.read(refs[i]);
        if (i != 4) {
            EXPECT_FALSE(shown.has_value()) << "page " << i;
            continue;
        }
        ASSERT_TRUE(shown);
        EXPECT_FALSE(CueLetters::mayHold(*shown));
        std::unique_ptr<PageProcess> pages = PageProcess::open(file.bytes());
        ASSERT_TRUE(pages);
        const std::optional<PageText> text = pages->text(4);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text.find(u"Firma"), std::u16string::npos);
        EXPECT_NE(text->text.find(u"Texto"), std::u16string::npos);
    }
}

// Running text that names signature and role words on lines too long for the search to take
// them, in lines of every length about the bounds, each word first, within or after two blanks,
// some followed by a colon, in the standard fonts at their built-in widths and in one of its own,
// some lines running off the page, some scaled or spaced: no page whose words the search takes
// is told free of them, and pages whose words it leaves are.
TEST(ShownTextCues, WordsOnLongLinesAreToldApartFromTheOnesTheSearchTakes) {
    const std::vector<std::string> words{"interesado", "firma",   "solicitante", "Firmado",
                                         "Fdo.",       "FIRMANTE", "signature",  "declarante"};
    const std::vector<std::string> filler{"de", "la", "solicitud", "que", "el", "presenta",
                                          "con", "los", "documentos", "y", "2026,", "linea"};
    std::mt19937 random(20261212);
    Document doc;
    for (int page = 0; page < 400; ++page) {
        std::string content;
        const int font = std::array{5, 6, 7, 1}[random() % 4];
        // The word at a place of its own, fillers up to a length about 40 or 51.
        std::string word = words[random() % words.size()];
        if (random() % 3 == 0) word += ":";
        const std::size_t target = (random() % 2 ? 40 : 51) + random() % 9 - 4;
        std::vector<std::string> parts;
        std::size_t length = word.size();
        while (length < target) {
            parts.push_back(filler[random() % filler.size()]);
            length += parts.back().size() + 1;
        }
        const std::size_t at = random() % 3 == 0 ? 0 : random() % parts.size();
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), word);
        std::string text;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) text += k == at && random() % 3 == 0 ? "  " : " ";
            text += parts[k];
        }
        const double x = random() % 5 == 0 ? 400 : 72;
        const double y = 700;
        const int way = static_cast<int>(random() % 6);
        if (way == 0) {
            // Scaled and letter-spaced a little.
            content += "BT /F" + std::to_string(font) + " 11 Tf 90 Tz 0.2 Tc " +
                       std::to_string(x) + " " + std::to_string(y) + " Td " +
                       encoded(text, font) + " Tj ET\n";
        } else if (way == 1) {
            // Its two halves shown one after the other on the line.
            const std::size_t half = text.find(' ', text.size() / 2);
            content += "BT /F" + std::to_string(font) + " 11 Tf " + std::to_string(x) + " " +
                       std::to_string(y) + " Td [" + encoded(text.substr(0, half), font) +
                       " -250 " + encoded(text.substr(half + 1), font) + "] TJ ET\n";
        } else {
            content += "BT /F" + std::to_string(font) + " 11 Tf " + std::to_string(x) + " " +
                       std::to_string(y) + " Td " + encoded(text, font) + " Tj ET\n";
        }
        doc.pages.push_back(content);
    }
    const std::vector<Verdict> verdicts = judge(build(doc));
    int taking = 0, leaving = 0, leftAndTold = 0;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (verdicts[i].takes) {
            ++taking;
            EXPECT_FALSE(verdicts[i].toldFree) << "page " << i << ": " << doc.pages[i];
        } else if (verdicts[i].holds) {
            ++leaving;
            leftAndTold += verdicts[i].toldFree;
        }
    }
    // The cases reach both answers, and pages whose words the search leaves are told so where
    // their lines are known (not in Courier, whose wide spaces may part columns, nor where a
    // line runs off the page or is shown in pieces).
    EXPECT_GT(taking, 60);
    EXPECT_GT(leaving, 40);
    EXPECT_GT(leftAndTold, 3);
}

// A page's content stored through every filter and chain that real files use is told as the same
// content unfiltered: running text free of words, a page with a signature line not.
TEST(ShownTextCues, ContentThroughEveryFilterIsToldAsItIs) {
    const std::string plain =
        "BT /F1 12 Tf 72 700 Td (Texto de la carta, que sigue sin mas novedad.) Tj ET\n";
    const std::string signature = plain + "BT /F1 12 Tf 72 650 Td (Fdo.: El interesado) Tj ET\n";
    for (fixtures::ContentFilter filter : fixtures::contentFilters())
        for (const std::string* content : {&plain, &signature}) {
            const fixtures::StoredContent stored = fixtures::store(*content, filter);
            fixtures::FixtureWriter w;
            w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
            w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
            w.object(3,
                     "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                     "/Resources <</Font <</F1 5 0 R>>>>>>");
            w.stream(4, stored.keys, stored.data);
            w.object(5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
            PDFFile file(w.finishClassic("/Root 1 0 R"));
            std::optional<ShownText> shown = ShownText::Reader(file).read(file.pageRefs()[0]);
            const std::string name(fixtures::filterName(filter));
            ASSERT_TRUE(shown) << name;
            EXPECT_EQ(CueLetters::mayHold(*shown), content == &signature) << name;
        }
}

// Pages that differ only in the digits they show are told from the first of them without their
// glyphs, and only where no digit can change what the page's letters and lines make: in every
// font, each page is told as it is read alone, even where its digits are letters, stand for
// several characters or differ in width, and pages alike in fonts whose digits are all alike are
// not read again.
TEST(ShownTextCues, PagesAlikeButForTheirDigitsAreToldAsEachIsRead) {
    // Digits that spell a signature word in F8 ("fdo", "firmado"), and some that spell nothing,
    // also inside parentheses of the string's own; last, digits of escapes, which are codes:
    // "1do" then "fdo".
    const std::vector<std::string> digits{"2026", "9941", "012",   "0567312",  "7777",    "123",
                                          "45",   "(012)", "(123)", "\\061do", "\\146do"};
    for (int font = 1; font <= 9; ++font) {
        SCOPED_TRACE("F" + std::to_string(font));
        // As most writers show text: literal strings, where the font's codes are the characters.
        auto line = [&](const std::string& text, double y) {
            if (font >= 2 && font <= 4) return show(text, font, 72, y);
            return "BT /F" + std::to_string(font) + " 12 Tf 72 " + std::to_string(y) + " Td (" +
                   text + ") Tj ET\n";
        };
        Document doc;
        for (const std::string& d : digits)
            for (const std::string& first : {d + ".: Expediente de la solicitud " + d,
                                             "Expediente " + d + " de la solicitud, hoja " + d})
                doc.pages.push_back(line(first, 700) + line(d + " / " + d, 650));
        const std::string pdf = build(doc);
        PDFFile file(pdf);
        ShownText::Reader alone(file), looking(file);
        std::unordered_map<std::uint64_t, bool> told;
        std::size_t skipped = 0;
        const std::vector<PDFRef> refs = file.pageRefs();
        for (std::size_t i = 0; i < refs.size(); ++i) {
            std::optional<ShownText> shown = alone.read(refs[i]);
            const bool free = shown && !CueLetters::mayHold(*shown);
            std::optional<bool> known;
            ShownText::Reader::Look look = looking.look(refs[i], [&](std::uint64_t likeness) {
                if (auto found = told.find(likeness); found != told.end()) known = found->second;
                return known.has_value();
            });
            if (known) {
                ++skipped;
                EXPECT_FALSE(look.shown);
                EXPECT_EQ(*known, free) << "page " << i + 1;
                continue;
            }
            EXPECT_EQ(look.shown.has_value(), shown.has_value()) << "page " << i + 1;
            if (look.shown && shown) {
                EXPECT_EQ(look.shown->text, shown->text) << "page " << i + 1;
            }
            if (look.likeness) told.emplace(*look.likeness, free);
        }
        // A font whose digits are all alike tells every page but the first of each line's length
        // from the pages before it.
        if (font == 1 || font == 5 || font == 6 || font == 7) {
            EXPECT_GT(skipped, 0u);
        } else if (font == 8 || font == 9) {
            EXPECT_EQ(skipped, 0u);
        }
    }
}

// However many fonts a reader has met before, a page is told by its own: two pages alike in
// content, whose fonts make one show running text and the other a signature word, are not told
// alike; and a page that uses more fonts than a reader keeps, going back to one of them through
// the graphics state, is read without reaching a font let go.
TEST(ShownTextCues, PagesAreToldByTheirOwnFontsHoweverManyCameBefore) {
    auto font = [](const std::string& differences) {
        return "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding <</Type /Encoding "
               "/BaseEncoding /WinAnsiEncoding /Differences [97 " +
               differences + "]>>>>";
    };
    // The pages' fonts as objects of their own, then written in each page: a page's own font
    // lives as long as what was read of the page, and the next page's may come where it was.
    for (const bool inPage : {false, true}) {
        SCOPED_TRACE(inPage ? "in the page" : "objects");
        const int before = inPage ? 50 : 5000;  // the latter past what a reader keeps
        fixtures::FixtureWriter w;
        std::string kids;
        // Pages 0 .. before-1 with a font each; then "datos" and "Firma" from the same content;
        // then one page with `before` fonts of its own.
        const int pages = before + 3;
        for (int p = 0; p < pages; ++p) kids += " " + std::to_string(100 + 3 * p) + " 0 R";
        w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
        w.object(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + ">>");
        const int many = 100 + 3 * pages;  // the fonts of the last page, from here
        std::string manyFonts, manyContent;
        for (int f = 0; f < before; ++f) {
            w.object(many + f, font("/d /a /t /o /s"));
            manyFonts += " /G" + std::to_string(f) + " " + std::to_string(many + f) + " 0 R";
            manyContent += "/G" + std::to_string(f) + " 12 Tf (abc) Tj ";
        }
        for (int p = 0; p < pages; ++p) {
            const int at = 100 + 3 * p;
            std::string content = "BT /Fx 12 Tf 72 700 Td (abcde) Tj ET\n";
            const std::string own = font(p == before + 1 ? "/F /i /r /m /a" : "/d /a /t /o /s");
            std::string fonts = "/Fx " + (inPage ? own : std::to_string(at + 2) + " 0 R");
            if (p == pages - 1) {
                fonts += manyFonts;
                content =
                    "BT 72 700 Td " + manyContent + " q /G0 12 Tf /G1 12 Tf Q (abcde) Tj ET\n";
            }
            w.object(at,
                     "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources <</Font <<" +
                         fonts + ">>>> /Contents " + std::to_string(at + 1) + " 0 R>>");
            w.stream(at + 1, "", content);
            w.object(at + 2, own);
        }
        PDFFile file(w.finishClassic("/Root 1 0 R"));
        const std::vector<PDFRef> refs = file.pageRefs();
        ASSERT_EQ(refs.size(), static_cast<std::size_t>(pages));
        ShownText::Reader looking(file);
        std::unordered_map<std::uint64_t, bool> told;
        bool signatureRead = false;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            std::optional<bool> known;
            ShownText::Reader::Look look = looking.look(refs[i], [&](std::uint64_t likeness) {
                if (auto found = told.find(likeness); found != told.end()) known = found->second;
                return known.has_value();
            });
            const bool signature = i == static_cast<std::size_t>(before + 1);
            if (known) {
                EXPECT_FALSE(signature) << "the page of «Firma» was told alike with an earlier one";
                continue;
            }
            if (!look.shown) continue;
            signatureRead = signatureRead || signature;
            const bool words = CueLetters::mayHold(*look.shown);
            EXPECT_EQ(words, signature) << "page " << i + 1;
            if (look.likeness) told.emplace(*look.likeness, words);
        }
        EXPECT_TRUE(signatureRead);
    }
}

// Literal strings are read in time linear in their length, whatever they hold: nested
// parentheses, escapes, or both, each as close as they come; and a page of many short strings
// with no backslash anywhere.
TEST(ShownTextCues, LiteralsAreReadInTimeLinearInTheirLength) {
    constexpr std::size_t n = 1'500'000;
    auto repeated = [](const std::string& unit, std::size_t times) {
        std::string s;
        s.reserve(unit.size() * times);
        for (std::size_t k = 0; k < times; ++k) s += unit;
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> contents{
        {"nested", "(" + std::string(n, '(') + std::string(n, ')') + ") Tj\n"},
        {"escapes", "(" + repeated("\\n", n) + ") Tj\n"},
        {"both", "(" + repeated("(\\)", n / 2) + std::string(n / 2, ')') + ") Tj\n"},
        {"many", repeated("(Texto) Tj ", n / 4)},
    };
    for (const auto& [name, content] : contents) {
        SCOPED_TRACE(name);
        fixtures::FixtureWriter w;
        w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
        w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
        w.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                    "/Resources <</Font <</F1 5 0 R>>>>>>");
        w.stream(4, "/Filter /FlateDecode",
                 fixtures::deflate("BT /F1 12 Tf 72 700 Td " + content + " ET\n"));
        w.object(5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
        PDFFile file(w.finishClassic("/Root 1 0 R"));
        // Looked at as the search does: its likeness first, which counts no glyphs, then its text.
        const auto start = std::chrono::steady_clock::now();
        ShownText::Reader(file).look(file.pageRefs()[0], [](std::uint64_t) { return false; });
        // (A sanitizer build reads some ten times slower; a quadratic reading takes minutes
        // even optimised.)
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(PageProcessMemory::watchedByParent ? 30 : 3));
    }
}

// Fonts whose /ToUnicode maps give each of 65,536 codes 32 characters take a reader a bounded
// memory, however many of them a page uses: those past the bound are not kept, and the page is
// left to the text engine.
TEST(ShownTextCues, FontsOfManyCodesTakeABoundedMemory) {
    auto resident = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
        return 0LL;
    };
    constexpr int fonts = 64;
    std::string resources, content = "BT ";
    for (int f = 0; f < fonts; ++f) {
        resources += "/F" + std::to_string(f) +
                     " <</Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 5 0 R "
                     "/DescendantFonts [6 0 R]>>";
        content += "/F" + std::to_string(f) + " 12 Tf 72 700 Td <0041> Tj ";
    }
    std::string text;
    for (int k = 0; k < 32; ++k) text += "0041";
    fixtures::FixtureWriter w;
    w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    w.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                "/Resources <</Font <<" + resources + ">>>>>>");
    w.stream(4, "", content + "ET\n");
    w.stream(5, "",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
             "<0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <FFFF> <" + text +
             "> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end\n");
    w.object(6, "<</Type /Font /Subtype /CIDFontType2 /BaseFont /Ejemplo /DW 600 "
                "/CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>>>>");
    PDFFile file(w.finishClassic("/Root 1 0 R"));
    const long long before = resident();
    ShownText::Reader reader(file);
    const ShownText::Reader::Look look =
        reader.look(file.pageRefs()[0], [](std::uint64_t) { return false; });
    EXPECT_FALSE(look.shown);
    // The reader, still there, keeps what it read: a few dozen megabytes at most, not 64 fonts'
    // 10 MB each.
    EXPECT_LT(resident() - before, 300LL << 20);
}
