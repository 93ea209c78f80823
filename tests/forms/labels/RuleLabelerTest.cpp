/*
 * Checks the rule-based labeller: its text helpers norm, nearest and languages, the labels that
 * RuleLabeler::labels gives to single captioned fields and to rows of boxes, and the passes
 * addressParts, signatureOrder and signingDate, which rewrite a Labels map they are handed in
 * place. Most tests build one field with the fixtures, label it alone and compare its key. The
 * later passes get either the map that labels produced for the same units or a map the test writes
 * by hand. Rule labels carry confidence 0.6, and a hand-written label keeps its own confidence
 * unless a pass replaces it.
 */
#include <gtest/gtest.h>

#include "LabelFixtures.h"
#include "forms/labels/RuleLabeler.h"

namespace {

using namespace LabelFixtures;

// The label these tests expect from a rule: always confidence 0.6, with part set only for a box in
// a row (its 1-based place, see RowsOfBoxes).
const FieldLabel rule(std::string key, std::optional<int> part = std::nullopt) {
    return FieldLabel{std::move(key), part, 0.6};
}

// The rule label of one text field with the given caption on its left (none when unlabelled).
std::optional<FieldLabel> single(FormField f) {
    // The result is keyed by field id, and a field that no rule matches has no entry, which
    // becomes nullopt below.
    Labels labels = RuleLabeler::labels({unit(f)});
    auto found = labels.find(f.id);
    if (found == labels.end()) return std::nullopt;
    return found->second;
}

// Just the key text, so a test of which rule fires need not restate the part and the confidence.
std::optional<std::string> keyOf(FormField f) {
    auto label = single(std::move(f));
    if (!label) return std::nullopt;
    return label->label;
}

// norm lowercases, drops accents (ó to o, ñ to n), turns runs of spaces, tabs and newlines into
// one space and trims both ends.
TEST(RuleLabelerText, NormFoldsSpanish) {
    EXPECT_EQ(RuleLabeler::norm("  Razón\tSOCIAL \n de  la Compañía "),
              "razon social de la compania");
    // The ordinal marks ª and º survive folding; the rule for «D./Dª» in TheRuleTableInOrder
    // relies on this.
    EXPECT_EQ(RuleLabeler::norm("Dª"), "dª");
    EXPECT_EQ(RuleLabeler::norm("Nº"), "nº");
    EXPECT_EQ(RuleLabeler::norm(""), "");
    // nearest keeps the last segment after punctuation, so a section title before a period is
    // dropped; text made only of punctuation and spaces gives "".
    EXPECT_EQ(RuleLabeler::nearest("Datos del solicitante. Nombre:"), "nombre");
    EXPECT_EQ(RuleLabeler::nearest(" .: "), "");
    // languages always returns the whole text first; a spaced " / " may add halves, as in these
    // cases, while three parts or a slash without spaces give the whole alone.
    EXPECT_EQ(RuleLabeler::languages("nombre / nom"),
              (std::vector<std::string>{"nombre / nom", "nombre"}));
    EXPECT_EQ(RuleLabeler::languages("nif / cif"),
              (std::vector<std::string>{"nif / cif", "nif", "cif"}));
    EXPECT_EQ(RuleLabeler::languages("nombre del titular / nombre"),
              (std::vector<std::string>{"nombre del titular / nombre"}));
    EXPECT_EQ(RuleLabeler::languages("a / b / c"), (std::vector<std::string>{"a / b / c"}));
    EXPECT_EQ(RuleLabeler::languages("nif/cif"), (std::vector<std::string>{"nif/cif"}));
}

// With no header the NIF belongs to the holder; a header naming only the representative moves it,
// but a header naming both solicitante and representante keeps titular.
TEST(RuleLabeler, NifByCaptionAndSection) {
    EXPECT_EQ(single(captioned(1, "NIF / NIE:")), rule("titular.nif"));
    FormField represented = captioned(1, "NIF / NIE:");
    represented.header = "Datos del representante";
    EXPECT_EQ(keyOf(represented), "representante.nif");
    represented.header = "Datos del solicitante o su representante";
    EXPECT_EQ(keyOf(represented), "titular.nif");
}

// Cases that give no label: empty input, a field with no captions, a header reserved for the
// administration, a spouse section, and a check box even when its caption is NIF.
TEST(RuleLabeler, UnlabelledFields) {
    EXPECT_TRUE(RuleLabeler::labels({}).empty());
    EXPECT_EQ(keyOf(field(1, 100, 500)), std::nullopt);  // "Texto1", no captions
    FormField admin = captioned(1, "Nombre");
    admin.header = "A cumplimentar por la administración";
    EXPECT_EQ(keyOf(admin), std::nullopt);
    FormField spouse = captioned(1, "Nombre");
    spouse.section = "3. Datos del cónyuge";
    EXPECT_EQ(keyOf(spouse), std::nullopt);
    FormField tick = captioned(1, "NIF");
    tick.kind = FormField::Kind::check;
    EXPECT_EQ(keyOf(tick), std::nullopt);
}

// With no captions, the number of boxes in a row picks the key: 9 boxes make a NIF, 24 an IBAN and
// 5 a postcode, while 4 boxes match nothing. Each box gets its place in the row as part.
TEST(RuleLabeler, RowsOfBoxes) {
    Labels labels = RuleLabeler::labels(
        {boxes(1, 9), boxes(20, 24, 300), boxes(50, 5, 200), boxes(60, 4, 100)});
    for (int i = 0; i < 9; ++i) EXPECT_EQ(labels.at(1 + i), rule("titular.nif", i + 1));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(labels.at(20 + i), rule("banco.iban", i + 1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(labels.at(50 + i), rule("domicilio.cp", i + 1));
    EXPECT_FALSE(labels.contains(60));

    // A caption on the first box decides a row that its count alone would not, so four boxes
    // captioned as a postcode still get domicilio.cp, the last one with part 4.
    FormUnit named = boxes(1, 4);
    named.fields[0].left = "Código postal";
    EXPECT_EQ(RuleLabeler::labels({named}).at(4), rule("domicilio.cp", 4));
}

TEST(RuleLabeler, TheRuleTableInOrder) {
    EXPECT_EQ(keyOf(captioned(1, "Apellidos y nombre")), "titular.nombre_completo");
    EXPECT_EQ(keyOf(captioned(1, "Código postal")), "domicilio.cp");
    EXPECT_EQ(keyOf(captioned(1, "Primer apellido")), "titular.apellido1");
    EXPECT_EQ(keyOf(captioned(1, "Segundo apellido")), "titular.apellido2");
    EXPECT_EQ(keyOf(captioned(1, "Apellidos")), "titular.apellidos");
    EXPECT_EQ(keyOf(captioned(1, "Datos del solicitante. Nombre:")), "titular.nombre");
    EXPECT_EQ(keyOf(captioned(1, "Nº")), "domicilio.numero");
    EXPECT_EQ(keyOf(captioned(1, "Correo electrónico")), "contacto.email");
    EXPECT_EQ(keyOf(captioned(1, "Teléfono móvil")), "contacto.movil");
    EXPECT_EQ(keyOf(captioned(1, "Código BIC / SWIFT")), "banco.bic");
    EXPECT_EQ(keyOf(captioned(1, "Domicilio fiscal")), "domicilio.completo");
    // Bilingual caption: the Spanish half is tried after the whole text.
    EXPECT_EQ(keyOf(captioned(1, "Nombre / Nom")), "titular.nombre");
    // Rule 5 needs the feminine ordinal to survive folding.
    FormField honorific = field(1, 100, 500);
    // The caption sits above the field instead of to its left.
    honorific.above = "D./Dª";
    EXPECT_EQ(keyOf(honorific), "titular.nombre_completo");
    // The name is tried first; a generic one is ignored.
    FormField named = captioned(1, "Provincia");
    // A meaningful field name wins over the caption; a generic name such as «Check Box...12» is
    // skipped, and then the caption decides.
    named.name = "email";
    EXPECT_EQ(keyOf(named), "contacto.email");
    named.name = "Check Box...12";
    EXPECT_EQ(keyOf(named), "domicilio.provincia");
    // A drawn field's whole left caption is a candidate of its own.
    FormField drawn = captioned(1, "C.P.");
    EXPECT_EQ(keyOf(drawn), std::nullopt);  // the nearest segment is "p"
    drawn.drawn = true;
    EXPECT_EQ(keyOf(drawn), "domicilio.cp");
}

// The parts of an address in boxes of their own, in the spellings forms print, on the left of the
// box or above it; the floor and door together are the rest of the address.
TEST(RuleLabeler, AddressPartsInEverySpelling) {
    // Each key is listed with the spellings forms print for it; each spelling is tried to the left
    // of a drawn field and, when it has no colon, above a plain field.
    const std::vector<std::pair<std::string, std::vector<std::string>>> table{
        {"domicilio.numero", {"Nº", "Nº:", "N.º", "Nº.", "N°", "Núm.", "Número", "Nro."}},
        {"domicilio.piso", {"Piso", "Planta", "PISO:"}},
        {"domicilio.puerta", {"Puerta", "Pta.", "PTA"}},
        {"domicilio.escalera", {"Esc.", "Escalera", "Bloque", "Blq."}},
        {"domicilio.resto", {"Piso y puerta", "Piso / Puerta", "Planta-Letra", "Piso/Pta."}},
    };
    for (const auto& [key, captions] : table) {
        for (const std::string& caption : captions) {
            SCOPED_TRACE(caption);
            FormField drawn = captioned(1, caption);
            drawn.drawn = true;
            EXPECT_EQ(keyOf(drawn), key);
            if (caption.find(':') != std::string::npos) continue;  // a caption above has no colon
            FormField above = field(1, 100, 500);
            above.above = caption;
            EXPECT_EQ(keyOf(above), key);
        }
    }
    // Not parts of an address.
    for (const char* caption :
         {"Número de teléfono", "Planta industrial", "Escaparate", "Letra", "No"}) {
        SCOPED_TRACE(caption);
        FormField drawn = captioned(1, caption);
        drawn.drawn = true;
        const std::optional<std::string> key = keyOf(drawn);
        // These captions may get any label except one in domicilio, or none; *key is only streamed
        // when the check fails, so key is set at that point.
        EXPECT_TRUE(!key || !key->starts_with("domicilio.")) << *key;
    }
}

// A field for the whole address near one for the number is the street line, on either labelling
// path, up to 40 points apart; a lone «Letra» on the row of the number or floor is the door, and
// beside a NIF it stays unlabelled.
TEST(RuleLabeler, AnAddressAskedInBoxesOfItsOwn) {
    // The number and «Letra» fields sit `below` points under the address field. Up to 40 points
    // the address becomes domicilio.via, and at 41 it stays domicilio.completo.
    for (double below : {0.0, 24.0, 40.0, 41.0}) {
        SCOPED_TRACE(below);
        const std::vector<FormUnit> units{unit(captioned(1, "Domicilio", 100, 600)),
                                          unit(captioned(2, "Nº", 330, 600 - below)),
                                          unit(captioned(3, "Letra", 400, 600 - below))};
        Labels labels = RuleLabeler::labels(units);
        ASSERT_EQ(labels.at(1).label, "domicilio.completo");
        // labels leaves a lone «Letra» unlabelled; addressParts then makes it the door because it
        // shares a row with the number.
        EXPECT_FALSE(labels.contains(3));
        RuleLabeler::addressParts(units, labels);
        EXPECT_EQ(labels.at(1), rule(below <= 40 ? "domicilio.via" : "domicilio.completo"));
        EXPECT_EQ(labels.at(2), rule("domicilio.numero"));
        EXPECT_EQ(labels.at(3), rule("domicilio.puerta"));
        // The AI's whole-address label keeps its confidence.
        Labels ai{{1, {"domicilio.completo", std::nullopt, 0.9}},
                  {2, {"domicilio.numero", std::nullopt, 0.9}}};
        // The same pass run on a hand-written map renames the address key but keeps its confidence
        // of 0.9.
        RuleLabeler::addressParts(units, ai);
        EXPECT_EQ(ai.at(1), (FieldLabel{below <= 40 ? "domicilio.via" : "domicilio.completo",
                                        std::nullopt, 0.9}));
    }
    // «Letra» on the row of a DNI (both at y 600) stays unlabelled, while «Piso» 40 points lower
    // is still labelled the floor.
    const std::vector<FormUnit> nif{unit(captioned(1, "DNI", 100, 600)),
                                    unit(captioned(2, "Letra", 250, 600)),
                                    unit(captioned(3, "Piso", 330, 560))};
    Labels labels = RuleLabeler::labels(nif);
    RuleLabeler::addressParts(nif, labels);
    EXPECT_FALSE(labels.contains(2));
    EXPECT_EQ(labels.at(3), rule("domicilio.piso"));
}

// In a representative section the IBAN gets no label, and the postcode and phone fold into
// representante.domicilio and representante.contacto. The phone is moved by its context text
// alone.
TEST(RuleLabeler, RepresentativeSection) {
    FormField iban = captioned(1, "IBAN");
    EXPECT_EQ(keyOf(iban), "banco.iban");
    iban.section = "2. Datos del representante";
    EXPECT_EQ(keyOf(iban), std::nullopt);
    FormField postcode = captioned(1, "Código postal");
    postcode.section = iban.section;
    EXPECT_EQ(keyOf(postcode), "representante.domicilio");
    FormField phone = captioned(1, "Teléfono");
    phone.context = "Representante legal";
    EXPECT_EQ(keyOf(phone), "representante.contacto");
}

// "En [ ] a [ ] de [ ] de [ ]" and a fifth field on the row.
std::vector<FormUnit> signatureRow(double yOfDay = 100) {
    // The captions stand at x 40, 160, 280 and 400 on one row, and the fifth field, captioned NIF,
    // is not part of the date.
    FormField place = captioned(1, "En", 40, 100);
    FormField day = captioned(2, "a", 160, yOfDay);
    FormField month = captioned(3, "de", 280, 100);
    FormField year = captioned(4, "de", 400, 100);
    FormField extra = captioned(5, "NIF", 520, 100);
    return {unit(place), unit(day), unit(month), unit(year), unit(extra)};
}

// The two «de» fields are told apart only by their left-to-right order: the first is the month and
// the second the year.
TEST(RuleLabeler, SignatureLine) {
    Labels labels = RuleLabeler::labels(signatureRow());
    EXPECT_EQ(labels.at(1), rule("firma.lugar"));
    EXPECT_EQ(labels.at(2), rule("firma.dia"));
    EXPECT_EQ(labels.at(3), rule("firma.mes"));
    EXPECT_EQ(labels.at(4), rule("firma.anio"));
    EXPECT_EQ(labels.at(5), rule("titular.nif"));

    // A taller day box sits a little lower on the same line: still left to right.
    std::vector<FormUnit> uneven = signatureRow();
    // The day box moves from y 100 to 97 and grows taller, yet it still counts as being on the
    // same row, so the order is unchanged.
    uneven[1].fields[0].rect = Rect{160, 97, 100, 20};
    labels = RuleLabeler::labels(uneven);
    EXPECT_EQ(labels.at(1).label, "firma.lugar");
    EXPECT_EQ(labels.at(2).label, "firma.dia");
}

TEST(RuleLabeler, SignatureOrderMergesIntoOtherLabels) {
    // The map mixes labels given in advance: a non-signature label at 0.9, a signature label in
    // the wrong slot, a weak 0.3 label on the month and a confident NIF on the fifth field.
    Labels ai{{1, {"tramite.otro", std::nullopt, 0.9}},
              {2, {"firma.anio", std::nullopt, 0.8}},
              {3, {"titular.nif", std::nullopt, 0.3}},
              {5, {"titular.nif", std::nullopt, 0.95}}};
    // Shown results: the 0.9 label stays, the wrong signature key is renamed but keeps 0.8, the
    // 0.3 label is replaced by the 0.6 rule, the missing year is added and field 5 is left alone.
    RuleLabeler::signatureOrder(signatureRow(), ai);
    EXPECT_EQ(ai.at(1), (FieldLabel{"tramite.otro", std::nullopt, 0.9}));
    EXPECT_EQ(ai.at(2), (FieldLabel{"firma.dia", std::nullopt, 0.8}));
    EXPECT_EQ(ai.at(3), rule("firma.mes"));
    EXPECT_EQ(ai.at(4), rule("firma.anio"));
    EXPECT_EQ(ai.at(5), (FieldLabel{"titular.nif", std::nullopt, 0.95}));
}

// labels gives none of these a key. signingDate then marks a bare «Fecha» and a caption about the
// place and date of signing as firma.fecha, but never a birth date.
TEST(RuleLabeler, SigningDate) {
    std::vector<FormUnit> units{unit(captioned(1, "Fecha")),
                                unit(captioned(2, "Lugar y fecha de la firma", 100, 300)),
                                unit(captioned(3, "Fecha de nacimiento", 100, 200))};
    Labels labels = RuleLabeler::labels(units);
    EXPECT_TRUE(labels.empty());
    RuleLabeler::signingDate(units, labels);
    EXPECT_EQ(labels.at(1), rule("firma.fecha"));
    EXPECT_EQ(labels.at(2), rule("firma.fecha"));
    EXPECT_FALSE(labels.contains(3));

    // A 0.7 label on the date field stays, while a 0.2 one is replaced by the 0.6 rule.
    Labels confident{{1, {"tramite.otro", std::nullopt, 0.7}},
                     {2, {"tramite.otro", std::nullopt, 0.2}}};
    RuleLabeler::signingDate(units, confident);
    EXPECT_EQ(confident.at(1).label, "tramite.otro");
    EXPECT_EQ(confident.at(2), rule("firma.fecha"));
}

}  // namespace
