// Value derivation: the text a label asks for, from the parties, the signer and the date, with the
// caption of its origin; and the option of a choice field that a value names.

#include "forms/plan/Banks.h"
#include "forms/plan/FormPlan.h"
#include "forms/plan/PlanText.h"
#include "forms/plan/Provinces.h"

#include "forms/labels/RuleLabeler.h"
#include "profile/Address.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <initializer_list>

namespace {

using Result = std::pair<std::string, std::string>;

// The empty pair: no value and no origin. Unknown labels and missing parties give it, unlike the
// empty value with an origin that some missing parts give.
const Result nothing{};

// Indexed by month number minus one; compared with folded option texts, hence lower case.
constexpr std::array<const char*, 12> monthNames = {
    "enero", "febrero", "marzo", "abril", "mayo", "junio",
    "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre",
};

// Spain as the Spanish locale writes the region ES.
constexpr const char* spain = "España";

// Words that stay with the surname they precede ("de la Fuente").
constexpr std::array<std::string_view, 6> particles = {"de", "del", "la", "las", "los", "y"};

// Separates the email and the telephone in a single contact box.
constexpr const char* contactJoiner = " · ";

// A field narrower than this (in points), or limited to two characters, takes the month as two
// digits and the year without its century.
constexpr double wideField = 26;
// A field whose maxLength is exactly this is treated as narrow whatever its width.
constexpr int shortLength = 2;

// Spanish IBAN: 24 letters and digits; the pieces as [from, to) over them.
constexpr std::size_t ibanLength = 24;
// One piece of the IBAN as a half-open range over its 24 letters and digits, named by the label's
// last component.
struct IBANPiece {
    std::string_view what;
    std::size_t from;
    std::size_t to;
};
// For "ES00 1111 2222 3344 4444 4444 44" the pieces are "ES00", "1111", "2222", "33" and
// "4444444444".
constexpr std::array<IBANPiece, 5> ibanPieces = {{
    {"iban_pais", 0, 4}, {"entidad", 4, 8}, {"oficina", 8, 12}, {"dc", 12, 14}, {"cuenta", 14, 24},
}};

// Returns the first of the kinds, in the order given, that the party's facts hold, with the
// profile as origin; a fact that is present but empty still wins over later kinds. No party or no
// kind found gives nothing.
Result firstFact(const std::optional<FormPlan::Party>& party, std::initializer_list<std::string_view> kinds) {
    if (!party) return nothing;
    const FormPlan::Facts& facts = party->facts();
    for (std::string_view kind : kinds) {
        const auto found = facts.find(std::string(kind));
        if (found != facts.end()) return {found->second.value, FormPlan::Source::profile};
    }
    return nothing;
}

// Joins the words in [from, to), with to clipped to the list's size; a from at or past to gives
// "".
std::string joined(const std::vector<std::string>& words, std::string_view separator, std::size_t from = 0,
                   std::size_t to = std::string::npos) {
    std::string out;
    to = std::min(to, words.size());
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += separator;
        out += words[i];
    }
    return out;
}

// Splits only at the plain blank, dropping the empty pieces of doubled blanks; tabs and other
// white space stay inside words.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "de la Fuente García" gives ("de la Fuente", "García"); "Pérez y Gómez" gives ("Pérez", "y Gómez").
std::pair<std::string, std::string> splitSurnames(const std::optional<std::string>& surnames) {
    // A single word is the first surname and the second is empty; no words give two empty halves.
    const std::vector<std::string> all = words(surnames.value_or(""));
    if (all.size() < 2) return {all.empty() ? "" : all.front(), ""};
    // Takes words while they are particles, then one more: in "de la Fuente García" "de" and "la"
    // are taken, "Fuente" ends the run, so taken is 3. When every word is a particle, all go to
    // the first surname.
    std::size_t taken = 0;
    while (taken < all.size()) {
        const std::string lower = PlanText::asciiLower(all[taken]);
        ++taken;
        bool particle = false;
        for (std::string_view p : particles) particle = particle || lower == p;
        if (!particle) break;
    }
    return {joined(all, " ", 0, taken), joined(all, " ", taken)};
}

// A company answers its id, its name (for the name, full-name and trade-name labels alike), and
// its trade name and activity from saved facts; every other kind gives nothing. A party that is
// not a company is read as a person.
Result identity(const std::optional<FormPlan::Party>& party, const std::string& what) {
    if (!party) return nothing;
    const std::string certificate = FormPlan::Source::certificate;
    if (const FormPlan::Company* company = party->company()) {
        if (what == "nif") return {company->id.value_or(""), certificate};
        if (what == "nombre_completo" || what == "razon_social" || what == "nombre") return {company->name, certificate};
        if (what == "nombre_comercial") return firstFact(party, {"nombre_comercial"});
        if (what == "actividad") return firstFact(party, {"cnae", "iae"});
        return nothing;
    }
    const FormPlan::Person& person = *party->person();
    if (what == "nif") return {person.id.value_or(""), certificate};
    if (what == "nombre_completo" || what == "razon_social") return {person.name, certificate};
    if (what == "nombre") return {person.given.value_or(""), certificate};
    if (what == "apellidos") return {person.surnames.value_or(""), certificate};
    if (what == "apellido1") return {splitSurnames(person.surnames).first, certificate};
    if (what == "apellido2") return {splitSurnames(person.surnames).second, certificate};
    // These kinds come only from saved facts, under the same kind name.
    if (what == "cargo" || what == "fecha_nacimiento" || what == "nacionalidad" || what == "lugar_nacimiento")
        return firstFact(party, {what});
    return nothing;
}

// A pointer into the map, null when the part is absent; it is only valid while the map lives.
const std::string* part(const std::map<std::string, std::string>& parts, const char* name) {
    const auto found = parts.find(name);
    return found == parts.end() ? nullptr : &found->second;
}

// The present, non-empty parts of the list joined by the separator.
std::string presentParts(const std::map<std::string, std::string>& parts, std::initializer_list<const char*> names,
                         std::string_view separator) {
    std::vector<std::string> present;
    for (const char* name : names)
        if (const std::string* value = part(parts, name); value && !value->empty()) present.push_back(*value);
    return joined(present, separator);
}

// Reads the holder's saved address; one saved without parts is split here, so the parts below
// exist for both.
Result address(const std::optional<FormPlan::Party>& holder, const std::string& what, const FormPlan::Asked& asked) {
    if (!holder) return nothing;
    const std::optional<SavedFact> fact = holder->address();
    if (!fact) return nothing;
    const std::string& v = fact->value;
    // An address kept without its parts (stored before they were kept) is split as a pasted one.
    const std::map<std::string, std::string> p =
        fact->parts.empty() ? Address::parts(v) : fact->parts;
    const std::string profile = FormPlan::Source::profile;

    // The whole address gets ", cp municipio" appended when the value lacks the postcode: "Calle
    // Mayor 1" with cp "28001" and municipio "Madrid" gives "Calle Mayor 1, 28001 Madrid"; a value
    // already holding "28001" is returned as it is.
    if (what == "completo") {
        const std::string place = presentParts(p, {"cp", "municipio"}, " ");
        // An address without postcode gets its place appended unless it holds a "~".
        const std::string* cp = part(p, "cp");
        const bool holdsPostcode = v.find(cp ? *cp : std::string("~")) != std::string::npos;
        if (!place.empty() && !holdsPostcode) return {v + ", " + place, profile};
        return {v, profile};
    }
    // When the form also asks for the house number, the street line is the street alone; otherwise
    // street, number and the remaining parts are joined by ", ", e.g. "Calle Mayor", "1", piso
    // "2", puerta "B" gives "Calle Mayor, 1, 2 B". A missing street gives "" with the profile as
    // origin.
    if (what == "via") {
        const std::string* via = part(p, "via");
        if (!via) return {"", profile};
        if (asked.contains("domicilio.numero")) return {*via, profile};
        std::vector<std::string> entries;
        const std::string* numero = part(p, "numero");
        for (const std::string& entry :
             {*via, numero ? *numero : std::string(), presentParts(p, {"escalera", "piso", "puerta", "resto"}, " ")})
            if (!entry.empty()) entries.push_back(entry);
        return {joined(entries, ", "), profile};
    }
    // Single parts answer their stored text, or "" with the profile origin when absent.
    for (const char* plain : {"numero", "piso", "puerta", "escalera", "cp", "municipio"}) {
        if (what == plain) {
            const std::string* value = part(p, plain);
            return {value ? *value : std::string(), profile};
        }
    }
    if (what == "resto") return {presentParts(p, {"piso", "puerta", "resto"}, " "), profile};
    // The province follows from the postcode; an absent or unknown postcode gives "".
    if (what == "provincia") {
        const std::string* cp = part(p, "cp");
        return {Provinces::name(cp ? std::optional<std::string>(*cp) : std::nullopt).value_or(""), profile};
    }
    if (what == "pais") return {spain, profile};
    return nothing;
}

// Only a 24-character Spanish IBAN is cut; anything else gives nothing. The size test runs first,
// so the first two characters exist when read. The piece keeps the origin of the IBAN fact.
Result ibanPiece(const std::optional<FormPlan::Party>& holder, const std::string& what) {
    const Result iban = firstFact(holder, {"iban"});
    const std::vector<std::string> characters = PlanText::lettersAndDigits(iban.first);
    if (characters.size() != ibanLength || PlanText::upper(characters[0] + characters[1]) != "ES") return nothing;
    for (const IBANPiece& piece : ibanPieces)
        if (what == piece.what) return {PlanText::join(characters, piece.from, piece.to), iban.second};
    return nothing;
}

// Formats up to three integers into a 64-byte buffer; longer output is cut, and patterns with
// fewer conversions ignore the extra arguments.
std::string format(const char* pattern, int a, int b = 0, int c = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

// Wide means not limited to two characters and at least 26 points across.
bool isWide(const FormField& field) { return field.maxLength != shortLength && field.rect.width >= wideField; }

// The number must lie between 1 and 12. With options, the one whose folded text is the month's
// name or whose whole number is the month is chosen, and "" when none fits; without options a wide
// field takes the name ("marzo") and a narrow one two digits ("03").
std::string month(const FormField& field, int number) {
    const std::string name = monthNames[static_cast<std::size_t>(number - 1)];
    if (!field.options.empty()) {
        for (const std::string& option : field.options) {
            long value = 0;
            if (RuleLabeler::norm(option) == name || (PlanText::wholeNumber(option, value) && value == number))
                return option;
        }
        return "";
    }
    return isWide(field) ? name : format("%02d", number);
}

// Uses the local calendar of the signing moment; if the conversion fails no date part is given.
Result dateParts(const std::string& what, const FormField& field, std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return nothing;
    const int day = local.tm_mday;
    const int number = local.tm_mon + 1;
    const int year = local.tm_year + 1900;
    const std::string today = FormPlan::Source::today;
    // Two-digit day and month and four-digit year, separated by slashes; the day alone is written
    // without padding.
    if (what == "fecha") return {format("%02d/%02d/%04d", day, number, year), today};
    if (what == "dia") return {format("%d", day), today};
    if (what == "mes") return {month(field, number), today};
    // A narrow field gets the year modulo 100.
    if (what == "anio") return {format("%d", isWide(field) ? year : year % 100), today};
    return nothing;
}

Result contact(const std::optional<FormPlan::Party>& holder, const FormPlan::Person& signer, const std::string& what, const FormPlan::Asked& asked) {
    // When the form asks for both telephone and mobile, each box takes only its own fact, so one
    // number is not written twice; when only one is asked, it falls back on the other.
    if (what == "telefono")
        return asked.contains("contacto.movil") ? firstFact(holder, {"telefono"}) : firstFact(holder, {"telefono", "movil"});
    if (what == "movil")
        return asked.contains("contacto.telefono") ? firstFact(holder, {"movil"}) : firstFact(holder, {"movil", "telefono"});
    if (what == "email" || what == "fax" || what == "web") return firstFact(holder, {what});
    // The single contact box joins the email and the first of telephone or mobile with " · ",
    // leaving out whichever is empty.
    if (what == "completo") {
        std::vector<std::string> present;
        for (const Result& r : {firstFact(holder, {"email"}), firstFact(holder, {"telefono", "movil"})})
            if (!r.first.empty()) present.push_back(r.first);
        return {joined(present, contactJoiner), FormPlan::Source::profile};
    }
    if (what == "persona") {
        // A contact person is only given for a company holder: the signer's name from the
        // certificate.
        if (holder && holder->company()) return {signer.name, FormPlan::Source::certificate};
        return nothing;
    }
    return nothing;
}

Result bank(const std::optional<FormPlan::Party>& holder, const std::string& what) {
    if (what == "iban" || what == "bic") return firstFact(holder, {what});
    // The bank's name is looked up from the saved IBAN; no match gives "".
    if (what == "nombre_entidad")
        return {Banks::name(firstFact(holder, {"iban"}).first).value_or(""), FormPlan::Source::profile};
    for (const IBANPiece& piece : ibanPieces)
        if (what == piece.what) return ibanPiece(holder, what);
    return nothing;
}

}  // namespace

// Splits the label at its first dot: "titular.nif" asks identity for "nif". A label without a dot,
// or with it first or last, gives nothing; further dots stay in what.
std::pair<std::string, std::string> FormPlan::value(std::string_view label, const FormField& field,
                                                    const std::optional<Party>& holder,
                                                    const std::optional<Party>& representative, const Person& signer,
                                                    std::chrono::system_clock::time_point date,
                                                    const Asked& asked) {
    const std::size_t dot = label.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == label.size()) return nothing;
    const std::string_view who = label.substr(0, dot);
    const std::string what(label.substr(dot + 1));

    if (who == "titular") return identity(holder, what);
    if (who == "representante") {
        // Handled here because a company party gives nothing for "cargo" through identity.
        if (what == "cargo") return firstFact(representative, {"cargo"});
        return identity(representative, what);
    }
    if (who == "domicilio") return address(holder, what, asked);
    if (who == "contacto") return contact(holder, signer, what, asked);
    if (who == "banco") return bank(holder, what);
    if (who == "firma") {
        // The signing place is the municipality among the saved address's stored parts; the value
        // is not split here, so an address saved without parts gives "".
        if (what == "lugar") {
            if (holder)
                if (const std::optional<SavedFact> place = holder->address())
                    if (const std::string* municipio = part(place->parts, "municipio")) return {*municipio, Source::profile};
            return {"", Source::profile};
        }
        if (what == "nombre") return {signer.name, Source::certificate};
        // Any other signature kind is read as a date part.
        return dateParts(what, field, date);
    }
    return nothing;
}

// An option whose folded text equals the folded value wins wherever it stands; otherwise the first
// option starting with the value and a blank. Matching "Madrid" in {"Madrid (capital)", "madrid"}
// gives "madrid"; in {"Madrid (capital)"} alone it gives that one. An empty list gives none.
std::optional<std::string> FormPlan::option(std::string_view matching, const std::vector<std::string>& in) {
    if (in.empty()) return std::nullopt;
    const std::string value = RuleLabeler::norm(matching);
    const std::string prefix = value + " ";
    const std::string* firstPrefix = nullptr;
    for (const std::string& option : in) {
        const std::string normalised = RuleLabeler::norm(option);
        if (normalised == value) return option;
        if (!firstPrefix && normalised.starts_with(prefix)) firstPrefix = &option;
    }
    if (firstPrefix) return *firstPrefix;
    return std::nullopt;
}
