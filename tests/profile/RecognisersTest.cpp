/*
 * Unit tests for recognisers that pull facts out of profile text: register entries, representation
 * clauses, line splitting, "label: value" lines, street addresses and postcode lines. Each
 * recogniser is built from a string and yields either nothing or values with byte ranges into that
 * string, and the tests pin both the normalised values and those ranges. Address and Postcode
 * share how a town is read, which one test checks directly.
 */
#include "profile/Address.h"
#include "profile/LabelledLine.h"
#include "profile/Postcode.h"
#include "profile/ProfileParser.h"
#include "profile/RegistroMercantil.h"
#include "profile/Representation.h"

#include <gtest/gtest.h>

using Parts = std::map<std::string, std::string>;

// Three register keywords are needed, and two are not enough. The value writes each keyword with a
// capital and joins the parts with " · ", and the range runs from the first keyword to the end of
// the text.
TEST(Registro, NeedsThreeKeywords) {
    const std::string text = "Inscrita en el Registro Mercantil de Madrid, tomo 1234, folio 56, hoja M-7890";
    auto entry = RegistroMercantil::from(text);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value, "Tomo 1234 · Folio 56 · Hoja M-7890");
    EXPECT_EQ(entry->range.start, text.find("tomo"));
    EXPECT_EQ(entry->range.end, text.size());
    EXPECT_FALSE(RegistroMercantil::from("Tomo 1234, Folio 56"));
    // A colon after a keyword and the ordinal mark after a number are dropped, while the dot
    // inside the number stays.
    EXPECT_EQ(RegistroMercantil::from("TOMO: 1.234, Sección 8ª, Libro 3")->value, "Tomo 1.234 · Sección 8 · Libro 3");
}

TEST(Representation, FieldsOfAClause) {
    const std::string text =
        "Cabecera\nDoña María del Carmen Ruiz, con DNI 12345678Z, en nombre y representación de Pruebas SL, "
        "con domicilio social en Calle Mayor 5, 28013 Madrid y CIF B12345674, en su calidad de ADMINISTRADOR ÚNICO, "
        "según escritura otorgada ante el notario de Madrid D. Luis Pérez con número 123/2020\nOtra línea";
    Representation r(text);
    ASSERT_TRUE(r.found);
    ASSERT_TRUE(r.range);
    // "Cabecera" and its LF take 9 bytes, so the clause starts at 9 and ends at the end of its own
    // line.
    EXPECT_EQ(r.range->start, 9u);
    EXPECT_EQ(r.range->end, ProfileParser::lines(text)[1].range.end);
    ASSERT_TRUE(r.name);
    EXPECT_EQ(r.name->value, "María del Carmen Ruiz");
    EXPECT_EQ(r.name->range.start, 9u);  // starts at the title
    ASSERT_TRUE(r.role);
    // The role is rewritten with only its first letter as a capital.
    EXPECT_EQ(r.role->value, "Administrador único");
    ASSERT_TRUE(r.company);
    EXPECT_EQ(r.company->value, "Pruebas SL");
    ASSERT_TRUE(r.registeredAddress);
    EXPECT_EQ(r.registeredAddress->value, "Calle Mayor 5, 28013 Madrid");
    ASSERT_TRUE(r.deed);
    // The deed value begins at "otorgada", now capitalised, without the words before it.
    EXPECT_EQ(r.deed->value, "Otorgada ante el notario de Madrid D. Luis Pérez con número 123/2020");
    // Only the ID after the person's name is collected; the company's tax ID is not.
    EXPECT_EQ(r.personIDs, (std::set<std::string>{"12345678Z"}));
}

TEST(Representation, EdgeCases) {
    EXPECT_FALSE(Representation("domicilio social en Calle Mayor 5").found);
    // The clause phrase is also found in capitals.
    EXPECT_TRUE(Representation("EN NOMBRE Y REPRESENTACIÓN DE X").found);
    // A title with a single given name, or "don" in lower case, gives no name, while "Dª." and
    // "Dña" are taken as titles.
    EXPECT_FALSE(Representation("D. Juan, en nombre y representación de X").name);
    EXPECT_FALSE(Representation("don Juan Pérez, en nombre y representación de X").name);
    EXPECT_EQ(Representation("Dª. Ana Gil, en nombre y representación de X").name->value, "Ana Gil");
    EXPECT_EQ(Representation("Dña Ana Gil, en nombre y representación de X").name->value, "Ana Gil");
    // Company followed only by the end of the line: none.
    EXPECT_FALSE(Representation("en nombre y representación de Pruebas SL").company);
    // Split over two lines: the second line is not searched.
    Representation split("D. Juan Pérez en nombre y representación de Pruebas SL,\nen su calidad de Gerente");
    // The clause and the name are found, but the role on the next line is not.
    EXPECT_TRUE(split.found);
    EXPECT_FALSE(split.role);
    EXPECT_TRUE(split.name);
    Representation crlf("Cabecera\r\nen nombre y representación de Pruebas SL, en su calidad de gerente\r\nFin");
    // "Cabecera" with its CR LF takes 10 bytes, so CR LF counts as one line end.
    EXPECT_EQ(crlf.range->start, 10u);
    EXPECT_EQ(crlf.role->value, "Gerente");
    // Only the first clause counts.
    Representation two("en nombre y representación de Uno SL, x\nen nombre y representación de Dos SL, y");
    EXPECT_EQ(two.company->value, "Uno SL");
    // The legal form after a comma is part of the company's name.
    EXPECT_EQ(Representation("en nombre y representación de Construcciones Río Tajo, S.L., con CIF B12345674")
                  .company->value,
              "Construcciones Río Tajo, S.L.");
    EXPECT_EQ(Representation("en nombre y representación de Talleres, S.A.U. y CIF A1").company->value,
              "Talleres, S.A.U.");
    EXPECT_EQ(Representation("en nombre y representación de Sala Antigua, con CIF B1").company->value, "Sala Antigua");
}

TEST(Lines, EveryLineEnd) {
    // The line ends recognised are LF, CR, CR LF and the UTF-8 forms of U+0085, U+2028 and U+2029.
    auto lines = ProfileParser::lines("a\nb\rc\r\nd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g\n\nh\n");
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    // An empty line between two LFs is kept, but the final LF adds no empty line.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "", "h"}));
    // Ranges are byte offsets that exclude the line end: "c" spans 4 to 5, and after its CR LF "d"
    // spans 7 to 8.
    EXPECT_EQ(lines[2].range, (TextRange{4, 5}));
    EXPECT_EQ(lines[3].range, (TextRange{7, 8}));
    EXPECT_TRUE(ProfileParser::lines("").empty());
}

TEST(LabelledLine, LabelsAndKinds) {
    // The range passed is where the line sits in the whole text, so the value range is offset by
    // 10: "NIF:" ends at 14.
    auto nif = LabelledLine::from("NIF: B12345674", {10, 24}, "");
    ASSERT_TRUE(nif);
    EXPECT_EQ(nif->label, "NIF");
    EXPECT_EQ(nif->value, "B12345674");
    EXPECT_EQ(nif->kind, "nif");
    EXPECT_FALSE(nif->isContainer);
    EXPECT_EQ(nif->valueRange, (TextRange{14, 24}));  // starts at the blank after the colon

    auto kindOf = [](const std::string& line) { return LabelledLine::from(line, {0, 0}, "")->kind; };
    EXPECT_EQ(kindOf("N.I.F.: B12345674"), "nif");
    // "nif/cif" maps to nif while "CIF/NIF" maps to no kind; accents and letter case of "Teléfono"
    // do not matter, and "Tfno." is read as the same kind.
    EXPECT_EQ(kindOf("nif/cif: B12345674"), "nif");
    EXPECT_EQ(kindOf("CIF/NIF: B12345674"), std::nullopt);
    EXPECT_EQ(kindOf("Teléfono: 912 345 678"), "telefono");
    EXPECT_EQ(kindOf("TELEFONO: 912"), "telefono");
    EXPECT_EQ(kindOf("Tfno.: 912"), "telefono");
    EXPECT_EQ(kindOf("Dirección fiscal: Calle"), "domicilio");
    EXPECT_EQ(kindOf("Domicilio social: Calle"), "domicilio_social");
    EXPECT_EQ(kindOf("Epígrafe: 123"), "iae");
    EXPECT_EQ(kindOf("Razón Social: X"), "razon_social");

    // A label with nothing after its colon is a container with no kind; "Contacto" is a container
    // even with a value.
    auto fiscal = LabelledLine::from("Datos fiscales:", {0, 15}, "");
    EXPECT_TRUE(fiscal->isContainer);
    EXPECT_FALSE(fiscal->kind);
    EXPECT_TRUE(LabelledLine::from("Contacto: Juan", {0, 14}, "")->isContainer);

    // The first colon splits the line, so later colons stay in the value.
    auto hours = LabelledLine::from("Horario: 9:00 a 14:00", {0, 21}, "");
    EXPECT_EQ(hours->label, "Horario");
    EXPECT_EQ(hours->value, "9:00 a 14:00");
    EXPECT_FALSE(hours->kind);

    // A number, an empty text or more than 40 characters before the colon make no labelled line,
    // while exactly 40 is accepted.
    EXPECT_FALSE(LabelledLine::from("10:30 reunión", {0, 13}, ""));
    EXPECT_FALSE(LabelledLine::from(": valor", {0, 7}, ""));
    EXPECT_FALSE(LabelledLine::from(std::string(41, 'a') + ": x", {0, 44}, ""));
    EXPECT_TRUE(LabelledLine::from(std::string(40, 'a') + ": x", {0, 43}, ""));
    EXPECT_FALSE(LabelledLine::from("sin dos puntos", {0, 14}, ""));
}

TEST(LabelledLine, Owners) {
    using O = ProfileFact::Owner;
    // owner receives the profile's main owner, and some labels override it.
    auto ownerOf = [](const std::string& line, O main) { return LabelledLine::from(line, {0, 0}, "")->owner(main); };
    // A birth date goes to the person and a role to the representative whatever the main owner;
    // CNAE goes to the company even when the main owner is a person.
    EXPECT_EQ(ownerOf("Fecha de nacimiento: 01/01/1980", O::company), O::person);
    EXPECT_EQ(ownerOf("Cargo: Administrador", O::company), O::representative);
    EXPECT_EQ(ownerOf("CNAE: 6201", O::person), O::company);
    // Email and Horario come back here as the main owner passed in.
    EXPECT_EQ(ownerOf("Email: a@b.es", O::company), O::company);
    EXPECT_EQ(ownerOf("Horario: 9", O::person), O::person);
}

TEST(Address, StreetLines) {
    EXPECT_TRUE(Address::from("Calle Mayor 5"));
    EXPECT_TRUE(Address::from("CALLE MAYOR, 5"));
    // A street word followed only by blanks is not an address.
    EXPECT_FALSE(Address::from("Plaza   "));
    // These two lines are accepted as well, and the test pins that outcome.
    EXPECT_TRUE(Address::from("Avisos"));
    EXPECT_TRUE(Address::from("Por favor, llame al 912 345 678"));
    // "Camino " with 53 letters, 60 characters, is too long; with 42 letters, 49 characters, it
    // passes.
    EXPECT_FALSE(Address::from("Camino " + std::string(53, 'x')));
    EXPECT_TRUE(Address::from("Camino " + std::string(42, 'x')));
    // Without a leading street word the line is refused.
    EXPECT_FALSE(Address::from("Mayor 5"));
}

TEST(Address, Parts) {
    EXPECT_EQ(Address::parts("C/ Mayor, 12 3º Dcha"),
              (Parts{{"via", "C/ Mayor"}, {"numero", "12"}, {"piso", "3º"}, {"puerta", "Dcha"}}));
    EXPECT_EQ(Address::parts("Calle Mayor 5, bajo B"),
              (Parts{{"via", "Calle Mayor"}, {"numero", "5"}, {"piso", "bajo"}, {"puerta", "B"}}));
    // Text after the number that is not a floor and door goes to "resto".
    EXPECT_EQ(Address::parts("Calle Mayor 5, local 3"),
              (Parts{{"via", "Calle Mayor"}, {"numero", "5"}, {"resto", "local 3"}}));
    EXPECT_EQ(Address::parts("Calle Mayor"), (Parts{{"via", "Calle Mayor"}}));
    // A staircase or block before the floor, however it is written.
    for (const char* stair : {"esc. 2", "Esc 2", "Escalera 2", "ESC.2", "Bloque 2", "blq. 2"}) {
        SCOPED_TRACE(stair);
        EXPECT_EQ(Address::parts(std::string("Calle Mayor 5, ") + stair + ", 3º B, 28001 Madrid"),
                  (Parts{{"via", "Calle Mayor"},
                         {"numero", "5"},
                         {"escalera", "2"},
                         {"piso", "3º"},
                         {"puerta", "B"},
                         {"cp", "28001"},
                         {"municipio", "Madrid"}}));
    }
    // The staircase value may be a word such as "Izq.".
    EXPECT_EQ(
        Address::parts("Calle Mayor 5, Esc. Izq. 1º"),
        (Parts{{"via", "Calle Mayor"}, {"numero", "5"}, {"escalera", "Izq."}, {"piso", "1º"}}));
    EXPECT_EQ(Address::parts("Calle Mayor 5, escalera B"),
              (Parts{{"via", "Calle Mayor"}, {"numero", "5"}, {"escalera", "B"}}));
    // "escaparate" begins like "esc" but is not read as a staircase.
    EXPECT_EQ(Address::parts("Calle Mayor 5, escaparate 2"),
              (Parts{{"via", "Calle Mayor"}, {"numero", "5"}, {"resto", "escaparate 2"}}));
    // "s/n" stays in the street, and no number is set.
    EXPECT_EQ(Address::parts("Paseo del Prado s/n, 28013 Madrid"),
              (Parts{{"via", "Paseo del Prado s/n"}, {"cp", "28013"}, {"municipio", "Madrid"}}));
    EXPECT_EQ(Address::parts("Avda. de la Paz 7, 28013 Madrid"),
              (Parts{{"via", "Avda. de la Paz"}, {"numero", "7"}, {"cp", "28013"}, {"municipio", "Madrid"}}));
}

TEST(Address, ATownOnTheAddressLineIsReadAsOnAPostcodeLine) {
    for (const char* town : {"Madrid (Madrid)", "Rozas de Madrid (Las)", "(Madrid)"}) {
        const std::string line = std::string("Calle Sol 1, 28013 ") + town;
        // For each town text, the address gives the same town as Postcode::from does on its
        // postcode part.
        EXPECT_EQ(Address::parts(line).at("municipio"), Postcode::from(std::string("28013 ") + town)->town) << line;
    }
    EXPECT_EQ(Address::parts("Calle Sol 1, 28013 Madrid (Madrid)"),
              (Parts{{"via", "Calle Sol"}, {"numero", "1"}, {"cp", "28013"}, {"municipio", "Madrid"}}));
}

TEST(Postcode, Lines) {
    auto madrid = Postcode::from("28013 Madrid");
    ASSERT_TRUE(madrid);
    EXPECT_EQ(madrid->code, "28013");
    EXPECT_EQ(madrid->town, "Madrid");
    EXPECT_EQ(Postcode::from("28013, Madrid")->town, "Madrid");
    // A postcode alone gives an empty town.
    EXPECT_EQ(Postcode::from("28013")->town, "");
    // A bracketed part after the town goes or stays whole: a province goes, an article stays.
    EXPECT_EQ(Postcode::from("08001 Barcelona (Barcelona)")->town, "Barcelona");
    EXPECT_EQ(Postcode::from("28013 Madrid (Madrid)")->town, "Madrid");
    EXPECT_EQ(Postcode::from("28231 Rozas de Madrid (Las)")->town, "Rozas de Madrid (Las)");
    // A bracketed town standing alone loses its brackets.
    EXPECT_EQ(Postcode::from("28013 (Madrid)")->town, "Madrid");
    // A dash before the town and a dangling "(" after it are dropped.
    EXPECT_EQ(Postcode::from("28013 - Madrid (")->town, "Madrid");
    // These two five-digit codes are refused, and so is a six-digit run.
    EXPECT_FALSE(Postcode::from("53001 Nada"));
    EXPECT_FALSE(Postcode::from("00001 Nada"));
    EXPECT_FALSE(Postcode::from("280134 Madrid"));
}
