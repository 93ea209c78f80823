// suggestionsreview: shows a window titled "Documento" holding the form section of a form whose
// name and NIF wait for confirmation, as the signing window shows it, on the display Qt is given.
// For the desktop sessions, which click its review button and press keys in the review. It prints
// one line per change, flushed at once:
//   "boton X Y"       the review button's centre in the window (printed once, when shown);
//   "abierta"         the review popover is shown;
//   "cerrada"         it is gone;
//   "sugerencias N"   N values wait for confirmation (printed at start and on every change).
// Runs until it is killed or, with nothing left to confirm, one second after the review closes.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "document/DocumentContext.h"
#include "document/formfill/FormFillController.h"
#include "platform/Defaults.h"
#include "platform/MemorySecretStore.h"
#include "platform/Preferences.h"
#include "signing/Certificate.h"
#include "support/TestPKI.h"
#include "support/TestUtil.h"

namespace {

FormField textField(int id, double y, const std::string& left) {
    FormField f;
    f.id = id;
    f.name = "campo" + std::to_string(id);
    f.kind = FormField::Kind::text;
    f.rect = {150, y, 200, 14};
    f.left = left;
    return f;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testutil::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    MemorySecretStore secrets;
    DocumentContext context = DocumentContext::standard();
    context.secrets = &secrets;
    context.defaults = &defaults;
    // Labels the rules would give with doubt, so that both values wait for confirmation.
    Labels labels{{1, {"titular.nombre_completo", std::nullopt, 0.7}},
                  {2, {"titular.nif", std::nullopt, 0.7}}};
    context.labeller = [labels](const std::vector<FormUnit>&, const std::string&,
                  const std::vector<Certificate>&, std::stop_token) {
        return FieldLabeler::Labelling(labels);
    };
    Preferences::setFillForms(true, defaults);

    testpki::CertSpec spec;
    spec.subject = {{"C", "ES"},
                    {"serialNumber", "IDCES-12345678Z"},
                    {"GN", "ANA"},
                    {"SN", "GARCIA LOPEZ"},
                    {"CN", "GARCIA LOPEZ ANA - 12345678Z"}};
    const auto issued = testpki::sharedCA().issue(spec);
    const auto certificate = Certificate::fromDER(issued.der, std::chrono::system_clock::now());
    if (!certificate) return 2;

    auto controller = FormFillController::make(
        {textField(1, 700, "Nombre y apellidos:"), textField(2, 670, "NIF / NIE:")}, "solicitud",
        *certificate, context);
    if (!controller) return 2;
    controller->aiOn = [] { return false; };

    QWidget window;
    window.setWindowTitle(QStringLiteral("Documento"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(controller->view());
    layout->addStretch(1);
    window.resize(FormFillController::sectionWidth + 40, 420);
    window.show();

    int shownCount = -1;
    bool open = false;
    bool placed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto& plan = controller->model().plan();
        if (!plan) return;
        QPushButton* button = controller->confirmButton();
        if (!placed && window.isVisible() && button->isVisible()) {
            placed = true;
            const QPoint centre = button->mapTo(&window, button->rect().center());
            say("boton " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        }
        const int suggested = plan->count(FillItem::State::suggested);
        if (suggested != shownCount) {
            shownCount = suggested;
            say("sugerencias " + std::to_string(suggested));
        }
        const bool nowOpen = controller->popover() && controller->popover()->isVisible();
        if (nowOpen != open) {
            open = nowOpen;
            say(open ? "abierta" : "cerrada");
            if (!open && suggested == 0) QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        }
    });
    watch.start(20);
    return QApplication::exec();
}
