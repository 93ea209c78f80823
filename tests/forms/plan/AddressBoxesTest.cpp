// An address asked in boxes of its own, read, labelled by the rules and planned through the pdfform
// driver from a pasted address: on flat forms whose boxes are drawn beside their captions, in
// every spelling forms use for the number, floor, door and staircase, and on a fillable form
// whose address box is followed on its row by the captioned comb of the postcode.

#include "../labels/SolicitudForm.h"

#include "profile/ProfileParser.h"
#include "profile/ProfileStore.h"
#include "profile/UnicodeText.h"
#include "support/TestPKI.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// What Mis datos keeps of a paste of one person with the address on one line.
std::string savedFrom(const std::string& address) {
    const std::string paste = "Nombre: Ana Blanco Español\nDNI: 12345678Z\n" + address;
    return ProfileStore::encode(
        ProfileStore::candidates(ProfileParser::facts(paste), std::chrono::system_clock::now()));
}

testpki::CertSpec person() {
    testpki::CertSpec spec;
    spec.subject = {{"C", "ES"},
                    {"serialNumber", "IDCES-12345678Z"},
                    {"GN", "ANA"},
                    {"SN", "BLANCO ESPAÑOL"},
                    {"CN", "BLANCO ESPAÑOL ANA - 12345678Z"}};
    return spec;
}

// pdfform's answer for the form with those saved facts; null (and a failure) when the driver is
// not built or answers nothing readable.
nlohmann::json planned(const std::string& pdf, const std::string& facts) {
    const std::filesystem::path tool = testutil::toolsDir() / "pdfform";
    if (!std::filesystem::exists(tool)) {
        ADD_FAILURE() << "pdfform no está construido: " << tool;
        return nullptr;
    }
    testutil::TempDir dir;
    testutil::writeFile(dir / "formulario.pdf", pdf);
    testutil::writeFile(dir / "datos.json", facts);
    testutil::writeFile(dir / "cert.pem", testpki::sharedCA().issue(person()).pem);
    const testutil::RunResult result =
        testutil::run({tool.string(), (dir / "formulario.pdf").string(), "--rules", "--facts",
                       (dir / "datos.json").string(), "--cert", (dir / "cert.pem").string(),
                       "--date", "2026-03-05"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(result.out, nullptr, false);
}

// Per field id: its label ("who.what", "" without one) and its planned value.
struct Field {
    std::string label;
    std::string value;
    std::string caption;
};
std::map<int, Field> byField(const nlohmann::json& out) {
    std::map<int, Field> fields;
    for (const auto& f : out["fields"])
        fields[f["index"].get<int>()].caption = f["caption"].get<std::string>();
    for (const auto& unit : out["units"]) {
        for (const auto& label : out["labels"]) {
            if (label["unit"] != unit["index"]) continue;
            for (const auto& id : unit["fields"])
                fields[id.get<int>()].label =
                    label["who"].get<std::string>() + "." + label["what"].get<std::string>();
        }
    }
    for (const auto& p : out["plan"])
        fields[p["field"].get<int>()].value = p["value"].get<std::string>();
    return fields;
}

// A drawn form: each caption printed at 9 pt with its box right after it, row by row.
struct Box {
    std::string caption;
    double width;
    std::string label;  // what it asks for
    std::string value;  // what the saved address gives it
};

std::string flatForm(const std::vector<std::vector<Box>>& rows) {
    std::string content = solicitud::text(60, 800, "Solicitud", 16);
    double y = 700;
    for (const std::vector<Box>& row : rows) {
        double x = 60;
        for (const Box& box : row) {
            content += solicitud::text(x, y + 4, box.caption, 9);
            // About 5 points a character, then a small gap before the box.
            const double start =
                x + 5.2 * static_cast<double>(UnicodeText::graphemeCount(box.caption)) + 6;
            content += solicitud::frame({start, y, box.width, 16});
            x = start + box.width + 10;
        }
        y -= 40;
    }
    return solicitud::onePage(content, "", "", {});
}

}  // namespace

// The street box gets the street alone when the form asks for the number apart, and the number,
// floor, door, staircase, postcode and town each go to their own box, over the spellings forms
// print; a box for floor and door together gets both. Five forms cover every spelling at least
// once.
TEST(AddressBoxes, EachPartOfAPastedAddressGoesToItsOwnDrawnBox) {
    const std::vector<std::string> streets{"Domicilio", "Dirección", "Domicilio fiscal"};
    const std::vector<std::string> numbers{"Nº", "Núm.", "Número", "N.º", "Nº."};
    const std::vector<std::string> floors{"Piso", "Planta"};
    const std::vector<std::string> doors{"Puerta", "Pta.", "Letra"};
    const std::vector<std::string> stairs{"", "Esc.", "Escalera", "Bloque", "Esc"};
    const std::vector<std::string> postcodes{"C.P.", "Código postal", "CP"};
    const std::vector<std::string> towns{"Localidad", "Municipio", "Población"};
    for (std::size_t k = 0; k < 5; ++k) {
        auto pick = [k](const std::vector<std::string>& v) { return v[k % v.size()]; };
        const std::string stair = pick(stairs);
        SCOPED_TRACE("formulario " + std::to_string(k));
        std::vector<Box> first{{pick(streets), 150, "domicilio.via", "Calle Mayor"},
                               {pick(numbers), 30, "domicilio.numero", "5"}};
        std::vector<Box> second;
        if (k == 4) {
            // Floor and door in one box.
            first.push_back({"Piso y puerta", 40, "domicilio.resto", "2º B"});
        } else {
            first.push_back({pick(floors), 30, "domicilio.piso", "2º"});
            first.push_back({pick(doors), 30, "domicilio.puerta", "B"});
        }
        if (!stair.empty()) second.push_back({stair, 30, "domicilio.escalera", "2"});
        second.push_back({pick(postcodes), 50, "domicilio.cp", "28001"});
        second.push_back({pick(towns), 150, "domicilio.municipio", "Madrid"});
        const std::string address = stair.empty() ? "Calle Mayor 5, 2º B, 28001 Madrid"
                                                  : "Calle Mayor 5, esc. 2, 2º B, 28001 Madrid";
        const nlohmann::json out = planned(flatForm({first, second}), savedFrom(address));
        ASSERT_TRUE(out.is_object() && out.contains("plan")) << out.dump();
        const std::map<int, Field> fields = byField(out);
        std::vector<Box> boxes = first;
        boxes.insert(boxes.end(), second.begin(), second.end());
        for (const Box& box : boxes) {
            const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) {
                return f.second.caption == box.caption;
            });
            ASSERT_NE(field, fields.end())
                << "Falta la casilla «" << box.caption << "»: " << out["fields"].dump();
            EXPECT_EQ(field->second.label, box.label) << box.caption;
            EXPECT_EQ(field->second.value, box.value) << box.caption;
        }
    }
}

// A fillable form with the captions above the boxes: «Domicilio» over the address box, «C.P.» over
// the comb of five boxes that follows it on its row, «Localidad» over the town box. Whatever the
// gap between the address box and the comb, within the reach of the caption above a box, the
// address box is captioned «Domicilio» alone, labelled, and offered the saved address.
TEST(AddressBoxes, TheCaptionOfTheNextCombIsNotTheAddressBoxes) {
    const std::string facts = savedFrom("Calle Mayor 5, 2º B, 28001 Madrid");
    for (double gap : {0.0, 4.0, 10.0, 18.0}) {
        SCOPED_TRACE("a " + std::to_string(gap) + " pt");
        const Rect address{60, 690, 260, 16};
        std::vector<Rect> boxes{address};
        const double comb = address.maxX() + gap;
        for (int i = 0; i < 5; ++i) boxes.push_back({comb + 15 * i, 690, 15, 16});
        boxes.push_back({comb + 75 + 8, 690, 150, 16});
        std::string content = solicitud::text(60, 800, "Solicitud", 16);
        content += solicitud::text(address.minX() + 1, 709, "Domicilio", 7);
        content += solicitud::text(comb + 1, 709, "C.P.", 7);
        content += solicitud::text(boxes.back().minX() + 1, 709, "Localidad", 7);
        std::vector<std::string> objects;
        std::string refs;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Rect& r = boxes[i];
            const bool inComb = i >= 1 && i <= 5;
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Texto" +
                              std::to_string(i + 1) + ") /Rect [" + solicitud::number(r.x) + " " +
                              solicitud::number(r.y) + " " + solicitud::number(r.maxX()) + " " +
                              solicitud::number(r.maxY()) + "] /P 10 0 R /F 4" +
                              (inComb ? " /MaxLen 1" : "") + " >>");
            refs += std::to_string(100 + i) + " 0 R ";
        }
        const std::string pdf = solicitud::onePage(
            content, "/Annots [" + refs + "]",
            "/AcroForm << /Fields [" + refs + "] /DA (/Helv 0 Tf 0 g) >>", objects);
        const nlohmann::json out = planned(pdf, facts);
        ASSERT_TRUE(out.is_object() && out.contains("plan")) << out.dump();
        const std::map<int, Field> fields = byField(out);
        ASSERT_EQ(fields.size(), 7u);
        EXPECT_EQ(fields.at(1).caption, "Domicilio");
        EXPECT_EQ(fields.at(1).label, "domicilio.completo");
        EXPECT_EQ(fields.at(1).value, "Calle Mayor 5, 2º B, 28001 Madrid");
        EXPECT_EQ(fields.at(2).caption, "C.P.");
        std::string postcode;
        for (int i = 2; i <= 6; ++i) {
            EXPECT_EQ(fields.at(i).label, "domicilio.cp");
            postcode += fields.at(i).value;
        }
        EXPECT_EQ(postcode, "28001");
        EXPECT_EQ(fields.at(7).caption, "Localidad");
        EXPECT_EQ(fields.at(7).value, "Madrid");
    }
}
