// The plan's read-only views and the edits the document window makes to it.

#include "forms/plan/FormPlan.h"

#include <algorithm>
#include <array>

#include "profile/Address.h"

namespace {

// Labels whose typed values can be kept as saved facts.
constexpr std::array<std::string_view, 10> rememberable = {
    "contacto.email",     "contacto.telefono", "contacto.movil", "contacto.fax",
    "domicilio.completo", "banco.iban",        "banco.bic",      "titular.nombre_comercial",
    "titular.actividad",  "representante.cargo",
};

// The saved kind of a label's last component.
std::string kindOf(const std::string& label) {
    // Takes the last non-empty piece of the label cut at dots, so "contacto.email" gives "email";
    // empty pieces from a doubled or trailing dot are skipped, and "a.b." still gives "b". The
    // loop runs while start is at most the size, so the piece after the final dot is read too.
    std::string last;
    std::size_t start = 0;
    while (start <= label.size()) {
        std::size_t end = label.find('.', start);
        if (end == std::string::npos) end = label.size();
        if (end > start) last = label.substr(start, end - start);
        start = end + 1;
    }
    // Renames two kinds so that saved facts share them with pasted data: "domicilio.completo" is
    // kept as "domicilio" and "titular.actividad" as "cnae".
    if (last == "completo") return "domicilio";
    if (last == "actividad") return "cnae";
    return last;
}

}  // namespace

// Copies, in plan order, the items whose isWritten holds; edits to the copies do not reach the
// plan.
std::vector<FillItem> FormPlan::written() const {
    std::vector<FillItem> out;
    for (const FillItem& item : items)
        if (item.isWritten()) out.push_back(item);
    return out;
}

int FormPlan::count(FillItem::State state) const {
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [state](const FillItem& item) { return item.state == state; }));
}

// Exact match against the ten labels of the table; a label with any other prefix or suffix is
// refused.
bool FormPlan::canRemember(std::string_view label) {
    return std::find(rememberable.begin(), rememberable.end(), label) != rememberable.end();
}

std::vector<SavedFact> FormPlan::remembered(const Certificate& certificate,
                                            std::chrono::system_clock::time_point now) const {
    std::vector<SavedFact> out;
    for (const FillItem& item : items) {
        // Skips items not ticked to be remembered, left empty, without a label, or whose label is
        // outside the table.
        if (!item.remember || item.value.empty() || !item.label || !canRemember(item.label->label)) continue;
        const std::string& label = item.label->label;
        SavedFact fact;
        // Owner: a "representante." label belongs to the representative; otherwise, when the plan
        // acts as representative, the fact goes to the company if the certificate names an
        // organization, else to the representative; in every other case to the person.
        if (label.starts_with("representante."))
            fact.owner = "representante";
        else if (role == Role::representative)
            fact.owner = certificate.organization ? "empresa" : "representante";
        else
            fact.owner = "persona";
        fact.kind = kindOf(label);
        fact.value = item.value;
        // An address typed in a form is kept with its parts, as a pasted one, for the forms that
        // ask for them in boxes of their own.
        if (fact.kind.starts_with("domicilio")) fact.parts = Address::parts(fact.value);
        // The subject is the organization's id for company facts and the certificate's id number
        // for all others, so facts of different holders stay apart.
        fact.subject = fact.owner == "empresa" ? certificate.organizationID : certificate.idNumber;
        fact.updated = now;
        out.push_back(std::move(fact));
    }
    return out;
}

namespace {

// Returns a pointer to the first item with this field id, or null; it points into the vector and
// is only good until items is resized.
FillItem* find(std::vector<FillItem>& items, int fieldID) {
    const auto found =
        std::find_if(items.begin(), items.end(), [fieldID](const FillItem& item) { return item.field.id == fieldID; });
    return found == items.end() ? nullptr : &*found;
}

}  // namespace

// An unknown id is ignored. Typing an empty value hands the field back to the user ("yours", no
// source); any other value marks it filled and typed. The remember flag is stored in both cases.
void FormPlan::set(const std::string& value, int fieldID, bool remember) {
    FillItem* item = find(items, fieldID);
    if (!item) return;
    item->value = value;
    if (value.empty()) {
        item->state = FillItem::State::yours;
        item->source.reset();
    } else {
        item->state = FillItem::State::filled;
        item->source = Source::typed;
    }
    item->remember = remember;
}

// Whatever the new state, the value and its source are dropped, so a field unticked or cleared
// never keeps old text.
void FormPlan::setState(int fieldID, FillItem::State state) {
    FillItem* item = find(items, fieldID);
    if (!item) return;
    item->value.clear();
    item->source.reset();
    item->state = state;
}

void FormPlan::untick(int fieldID) { setState(fieldID, FillItem::State::other); }

void FormPlan::clear(int fieldID) { setState(fieldID, FillItem::State::yours); }

// Only suggested items become filled; items of the listed ids in any other state are left as they
// are. An empty set returns at once.
void FormPlan::confirm(const std::set<int>& fieldIDs) {
    if (fieldIDs.empty()) return;
    // Like every edit, only the first item of an id (the planner never makes two).
    std::set<int> met;
    for (FillItem& item : items) {
        if (!fieldIDs.contains(item.field.id) || !met.insert(item.field.id).second) continue;
        if (item.state == FillItem::State::suggested) item.state = FillItem::State::filled;
    }
}

// Collects every suggested id and confirms them together; since confirm touches only the first
// item of an id, a later suggested item sharing that id stays suggested.
void FormPlan::confirmSuggestions() {
    std::set<int> ids;
    for (const FillItem& item : items)
        if (item.state == FillItem::State::suggested) ids.insert(item.field.id);
    confirm(ids);
}
