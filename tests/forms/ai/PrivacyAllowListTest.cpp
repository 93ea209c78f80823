// The privacy mask as an allow-list, over generated classes: the user's data written in context in
// every way a form, a tool tip, a field's name or a file's name may carry them reach no request,
// whether the application knows them from Mis datos or from the certificate alone; the forms' own
// words and numbers go as they are. What is left of a text is read by AIReadable, apart from the
// mask.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <map>
#include <set>

#include "AIReadable.h"
#include "forms/ai/AIPrivacyMask.h"
#include "support/FormFixtures.h"

namespace {

std::string upper(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper().toUTF8String(out);
    return out;
}
std::string lower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& words, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? between : "") + words[i];
    return out;
}

SavedFact fact(const std::string& owner, const std::string& kind, const std::string& value) {
    SavedFact f;
    f.owner = owner;
    f.kind = kind;
    f.value = value;
    return f;
}

// A signing certificate of a person, as the certificate store describes it.
Certificate holder(const std::string& given, const std::string& surnames, const std::string& id) {
    Certificate c;
    c.givenName = given;
    c.surnames = surnames;
    c.holder = given + " " + surnames;
    c.idNumber = id;
    c.name = upper(surnames + " " + given) + " - " + id;
    return c;
}

// ---- Names -------------------------------------------------------------------------------------

// Given names and surnames of each origin; many are also words of the forms' languages ("Rosa",
// "Blanco", "Mayor", "Young"), some have two letters ("Li", "He", "Xu").
struct Origin {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> surnames;
};
const std::vector<Origin>& origins() {
    static const std::vector<Origin> list = {
        {"castellano", {"Rosa", "Pilar", "Dolores", "Juan", "Rosendo"},
         {"Blanco", "Moreno", "Mayor", "Español", "Pérez", "Quirós", "Ballesteros"}},
        {"vasco", {"Iñaki", "Amaia", "Aitor", "Ane"}, {"Goikoetxea", "Etxeberria", "Urrutia", "Zubia"}},
        {"catalán", {"Jordi", "Montserrat", "Pau", "Roser"}, {"Puig", "Ferrer", "Vilanova", "Roig", "Pla"}},
        {"gallego", {"Xosé", "Uxía", "Brais", "Iria"}, {"Outeiro", "Castro", "Rial", "Fraga", "Pazos"}},
        {"latinoamericano", {"Yolanda", "Maximiliano", "Guadalupe", "Nayeli"}, {"Quispe", "Mamani", "Huamán", "Cruz"}},
        {"chino", {"Li", "Mei", "He", "Wei"}, {"Xu", "Oy", "Wang", "Zhang", "Wu", "Li"}},
        {"árabe", {"Mohamed", "Fatima", "Youssef", "Aicha"}, {"Idrissi", "Benali", "Ouahbi", "Ait"}},
        {"inglés", {"John", "Rose", "Mary", "Young"}, {"Smith", "White", "Brown", "Hill", "Young"}},
    };
    return list;
}

// Names of one to six words of each origin: given names first, surnames after.
std::vector<std::vector<std::string>> names(const Origin& origin) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t count = 1; count <= 6; ++count) {
        for (std::size_t shift = 0; shift < 2; ++shift) {
            std::vector<std::string> words;
            const std::size_t given = count == 1 ? shift : count / 2;
            for (std::size_t i = 0; i < given; ++i)
                words.push_back(origin.given[(i + shift) % origin.given.size()]);
            for (std::size_t i = words.size(); i < count; ++i) {
                for (const std::string& w : split(origin.surnames[(i + shift) % origin.surnames.size()]))
                    if (words.size() < count) words.push_back(w);
            }
            out.push_back(words);
        }
    }
    return out;
}

// The ways a form, a choice's tool tip, a field's name or a file's name carries a name.
std::vector<std::string> nameWritings(const std::vector<std::string>& name) {
    const std::string n = join(name, " ");
    std::string camel;
    for (const std::string& w : name) camel += w;
    std::vector<std::string> out = {
        "Sr. " + n,
        "Sra. " + n + ", con domicilio en la localidad",
        "Firmado: " + n,
        "Elija, " + n,
        "solicitud " + n + " 23-07-1968",
        n + ", con DNI terminado en 412K",
        "Titular: " + n + " (solicitante)",
        "D./Dña. " + n,
        "A la atención de " + n,
        "SR. " + upper(n),
        "nombre" + camel,
        "Consta como " + n + " en el registro",
    };
    if (name.size() >= 2) {
        out.push_back("TITULAR: " + upper(n));
        out.push_back("firmado por " + lower(n));
        out.push_back(lower(join(name, "_")));
        out.push_back(upper(join(name, "")) + " (representante)");
    }
    return out;
}

// No word of the name, nor the name joined, in the masked text.
void expectNoName(const AIPrivacyMask& mask, const std::vector<std::string>& name, const std::string& text,
                  std::size_t& cases) {
    const std::string masked = mask(text);
    std::string joined;
    for (const std::string& w : name) {
        const std::string read = aireadable::joined(w);
        joined += read;
        EXPECT_FALSE(aireadable::hasWord(masked, read)) << text << " -> " << masked;
    }
    EXPECT_FALSE(aireadable::hasWord(masked, joined)) << text << " -> " << masked;
    ++cases;
}

// ---- Numbers -----------------------------------------------------------------------------------

// Thirty ways to set the groups of a number apart.
const std::vector<std::string> kSeparators = {
    " ", ".", "-", "/", "·", "'", ",", "_", ":", ";", "|", "+", "*", "#", "=", "~", "\\", "–", "—",
    "\u2010", "\u00A0", "\u2009", "\u202F", "\u3000", "\uFF0E", "\uFF0C", "•", "\u2044", "\u200B", "^"};

// The digits of a number in groups of `size`, with `separator` between them.
std::string grouped(const std::string& digits, std::size_t size, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += size) out += (i ? separator : "") + digits.substr(i, size);
    return out;
}

// ---- Profiles ----------------------------------------------------------------------------------

// Three users as Mis datos keeps them, each with the certificate they sign with.
struct Profile {
    std::vector<SavedFact> facts;
    Certificate certificate;
};

std::vector<Profile> profiles() {
    Profile rosa;
    rosa.certificate = holder("Rosa María", "Blanco Moreno", "50738291T");
    rosa.facts = {fact("persona", "nif", "50738291T"),
                  fact("persona", "movil", "628 447 913"),
                  fact("persona", "email", "rosa.blanco@correo.es"),
                  fact("persona", "iban", "ES91 2100 0418 4502 0005 1332"),
                  fact("persona", "domicilio", "Calle Mayor 5, Esc. 2, 3º B"),
                  fact("persona", "cp", "28901"),
                  fact("persona", "municipio", "Getafe"),
                  fact("persona", "fecha_nacimiento", "23/07/1968"),
                  fact("persona", "nacionalidad", "Española")};
    rosa.facts[4].parts = {{"via", "Calle Mayor"}, {"numero", "5"}, {"piso", "3º"}, {"puerta", "B"}};

    Profile company;
    company.certificate = holder("Jordi", "Puig Ferrer", "X1234567L");
    company.certificate.organization = "Reformas Henares, S.L.";
    company.certificate.organizationID = "B86512343";
    company.facts = {fact("empresa", "nif", "B86512343"),
                     fact("empresa", "razon_social", "Reformas Henares, S.L."),
                     fact("empresa", "domicilio_social", "Avenida de la Industria 12, 28823 Coslada"),
                     fact("empresa", "telefono", "916 543 210"),
                     fact("empresa", "iban", "ES76 0049 1500 0518 7309 6642"),
                     fact("empresa", "registro_mercantil", "Tomo 23.817, Folio 178, Hoja M-421987"),
                     fact("empresa", "cnae", "4121"),
                     fact("empresa", "fecha_constitucion", "12/03/2015"),
                     fact("empresa", "web", "www.reformashenares.es"),
                     fact("representante", "nombre_completo", "Jordi Puig Ferrer"),
                     fact("representante", "cargo", "Administrador único"),
                     fact("representante", "nif", "X1234567L")};

    Profile xose;
    xose.certificate = holder("Xosé Manuel", "Outeiro Castro", "33445566Q");
    xose.facts = {fact("persona", "nombre_completo", "Xosé Manuel Outeiro Castro"),
                  fact("persona", "nif", "33445566Q"),
                  fact("persona", "telefono", "981 234 567"),
                  fact("persona", "email", "xose.outeiro@mail.gal"),
                  fact("persona", "iban", "ES80 2080 5801 1093 8271 6205"),
                  fact("persona", "domicilio", "Rúa do Vilar 22, 1º Dcha, 15705 Santiago de Compostela"),
                  fact("persona", "Cónyuge", "Dolores Rubio Castillo")};
    return {rosa, company, xose};
}

// ---- Recall ------------------------------------------------------------------------------------

// Names of every origin and length, known from the certificate alone or from Mis datos alone
// (a full name, or a line labelled "Nombre"), in every writing: none of their words is sent.
TEST(AIPrivacyAllowList, NamesOfEveryOriginReachNoRequestWhoeverKnowsThem) {
    std::size_t cases = 0;
    for (const Origin& origin : origins()) {
        for (const std::vector<std::string>& name : names(origin)) {
            const std::string full = join(name, " ");
            const std::size_t given = name.size() == 1 ? 1 : name.size() / 2;
            Certificate c = holder(join({name.begin(), name.begin() + given}, " "),
                                   join({name.begin() + given, name.end()}, " "), "87654321X");
            if (name.size() == 1) c = holder(full, "", "87654321X");
            const AIPrivacyMask byCertificate({}, {c});
            const AIPrivacyMask bySavedName({fact("persona", "nombre_completo", full)});
            const AIPrivacyMask byLabelledLine({fact("persona", "Nombre", full)});
            for (const std::string& text : nameWritings(name)) {
                SCOPED_TRACE(origin.name);
                expectNoName(byCertificate, name, text, cases);
                expectNoName(bySavedName, name, text, cases);
                expectNoName(byLabelledLine, name, text, cases);
            }
        }
    }
    EXPECT_GT(cases, 4000u);
}

// Every kind of saved fact that a paste gives, written in context as forms and file names write
// them: none of its words of three letters or more and none of its numbers is sent.
TEST(AIPrivacyAllowList, EveryKindOfSavedFactReachesNoRequest) {
    struct Row {
        const char* owner;
        const char* kind;
        const char* value;
        std::vector<std::string> writings;  // "{}" stands for the value
    };
    const std::vector<Row> rows = {
        {"persona", "nif", "87654321X", {"NIF: {}", "nif_{}"}},
        {"persona", "iban", "ES91 2100 0418 4502 0005 1332", {"IBAN {}", "Cuenta: {}"}},
        {"persona", "email", "rosa.blanco@correo.es", {"Correo: {}", "usuario rosa.blanco"}},
        {"persona", "movil", "628447913", {"Móvil {}", "Tel. 628 447 913"}},
        {"empresa", "telefono", "916543210", {"Teléfono: 916 54 32 10"}},
        {"empresa", "duns", "123456789", {"DUNS {}", "D-U-N-S 12-345-6789"}},
        {"empresa", "registro_mercantil", "Tomo 23.817, Folio 178, Hoja M-421987",
         {"Inscrita en el Registro Mercantil de Madrid, {}", "{}"}},
        {"representante", "nombre_completo", "Rosendo Quirós Ballesteros", {"Firmado: {}", "Sr. {}"}},
        {"representante", "cargo", "Administrador único", {"En calidad de {}", "Cargo: {}"}},
        {"representante", "poder", "escritura de 12/03/2015 ante el notario Rosendo Quirós, protocolo 1.234",
         {"Según {}", "Poder: {}"}},
        {"empresa", "domicilio_social", "Avenida de la Industria 12, 28823 Coslada", {"Domicilio social: {}"}},
        {"empresa", "razon_social", "Reformas Henares, S.L.", {"Empresa: {}", "{} (solicitante)"}},
        {"persona", "domicilio", "Calle Mayor 5, Esc. 2, 3º B", {"Domicilio: {}", "Vive en la {}"}},
        {"empresa", "domicilio_fiscal", "Plaza de la Constitución 1, bajo", {"Domicilio fiscal: {}"}},
        {"persona", "cp", "28901", {"C.P. {}", "Código postal {}"}},
        {"persona", "municipio", "Leganés", {"Nacido el 23/07/1968 en {}", "Municipio: {}"}},
        {"texto", "parrafo", "Obras de reforma en la nave 7 del polígono 14, parcela 332", {"{}"}},
        {"texto", "clausula_representacion", "Rosendo Quirós Ballesteros, con DNI 87654321X, en nombre de Reformas Henares",
         {"{}"}},
        {"empresa", "nombre_comercial", "Reformas del Henares", {"Nombre comercial: {}"}},
        {"empresa", "cnae", "4121", {"CNAE {}", "Actividad ({})"}},
        {"empresa", "iae", "501.1", {"Epígrafe IAE: {}"}},
        {"empresa", "fecha_constitucion", "12/03/2015", {"Constituida el {}", "Constituida el 12 de marzo de 2015"}},
        {"empresa", "bic", "CAIXESBBXXX", {"BIC {}"}},
        {"empresa", "web", "www.reformashenares.es", {"Web: {}", "reformashenares.es"}},
        {"persona", "fecha_nacimiento", "23/07/1968", {"Nacido el {}", "Nacido el 23 de julio de 1968"}},
        {"persona", "nacionalidad", "Española", {"Nacionalidad: {}", "nacionalidad española"}},
        {"persona", "Nombre", "Rosendo Quirós Ballesteros", {"Firmado: Rosendo", "{}"}},
        {"persona", "Cónyuge", "Dolores Rubio Castillo", {"Cónyuge: {}", "Sra. Rubio Castillo"}},
        {"persona", "Matrícula", "1234 BCD", {"Vehículo {}"}},
    };
    std::set<std::string> kinds;
    for (const Row& row : rows) {
        kinds.insert(row.kind);
        const AIPrivacyMask mask({fact(row.owner, row.kind, row.value)});
        // The value's numbers and its words of weight (three letters or more, not a joining word);
        // of free text, the words written with a capital past its start.
        const bool freeText = aireadable::words(row.value).size() > 8;
        std::set<std::string> data;
        const std::vector<std::string> written = split(row.value);
        for (std::size_t i = 0; i < written.size(); ++i) {
            for (const std::string& w : aireadable::words(written[i])) {
                const bool number = w.find_first_not_of("0123456789") == std::string::npos;
                const bool capital = i > 0 && written[i] != lower(written[i]);
                static const std::set<std::string> joining = {"de", "del", "la", "en", "ante", "el", "con"};
                if (number ? w.size() >= 2 : w.size() >= 3 && !joining.count(w) && (!freeText || capital))
                    data.insert(w);
            }
        }
        for (std::string writing : row.writings) {
            // Words of the form around the value are the form's.
            std::set<std::string> around;
            if (writing.find("{}") != std::string::npos)
                for (const std::string& w : aireadable::words(writing)) around.insert(w);
            if (auto at = writing.find("{}"); at != std::string::npos) writing.replace(at, 2, row.value);
            const std::string masked = mask(writing);
            for (const std::string& w : aireadable::words(masked))
                EXPECT_FALSE(data.count(w) && !around.count(w)) << row.kind << ": " << writing << " -> " << masked;
        }
    }
    // Every kind that a paste gives, and labels as written.
    EXPECT_GE(kinds.size(), 29u);
}

// The user's numbers in every grouping of two to four digits with each of thirty separators, and
// their last three digits after "terminado en": no digit of them is sent, after any word.
TEST(AIPrivacyAllowList, NumbersInEveryGroupingAndTheirTailsReachNoRequest) {
    const Certificate c = holder("Rosa", "Blanco", "50738291T");
    const std::vector<std::pair<std::string, std::string>> numbers = {
        {"50123456", "T"}, {"87654321", "X"}, {"628447913", ""}, {"9121000418450200051332", ""},
        {"004918450200051332", ""}};
    const AIPrivacyMask mask({fact("persona", "nif", "87654321X"), fact("persona", "movil", "628447913"),
                              fact("persona", "iban", "ES9121000418450200051332")},
                             {c});
    const AIPrivacyMask nothingKnown;
    std::size_t cases = 0;
    for (const auto& [digits, letter] : numbers) {
        for (std::size_t size = 2; size <= 4; ++size) {
            for (const std::string& separator : kSeparators) {
                const std::string written = grouped(digits, size, separator) + letter;
                for (const char* before : {"NIF ", "Móvil ", "IBAN ES", "Casilla ", "Ref. "}) {
                    for (const AIPrivacyMask* m : {&mask, &nothingKnown}) {
                        const std::string masked = (*m)(before + written + " del titular");
                        EXPECT_EQ(aireadable::digits(masked), "") << before << written << " -> " << masked;
                        ++cases;
                    }
                }
            }
        }
        for (std::size_t from = 0; from + 3 <= digits.size(); ++from) {
            const std::string tail = digits.substr(from, 3);
            for (const std::string& text : {"DNI terminado en " + tail + letter, "cuenta terminada en " + tail,
                                            "últimos dígitos: " + tail, "móvil acabado en " + tail}) {
                EXPECT_EQ(aireadable::digits(mask(text)), "") << text << " -> " << mask(text);
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 4000u);
}

// A holder whose certificate is all the application knows: name, surnames, NIF, organisation and
// its identifier, e-mail address, in every writing, even where their words are the forms' words.
TEST(AIPrivacyAllowList, TheCertificateAloneKeepsItsHolderHome) {
    Certificate c = holder("Rosa", "Blanco Moreno", "50738291T");
    c.organization = "Reformas Mayor S.L.";
    c.organizationID = "B86512343";
    c.email = "rosa.blanco@reformasmayor.es";
    const AIPrivacyMask mask({}, {c});
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Sr. Moreno", {"moreno"}},
        {"Sra. Blanco Moreno", {"blanco", "moreno"}},
        {"Elija, Rosa Blanco Moreno", {"rosa", "blanco", "moreno"}},
        {"solicitud Rosa Blanco Moreno 23-07-1968", {"rosa", "blanco", "moreno", "1968"}},
        {"BLANCO MORENO, ROSA", {"rosa", "blanco", "moreno"}},
        {"Titular: Rosa", {"rosa"}},
        {"NIF 50.738.291-T", {"50", "738", "291"}},
        {"Empresa: Reformas Mayor S.L. (B-86512343)", {"reformas", "mayor", "86512343"}},
        {"Correo: rosa.blanco@reformasmayor.es", {"rosa", "blanco", "reformasmayor"}},
        {"usuario rosa.blanco", {"rosa", "blanco"}},
    };
    for (const auto& [text, data] : cases) {
        const std::string masked = mask(text);
        for (const std::string& w : data) EXPECT_FALSE(aireadable::hasWord(masked, w)) << text << " -> " << masked;
    }
}

// ---- Precision ---------------------------------------------------------------------------------

// Texts of forms users meet: the project's form fixtures, tax, municipal and bank forms, bilingual
// and English ones.
std::vector<std::string> formTexts() {
    std::vector<std::string> texts;
    for (auto design : {formfixtures::FlatDesign::printed, formfixtures::FlatDesign::rounded,
                        formfixtures::FlatDesign::tables}) {
        for (const auto& page : formfixtures::flatForm(design, 1).pages)
            for (const auto& t : page.texts) texts.push_back(t.text);
        for (const std::string& label : formfixtures::designFormLabels(design)) texts.push_back(label);
    }
    const char* const own[] = {
        // Tax.
        "MODELO 030. Declaración censal de alta en el Censo de obligados tributarios, cambio de domicilio y/o variación de datos personales",
        "Agencia Tributaria", "Casilla 0041", "Casillas 612 613 614", "Ejercicio 2024", "Periodo 1T",
        "NIF del declarante", "Apellidos y nombre o razón social", "Teléfono de contacto",
        "Código IBAN de la cuenta", "Importe a ingresar", "Base imponible", "Cuota íntegra",
        "Tipo de gravamen 21 %", "Resultado de la liquidación (casilla 71)", "Línea 3: rendimientos del trabajo",
        "Real Decreto 1065/2007, de 27 de julio", "Ley 58/2003, de 17 de diciembre, General Tributaria",
        "artículo 12.3 del Reglamento", "Página 1 de 3", "Anexo II", "Apartado 4. Datos del representante",
        "Firma del declarante", "Fecha", "Lugar y fecha", "En calidad de", "Domicilio fiscal",
        "Marque con una X la casilla que corresponda", "Deje en blanco esta casilla", "Mayor de edad",
        "Importe: 1.234,56 €", "Tasa 30,05 euros", "Versión 2.1",
        // Municipal.
        "AYUNTAMIENTO DE MADRID", "Solicitud de empadronamiento", "Licencia de obra menor",
        "Datos del solicitante", "Datos del representante", "Datos de la obra", "Presupuesto de ejecución material",
        "Emplazamiento de la obra", "Referencia catastral", "Número de viviendas", "Plaza de aparcamiento",
        "Calle", "Número", "Escalera", "Piso", "Puerta", "Código postal", "Municipio", "Provincia",
        "Correo electrónico", "Teléfono móvil", "Documentación que se acompaña", "Protección de datos de carácter personal",
        "Comunidad de Madrid", "Las reformas a realizar", "Ministerio de Industria y Turismo",
        // Bank.
        "Orden de domiciliación de adeudo directo SEPA", "Referencia de la orden de domiciliación",
        "Identificador del acreedor", "Nombre del deudor", "Número de cuenta - IBAN", "SWIFT BIC",
        "Tipo de pago: Pago recurrente o Pago único", "Fecha y localidad", "Firma del deudor",
        "Titular de la cuenta", "Entidad", "Oficina", "DC", "Número de cuenta",
        // Bilingual.
        "Sol·licitud / Solicitud", "Nom i cognoms / Nombre y apellidos", "Adreça / Dirección",
        "Ajuntament de Barcelona", "Data i signatura / Fecha y firma", "Nom / Nombre",
        "Eskaera / Solicitud", "Izena / Nombre", "Helbidea / Domicilio", "Sinadura / Firma",
        "Solicitude de axuda / Solicitud de ayuda", "Enderezo / Domicilio", "Concello de Vigo",
        "Xunta de Galicia", "Generalitat de Catalunya", "Data de nacemento",
        // English.
        "Application form", "First name", "Last name", "Date of birth", "Place of birth",
        "Address line 1", "Postcode", "Country", "Telephone number", "Email address",
        "Signature", "Do not exceed 100.0%", "Amount owed", "Box 12", "Line 4a", "Page 2 of 4",
        "Tax year 2023", "Social Security number", "Please print in capital letters",
    };
    for (const char* t : own) texts.push_back(t);
    return texts;
}

double keptShare(const AIPrivacyMask& mask, const std::vector<std::string>& texts) {
    std::size_t words = 0;
    std::size_t kept = 0;
    for (const std::string& text : texts) {
        const std::vector<std::string> before = aireadable::words(text);
        std::map<std::string, int> after;
        for (const std::string& w : aireadable::words(mask(text))) ++after[w];
        words += before.size();
        for (const std::string& w : before) kept += after[w]-- > 0 ? 1 : 0;
    }
    return static_cast<double>(kept) / static_cast<double>(words);
}

// The forms' texts go unchanged to 99% of their words with three realistic users, and so does
// every "Casilla NNNN" whose number is four digits of the users' own numbers.
TEST(AIPrivacyAllowList, TheFormsOwnWordsAndBoxNumbersGoAsTheyAre) {
    const std::vector<std::string> texts = formTexts();
    ASSERT_GT(texts.size(), 120u);
    EXPECT_GE(keptShare(AIPrivacyMask(), texts), 0.99);
    std::size_t boxes = 0;
    for (const Profile& p : profiles()) {
        const AIPrivacyMask mask(p.facts, {p.certificate});
        EXPECT_GE(keptShare(mask, texts), 0.99) << p.certificate.holder;
        std::vector<std::string> numbers;
        for (const SavedFact& f : p.facts) numbers.push_back(aireadable::digits(f.value));
        numbers.push_back(aireadable::digits(*p.certificate.idNumber));
        for (const std::string& digits : numbers) {
            for (std::size_t i = 0; i + 4 <= digits.size(); ++i) {
                const std::string text = "Casilla " + digits.substr(i, 4);
                EXPECT_EQ(mask(text), text);
                ++boxes;
            }
        }
    }
    EXPECT_GT(boxes, 80u);
}

}  // namespace

#include "AIFixtures.h"
#include "forms/ai/AILog.h"
#include "forms/ai/JevLabeler.h"
#include "forms/labels/FieldLabeler.h"
#include "forms/reader/FormReader.h"
#include "pdf/PDFFile.h"

namespace {

// The texts of the form that a request carries: the form's name and every text describing a unit.
std::vector<std::string> formTextsOf(const nlohmann::json& body) {
    std::vector<std::string> out;
    const std::string document = body["state"]["documento"];
    const std::size_t open = document.find("\u00AB");
    const std::size_t close = document.rfind("\u00BB");
    out.push_back(document.substr(open + 2, close - open - 2));
    for (const auto& unit : body["state"]["campos_cercanos"]) {
        for (auto it = unit.begin(); it != unit.end(); ++it) {
            if (it.key() == "posicion" || it.key() == "cajitas") continue;  // the labeller's own words
            if (it->is_string()) out.push_back(*it);
            if (it->is_array())
                for (const auto& caption : *it) out.push_back(caption);
        }
    }
    return out;
}

// A form labelled through the stand-in of the service as the application labels it, for a user
// whose certificate is all the application knows (Mis datos empty): the holder's name, surnames
// and NIF, written into the file's name, the printed text, the tool tips and the fields' names,
// reach no request body and no line of the call log, which holds exactly the bodies sent.
TEST(AIPrivacyAllowList, ACertificateWithNoSavedFactsKeepsItsHolderOutOfTheRequestsAndTheLog) {
    formfixtures::FormSpec spec;
    auto& page = spec.pages.emplace_back();
    page.texts.push_back({72, 780, "SOLICITUD DE AYUDA - Modelo 030", 12});
    page.texts.push_back({72, 740, "Sr. Espa\u00F1ol, con NIF 876\u00B7543\u00B721X, terminado en 321X", 9});
    auto widget = [&](const char* caption, double y, const char* name, const char* tooltip) {
        page.texts.push_back({72, y + 4, caption, 10});
        formfixtures::WidgetSpec w;
        w.name = name;
        w.rect = {250, y, 250, 16};
        w.tooltip = tooltip;
        page.widgets.push_back(w);
    };
    widget("Casilla 0041", 700, "nombreJuanEspanolPerez", "Elija, Juan Espa\u00F1ol P\u00E9rez");
    widget("Firmado: Juan", 670, "firma_87654321X", "SR. ESPA\u00D1OL P\u00C9REZ");
    PDFFile file(formfixtures::formPDF(spec));
    const std::vector<FormField> fields = FormReader::fields(file);
    ASSERT_EQ(fields.size(), 2u);

    AISandbox box;
    (*box.env)[std::string(AISettings::keyVariable)] = "K";
    const Certificate c = holder("Juan", "Espa\u00F1ol P\u00E9rez", "87654321X");
    FieldLabeler::labelling(FormReader::units(fields), "solicitud Juan Espa\u00F1ol P\u00E9rez 23-07-1968",
                            JevLabeler::labeler(box.settings(), {}, {c}));

    const auto requests = box.stub.requests();
    ASSERT_FALSE(requests.empty());
    const std::set<std::string> data = {"juan", "espanol", "perez", "87654321", "876", "543", "21", "321", "1968"};
    std::string sent;
    for (const auto& request : requests) {
        for (const std::string& text : formTextsOf(bodyOf(request))) {
            for (const std::string& w : aireadable::words(text))
                EXPECT_FALSE(data.count(w)) << text << " sent with " << w;
            sent += text + "\n";
        }
    }
    // What the fields are is still told.
    for (const std::string kept : {"Casilla 0041", "Firmado:", "solicitud", "terminado en"})
        EXPECT_NE(sent.find(kept), std::string::npos) << kept << " missing from " << sent;

    const std::vector<AICall> calls = AILog::calls(box.settings().logPath);
    ASSERT_EQ(calls.size(), requests.size());
    std::multiset<std::string> bodies;
    for (const auto& request : requests) bodies.insert(request.body);
    for (const AICall& call : calls) {
        ASSERT_TRUE(call.request.has_value());
        EXPECT_TRUE(bodies.count(*call.request)) << "the log holds a body that was not sent";
        for (const std::string& w : aireadable::words(call.form)) EXPECT_FALSE(data.count(w)) << call.form;
    }
}

}  // namespace
