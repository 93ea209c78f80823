// The review and field editor popovers, on their own and opened by the controller, and the
// screenshots of the section and both popovers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "FormFillRig.h"
#include "ui/Popover.h"
#include "ui/Switch.h"
#include "document/formfill/FieldEditor.h"
#include "document/formfill/SuggestionsReview.h"
#include "qtsupport/Screenshots.h"
#include "forms/fill/FormFiller.h"
#include "forms/reader/FormReader.h"
#include "pdf/PDFFile.h"
#include "support/PDFFixtures.h"

using namespace formfillrig;

namespace {

// Builds n unlabelled items with ids 1 to n, left texts "Campo 1" to "Campo n", one shared
// rectangle and the value "valor"; with no label, item() leaves FillItem::label unset, but the
// state is still suggested.
std::vector<FillItem> items(std::size_t n) {
    std::vector<FillItem> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(item(text(static_cast<int>(i) + 1, {100, 700, 100, 14}, "Campo " + std::to_string(i + 1)),
                           std::nullopt, "valor"));
    return out;
}

// Three labelled suggestions with ids 1 to 3; the third sits on page index 2, which the review's
// caption later shows as "pág. 3".
std::vector<FillItem> threeSuggestions() {
    FillItem name = item(text(1, {150, 700, 200, 14}, "Nombre y apellidos:"), "titular.nombre_completo",
                         "ANA GARCIA LOPEZ", "De tu certificado");
    FillItem nif = item(text(2, {150, 670, 100, 14}, "NIF / NIE:"), "titular.nif", "12345678Z", "De tu certificado");
    FillItem town = item(text(3, {150, 640, 180, 14}, "En ____________", 2), "firma.lugar", "Zaragoza", "De Mis datos");
    return {name, nif, town};
}

// Counts Return presses that reach a window.
class ReturnCounter : public QObject {
public:
    // Raised by the filter below and never reset, so it sums every Return over the life of the
    // watched object.
    int count = 0;

protected:
    // Returns false so counting never swallows the key and the window still gets it; keypad Enter
    // is not counted here.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) ++count;
        return false;
    }
};

// Counts presses of Return or Enter that reach a widget.
class KeyCounter : public QObject {
public:
    int count = 0;

protected:
    // Counts both the main Return and keypad Enter and returns false, so the watched widget still
    // handles the key.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) ++count;
        return false;
    }
};

// Reads a widget as the user sees it: any QAbstractButton, check boxes included, by its text,
// anything else as a label through shown(). It overloads formfillrig::text, which builds a field
// from an id and a rectangle.
std::string text(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
    return shown(qobject_cast<const QLabel*>(w));
}

}  // namespace

TEST(SuggestionsReview, FrameSizesTitlesAndAnswers) {
    // Expected frame heights: 2 with no items, 324 with seven and still 324 with eight, so the
    // eighth row adds no height.
    EXPECT_EQ(SuggestionsReview(items(0)).frame()->height(), 2);
    EXPECT_EQ(SuggestionsReview(items(7)).frame()->height(), 324);
    EXPECT_EQ(SuggestionsReview(items(8)).frame()->height(), 324);
    EXPECT_EQ(SuggestionsReview(items(8)).frame()->width(), 380);

    SuggestionsReview review(threeSuggestions());
    EXPECT_EQ(review.width(), 412);
    EXPECT_EQ(review.confirmButton()->text().toStdString(), "Confirmar 3");
    // One entry per answer: the set of ids to confirm, or nullopt when the review is dismissed.
    std::vector<std::optional<std::set<int>>> answers;
    review.onDone = [&](std::optional<std::set<int>> ids) { answers.push_back(ids); };
    // Unticking the second box (id 2) turns the button into "Confirmar 2", and the Return below
    // answers {1, 3}.
    review.boxes()[1]->click();
    EXPECT_EQ(review.confirmButton()->text().toStdString(), "Confirmar 2");
    QTest::keyClick(&review, Qt::Key_Return);
    // Cancel and Escape each answer nullopt; the review keeps working after every answer, so the
    // test goes on using it.
    review.cancelButton()->click();
    QTest::keyClick(&review, Qt::Key_Escape);
    // With ids 1 and 3 also unticked nothing is left, the button is disabled, and the next Return
    // adds no fourth answer.
    review.boxes()[0]->click();
    review.boxes()[2]->click();
    EXPECT_EQ(review.confirmButton()->text().toStdString(), "Confirmar 0");
    EXPECT_FALSE(review.confirmButton()->isEnabled());
    QTest::keyClick(&review, Qt::Key_Return);  // nothing to confirm
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (std::set<int>{1, 3}));
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(answers[2], std::nullopt);
}

// Where the platform lets a focused check box take Return or Enter (GNOME's theme presses it, so
// it ticks and unticks instead), the popover would not confirm: the key never reaches the box.
TEST(SuggestionsReview, ReturnAndEnterConfirmFromACheckBox) {
    // Both fields are labelled with certainty 0.7, which the controller plans as suggestions to
    // confirm, so the first round shows two boxes.
    Rig rig(true, {{1, {"titular.nombre_completo", std::nullopt, 0.7}}, {2, {"titular.nif", std::nullopt, 0.7}}});
    auto c = rig.make({text(1, {150, 700, 200, 14}, "Nombre"), text(2, {150, 670, 100, 14}, "NIF")});
    // The plan arrives through the main thread's queue, so the test spins the queue until it
    // exists.
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    KeyCounter seen;
    // Return with the first value unticked confirms the second; keypad Enter then the first.
    int suggested = 2;
    // Enter is sent with the keypad modifier, the way a keypad key arrives from the keyboard.
    for (auto [key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
        c->reviewSuggestions();
        ASSERT_TRUE(c->popover());
        auto* review = qobject_cast<SuggestionsReview*>(c->popover()->content());
        ASSERT_TRUE(review);
        ASSERT_EQ(review->boxes().size(), static_cast<std::size_t>(suggested));
        if (suggested == 2) review->boxes()[0]->click();
        // The focused box is the last one and still ticked, so a box that took the key would
        // untick it instead of confirming.
        QCheckBox* box = review->boxes().back();
        box->setFocus();
        // One counter watches the boxes of both rounds, so a zero count means neither box ever
        // received its key.
        box->installEventFilter(&seen);
        // Focus can be applied through the queue, so the key is sent only once the box really
        // holds it.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == box; })) << "La casilla no toma el foco.";
        QTest::keyClick(box, key, modifiers);
        EXPECT_EQ(seen.count, 0) << "La casilla recibe la tecla " << key << ".";
        EXPECT_EQ(c->popover(), nullptr) << "La tecla " << key << " no confirma.";
        ASSERT_EQ(c->model().plan()->count(FillItem::State::suggested), --suggested);
    }
    EXPECT_EQ(c->fills().size(), 2u);
}

// Opened by a click on the review button of a shown window, the review takes the keyboard: a
// popup is given no focus by the window system, and the focus would stay on that button, where
// the review's Return never fires.
TEST(SuggestionsReview, TakesTheKeyboardWhenOpenedByAClick) {
    // The same two 0.7 suggestions, but the review is opened by a real mouse click on the
    // controller's button in an active window.
    Rig rig(true, {{1, {"titular.nombre_completo", std::nullopt, 0.7}},
                   {2, {"titular.nif", std::nullopt, 0.7}}});
    auto c =
        rig.make({text(1, {150, 700, 200, 14}, "Nombre"), text(2, {150, 670, 100, 14}, "NIF")});
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(c->view());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(c->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(c->popover());
    auto* review = qobject_cast<SuggestionsReview*>(c->popover()->content());
    ASSERT_TRUE(review);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(review->isAncestorOf(QApplication::focusWidget()))
        << "El foco se queda en " << QApplication::focusWidget()->metaObject()->className() << ".";
    // Return goes to the popover's own window, as a key pressed in the popup would; nothing was
    // unticked, so both suggestions are confirmed.
    QTest::keyClick(c->popover()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(c->popover(), nullptr) << "Return no confirma.";
    EXPECT_EQ(c->model().plan()->count(FillItem::State::suggested), 0);
}

TEST(FieldEditor, UseClearAndTheRememberBox) {
    // A labelled item with no value and no source: the remember box shows and starts ticked, as
    // answers[0] reports true.
    FieldEditor phone(item(text(1, {100, 700, 100, 14}, "Teléfono"), "contacto.telefono"));
    EXPECT_FALSE(phone.rememberBox()->isHidden());
    std::vector<std::pair<std::optional<std::string>, bool>> answers;
    phone.onDone = [&](std::optional<std::string> t, bool remember) { answers.push_back({t, remember}); };
    // Blank text made of spaces and a tab answers nullopt, not an empty string.
    phone.field()->setText(QStringLiteral(" \t "));
    phone.useButton()->click();
    // Leading and trailing blanks are trimmed, and the inner spaces of "976 123 456" stay.
    phone.field()->setText(QStringLiteral("  976 123 456\t"));
    phone.useButton()->click();
    phone.rememberBox()->setChecked(false);
    phone.useButton()->click();
    // Clearing answers nullopt and passes the box's current state, here false because it was
    // unticked.
    phone.clearButton()->click();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], std::make_pair(std::optional<std::string>(), true));
    EXPECT_EQ(answers[1], std::make_pair(std::optional<std::string>("976 123 456"), true));
    EXPECT_EQ(answers[2], std::make_pair(std::optional<std::string>("976 123 456"), false));
    EXPECT_EQ(answers[3], std::make_pair(std::optional<std::string>(), false));

    // With a value taken from the certificate the remember box is hidden though still ticked, and
    // Use then reports remember as false.
    FieldEditor nif(item(text(2, {100, 700, 100, 14}, "NIF"), "titular.nif", "12345678Z", "De tu certificado"));
    EXPECT_TRUE(nif.rememberBox()->isHidden());
    EXPECT_TRUE(nif.rememberBox()->isChecked());
    bool flag = true;
    nif.onDone = [&](std::optional<std::string>, bool remember) { flag = remember; };
    nif.useButton()->click();
    EXPECT_FALSE(flag);
    EXPECT_EQ(shown(nif.hint()), "Tus datos · De tu certificado");
    EXPECT_EQ(nif.field()->placeholderText().toStdString(), "Lo que va en este campo");
}

TEST(FormFillPopovers, ReviewConfirmsThroughTheController) {
    Rig rig(true, {{1, {"titular.nombre_completo", std::nullopt, 0.7}}, {2, {"titular.nif", std::nullopt, 0.7}}});
    auto c = rig.make({text(1, {150, 700, 200, 14}, "Nombre"), text(2, {150, 670, 100, 14}, "NIF")});
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    EXPECT_EQ(c->confirmButton()->text().toStdString(), "Revisar las 2 sugerencias…");
    c->reviewSuggestions();
    ASSERT_TRUE(c->popover());
    auto* review = qobject_cast<SuggestionsReview*>(c->popover()->content());
    ASSERT_TRUE(review);
    // The review opens on the right edge, while the field editor opens on top.
    EXPECT_EQ(c->popover()->edge(), Popover::Edge::right);
    EXPECT_EQ(review->items().size(), 2u);
    // One popover at a time: the editor closes the review, the review the editor.
    QWidget window;
    // Editing field 1 replaces the review in the single popover, and reviewing again replaces the
    // editor.
    c->edit(1, {10, 200, 100, 20}, &window);
    EXPECT_TRUE(qobject_cast<FieldEditor*>(c->popover()->content()));
    c->reviewSuggestions();
    review = qobject_cast<SuggestionsReview*>(c->popover()->content());
    ASSERT_TRUE(review);
    // Only the NIF stays ticked: one suggestion remains, the button turns singular, and the only
    // fill is the NIF's value.
    review->boxes()[0]->click();
    review->confirmButton()->click();
    EXPECT_EQ(c->popover(), nullptr);
    EXPECT_EQ(c->model().plan()->count(FillItem::State::suggested), 1);
    EXPECT_EQ(c->confirmButton()->text().toStdString(), "Revisar la sugerencia…");
    ASSERT_EQ(c->fills().size(), 1u);
    EXPECT_EQ(c->fills()[0].text, "12345678Z");
}

TEST(FormFillPopovers, EditorWithTheSwitchOffAndAnOutsideClick) {
    Rig rig(false);
    std::vector<FormField> fields{text(1, {150, 700, 200, 14}, "Teléfono")};
    auto c = rig.make(fields);
    QWidget window;
    window.resize(600, 400);
    ReturnCounter returns;
    // Watches the window behind the popover, to show that Return in the editor goes no further.
    window.installEventFilter(&returns);
    int changes = 0;
    // Fires once for each accepted value, and must not fire on an outside click.
    c->onChange = [&] { ++changes; };

    // Id 99 matches no field, so no popover opens.
    c->edit(99, {10, 10, 100, 20}, &window);
    EXPECT_EQ(c->popover(), nullptr);
    c->edit(1, {10, 200, 100, 20}, &window);
    ASSERT_TRUE(c->popover());
    EXPECT_EQ(c->popover()->edge(), Popover::Edge::top);
    auto* editor = qobject_cast<FieldEditor*>(c->popover()->content());
    ASSERT_TRUE(editor);
    // An outside click closes it and calls nothing.
    QTest::mouseClick(c->popover(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(c->popover()->isVisible());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(c->model().typed().empty());

    c->edit(1, {10, 200, 100, 20}, &window);
    editor = qobject_cast<FieldEditor*>(c->popover()->content());
    EXPECT_TRUE(editor->rememberBox()->isHidden());  // no label with the switch off
    editor->field()->setText(QStringLiteral("976123456"));
    // Return in the field uses the value: the popover closes, onChange fires once, the fill holds
    // the text and the window never sees the key.
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(returns.count, 0);
    EXPECT_EQ(c->popover(), nullptr);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(c->fills().size(), 1u);
    EXPECT_EQ(c->fills()[0].text, "976123456");
    EXPECT_TRUE(c->remembered().empty());
}

TEST(FormFillPopovers, RememberedWhileOn) {
    // Labelled at 0.95 with no value in the user's data, so the hint asks the user to type it.
    Rig rig(true, {{1, {"contacto.telefono", std::nullopt, 0.95}}});
    auto c = rig.make({text(1, {150, 700, 200, 14}, "Teléfono")});
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    QWidget window;
    c->edit(1, {10, 200, 100, 20}, &window);
    auto* editor = qobject_cast<FieldEditor*>(c->popover()->content());
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(editor->hint()), "Tu contacto · Tindra no tiene este dato: escríbelo tú.");
    editor->field()->setText(QStringLiteral("976123456"));
    // The remember box starts ticked, so using the value remembers it; switching filling off then
    // drops it.
    editor->useButton()->click();
    ASSERT_EQ(c->remembered().size(), 1u);
    c->toggleSwitch()->click();
    EXPECT_TRUE(c->remembered().empty());
}

// A check box whose look is one appearance stream, set in the field editor: its value is written
// and the document signs.
TEST(FormFillPopovers, ACheckBoxOfOneAppearanceSetInTheEditorSigns) {
    // A two-field form written by hand: a text field and a button widget whose /AP holds a single
    // normal stream, object 5, rather than named states.
    fixtures::FixtureWriter w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] >> >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 6 0 R] >>");
    w.object(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [150 700 350 716] >>");
    w.object(6, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (casilla) /Rect [150 650 162 662] "
                "/F 4 /AP << /N 5 0 R >> >>");
    w.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 g 1 1 10 10 re S\n", false);
    const std::string pdf = w.finishClassic("/Root 1 0 R");
    PDFFile file(pdf);
    // The reader must take the button as a check box for the editor to set it.
    std::vector<FormField> fields = FormReader::fields(file);
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_EQ(fields[1].kind, FormField::Kind::check);

    // Filling is on but there are no labels, so the check box gets its value only from the editor.
    Rig rig(true);
    auto c = rig.make(fields);
    ASSERT_TRUE(c);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    QWidget window;
    c->edit(fields[1].id, {10, 200, 100, 20}, &window);
    auto* editor = qobject_cast<FieldEditor*>(c->popover()->content());
    ASSERT_TRUE(editor);
    editor->field()->setText(QStringLiteral("X"));
    editor->useButton()->click();
    const std::vector<FormFill> fills = c->fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].name, "casilla");

    testutil::TempDir dir;
    testutil::writeFile(dir / "relleno.pdf", FormFiller::fill(pdf, fills));
    // Static, so the NSS database is built once and shared by later runs in the same process.
    static const testutil::TempDir nss;
    static const testpki::NSSDatabase database = testpki::makeNSSDatabase(nss.path() / "nssdb");
    // The filled file is signed with the pdfsign tool and checked with pdfsig, which must report a
    // valid signature covering the whole document.
    const auto signing = testutil::run({(testutil::toolsDir() / "pdfsign").string(), "--nssdb",
                                        database.dir.string(), "--cert", database.rsaSHA1,
                                        (dir / "relleno.pdf").string(), (dir / "firmado.pdf").string()});
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    const auto report = testutil::run({"pdfsig", "-nssdir", "sql:" + database.dir.string(), "-no-ocsp",
                                       (dir / "firmado.pdf").string()});
    EXPECT_NE(report.out.find("Signature is Valid."), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("Total document signed"), std::string::npos) << report.out;
    PDFFile signedFile(testutil::readFile(dir / "firmado.pdf"));
    // In the signed file the widget, object 6, must carry an /AS name other than Off, so the box
    // shows as ticked.
    const PDFDictionary* box = signedFile.dictionary(signedFile.object({6, 0}));
    ASSERT_TRUE(box && box->get("AS") && box->get("AS")->name());
    EXPECT_NE(*box->get("AS")->name(), "Off");
}

TEST(FormFillScreenshots, SectionOffAnalysingAndPlanned) {
    const std::vector<FormField> fields{text(1, {150, 700, 200, 14}, "Nombre y apellidos"),
                                        text(2, {150, 670, 100, 14}, "NIF"),
                                        text(3, {150, 640, 100, 14}, "Teléfono"),
                                        text(4, {150, 610, 200, 14}, "Domicilio"),
                                        text(5, {150, 580, 100, 14}, "NIF del representante")};
    // The gate holds labelling until open(0), so the analysing state can be captured first.
    Gate gate({{{1, {"titular.nombre_completo", std::nullopt, 0.95}},
                {2, {"titular.nif", std::nullopt, 0.7}},
                {3, {"contacto.telefono", std::nullopt, 0.95}},
                {4, {"domicilio.completo", std::nullopt, 0.95}},
                {5, {"representante.nif", std::nullopt, 0.95}}}});
    // Starts with the switch off; the gate's labeller replaces the rig's immediate one.
    Rig rig(false);
    rig.context.labeller = gate.labeller();
    auto c = rig.make(fields);
    QWidget* view = c->view();
    view->setFixedWidth(FormFillController::sectionWidth);

    QImage off = Screenshots::save(*view, "formfill-section-off");
    EXPECT_FALSE(off.isNull());
    EXPECT_TRUE(c->status()->isHidden());
    EXPECT_TRUE(c->note()->isHidden());

    // Switching on starts the first labelling call, which waits at the gate; started(1) confirms
    // that it began.
    c->toggleSwitch()->click();
    ASSERT_TRUE(gate.started(1));
    // adjustSize lets the view grow with its new rows, so each screenshot is taller than the one
    // before.
    view->adjustSize();
    QImage analysing = Screenshots::save(*view, "formfill-section-analysing");
    EXPECT_GT(analysing.height(), off.height());
    EXPECT_EQ(shown(c->status()), "Reconociendo los campos del formulario…");

    gate.open(0);
    ASSERT_TRUE(waitFor([&] { return c->model().plan().has_value(); }));
    view->adjustSize();
    QImage planned = Screenshots::save(*view, "formfill-section-planned");
    EXPECT_GT(planned.height(), analysing.height());
    // The one value to confirm is the NIF at 0.7, and the two left to the user are the phone and
    // the address, the ones the missing line names.
    EXPECT_EQ(shown(c->status()), "● 1 rellenados   ● 1 por confirmar   ● 2 a tu cargo");
    EXPECT_EQ(c->confirmButton()->text().toStdString(), "Revisar la sugerencia…");
    EXPECT_FALSE(c->roleRow()->isHidden());
    EXPECT_EQ(shown(c->missing()), "Mis datos no tiene tu teléfono ni tu domicilio.");
    EXPECT_EQ(shown(c->note()), "Reconocido en este equipo.");
}

TEST(FormFillScreenshots, ReviewAndEditors) {
    SuggestionsReview review(threeSuggestions());
    review.adjustSize();
    EXPECT_FALSE(Screenshots::save(review, "formfill-review").isNull());
    ASSERT_EQ(review.boxes().size(), 3u);
    EXPECT_EQ(review.boxes()[0]->text().toStdString(), "ANA GARCIA LOPEZ");
    EXPECT_EQ(review.boxes()[0]->toolTip().toStdString(), "De tu certificado");
    std::vector<std::string> captions;
    // "NIF / NIE:" becomes "NIF / NIE" without its colon, while the third item, on page index 2,
    // is named from its label and given "pág. 3".
    for (const FillItem& i : review.items()) captions.push_back(SuggestionsReview::caption(i));
    EXPECT_EQ(captions, (std::vector<std::string>{"Nombre y apellidos", "NIF / NIE", "Lugar de la firma · pág. 3"}));

    // A value from the user's own data: unlike the certificate NIF, the remember box shows, and
    // the title drops the colon of "Domicilio:".
    FieldEditor remembered(item(text(1, {100, 700, 100, 14}, "Domicilio:"), "domicilio.completo",
                                "Calle Mayor 3, 50001 Zaragoza", "De Mis datos"));
    remembered.adjustSize();
    EXPECT_FALSE(Screenshots::save(remembered, "formfill-editor-remember").isNull());
    EXPECT_EQ(text(remembered.title()), "Domicilio");
    EXPECT_EQ(text(remembered.hint()), "Tu domicilio · De Mis datos");
    EXPECT_EQ(text(remembered.rememberBox()), "Recordar en Mis datos");
    EXPECT_FALSE(remembered.rememberBox()->isHidden());
    EXPECT_EQ(remembered.field()->width(), 300);

    // Labelled for another person and with no value: the hint advises leaving it blank and there
    // is no remember box, so its size hint is the shorter one.
    FieldEditor plain(item(text(2, {100, 700, 100, 14}, "Nombre del cónyuge"), "otra_persona.nombre"));
    plain.adjustSize();
    EXPECT_FALSE(Screenshots::save(plain, "formfill-editor-plain").isNull());
    EXPECT_EQ(text(plain.hint()), "De otra persona: normalmente se deja en blanco.");
    EXPECT_EQ(text(plain.useButton()), "Usar");
    EXPECT_EQ(text(plain.clearButton()), "Dejar en blanco");
    EXPECT_TRUE(plain.rememberBox()->isHidden());
    EXPECT_LT(plain.sizeHint().height(), remembered.sizeHint().height());
}
