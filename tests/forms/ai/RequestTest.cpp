// The decisions request as the stub service receives it.
#include <gtest/gtest.h>

#include "AIFixtures.h"
#include "forms/ai/AIText.h"
#include "forms/ai/JevLabeler.h"
#include "forms/labels/LabelFixtures.h"

namespace {

using namespace LabelFixtures;
using nlohmann::json;

// Asks about `batch` and gives the request the stub received.
StubHTTPServer::Request asked(AISandbox& box, const std::vector<FormUnit>& batch,
                              const std::vector<FormUnit>& all, const Catalogue::Table& who = Catalogue::who()) {
    // Counting the stub's requests before the call lets the same sandbox serve several asks in one
    // test; the check below then proves that each ask sends exactly one request, and the last one
    // recorded is the one returned.
    const std::size_t before = box.stub.requestCount();
    // The key "K" is what the request must carry as "Bearer K"; the form title given here is what
    // appears inside «…» in the request's "documento" text.
    JevLabeler("K", box.settings()).ask(batch, all, "Solicitud de ayuda", who);
    const auto requests = box.stub.requests();
    EXPECT_EQ(requests.size(), before + 1);
    return requests.back();
}

// A field with an empty internal name and a filled-in value: the request must still name it, and
// must never carry the value.
TEST(AIRequest, BareUnitAndHeaders) {
    AISandbox box;
    // The coordinates are cut toward zero rather than rounded: x 56.9 reads "x=56" and y 700.2
    // reads "y=700" in "posicion".
    FormField f = field(5, 56.9, 700.2);
    f.name = "";
    f.value = "valor secreto";
    const std::vector<FormUnit> units = {unit(f)};
    const auto request = asked(box, units, units);
    EXPECT_EQ(request.requestLine, "POST /api/alpha/decisions HTTP/1.1");
    EXPECT_EQ(request.header("authorization"), "Bearer K");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The check is on the raw body, so the value may not appear anywhere in the request, not just
    // in the described fields.
    EXPECT_EQ(request.body.find("valor secreto"), std::string::npos);

    const json body = bodyOf(request);
    // Exactly four top-level keys (model, provider, state, questions), so any extra key added to
    // the body fails here.
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body["model"], "typesafe/jev-1.13");
    EXPECT_EQ(body["provider"], json({{"data_collection", "deny"}}));
    EXPECT_EQ(body["state"]["documento"],
              "Formulario administrativo español «Solicitud de ayuda». Hay que decidir, para cada campo, de "
              "quién es el dato que va en él y qué dato es.");
    const json expected = {{"campo", "#5"},
                           {"pagina", 1},
                           {"tipo", "texto"},
                           {"posicion", "x=56 y=700 (y mayor = más arriba)"},
                           {"nombre_interno", ""}};
    // The asked field is also listed among the nearby fields, and "nombre_interno" is kept even
    // when it is empty.
    EXPECT_EQ(body["state"]["campos_cercanos"], json::array({expected}));
    const json& questions = body["questions"];
    // Each asked unit gives two questions, keyed "quien_" and "que_" plus its field number.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions["quien_5"]["type"], "choice");
    EXPECT_EQ(questions["quien_5"]["instructions"], "¿De quién es el dato que va en el campo #5?");
    EXPECT_EQ(questions["que_5"]["instructions"], "¿Qué dato va en el campo #5?");
    // Both questions offer the whole catalogue tables as criteria, entry for entry.
    EXPECT_EQ(questions["quien_5"]["criteria"].size(), Catalogue::who().size());
    EXPECT_EQ(questions["que_5"]["criteria"].size(), Catalogue::what().size());
    EXPECT_EQ(questions["que_5"]["criteria"]["nif"], Catalogue::what().at("nif"));
}

TEST(AIRequest, DescriptionsOfBoxesCheckBoxesAndTexts) {
    AISandbox box;
    // One unit made of eight one-character boxes that starts at field 40; moving all of them to
    // page index 2 makes "pagina" read 3, because pages are counted from 1.
    FormUnit boxes8 = boxes(40, 8, 600);
    boxes8.fields[0].pageIndex = 2;
    for (auto& f : boxes8.fields) f.pageIndex = 2;
    // A check box on page index 2 at a negative x: -3.7 is cut to "x=-3", toward zero and not down
    // to -4.
    FormField tick = field(50, -3.7, 560, 10, 10, 2);
    tick.kind = FormField::Kind::check;
    tick.exportValue = "Sí";
    std::string longName;
    // Fifteen copies of "nombre_" make 105 characters, and "año" follows; only the last 60
    // characters are sent, so the end of a long name survives.
    for (int i = 0; i < 15; ++i) longName += "nombre_";
    tick.name = longName + "año";
    tick.section = "1. DATOS DEL SOLICITANTE";
    tick.header = "Cabecera";
    tick.tooltip = "Ayuda";
    tick.left = "Izquierda";
    tick.above = "Encima";
    tick.right = "Derecha";
    tick.context = "Más arriba";
    tick.captions = {"Uno", "Dos"};
    tick.maxLength = 3;
    const std::vector<FormUnit> units = {boxes8, unit(tick)};
    const json body = bodyOf(asked(box, units, units));
    const json& described = body["state"]["campos_cercanos"];
    ASSERT_EQ(described.size(), 2u);
    EXPECT_EQ(described[0]["campo"], "#40");
    EXPECT_EQ(described[0]["pagina"], 3);
    EXPECT_EQ(described[0]["cajitas"], "8 cajitas de un carácter en fila");
    // A box group reports one character per box, not the field's own maximum length.
    EXPECT_EQ(described[0]["max_caracteres"], 1);
    const json expectedTick = {{"campo", "#50"},
                               {"pagina", 3},
                               {"tipo", "casilla"},
                               {"posicion", "x=-3 y=560 (y mayor = más arriba)"},
                               {"nombre_interno", AIText::lastCharacters(tick.name, 60)},
                               {"apartado", "1. DATOS DEL SOLICITANTE"},
                               {"cabecera", "Cabecera"},
                               {"tooltip", "Ayuda"},
                               {"texto_izquierda", "Izquierda"},
                               {"texto_encima", "Encima"},
                               {"texto_derecha", "Derecha"},
                               {"texto_mas_arriba", "Más arriba"},
                               {"valor_casilla", "Sí"},
                               {"rotulos_encima", {"Uno", "Dos"}},
                               {"max_caracteres", 3}};
    // The whole object is compared, so every optional key set on the field must appear under its
    // Spanish name, and no key that was not set may appear.
    EXPECT_EQ(described[1], expectedTick);
    // A group is asked about once, under its first field's number, with its box count added to
    // both questions.
    EXPECT_EQ(body["questions"]["que_40"]["instructions"], "¿Qué dato va en el campo #40 (grupo de 8 cajitas)?");
    EXPECT_EQ(body["questions"]["quien_40"]["instructions"],
              "¿De quién es el dato que va en el campo #40 (grupo de 8 cajitas)?");
    // The later fields of the group get no questions of their own.
    EXPECT_FALSE(body["questions"].contains("que_41"));
}

TEST(AIRequest, ContextBandSectionsAndCap) {
    AISandbox box;
    FormField asked5 = field(1, 100, 500);
    asked5.section = "2. DOMICILIO";
    FormField below = field(2, 100, 330);  // 170 below the batch
    FormField belowSameSection = field(3, 100, 330);
    belowSameSection.section = "2. DOMICILIO";
    FormField edge = field(4, 100, 340);  // exactly 160 below: inside
    FormField otherPage = field(5, 100, 500, 100, 14, 1);
    const std::vector<FormUnit> all = {unit(asked5), unit(below), unit(belowSameSection), unit(edge),
                                       unit(otherPage)};
    // Only #1 is asked. #2 lies 170 below in another section and is left out; #3 lies just as far
    // below but shares the section "2. DOMICILIO" and is kept; #4 lies exactly 160 below and is
    // kept; #5 is on another page. The order is highest first: #1 at 500, #4 at 340, #3 at 330.
    json described = bodyOf(asked(box, {all[0]}, all))["state"]["campos_cercanos"];
    std::vector<std::string> ids;
    for (const auto& d : described) ids.push_back(d["campo"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"#1", "#4", "#3"}));

    // 100 units in the band: the 80 highest are described, left to right at equal height.
    std::vector<FormUnit> many;
    // Units are at y = 400 + i, so #100 at 499 is the highest; x alternates between 300 and 200.
    // Keeping the 80 highest drops #1 to #20, so the lowest one kept is #21.
    for (int i = 0; i < 100; ++i) many.push_back(unit(field(i + 1, 300 - (i % 2) * 100, 400 + i)));
    described = bodyOf(asked(box, {many[0]}, many))["state"]["campos_cercanos"];
    ASSERT_EQ(described.size(), 80u);
    EXPECT_EQ(described[0]["campo"], "#100");
    EXPECT_EQ(described[79]["campo"], "#21");

    std::vector<FormUnit> row;
    // Ninety units in one row at y 400, with x falling from 500 to 411, so #90 has the smallest x.
    for (int i = 0; i < 90; ++i) row.push_back(unit(field(i + 1, 500 - i, 400)));
    described = bodyOf(asked(box, {row[0]}, row))["state"]["campos_cercanos"];
    // The 80-unit cap still holds when every unit is at the same height.
    ASSERT_EQ(described.size(), 80u);
    EXPECT_EQ(described[0]["campo"], "#90");  // leftmost first
}

// A section titled "ALTA DE TERCEROS" swaps the "quien" criteria for the third-party table.
TEST(AIRequest, ThirdPartyFormsGetTheirWhoTable) {
    AISandbox box;
    FormField f = field(1, 100, 500);
    f.section = "ALTA DE TERCEROS";
    const std::vector<FormUnit> units = {unit(f)};
    // labels() is the full path rather than ask(); only the first request it sends is inspected.
    JevLabeler("K", box.settings()).labels(units, "Alta");
    const json body = bodyOf(box.stub.requests().at(0));
    json expected = json::object();
    // The table's entries are copied into a JSON object so that the whole criteria object can be
    // compared at once.
    for (const auto& [key, text] : Catalogue::whoThirdParties()) expected[key] = text;
    EXPECT_EQ(body["questions"]["quien_1"]["criteria"], expected);
}

}  // namespace
