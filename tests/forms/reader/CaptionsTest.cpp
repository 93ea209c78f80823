// Captions, headings and fill lines over page text built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SyntheticPage.h"
#include "forms/reader/FormReader.h"
#include "platform/Regex.h"
#include "signing/UnicodeText.h"

namespace {

FormField fieldAt(Rect rect) {
    FormField f;
    f.rect = rect;
    return f;
}

FormTitle heading(double y, std::string text, bool numbered = false) {
    return FormTitle{y, std::move(text), numbered};
}

const FormReader::TextSource nothing = [](const Rect&, const Rect&) { return std::string(); };

std::vector<std::string> labels(const std::vector<FillLine>& lines) {
    std::vector<std::string> out;
    for (const FillLine& l : lines) out.push_back(l.label);
    return out;
}

std::vector<std::string> fillLabels(const std::string& line) {
    SyntheticPage page;
    page.write(72, 700, line);
    return labels(FormReader::fillLines(page.text()));
}

}  // namespace

TEST(Clean, WhiteSpaceOfEveryKindBecomesOneBlank) {
    EXPECT_EQ(FormReader::clean(" Calle\nMayor \t 3\u00A0"), "Calle Mayor 3");
    EXPECT_EQ(FormReader::clean("a\u2003\u2028b"), "a b");
    EXPECT_EQ(FormReader::clean("   "), "");
    EXPECT_EQ(FormReader::clean("Nombre"), "Nombre");
}

TEST(Describe, HeadingsAboveTheField) {
    const Rect r{100, 500, 200, 16};  // top at 516
    FormField f = fieldAt(r);
    FormReader::describe(f, nothing, {heading(515, "ARRIBA UNO"), heading(513, "DEBAJO")});
    EXPECT_EQ(f.header, "ARRIBA UNO");  // 1 pt below the top counts, 3 pt does not
    EXPECT_EQ(f.captions, (std::vector<std::string>{"ARRIBA UNO"}));

    FormReader::describe(f, nothing, {heading(636, "DATOS PERSONALES")});
    EXPECT_FALSE(f.header);
    EXPECT_EQ(f.captions, (std::vector<std::string>{"DATOS PERSONALES"}));
    FormReader::describe(f, nothing, {heading(635.5, "DATOS PERSONALES")});
    EXPECT_EQ(f.header, "DATOS PERSONALES");
    FormReader::describe(f, nothing, {heading(656, "DATOS PERSONALES")});
    EXPECT_EQ(f.captions.size(), 1u);
    FormReader::describe(f, nothing, {heading(666, "DATOS PERSONALES")});
    EXPECT_TRUE(f.captions.empty());

    // A far numbered heading is the section, never a caption.
    FormReader::describe(f, nothing, {heading(916, "2. Domicilio", true)});
    EXPECT_EQ(f.section, "2. Domicilio");
    EXPECT_TRUE(f.captions.empty());
    EXPECT_FALSE(f.header);

    // Nearest first, three at most; a heading of six words is the header but no caption.
    FormReader::describe(f, nothing,
                         {heading(600, "CUARTO"), heading(530, "PRIMERO DE SEIS PALABRAS AQUÍ YA"),
                          heading(540, "SEGUNDO"), heading(560, "TERCERO"), heading(580, "QUINTO"),
                          heading(700, "3. Otro", true), heading(650, "4. Cerca", true)});
    EXPECT_EQ(f.header, "PRIMERO DE SEIS PALABRAS AQUÍ YA");
    EXPECT_EQ(f.captions, (std::vector<std::string>{"SEGUNDO", "TERCERO", "QUINTO"}));
    EXPECT_EQ(f.section, "4. Cerca");
}

TEST(Describe, SideTextsAreCutToTheirLengths) {
    const std::string long300(300, 'a');
    const std::string long100 = std::string(90, 'b') + "ZZZZZZZZZZ";
    FormField f = fieldAt({300, 500, 100, 16});
    std::vector<Rect> asked;
    FormReader::describe(
        f,
        [&](const Rect& r, const Rect&) {
            asked.push_back(r);
            return asked.size() == 1 ? long300 + "ñ" : asked.size() == 2 ? long100 : "derecha";
        },
        {});
    EXPECT_EQ(f.left, std::string(79, 'a') + "ñ");
    EXPECT_EQ(f.above, std::string(80, 'b'));
    EXPECT_EQ(f.right, "derecha");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], (Rect{100, 500, 198, 16}));
    EXPECT_EQ(asked[1], (Rect{280, 516, 140, 14}));
    EXPECT_EQ(asked[2], (Rect{402, 500, 120, 16}));
    EXPECT_EQ(asked[3], (Rect{220, 516, 260, 42}));
}

TEST(PageTextIn, CentresInsideInTextOrderWithBlanksBetweenGaps) {
    SyntheticPage page;
    page.write(72, 700, "Nombre y apellidos").write(72, 680, "Otra linea");
    FormPageText text = page.text();
    EXPECT_EQ(text.textIn({60, 695, 200, 20}), "Nombre y apellidos");
    EXPECT_EQ(text.textIn({60, 675, 200, 40}), "Nombre y apellidos Otra linea");
    // Whole words only: the strips cut "Nombre", "apellidos", "Otra" and "linea", which are left
    // out; "y" lies inside.
    EXPECT_EQ(text.textIn({82, 600, 15, 200}), "");
    EXPECT_EQ(text.textIn({105, 600, 13, 200}), "y");
    // Edges count: the centre of "y" is (109.5, 705).
    EXPECT_EQ(text.textIn({109.5, 705, 0, 0}), "y");
    EXPECT_EQ(text.textIn({0, 0, 10, 10}), "");
    ASSERT_EQ(text.lines().size(), 2u);
    EXPECT_EQ(text.lines()[0].bounds, (Rect{72, 700, 90, 10}));
}

// Two surname fields side by side, each under its caption: the caption of the second starts
// within the first's band above, and none of its letters is read there.
TEST(Describe, CaptionsAboveFieldsSideBySide) {
    SyntheticPage page;
    page.write(72, 708, "Primer apellido").write(258, 708, "Segundo apellido");
    const FormPageText text = page.text();
    const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
        return text.textIn(r, reach);
    };
    FormField first = fieldAt({72, 690, 180, 16});
    FormField second = fieldAt({258, 690, 180, 16});
    FormReader::describe(first, source, {});
    FormReader::describe(second, source, {});
    EXPECT_EQ(first.above, "Primer apellido");
    EXPECT_EQ(second.above, "Segundo apellido");
}

// Fields side by side in one row, each under its caption, 4 pt apart: the band above a field
// reaches over the start of its neighbour's caption, which holds more than half of its width
// inside; none of it is read. A field without a caption of its own takes none from its neighbour.
TEST(Describe, NoCaptionTakesTheFirstWordOfItsNeighbour) {
    SyntheticPage page;
    page.write(72, 708, "Nombre").write(186, 708, "Primer apellido");
    page.write(300, 708, "NIF/NIE:", 3).write(326, 708, "En calidad de:");
    page.write(314, 658, "Correo");  // over the second field of the lower row
    const FormPageText text = page.text();
    const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
        return text.textIn(r, reach);
    };
    FormField name = fieldAt({72, 690, 110, 16});      // band 52 to 202, "Primer" 186 to 216
    FormField capacity = fieldAt({326, 690, 80, 16});  // band 306 to 426, "NIF/NIE:" 300 to 324
    FormField bare = fieldAt({200, 640, 110, 16});     // band 180 to 330, "Correo" 314 to 344
    for (FormField* f : {&name, &capacity, &bare}) FormReader::describe(*f, source, {});
    EXPECT_EQ(name.above, "Nombre");
    EXPECT_EQ(capacity.above, "En calidad de:");
    EXPECT_EQ(bare.above, "");
}

// A small box under a caption word wider than the band above it: the word holds most of its
// width inside the band and is read whole, though its first letter's centre lies outside.
TEST(Describe, AWordWiderThanTheBandIsReadWholeWhenMostOfItIsInside) {
    SyntheticPage page;
    page.write(65, 708, "NIE", 20).write(150, 708, "Pasaporte");
    const FormPageText text = page.text();
    const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
        return text.textIn(r, reach);
    };
    FormField box = fieldAt({100, 690, 10, 16});  // band above: x 80 to 130, word 65 to 125
    FormReader::describe(box, source, {});
    EXPECT_EQ(box.above, "NIE");
    // Less than half inside: "Pasaporte" (150 to 195) in a band from 80 to 170.
    EXPECT_EQ(text.textIn({80, 706, 90, 14}), "NIE");
}

// An address box under «Domicilio», then a comb of five boxes under its own caption, then a
// town box: over every gap between the address box and the comb (touching to just inside the
// band's overhang), every start of the comb's caption (a little before the comb to a little
// into it) and every short caption real forms print there, the address box reads «Domicilio»
// alone, the comb its own caption and the town box «Localidad»; the comb's caption is not the
// address box's text on the right either.
TEST(Describe, ACaptionOverTheNextFieldIsNotThisFieldsCaption) {
    for (const std::string caption : {"C.P.", "CP", "Nº", "Piso", "Esc.", "Pta."}) {
        for (double gap : {0.0, 1.0, 3.0, 6.0, 10.0, 15.0, 19.0}) {
            for (double start : {-3.0, -1.0, 0.0, 2.0}) {
                SCOPED_TRACE(caption + " a " + std::to_string(gap) + " pt, rótulo desde " +
                             std::to_string(start));
                const Rect address{72, 690, 240, 16};
                std::vector<Rect> rects{address};
                const double comb = address.maxX() + gap;
                for (int i = 0; i < 5; ++i) rects.push_back({comb + 14 * i, 690, 14, 16});
                const Rect town{comb + 70 + 6, 690, 150, 16};
                rects.push_back(town);
                SyntheticPage page;
                page.write(73, 708, "Domicilio", 4, 7)
                    .write(comb + start, 708, caption, 4, 7)
                    .write(town.minX() + 1, 708, "Localidad", 4, 7);
                const FormPageText text = page.text();
                const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
                    return text.textIn(r, reach);
                };
                const std::vector<FormReader::RowNeighbours> neighbours =
                    FormReader::rowNeighbours(rects);
                std::vector<FormField> fields;
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    fields.push_back(fieldAt(rects[i]));
                    FormReader::describe(fields.back(), source, {}, neighbours[i]);
                }
                EXPECT_EQ(fields[0].above, "Domicilio");
                // A caption that starts over the address box straddles both: it may be read by
                // neither, never by the address box alone.
                if (comb + start >= address.maxX()) {
                    EXPECT_EQ(fields[1].above, caption);
                }
                EXPECT_EQ(fields.back().above, "Localidad");
            }
        }
    }
}

// Three fields on a row, the middle one under a caption whose first word starts a little before
// it (over the gap, or over the field before) and whose last word reaches a little over the
// field after, each by less than half of the word (by more than half a letter at times): over
// every gap and every such overhang, the middle field reads its caption whole, and its
// neighbours read only their own.
TEST(Describe, ACaptionsOwnWordsThatReachOverItsNeighboursStayItsOwn) {
    constexpr double advance = 4;
    for (const std::string caption :
         {"Nº de cuenta IBAN", "IBAN (solo si solicita la", "SSN and Date of Birth", "SSN"}) {
        const double length = advance * static_cast<double>(UnicodeText::utf16(caption).size());
        const bool oneWord = caption.find(' ') == std::string::npos;
        for (double gap : {0.0, 1.0}) {
            for (double lead : {1.5, 3.5}) {
                for (double over : {0.5, 2.5}) {
                    SCOPED_TRACE(caption + ", " + std::to_string(gap) + " pt apart, from " +
                                 std::to_string(lead) + " before, " + std::to_string(over) +
                                 " over the next");
                    const double start = 150;
                    const double from = start + lead;
                    const double to = oneWord ? from + 60 : start + length - over - gap;
                    const Rect middle{from, 690, to - from, 16};
                    const Rect before{from - gap - 100, 690, 100, 16};
                    const Rect after{middle.maxX() + gap, 690, 80, 16};
                    SyntheticPage page;
                    page.write(before.minX() + 1, 708, "Nombre", advance, 7)
                        .write(start, 708, caption, advance, 7)
                        .write(after.minX() + 16, 708, "Fecha", advance, 7);
                    const FormPageText text = page.text();
                    const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
                        return text.textIn(r, reach);
                    };
                    const std::vector<Rect> rects{before, middle, after};
                    const std::vector<FormReader::RowNeighbours> neighbours =
                        FormReader::rowNeighbours(rects);
                    std::vector<std::string> above;
                    for (std::size_t i = 0; i < rects.size(); ++i) {
                        FormField field = fieldAt(rects[i]);
                        FormReader::describe(field, source, {}, neighbours[i]);
                        above.push_back(field.above);
                    }
                    EXPECT_EQ(above, (std::vector<std::string>{"Nombre", caption, "Fecha"}));
                }
            }
        }
    }
}

// Captions on the left of their fields: the text on the right of the address box is what stands
// before the comb, not the town's caption beyond it.
TEST(Describe, TheTextOnTheRightStopsAtTheNextField) {
    SyntheticPage page;
    page.write(72, 693, "Domicilio", 4, 7)
        .write(316, 693, "C.P.", 4, 7)
        .write(410, 693, "Mun.", 4, 7);
    const FormPageText text = page.text();
    const FormReader::TextSource source = [&](const Rect& r, const Rect& reach) {
        return text.textIn(r, reach);
    };
    std::vector<Rect> rects{{110, 690, 200, 16}};
    for (int i = 0; i < 5; ++i) rects.push_back({336.0 + 14 * i, 690, 14, 16});
    rects.push_back({430, 690, 120, 16});
    const std::vector<FormReader::RowNeighbours> neighbours = FormReader::rowNeighbours(rects);
    FormField address = fieldAt(rects[0]);
    FormReader::describe(address, source, {}, neighbours[0]);
    EXPECT_EQ(address.left, "Domicilio");
    EXPECT_EQ(address.right, "C.P.");
    FormField first = fieldAt(rects[1]);
    FormReader::describe(first, source, {}, neighbours[1]);
    EXPECT_EQ(first.left, "C.P.");
}

// Row neighbours: boxes on one row, touching or apart; a box on the next row, one that only
// overlaps the row's edge and a tall one beside are none; a pile of boxes on one spot is bounded.
TEST(Describe, RowNeighbours) {
    const std::vector<Rect> rects{{100, 700, 50, 16}, {150, 700, 20, 16}, {180, 702, 40, 12},
                                  {100, 680, 50, 16}, {300, 713, 40, 16}, {400, 600, 30, 200}};
    const std::vector<FormReader::RowNeighbours> n = FormReader::rowNeighbours(rects);
    EXPECT_EQ(n[0].before, std::nullopt);
    EXPECT_EQ(n[0].after, 150);
    EXPECT_EQ(n[1].before, 150);
    EXPECT_EQ(n[1].after, 180);
    EXPECT_EQ(n[2].before, 170);
    EXPECT_EQ(n[2].after, std::nullopt);  // the tall box's centre lies far above the row
    EXPECT_EQ(n[3].before, std::nullopt);
    EXPECT_EQ(n[3].after, std::nullopt);
    EXPECT_EQ(n[4].before, std::nullopt);  // its centre is above the row's boxes

    std::vector<Rect> pile(20'000, Rect{100, 700, 50, 16});
    pile.push_back({160, 700, 50, 16});
    EXPECT_EQ(FormReader::rowNeighbours(pile).size(), pile.size());
    // Coordinates that are no numbers make no neighbours.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Rect> odd{{nan, 700, 50, 16}, {100, 700, 50, 16},  {160, nan, 50, 16},
                                {inf, 700, 50, 16}, {220, 700, inf, 16}, {300, 700, 50, 16}};
    const std::vector<FormReader::RowNeighbours> m = FormReader::rowNeighbours(odd);
    EXPECT_EQ(m[1].after, 300);
    EXPECT_EQ(m[5].before, 150);
    EXPECT_EQ(m[0].before, std::nullopt);
    EXPECT_EQ(m[0].after, std::nullopt);
}

TEST(PageTextIn, TextOffTheCropBoxOrUnderAWidgetIsNotPrinted) {
    SyntheticPage page;
    page.write(-100, 700, "Fuera").write(72, 650, "Dentro").write(72, 600, "Widget");
    FormPageText text(page.pageText(), page.space(), {Rect{70, 598, 40, 14}});
    EXPECT_EQ(text.textIn({-200, 500, 800, 300}), "Dentro");
}

TEST(Headings, LineTest) {
    auto numbered = [](const char* s) {
        std::optional<FormTitle> t = FormReader::title(UnicodeText::utf16(s), 0);
        return t ? std::optional<bool>(t->numbered) : std::nullopt;
    };
    EXPECT_EQ(numbered("DATOS DEL SOLICITANTE"), false);
    for (const char* s : {"1. Datos del solicitante", "II.- Declaración", "B) Documentación",
                          "Anexo (2)", "12 - Pago de la tasa", "3.– Firma"})
        EXPECT_EQ(numbered(s), true) << s;
    EXPECT_FALSE(numbered("Nombre:"));
    EXPECT_EQ(numbered("Nombre y apellidos"), false);
    EXPECT_FALSE(numbered("NIF"));
    EXPECT_EQ(numbered("IRPF"), false);
    EXPECT_FALSE(numbered((std::string(91, 'A')).c_str()));
    EXPECT_EQ(numbered((std::string(90, 'A')).c_str()), false);
    // Four of five letters upper case is no heading by itself; more is.
    EXPECT_FALSE(numbered("ABCDe: texto de la linea que sigue y sigue"));
    EXPECT_FALSE(numbered("ABCDe: y"));
    EXPECT_FALSE(numbered("ÁÑCDEFGHe: y"));       // 8 of 10
    EXPECT_EQ(numbered("ÁÑCDEFGHIe: y"), false);  // 9 of 11
    EXPECT_FALSE(numbered("uno dos tres cuatro cinco seis"));
    EXPECT_EQ(numbered("uno dos tres cuatro cinco"), false);
}

TEST(Headings, FromThePageLines) {
    SyntheticPage page;
    page.write(72, 780, "DATOS DEL SOLICITANTE")
        .write(72, 760, "Nombre:")
        .write(72, 740, "1. Domicilio");
    std::vector<FormTitle> titles = FormReader::headings(page.text());
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], (FormTitle{780, "DATOS DEL SOLICITANTE", false}));
    EXPECT_EQ(titles[1], (FormTitle{740, "1. Domicilio", true}));
}

TEST(Headings, SharedExpressions) {
    for (const char* s : {"SI", "sí", "Sí", "No", "n/a", "N. A.", "N.A.", "NA", "No aplica", "x"})
        EXPECT_TRUE(FormReader::tickHeader().search(std::string_view(s))) << s;
    for (const char* s : {"Sin", "Nota", "Si no"})
        EXPECT_FALSE(FormReader::tickHeader().search(std::string_view(s))) << s;
    for (const char* s : {"Firma del solicitante", "SELLO", "Signatura", "sinadura"})
        EXPECT_TRUE(FormReader::signatureCue().search(std::string_view(s))) << s;
    EXPECT_FALSE(FormReader::signatureCue().search(std::string_view("firmante")));
}

TEST(FillLines, RunsAndTheirLabels) {
    EXPECT_EQ(fillLabels("Nombre: ________"), (std::vector<std::string>{"Nombre"}));
    EXPECT_EQ(fillLabels("Nombre ____ Apellidos ____"),
              (std::vector<std::string>{"Nombre", "Apellidos"}));
    EXPECT_EQ(fillLabels("Fecha ....."), (std::vector<std::string>{"Fecha"}));
    EXPECT_TRUE(fillLabels("Fecha ....").empty());
    EXPECT_TRUE(fillLabels("Fecha __").empty());
    EXPECT_EQ(fillLabels("Fecha ___"), (std::vector<std::string>{"Fecha"}));
    EXPECT_EQ(fillLabels("Fecha ……"), (std::vector<std::string>{"Fecha"}));
    EXPECT_TRUE(fillLabels("Índice ........ 12").empty());
    EXPECT_EQ(fillLabels("Importe ........ 12345"), (std::vector<std::string>{"Importe"}));
    EXPECT_EQ(fillLabels("Importe ........ 12 a"), (std::vector<std::string>{"Importe"}));
    EXPECT_EQ(fillLabels("En Madrid, a ______"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(fillLabels("(Apellidos ____"), (std::vector<std::string>{"Apellidos"}));
    EXPECT_EQ(fillLabels("Firma del solicitante: ________ Fecha ____"),
              (std::vector<std::string>{"Fecha"}));
    EXPECT_EQ(fillLabels("Cargo – ____"), (std::vector<std::string>{"Cargo"}));
}

TEST(FillLines, LineAboveWidthAndLineEnds) {
    SyntheticPage page;
    page.write(72, 700, "Domicilio").write(72, 680, "a) ________");
    std::vector<FillLine> lines = FormReader::fillLines(page.text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label, "Domicilio a)");
    EXPECT_EQ(lines[0].rect, (Rect{87, 680, 40, 10}));

    SyntheticPage narrow;
    narrow.write(72, 700, "Nombre ___", 2.6);  // 7.8 points of underscores
    EXPECT_TRUE(FormReader::fillLines(narrow.text()).empty());

    // CR LF: an empty line in between leaves the line above as the caption.
    SyntheticPage crlf;
    crlf.write(72, 700, "Provincia").raw(u"\r").write(72, 680, "___________");
    EXPECT_EQ(labels(FormReader::fillLines(crlf.text())), (std::vector<std::string>{"Provincia"}));

    // A label is at most 40 characters, its end.
    EXPECT_EQ(fillLabels(std::string(50, 'x') + "Z ____"),
              (std::vector<std::string>{std::string(39, 'x') + "Z"}));
}
