// Widget fields read from generated AcroForm fixtures, checked against qpdf and pdftotext.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "forms/reader/FieldName.h"
#include "forms/reader/FormReader.h"
#include "pdf/PDFFile.h"
#include "pages/PageProcess.h"
#include "pages/PageProcessMemory.h"
#include "pages/PageText.h"
#include "pages/PageAnnotation.h"
#include "support/FormFixtures.h"
#include "support/PDFFixtures.h"
#include "signing/UnicodeText.h"
#include "support/TestUtil.h"

using formfixtures::FormSpec;
using formfixtures::WidgetSpec;

namespace {

// Field flag bits as the fixtures write them: the PDF standard numbers /Ff bits from 1, so
// read-only is bit 1, radio bit 16 (1 << 15), push button bit 17 (1 << 16) and comb bit 25 (1 <<
// 24).
constexpr std::int64_t readOnly = 1;
constexpr std::int64_t radio = 1 << 15;
constexpr std::int64_t pushButton = 1 << 16;
constexpr std::int64_t comb = 1 << 24;

formfixtures::ParentSpec parentField(std::string name, std::string type = "",
                                     std::int64_t flags = 0) {
    formfixtures::ParentSpec p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.flags = flags;
    return p;
}

// Sets only type, name and rectangle; every other setting keeps WidgetSpec's defaults unless a
// with() call changes it.
WidgetSpec widget(std::string type, std::string name, Rect rect) {
    WidgetSpec w;
    w.type = std::move(type);
    w.name = std::move(name);
    w.rect = rect;
    return w;
}

// Takes the spec by value, so each lambda edits its own copy, and that changed copy goes into the
// initializer list.
WidgetSpec with(WidgetSpec w, const std::function<void(WidgetSpec&)>& change) {
    change(w);
    return w;
}

// Page 1: headings, labels and one widget of every kind; page 2: /Rotate 90 with an offset crop
// box; page 3: a field whose widgets sit on two pages.
FormSpec catalogueForm() {
    FormSpec spec;
    // Widgets point at parents by index into this list: 0 solicitante prefixes its kids' names, 1
    // sexo is the radio group, 2 bloqueado passes its read-only flag to its kid, 3 repetido has
    // one widget on page 1 and one on page 3.
    spec.parents = {parentField("solicitante"), parentField("sexo", "Btn", radio),
                    parentField("bloqueado", "Tx", readOnly), parentField("repetido", "Tx")};
    // p1 is used only before the next emplace_back, which may reallocate the vector and leave the
    // reference dangling; p2 and p3 follow the same rule.
    auto& p1 = spec.pages.emplace_back();
    // Positions are x and baseline y in page space; the test below expects nombre's header,
    // section and left caption to come from the first three lines.
    p1.texts = {{72, 780, "DATOS DEL SOLICITANTE", 12},
                {72, 750, "1. Datos personales", 11},
                {72, 700, "Nombre y apellidos", 10},
                {72, 620, "Domicilio", 10},
                {72, 560, "Provincia", 10}};
    p1.widgets = {
        with(widget("Tx", "nombre", {180, 696, 250, 16}),
             [](WidgetSpec& w) {
                 w.maxLength = 60;
                 // Value and tooltip carry leading, trailing and repeated spaces; the test expects
                 // them read back as "Ana Ruiz" and "Nombre del titular".
                 w.value = " Ana   Ruiz ";
                 w.tooltip = " Nombre   del titular ";
                 w.parent = 0;
             }),
        with(widget("Tx", "etiqueta", {72, 656, 30, 16}),
             [](WidgetSpec& w) {
                 // A read-only box showing "NIF", placed just left of nif; the test expects it to
                 // serve as nif's left caption.
                 w.flags = readOnly;
                 w.value = "NIF";
             }),
        with(widget("Tx", "nif", {110, 656, 120, 16}),
             [](WidgetSpec& w) {
                 w.flags = comb;
                 w.maxLength = 9;
                 // A tooltip of spaces only, which the test expects to read as no tooltip at all.
                 w.tooltip = "   ";
                 w.parent = 0;
             }),
        with(widget("Tx", "domicilio", {180, 616, 250, 16}),
             [](WidgetSpec& w) { w.value = " Calle\nMayor  3 "; }),
        with(widget("Ch", "provincia", {180, 556, 150, 16}),
             [](WidgetSpec& w) {
                 // The value is the export value "M"; the test expects the reader to report the
                 // display text "Madrid".
                 w.value = "M";
                 w.options = {{"V", "Valencia"}, {"M", "Madrid"}};
             }),
        with(widget("Ch", "idiomas", {350, 556, 100, 40}),
             [](WidgetSpec& w) {
                 // Two selected values with empty export values; only the first, "Español", is
                 // expected as the field's value.
                 w.values = {"Español", "Inglés"};
                 w.options = {{"", "Español"}, {"", "Inglés"}};
             }),
        with(widget("", "", {72, 500, 12, 12}),
             [](WidgetSpec& w) {
                 // The three kids of sexo list their on state before or after Off, and the test
                 // expects H, M and X in widget order either way.
                 w.states = {"H", "Off"};
                 w.state = "Off";
                 w.parent = 1;
             }),
        with(widget("", "", {100, 500, 12, 12}),
             [](WidgetSpec& w) {
                 w.states = {"Off", "M"};
                 w.state = "M";
                 w.parent = 1;
             }),
        with(widget("", "", {128, 500, 12, 12}),
             [](WidgetSpec& w) {
                 // This kid has states but no current state set.
                 w.states = {"X", "Off"};
                 w.parent = 1;
             }),
        with(widget("Btn", "acepto", {72, 470, 12, 12}),
             [](WidgetSpec& w) {
                 // A non-ASCII on state, expected back unchanged as the export value "Sí".
                 w.states = {"Sí", "Off"};
             }),
        widget("Btn", "sinestados", {100, 470, 12, 12}),
        with(widget("Btn", "imprimir", {300, 470, 80, 20}),
             [](WidgetSpec& w) { w.flags = pushButton; }),
        widget("Sig", "firma", {300, 100, 200, 60}),
        widget("Tx", "", {72, 430, 100, 16}),  // no name
        with(widget("Tx", "roto", {}), [](WidgetSpec& w) { w.rectText = "[1 2 3]"; }),
        with(widget("", "heredado", {72, 400, 100, 16}), [](WidgetSpec& w) { w.parent = 2; }),
        with(widget("", "", {300, 400, 100, 16}), [](WidgetSpec& w) { w.parent = 3; }),
    };
    auto& p2 = spec.pages.emplace_back();
    // Rotated page whose crop box does not start at the origin; the test expects the printed
    // "Apellidos" at x 100 to be the left caption of the widget at x 160.
    p2.rotate = 90;
    p2.cropBox = Rect{20, 30, 555, 782};
    p2.texts = {{100, 400, "Apellidos", 10}};
    p2.widgets = {widget("Tx", "apellidos", {160, 396, 150, 16})};
    auto& p3 = spec.pages.emplace_back();
    // repetido's second widget, expected last in the list with page index 2.
    p3.widgets = {with(widget("", "", {300, 700, 100, 16}), [](WidgetSpec& w) { w.parent = 3; })};
    return spec;
}

// Opens the bytes and returns the fields; the PDFFile goes out of scope on return.
std::vector<FormField> read(const std::string& pdf) {
    PDFFile file(pdf);
    return FormReader::fields(file);
}

// Returns the first field with that name, or null; names that repeat (sexo, repetido) are checked
// with loops instead.
const FormField* named(const std::vector<FormField>& fields, const std::string& name) {
    for (const FormField& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

TEST(WidgetFields, EveryKindInDocumentOrder) {
    const std::vector<FormField> fields = read(formfixtures::formPDF(catalogueForm()));
    std::vector<std::string> names;
    for (const FormField& f : fields) names.push_back(f.name);
    // Document order, page by page: the push button, the signature and roto (a three-number /Rect)
    // are left out, the unnamed widget reads as "", and kids of solicitante and bloqueado get
    // dotted full names; 16 fields in all.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "solicitante.nombre", "etiqueta", "solicitante.nif", "domicilio",
                         "provincia", "idiomas", "sexo", "sexo", "sexo", "acepto", "sinestados", "",
                         "bloqueado.heredado", "repetido", "apellidos", "repetido"}));
    // Ids run from 1 in that same order.
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].id, static_cast<int>(i) + 1);

    const FormField* nombre = named(fields, "solicitante.nombre");
    ASSERT_TRUE(nombre);
    EXPECT_EQ(nombre->kind, FormField::Kind::text);
    EXPECT_EQ(nombre->rect, (Rect{180, 696, 250, 16}));
    EXPECT_EQ(nombre->maxLength, 60);
    // maxLength alone does not make a comb; nif below has both.
    EXPECT_FALSE(nombre->comb);
    EXPECT_EQ(nombre->value, "Ana Ruiz");
    EXPECT_EQ(nombre->tooltip, "Nombre del titular");
    EXPECT_FALSE(nombre->exportValue);
    EXPECT_EQ(nombre->left, "Nombre y apellidos");
    EXPECT_EQ(nombre->section, "1. Datos personales");
    EXPECT_EQ(nombre->header, "DATOS DEL SOLICITANTE");

    const FormField* nif = named(fields, "solicitante.nif");
    ASSERT_TRUE(nif);
    EXPECT_TRUE(nif->comb);
    EXPECT_EQ(nif->maxLength, 9);
    EXPECT_FALSE(nif->tooltip);
    // The read-only widget's text counts as printed, once (Poppler's reading of the widget's
    // appearance is not page text).
    EXPECT_EQ(nif->left, "NIF");
    const FormField* etiqueta = named(fields, "etiqueta");
    ASSERT_TRUE(etiqueta);
    EXPECT_TRUE(etiqueta->readOnly);
    EXPECT_EQ(etiqueta->value, "NIF");

    // The newline and the double space both collapse to single spaces.
    EXPECT_EQ(named(fields, "domicilio")->value, "Calle Mayor 3");
    const FormField* provincia = named(fields, "provincia");
    EXPECT_EQ(provincia->kind, FormField::Kind::choice);
    // Options are the display strings, so the export value M resolves to "Madrid".
    EXPECT_EQ(provincia->options, (std::vector<std::string>{"Valencia", "Madrid"}));
    EXPECT_EQ(provincia->value, "Madrid");
    EXPECT_EQ(provincia->left, "Provincia");
    EXPECT_EQ(named(fields, "idiomas")->value, "Español");

    std::vector<std::string> radios;
    for (const FormField& f : fields)
        if (f.name == "sexo") {
            EXPECT_EQ(f.kind, FormField::Kind::check);
            // Every radio kid reads an empty value, including the one whose state is set to M.
            EXPECT_EQ(f.value, "");
            // "?" marks a kid with no export value, which would make the comparison below fail.
            radios.push_back(f.exportValue.value_or("?"));
        }
    EXPECT_EQ(radios, (std::vector<std::string>{"H", "M", "X"}));
    EXPECT_EQ(named(fields, "acepto")->exportValue, "Sí");
    // A button with no states still gets an export value, but an empty one, and is not a tick.
    EXPECT_EQ(named(fields, "sinestados")->exportValue, "");
    EXPECT_FALSE(named(fields, "sinestados")->isTick());
    EXPECT_TRUE(named(fields, "bloqueado.heredado")->readOnly);

    // Rotated page with an offset crop box: the left strip is on the smaller unrotated x.
    const FormField* apellidos = named(fields, "apellidos");
    ASSERT_TRUE(apellidos);
    // Page indexes count from 0.
    EXPECT_EQ(apellidos->pageIndex, 1);
    EXPECT_EQ(apellidos->left, "Apellidos");
    EXPECT_EQ(fields.back().pageIndex, 2);
}

TEST(WidgetFields, SameFieldsThroughObjectStreamsAndEncryption) {
    const std::string pdf = formfixtures::formPDF(catalogueForm());
    const std::vector<FormField> plain = read(pdf);
    // Whole vectors are compared, so every member of every field must survive object streams and
    // both ciphers.
    EXPECT_EQ(read(fixtures::qpdf(pdf, {"--object-streams=generate"})), plain);
    EXPECT_EQ(read(fixtures::encrypt(pdf, fixtures::Cipher::aes256R6)), plain);
    EXPECT_EQ(read(fixtures::encrypt(pdf, fixtures::Cipher::rc4_128)), plain);
}

TEST(WidgetFields, TextSitsWherePdftotextFindsIt) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "form.pdf", formfixtures::formPDF(catalogueForm()));
    // Only page 1, with word boxes; "-" sends the output to standard output.
    testutil::RunResult r = testutil::run(
        {"pdftotext", "-bbox-layout", "-f", "1", "-l", "1", (dir / "form.pdf").string(), "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">Nombre</word>)re")));
    // Baseline at (72, 700) in page space: 142 points from the top of an 842-point page.
    EXPECT_NEAR(std::stod(m[1]), 72, 0.5);
    // pdftotext measures y from the top: the word's top lies above the 142-point baseline and its
    // bottom within 2 points of it.
    EXPECT_LT(std::stod(m[2]), 142);
    EXPECT_GT(std::stod(m[3]), 140);
}

// qpdf's view of the form: fullname, fieldtype and page of every widget.
TEST(WidgetFields, AgreeWithQpdfAndTheNameFindsOneWidget) {
    const std::string pdf = formfixtures::formPDF(catalogueForm());
    testutil::TempDir dir;
    testutil::writeFile(dir / "form.pdf", pdf);
    testutil::RunResult r =
        testutil::run({"qpdf", "--json", "--json-key=acroform", (dir / "form.pdf").string()});
    // qpdf exits with 3 when it succeeds with warnings.
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err;
    nlohmann::json qpdfFields = nlohmann::json::parse(r.out)["acroform"]["fields"];

    const std::vector<FormField> fields = read(pdf);
    // Each entry is full name, field type in qpdf's slash notation, and page number counted from
    // 1.
    std::vector<std::tuple<std::string, std::string, int>> ours, theirs;
    for (const FormField& f : fields)
        ours.emplace_back(f.name, "/" + std::string(FormField::rawValue(f.kind)), f.pageIndex + 1);
    for (const nlohmann::json& q : qpdfFields) {
        std::string type = q["fieldtype"];
        // qpdf lists signatures and push buttons, which the reader leaves out.
        if (type == "/Sig" || (type == "/Btn" && (q["fieldflags"].get<int>() & pushButton)))
            continue;
        // A widget without a usable /Rect is no field here (nor for the filler).
        if (q["pageposfrom1"].is_null() || q["fullname"] == "roto") continue;
        theirs.emplace_back(q["fullname"], type, q["pageposfrom1"]);
    }
    // The two lists need not share an order, so both are sorted; the three sexo entries stay as
    // duplicates on both sides.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);

    // The name function over every widget of the file finds each text or choice field once.
    PDFFile file(pdf);
    const std::vector<PDFRef> pages = file.pageRefs();
    for (const FormField& f : fields) {
        // Only text and choice fields are counted.
        if (f.kind == FormField::Kind::check) continue;
        int found = 0;
        const PDFObject* annots = PageAnnotation::annotsOf(file, pages[f.pageIndex]);
        for (const PDFObject& a : *annots->array()) {
            const PDFDictionary* widget = file.dictionary(&a);
            std::optional<Rect> rect = PageAnnotation::rectangle(file, widget->get("Rect"));
            // A widget counts only when both its rectangle and full name match, so found must be
            // 1: repetido's two widgets sit on different pages with different rectangles, so each
            // is found once.
            if (rect && *rect == f.rect && FieldName::fullName(file, widget) == f.name) ++found;
        }
        EXPECT_EQ(found, 1) << f.name;
    }
}

TEST(WidgetFields, WithoutPageTextTheWidgetsComeWithoutCaptions) {
    // A page source reporting no pages, no text and no image.
    struct NoText final : PageSource {
        int pageCount() const override { return 0; }
        std::optional<PageText> text(int) const override { return std::nullopt; }
        std::optional<GreyImage> render(int, double, std::int64_t) const override { return {}; }
    };
    PDFFile file(formfixtures::formPDF(catalogueForm()));
    std::vector<FormField> fields = FormReader::fields(file, NoText());
    // All 16 fields are still read; only their captions are expected empty, and values such as
    // nombre's remain.
    ASSERT_EQ(fields.size(), 16u);
    EXPECT_EQ(fields[0].left, "");
    EXPECT_EQ(fields[0].value, "Ana Ruiz");
}

TEST(WidgetFields, KindsFromRawValues) {
    EXPECT_EQ(FormField::kindFromRawValue("Tx"), FormField::Kind::text);
    EXPECT_EQ(FormField::kindFromRawValue("Btn"), FormField::Kind::check);
    EXPECT_EQ(FormField::kindFromRawValue("Ch"), FormField::Kind::choice);
    // Matching is exact: case, a trailing space and Sig all give no kind.
    for (const char* other : {"tx", "Sig", "", "Btn "})
        EXPECT_FALSE(FormField::kindFromRawValue(other));
    EXPECT_EQ(FormField::rawValue(FormField::Kind::check), "Btn");

    FormField tick;
    tick.kind = FormField::Kind::check;
    // For a check field, isTick follows drawn.
    tick.drawn = true;
    EXPECT_TRUE(tick.isTick());
    tick.drawn = false;
    EXPECT_FALSE(tick.isTick());
    FormField a, b;
    a.id = 4;
    b.id = 5;
    FormUnit one{{a}};
    // A unit takes its id from its first field.
    EXPECT_EQ(one.id(), 4);
    EXPECT_EQ(one.first().id, 4);
    // One field is not a group of boxes; two are.
    EXPECT_FALSE(one.isBoxes());
    EXPECT_TRUE((FormUnit{{a, b}}.isBoxes()));
}

// The text engine reads a widget's appearance with the page; that text is no caption. Printed
// text under an empty widget (no appearance, no value) stays.
TEST(WidgetFields, WhatAWidgetShowsIsNotPrintedText) {
    // "fondo" covers the printed "Apellidos"; "dato" sits to its right.
    auto form = [](std::optional<std::string> value) {
        FormSpec spec;
        auto& page = spec.pages.emplace_back();
        page.texts = {{72, 300, "Apellidos", 10}};
        WidgetSpec under = widget("Tx", "fondo", {70, 296, 60, 16});
        under.value = std::move(value);
        page.widgets = {under, widget("Tx", "dato", {150, 296, 100, 16})};
        return formfixtures::formPDF(spec);
    };
    // Index 1 is dato: with fondo empty, the printed word is dato's left caption.
    EXPECT_EQ(read(form(std::nullopt))[1].left, "Apellidos");
    // With fondo showing "Ruiz", dato is expected to have no left caption.
    EXPECT_EQ(read(form("Ruiz"))[1].left, "");
}

// Fixed texts follow the printed text: the higher first, on one line right to left.
TEST(WidgetFields, FixedTextsAfterThePrintedText) {
    FormSpec spec;
    auto& page = spec.pages.emplace_back();
    page.texts = {{150, 530, "Datos", 10}};
    // A read-only text widget showing a fixed value.
    auto fixed = [](std::string name, Rect rect, std::string value) {
        WidgetSpec w = widget("Tx", std::move(name), rect);
        w.flags = readOnly;
        w.value = std::move(value);
        return w;
    };
    // a and b share a line at y 520, c sits higher at y 540, and campo lies below all of them.
    page.widgets = {
        fixed("a", {100, 520, 40, 14}, "primero"), fixed("b", {300, 520, 40, 14}, "segundo"),
        fixed("c", {200, 540, 40, 10}, "arriba"), widget("Tx", "campo", {100, 500, 300, 16})};
    const std::vector<FormField> fields = read(formfixtures::formPDF(spec));
    ASSERT_EQ(fields.size(), 4u);
    // Trace: printed "Datos", then c (highest), then on the 520 line b (x 300) before a (x 100);
    // fields[3] is campo.
    EXPECT_EQ(fields[3].context, "Datos arriba segundo primero");
    EXPECT_TRUE(fields[0].readOnly);
}

// The page text that a long fillable form's captions are read from is laid out without the
// widgets, which the text engine would otherwise look up, every one, among all the fields of the
// form: the reading of 1,000 pages of 13 fields takes about five times that of 200, not 15 to 20.
TEST(WidgetFields, ALongFormIsReadInTimeInProportionToItsPages) {
    auto form = [](int pages) {
        FormSpec spec;
        for (int p = 0; p < pages; ++p) {
            auto& page = spec.pages.emplace_back();
            for (int k = 0; k < 13; ++k) {
                // Thirteen rows 56 points apart, so the last widget sits at 780 − 672 = 108, with
                // its label 24 points above.
                const double y = 780 - 56.0 * k;
                page.texts.push_back({60, y + 24, "Dato numero " + std::to_string(k + 1), 10});
                WidgetSpec w = widget("Tx", "h" + std::to_string(p) + "c" + std::to_string(k),
                                      {60, y, 340, 20});
                // Only the first three widgets get values, so their text can be searched for in
                // the page text.
                if (k < 3) w.value = "Valor " + std::to_string(k + 1);
                page.widgets.push_back(w);
            }
        }
        return formfixtures::formPDF(spec);
    };
    std::unique_ptr<PageProcess> pages = PageProcess::open(form(1));
    ASSERT_TRUE(pages);
    const std::optional<PageText> text = pages->text(0);
    ASSERT_TRUE(text);
    const std::string words = UnicodeText::utf8(text->text);
    EXPECT_NE(words.find("Dato numero 1"), std::string::npos) << words;
    // No widget value may appear in the page text the captions are read from.
    EXPECT_EQ(words.find("Valor"), std::string::npos) << words;

    // The best of five readings of each, in turns, so that a busy moment of the machine weighs
    // on neither side alone.
    // (A sanitizer build, whose readings take some ten times as long, reads a fifth of each.)
    constexpr int shortPages = PageProcessMemory::watchedByParent ? 40 : 200;
    const std::string pdf200 = form(shortPages), pdf1000 = form(5 * shortPages);
    // Start values larger than any reading, so the first reading sets each best.
    double shorter = 3600, longer = 3600;
    // Only FormReader::fields is timed; opening the file is not.
    auto read = [&](const std::string& pdf, int pageCount, double& best) {
        PDFFile file(pdf);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<FormField> fields = FormReader::fields(file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        EXPECT_EQ(fields.size(), 13u * static_cast<std::size_t>(pageCount));
        // The last field's caption above is the label of its own row.
        EXPECT_EQ(fields.back().above, "Dato numero 13");
    };
    for (int run = 0; run < 5; ++run) {
        read(pdf200, shortPages, shorter);
        read(pdf1000, 5 * shortPages, longer);
    }
    // Reading in proportion to pages would give a ratio of 5; 6.5 leaves slack yet still fails at
    // the 15 to 20 of a lookup per widget.
    EXPECT_LT(longer, 6.5 * shorter) << shorter << " s for " << shortPages << " pages, " << longer
                                     << " for five times as many";
}
