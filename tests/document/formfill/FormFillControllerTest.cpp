// The form-fill controller: the switch and its section, the plan under the typed and restored
// values, the outputs, single-field edits, and labelling on a worker.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "FormFillRig.h"
#include "ui/MainMenu.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"
#include "document/PreviewDocument.h"
#include "platform/Log.h"
#include "support/CairoPages.h"
#include "support/FormFixtures.h"
#include "forms/ai/AIFixtures.h"
#include "forms/ai/JevLabeler.h"

using namespace formfillrig;
using State = FillItem::State;

namespace {

// The log goes to a folder of the test's own, read back below.
const testutil::TempDir& stateHome() {
    // A function-local static, so the folder is made on first call and the same path serves both
    // the environment setting below and the log check in NothingRecognisedAndALabellerThatThrows.
    static const testutil::TempDir dir;
    return dir;
}
// Runs while this file's globals are initialised, ahead of the tests. The third argument
// overwrites any value already set. The result is kept so that a test can assert the setting took.
const bool logHere = [] { return setenv("XDG_STATE_HOME", stateHome().path().c_str(), 1) == 0; }();

// The second member is left empty. At 0.95 the label is filled outright, while unsure's 0.7 leaves
// the field suggested, as CountsButtonTitlesAndRole counts.
FieldLabel sure(const std::string& label) { return {label, std::nullopt, 0.95}; }
FieldLabel unsure(const std::string& label) { return {label, std::nullopt, 0.7}; }

// Name and NIF (filled from the certificate), phone and mobile (the user's), three ticks about
// one row (centres 585, 587.9 and 582) and one on the next page.
std::vector<FormField> form() {
    // The ids follow the order of marks(), so SwitchedOffShowsNothingAndLabelsNothing can index
    // marks[4] as tick 5. Tick 8 repeats tick 5's rectangle and differs only by its page argument.
    return {text(1, {150, 700, 200, 14}, "Nombre y apellidos"),
            text(2, {150, 670, 100, 14}, "NIF"),
            text(3, {150, 640, 100, 14}, "Teléfono"),
            text(4, {150, 610, 100, 14}, "Móvil"),
            tick(5, {400, 580, 10, 10}),
            tick(6, {450, 582.9, 10, 10}),
            tick(7, {500, 577, 10, 10}),
            tick(8, {400, 580, 10, 10}, 1)};
}

// Only the four text fields get labels, so the ticks keep no planned value.
Labels formLabels() {
    return {{1, sure("titular.nombre_completo")},
            {2, sure("titular.nif")},
            {3, sure("contacto.telefono")},
            {4, sure("contacto.movil")}};
}

std::string valueOf(const std::vector<FormFill>& fills, const std::string& name) {
    for (const FormFill& f : fills)
        if (f.name == name) return f.text;
    return "<none>";
}

PreviewGeometry::FieldMark markOf(const FormFillController& c, int id) {
    for (const auto& m : c.marks())
        if (m.id == id) return m;
    return {-1, 0, {}, "<none>"};
}

}  // namespace

TEST(FormFillController, OnlyTextChoiceOrDrawnTicksGiveASection) {
    Rig rig(false);
    // Check boxes alone give no section.
    EXPECT_EQ(rig.make({checkBox(1, {100, 100, 10, 10}), checkBox(2, {120, 100, 10, 10})}), nullptr);
    // One drawn tick next to a check box is enough for a section.
    EXPECT_NE(rig.make({checkBox(1, {100, 100, 10, 10}), tick(2, {120, 100, 10, 10})}), nullptr);

    // A document whose only fields are widget check boxes.
    formfixtures::FormSpec spec;
    auto& page = spec.pages.emplace_back();
    // Both widgets are buttons with an on state and "Off", that is, widget check boxes and nothing
    // else.
    page.widgets.push_back({.type = "Btn", .name = "acepto", .rect = {100, 700, 12, 12}, .states = {"Sí", "Off"}});
    page.widgets.push_back({.type = "Btn", .name = "otro", .rect = {130, 700, 12, 12}, .states = {"Sí", "Off"}});
    auto checks = PreviewDocument::fromData(formfixtures::formPDF(spec));
    ASSERT_TRUE(checks);
    EXPECT_EQ(FormFillController::make(*checks, "casillas", ana(), rig.context), nullptr);

    // A flat page with a drawn tick column.
    cairopages::Document flat;
    auto& p = flat.page(595, 842);
    p.text(400, 420, "Sí");
    // Two 12 pt frames sit below the "Sí" heading, at 398 and 380, on an A4-sized page of 595 by
    // 842.
    for (int i = 0; i < 2; ++i) p.frame({400, 398 - 18.0 * i, 12, 12});
    auto ticks = PreviewDocument::fromData(flat.pdf());
    ASSERT_TRUE(ticks);
    auto controller = FormFillController::make(*ticks, "marcas", ana(), rig.context);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isTick(controller->model().fields().front().id));
}

TEST(FormFillController, SwitchedOffShowsNothingAndLabelsNothing) {
    Rig rig(false, formLabels());
    auto c = rig.make(form());
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isOn());
    EXPECT_TRUE(c->status()->isHidden());
    EXPECT_TRUE(c->note()->isHidden());
    EXPECT_TRUE(c->confirmButton()->isHidden());
    // Queued events get their chance to run, so a labelling that started while the switch was off
    // would show in labelCalls.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.labelCalls, 0);
    const auto marks = c->marks();
    ASSERT_EQ(marks.size(), 8u);
    EXPECT_EQ(marks[0].state, State::other);
    EXPECT_TRUE(marks[0].editable);
    // While off, ticks stay the user's and cannot be edited, but text fields still can.
    EXPECT_EQ(marks[4].state, State::yours);
    EXPECT_TRUE(marks[4].tick);
    EXPECT_FALSE(marks[4].editable);
    EXPECT_TRUE(c->fills().empty());
    // Typing works with the switch off. It gives one fill and marks that field as filled.
    c->write("Zaragoza", {3});
    ASSERT_EQ(c->fills().size(), 1u);
    EXPECT_EQ(c->fills()[0].text, "Zaragoza");
    EXPECT_EQ(c->marks()[2].state, State::filled);
}

TEST(FormFillController, SwitchingOnLabelsOnceAndOffAndOnRebuilds) {
    Rig rig(false, formLabels());
    auto c = rig.make(form());
    int changes = 0;
    c->onChange = [&] { ++changes; };
    c->toggleSwitch()->click();
    EXPECT_TRUE(Preferences::fillForms(rig.defaults));
    EXPECT_FALSE(c->status()->isHidden());
    EXPECT_EQ(shown(c->status()), "Reconociendo los campos del formulario…");
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    // The labeller ran exactly once for the whole plan.
    EXPECT_EQ(rig.labelCalls, 1);
    EXPECT_EQ(shown(c->status()), "● 2 rellenados   ● 2 a tu cargo");
    EXPECT_EQ(shown(c->missing()), "Mis datos no tiene tu teléfono.");
    EXPECT_FALSE(c->missingRow()->isHidden());
    EXPECT_EQ(shown(c->note()), "Reconocido en este equipo.");
    EXPECT_EQ(valueOf(c->fills(), "campo2"), "12345678Z");
    EXPECT_GT(changes, 0);

    // Switching off clears both the outputs and what was remembered.
    c->toggleSwitch()->click();
    EXPECT_FALSE(Preferences::fillForms(rig.defaults));
    EXPECT_TRUE(c->status()->isHidden());
    EXPECT_TRUE(c->missingRow()->isHidden());
    EXPECT_TRUE(c->fills().empty());
    EXPECT_TRUE(c->remembered().empty());
    // A rebuild while off leaves the plan's rows hidden.
    c->certificateChanged(luis());
    EXPECT_TRUE(c->missingRow()->isHidden());
    // Switching back on reuses the labels already found. labelCalls stays at 1, and the NIF now
    // comes from the certificate swapped in while off.
    c->toggleSwitch()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.labelCalls, 1);
    EXPECT_EQ(valueOf(c->fills(), "campo2"), "87654321X");
    EXPECT_FALSE(c->missingRow()->isHidden());
}

TEST(FormFillController, CountsButtonTitlesAndRole) {
    // A label under the representative prefix is what makes the role row appear. The unsure name
    // label gives the single suggestion.
    Rig rig(true, {{1, unsure("titular.nombre_completo")}, {2, sure("titular.nif")}, {3, sure("representante.nif")}});
    auto c = rig.make({text(1, {150, 700, 200, 14}), text(2, {150, 670, 100, 14}), text(3, {150, 640, 100, 14})});
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_EQ(c->model().plan()->count(State::suggested), 1);
    EXPECT_FALSE(c->confirmButton()->isHidden());
    EXPECT_EQ(c->confirmButton()->text().toStdString(), "Revisar la sugerencia…");
    EXPECT_FALSE(c->roleRow()->isHidden());
    EXPECT_EQ(c->roleControl()->selected(), 0);

    // setSelected does not notify on its own, so roleChanged is called by hand, as a user's click
    // would.
    c->roleControl()->setSelected(1);
    c->roleChanged();
    EXPECT_EQ(c->model().plan()->role, FormPlan::Role::representative);
    EXPECT_EQ(c->roleControl()->selected(), 1);
    // A new certificate drops the chosen role. The plan falls back to holder and the control
    // returns to its first segment.
    c->certificateChanged(luis());
    EXPECT_EQ(c->model().role(), std::nullopt);
    EXPECT_EQ(c->model().plan()->role, FormPlan::Role::holder);
    EXPECT_EQ(c->roleControl()->selected(), 0);
}

// The note names the AI service only when its answers labelled the form: with the service on and
// every request refused, the rules labelled it on this computer.
TEST(FormFillController, TheNoteSaysWhetherTheAIAnswered) {
    AISandbox service;
    (*service.env)["OPENROUTER_API_KEY"] = "K";
    const AISettings settings = service.settings();
    // Each call builds a fresh rig and controller, so the two runs below share nothing but the
    // service settings.
    auto section = [&] {
        Rig rig(true);
        rig.context.labeller = [settings](const std::vector<FormUnit>& units, const std::string& name,
                                          const std::vector<Certificate>&, std::stop_token stop) {
            return FieldLabeler::labelling(units, name, JevLabeler::labeler(settings), stop);
        };
        auto c = rig.make({text(1, {150, 700, 200, 14}, "NIF"), text(2, {150, 670, 200, 14}, "Nombre")});
        c->aiOn = [settings] { return JevLabeler::isOn(settings); };
        EXPECT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
        return shown(c->note());
    };

    // Every request is refused with 401. The labeller falls back to the local rules, and the
    // request count below proves the service was really tried.
    service.stub.setHandler([](const StubHTTPServer::Request&) { return StubHTTPServer::Reply::json(401, "{}"); });
    EXPECT_EQ(section(), "Reconocido en este equipo: no se pudo usar la IA.");
    EXPECT_GT(service.stub.requestCount(), 0u);

    service.stub.setHandler([](const StubHTTPServer::Request&) {
        // One accepted answer, for field 1, is enough for the note to credit the service.
        return StubHTTPServer::Reply::json(200, answerFor({{1, {"titular", "nif"}}}));
    });
    EXPECT_EQ(section(), "Reconocido con IA: se envía la estructura del formulario, no tus datos.");
}

// The labeller is told every certificate of the window, the one the plan starts from and the
// others offered: what the AI service is sent masks all their holders, whichever is chosen later.
TEST(FormFillController, TheLabellerIsToldEveryCertificateOfTheWindow) {
    Rig rig(true);
    // The labeller runs on a worker, so the list it fills is guarded by the mutex and the flag is
    // atomic.
    std::mutex lock;
    std::vector<std::string> told;
    std::atomic<bool> called{false};
    rig.context.labeller = [&](const std::vector<FormUnit>&, const std::string&,
                               const std::vector<Certificate>& certificates, std::stop_token) -> Labels {
        std::lock_guard<std::mutex> guard(lock);
        for (const Certificate& c : certificates) told.push_back(c.sha1);
        called = true;
        return {};
    };
    Certificate other = ana();
    // A distinct 40-character hash and holder keep this certificate apart from ana's in the list
    // checked below.
    other.sha1 = std::string(40, 'B');
    other.holder = "Rosa Blanco Moreno";
    // The last argument holds the other certificates offered in the window, besides the one the
    // plan starts from.
    auto c = FormFillController::make(form(), "solicitud", ana(), rig.context, {other});
    ASSERT_TRUE(c);
    // Even with the service off, the labeller still receives every certificate.
    c->aiOn = [] { return false; };
    ASSERT_TRUE(waitFor([&] { return called.load(); }));
    // The lock is taken again before reading, since the worker wrote the list under it.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(std::find(told.begin(), told.end(), ana().sha1), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), other.sha1), told.end());
}

TEST(FormFillController, NothingRecognisedAndALabellerThatThrows) {
    Rig rig(true);
    rig.context.labeller = [](const std::vector<FormUnit>&, const std::string&,
                  const std::vector<Certificate>&, std::stop_token) -> Labels {
        // The throw is caught by the controller. A plan still arrives, with nothing to fill, and
        // the message is logged under the form's name.
        throw std::runtime_error("sin servicio");
    };
    auto c = rig.make(form());
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_EQ(shown(c->status()), "No hay campos que Tindra sepa rellenar.");
    ASSERT_TRUE(logHere);
    // The log text is checked only when the log file lies under this test's folder; otherwise the
    // check is skipped.
    if (Log::url().string().starts_with(stateHome().path().string())) {
        EXPECT_NE(testutil::readFile(Log::url()).find("No se pudo reconocer el formulario «solicitud»: sin servicio"),
                  std::string::npos);
    }
    EXPECT_TRUE(c->confirmButton()->isHidden());
    EXPECT_TRUE(c->missingRow()->isHidden());
}

TEST(FormFillController, TypedBeatsRestoredAndRestoreTurnsTheSwitchOn) {
    Rig rig(false, formLabels());
    auto c = rig.make(form());
    // An empty restore leaves the switch off.
    c->restore({});
    EXPECT_FALSE(c->isOn());
    c->write("", {1});  // emptied by the user
    // Restored values turn the section on for this document only. The stored preference stays off.
    c->restore({{"campo1", 0, {150, 700, 200, 14}, "Otra Persona"}, {"campo3", 0, {150, 640, 100, 14}, "976000000"}});
    EXPECT_TRUE(c->isOn());
    EXPECT_FALSE(Preferences::fillForms(rig.defaults));
    EXPECT_FALSE(c->status()->isHidden());
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    const auto fills = c->fills();
    // The user's empty entry beats the restored name, so campo1 gets no fill. campo3 keeps its
    // restored number.
    EXPECT_EQ(valueOf(fills, "campo1"), "<none>");
    EXPECT_EQ(valueOf(fills, "campo3"), "976000000");
    // Both outcomes survive a rebuild under another certificate.
    c->certificateChanged(luis());
    EXPECT_EQ(valueOf(c->fills(), "campo1"), "<none>");
    EXPECT_EQ(valueOf(c->fills(), "campo3"), "976000000");
    EXPECT_EQ(c->inlineTarget(1)->text, "");
}

TEST(FormFillController, TicksOfARow) {
    Rig rig(true, formLabels());
    auto c = rig.make(form());
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_TRUE(c->isTick(5));
    EXPECT_FALSE(c->isTick(1));
    EXPECT_FALSE(c->isTick(99));
    c->toggle(7);
    c->toggle(8);
    c->toggle(6);  // unticks 5 (2.9 pt), keeps 7 (3.0 pt) and 8 (another page)
    // Ticking 5 clears 6, whose centre is 2.9 pt away, but keeps 7 at 3.0 pt, so the row bound
    // lies between those distances. Tick 8 shares 5's rectangle but is on another page and stays.
    c->toggle(5);
    auto value = [&](int id) { return markOf(*c, id).text; };
    EXPECT_EQ(value(5), "X");
    EXPECT_EQ(value(6), "");
    EXPECT_EQ(value(7), "X");
    EXPECT_EQ(value(8), "X");
    c->toggle(5);  // a ticked box unticks alone
    EXPECT_EQ(value(5), "");
    EXPECT_EQ(value(7), "X");
    // Unticked values stay unticked through a rebuild; ticks are written centred.
    c->certificateChanged(luis());
    EXPECT_EQ(value(6), "");
    EXPECT_EQ(markOf(*c, 6).state, State::yours);
    int centred = 0;
    for (const FormFill& f : c->fills())
        if (f.text == "X") centred += f.centered == true && f.drawn == true;
    EXPECT_EQ(centred, 2);
}

TEST(FormFillController, WritingBoxesAndInlineTargets) {
    Rig rig(true, formLabels());
    std::vector<FormField> fields = form();
    // Four 14-by-16 boxes at x 100, 116, 132 and 148 form one row of single-character boxes.
    for (int i = 0; i < 4; ++i) fields.push_back(text(20 + i, {100.0 + 16 * i, 500, 14, 16}));
    auto c = rig.make(fields);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    const auto target = c->inlineTarget(22);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->ids, (std::vector<int>{20, 21, 22, 23}));
    // The target spans the whole row: from 100 to 148 + 14 = 162 gives a width of 62.
    EXPECT_EQ(target->rect, (Rect{100, 500, 62, 16}));
    // Spaces are dropped and each character takes one box. "abc" fills 20 to 22 and leaves 23
    // without a fill.
    c->write("  ab c ", target->ids);
    EXPECT_EQ(c->inlineTarget(20)->text, "abc");
    EXPECT_EQ(valueOf(c->fills(), "campo23"), "<none>");
    EXPECT_EQ(markOf(*c, 23).state, State::yours);
    // Only the ids given are written. "12" replaces a and b, the extra digits are dropped, and box
    // 22 keeps "c".
    c->write("12345", {20, 21});
    EXPECT_EQ(c->inlineTarget(20)->text, "12c");
    c->write(" Zaragoza ", {3});
    EXPECT_EQ(valueOf(c->fills(), "campo3"), "Zaragoza");
    // An empty entry removes the certificate's NIF and hands the field back to the user.
    c->write("", {2});
    EXPECT_EQ(valueOf(c->fills(), "campo2"), "<none>");
    EXPECT_EQ(markOf(*c, 2).state, State::yours);
    EXPECT_EQ(c->inlineTarget(5), std::nullopt);  // ticks are clicked, not typed
    // Stepping forward from 4 skips ticks 5 to 8 and lands on the first box of the row.
    EXPECT_EQ(c->nextEditable(4, true), 20);
    EXPECT_EQ(c->nextEditable(23, false), 4);  // any box of the row steps from the row
    EXPECT_EQ(c->nextEditable(23, true), std::nullopt);
}

TEST(FormFillController, LabellingOnAWorkerLeavesTheWindowUsable) {
    // The gate holds each labelling call until its answer is opened, here a single answer.
    Gate gate({formLabels()});
    Rig rig(true);
    rig.context.labeller = gate.labeller();
    auto c = rig.make(form());
    ASSERT_TRUE(gate.started(1));
    EXPECT_TRUE(c->isAnalysing());
    EXPECT_TRUE(c->confirmButton()->isHidden());
    bool fired = false;
    // The timer firing while the worker is still held shows that the event loop keeps running.
    QTimer::singleShot(5, [&] { fired = true; });
    EXPECT_TRUE(waitFor([&] { return fired; }));
    c->write("Ana", {1});
    c->toggle(5);
    EXPECT_EQ(valueOf(c->fills(), "campo1"), "Ana");
    // The typed name and the tick give the two fills.
    EXPECT_EQ(c->fills().size(), 2u);
    // The field editor waits for the plan.
    QWidget window;
    // With no plan yet, asking to edit a field opens no popover.
    c->edit(1, {0, 0, 100, 20}, &window);
    EXPECT_EQ(c->popover(), nullptr);
    gate.open(0);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    // The typed name survives the plan arriving, while the NIF is filled from the certificate.
    EXPECT_EQ(valueOf(c->fills(), "campo1"), "Ana");
    EXPECT_EQ(valueOf(c->fills(), "campo2"), "12345678Z");
}

TEST(FormFillController, TheLastAnalysisToEndWins) {
    // Answer 0 labels only the NIF and answer 1 only the name.
    Gate gate({{{2, sure("titular.nif")}}, {{1, sure("titular.nombre_completo")}}});
    Rig rig(true);
    rig.context.labeller = gate.labeller();
    auto c = rig.make(form());
    ASSERT_TRUE(gate.started(1));
    // Switching off and on starts a second analysis while the first is still held.
    c->toggleSwitch()->click();
    c->toggleSwitch()->click();
    ASSERT_TRUE(gate.started(2));
    // The second analysis ends first and gives the name but no NIF.
    gate.open(1);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_EQ(valueOf(c->fills(), "campo2"), "<none>");
    // The first analysis ends last, and its single label replaces the name-only plan.
    gate.open(0);
    ASSERT_TRUE(waitFor([&] { return valueOf(c->fills(), "campo2") != "<none>"; }));
    EXPECT_EQ(valueOf(c->fills(), "campo1"), "<none>");
    EXPECT_EQ(c->model().labels()->size(), 1u);
}

TEST(FormFillController, AControllerGoneBeforeItsLabelsGetsNothing) {
    Gate gate({formLabels()});
    Rig rig(true);
    rig.context.labeller = gate.labeller();
    auto c = rig.make(form());
    int changes = 0;
    c->onChange = [&] { ++changes; };
    ASSERT_TRUE(gate.started(1));
    // The controller is destroyed while its worker is still held at the gate.
    c.reset();
    gate.open(0);
    // The worker is waited for, so the event processing that follows would deliver any result it
    // posted.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(workerLimitMs))
        << "The labelling worker did not end within " << workerLimitMs / 1000 << " s of its gate opening.";
    QCoreApplication::processEvents();
    // The worker ran to its end, yet no change reached the destroyed controller.
    EXPECT_EQ(gate.ended(), 1u);
    EXPECT_EQ(changes, 0);
}

TEST(FormFillController, TheProfileButtonAsksForMisDatos) {
    Rig rig(true, formLabels());
    auto c = rig.make(form());
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    std::vector<MenuAction> sent;
    MainMenu::Handlers handlers;
    handlers.application = [&](MenuAction a) { sent.push_back(a); };
    // Makes the menu with handlers that record each application action sent.
    MainMenu::make(handlers);
    c->profileButton()->click();
    // Empty handlers are installed again, so later tests do not write into this test's local list.
    MainMenu::make(MainMenu::Handlers());
    EXPECT_EQ(sent, (std::vector<MenuAction>{MenuAction::showProfile}));
}

// A reading cut by its bounds is named under the section's note, with the last page read whole.
TEST(FormFillController, ACutReadingNamesTheLastPageReadWhole) {
    Rig rig(true, formLabels());
    auto c = rig.make(form());
    // Marks the reading as cut, with 455 of 1000 pages read whole, before the plan arrives.
    c->readInPart(455, 1000);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_FALSE(c->note()->isHidden());
    EXPECT_EQ(shown(c->note()),
              "Reconocido en este equipo. Formulario leído en parte: hasta la página 455 de 1000.");
}
