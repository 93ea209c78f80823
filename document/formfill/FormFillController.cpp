/*
 * Runs the "Rellenar con mis datos" section of the signing sidebar: it builds the section's
 * widgets, has the form's fields labelled on a worker thread and turns the model's plan into a
 * coloured status line, a confirm button, a role selector and a row naming missing data. Fields go
 * into a FormFillModel; analyse hands the model's units to a labeller on the global thread pool,
 * labelled takes the result back on the main thread, rebuild asks the model for a plan from the
 * profile's facts, and refresh rewrites the widgets. Refresh and the field actions end in changed,
 * which calls onChange so the owner can redraw. One popover at a time is kept in popover_. All
 * labelling tasks share one process-wide stop source that is asked to stop when the application
 * quits.
 */
#include "document/formfill/FormFillController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <mutex>

#include "ui/Brand.h"
#include "ui/MainMenu.h"
#include "ui/Palette.h"
#include "ui/Popover.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"
#include "document/PreviewDocument.h"
#include "document/formfill/FieldEditor.h"
#include "document/formfill/FormFillWidgets.h"
#include "document/formfill/FormStatus.h"
#include "document/formfill/SuggestionsReview.h"
#include "forms/ai/AISettings.h"
#include "forms/ai/JevLabeler.h"
#include "forms/labels/FieldLabeler.h"
#include "forms/reader/FormReader.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "profile/ProfileStore.h"

using FormFillWidgets::qs;

namespace {

// A colour made opaque over the background, for rich text that ignores alpha.
QString opaque(const QColor& color, const QColor& background) {
    // Blends each channel by alpha and rounds: red (255, 0, 0) at alpha 0.5 over white gives 255,
    // 128, 128, returned as "#ff8080".
    const double a = color.alphaF();
    auto mix = [a](int c, int b) { return static_cast<int>(c * a + b * (1 - a) + 0.5); };
    return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                  mix(color.blue(), background.blue()))
        .name();
}

// A function-local static, made on first use and shared by every labelling task through quitToken.
std::stop_source& quitSource() {
    static std::stop_source source;
    return source;
}

// Asks every labelling task to stop when the application quits (once per process).
void stopOnQuit() {
    // Each controller calls this, but the connection is attempted once only; if no application
    // exists at that first call, later calls do not retry.
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { quitSource().request_stop(); });
    });
}

// The settings are read once per process; whether the labeller is on is asked on each call.
bool standardAIOn() {
    static const AISettings settings = AISettings::standard();
    return JevLabeler::isOn(settings);
}

}  // namespace

std::stop_token FormFillController::quitToken() { return quitSource().get_token(); }

// Reads the fields from the document's file and page list, then builds as the overload below.
std::unique_ptr<FormFillController> FormFillController::make(PreviewDocument& document, const std::string& formName,
                                                             const Certificate& certificate,
                                                             DocumentContext& context,
                                                             std::vector<Certificate> offered) {
    return make(FormReader::fields(document.file(), document.pages()), formName, certificate,
                context, std::move(offered));
}

std::unique_ptr<FormFillController> FormFillController::make(std::vector<FormField> fields,
                                                             const std::string& formName,
                                                             const Certificate& certificate,
                                                             DocumentContext& context,
                                                             std::vector<Certificate> offered) {
    // Returns null when the model finds nothing fillable, so callers must handle a null
    // controller.
    if (!FormFillModel::fillable(fields)) return nullptr;
    std::unique_ptr<FormFillController> controller(
        new FormFillController(FormFillModel(std::move(fields), formName, certificate), context));
    controller->certificates_ = std::move(offered);
    controller->certificates_.push_back(certificate);
    // build must come first: isOn reads the switch that build creates from the stored preference,
    // so analysis starts only when that preference is on.
    controller->build();
    if (controller->isOn()) controller->analyse();
    return controller;
}

FormFillController::FormFillController(FormFillModel model, DocumentContext& context)
    : model_(std::move(model)), context_(context) {
    // aiOn is a replaceable function; rebuild asks it once per plan.
    aiOn = standardAIOn;
    stopOnQuit();
}

// onChange is cleared first so nothing reaches the owner while the controller is torn down; the
// QPointers skip widgets already destroyed elsewhere.
FormFillController::~FormFillController() {
    onChange = nullptr;
    if (popover_) delete popover_.data();
    if (view_) delete view_.data();
}

// --- The section ---------------------------------------------------------------------------------

void FormFillController::build() {
    using FormFillWidgets::Level;
    // The view has no parent; the destructor deletes it if it still exists.
    auto* view = new QWidget;
    view_ = view;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* header = new QWidget(view);
    header->setFixedWidth(sectionWidth);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Rellenar con mis datos"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Brand::systemFont(13, QFont::Medium));
    toggle_ = new Switch(header);
    // The switch starts from the stored preference, and the model is told the same state.
    toggle_->setChecked(Preferences::fillForms(*context_.defaults));
    model_.setOn(toggle_->isChecked());
    connect(toggle_, &Switch::clicked, this, [this] { toggled(); });
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(toggle_);

    status_ = FormFillWidgets::wrapping({}, 12, Level::primary, sectionWidth, view);
    // The counts' colours are written into the status text: it is written again for a new
    // appearance.
    Palette::onChange(status_, [this] { refresh(); });

    confirm_ = FormFillWidgets::button({}, view);
    connect(confirm_, &QPushButton::clicked, this, [this] { reviewSuggestions(); });

    roleRow_ = new QWidget(view);
    auto* roleLayout = new QHBoxLayout(roleRow_);
    roleLayout->setContentsMargins(0, 0, 0, 0);
    roleLayout->setSpacing(8);
    roleLayout->addWidget(FormFillWidgets::label(QStringLiteral("Aquí eres"), 12, Level::secondary, roleRow_));
    roleControl_ = new SegmentedControl(roleRow_);
    roleControl_->addSegment(QStringLiteral("Solicitante"));
    roleControl_->addSegment(QStringLiteral("Representante"));
    // Starts on "Solicitante"; refresh later selects whatever the plan's role is.
    roleControl_->setSelected(0);
    connect(roleControl_, &SegmentedControl::activated, this, [this] { roleChanged(); });
    roleLayout->addWidget(roleControl_);
    roleLayout->addStretch(1);

    missingRow_ = new QWidget(view);
    auto* missingLayout = new QVBoxLayout(missingRow_);
    missingLayout->setContentsMargins(0, 0, 0, 0);
    missingLayout->setSpacing(5);
    missing_ = FormFillWidgets::wrapping({}, 12, Level::secondary, sectionWidth, missingRow_);
    profileButton_ = FormFillWidgets::button(QStringLiteral("Abrir Mis datos"), missingRow_);
    connect(profileButton_, &QPushButton::clicked, this, [this] { openProfile(); });
    missingLayout->addWidget(missing_, 0, Qt::AlignLeft);
    missingLayout->addWidget(profileButton_, 0, Qt::AlignLeft);

    note_ = FormFillWidgets::wrapping({}, 12, Level::tertiary, sectionWidth, view);
    // Wrapping labels take their height from a known width.
    for (QLabel* l : {status_, missing_, note_}) l->setFixedWidth(sectionWidth);

    for (QWidget* w : std::initializer_list<QWidget*>{header, status_, confirm_, roleRow_, missingRow_, note_})
        column->addWidget(w, 0, Qt::AlignLeft);

    // Only status and note follow the switch here; confirm, role and missing rows stay hidden
    // until a plan exists.
    status_->setVisible(isOn());
    note_->setVisible(isOn());
    confirm_->hide();
    roleRow_->hide();
    missingRow_->hide();
}

// False before build, while the switch does not exist.
bool FormFillController::isOn() const { return toggle_ && toggle_->isChecked(); }

bool FormFillController::isAnalysing() const { return isOn() && !model_.labels(); }

// With labels already known, no worker is needed: the plan is simply rebuilt.
void FormFillController::analyse() {
    if (model_.labels()) {
        rebuild();
        return;
    }
    status_->setTextFormat(Qt::PlainText);
    status_->setText(QString::fromUtf8(FormStatus::analysing));
    confirm_->hide();

    // The context's labeller when one is set, else a rules-only FieldLabeler run.
    DocumentContext::Labeller labeller = context_.labeller;
    if (!labeller) {
        labeller = [](const std::vector<FormUnit>& units, const std::string& name,
                      const std::vector<Certificate>&, std::stop_token stop) {
            return FieldLabeler::labels(units, name, FieldLabeler::rulesOnly(), stop);
        };
    }
    // The guarded pointer lets a controller destroyed before the worker finishes be skipped; it is
    // checked on the main thread, not on the worker.
    QPointer<FormFillController> self(this);
    QThreadPool::globalInstance()->start(
        [self, labeller = std::move(labeller), units = model_.units(), name = model_.formName(),
         certificates = certificates_, stop = quitToken()]() mutable {
            FieldLabeler::Labelling result;
            // Any exception becomes an empty labelling plus a log line, so the section still
            // receives a result.
            try {
                result = labeller(units, name, certificates, stop);
            } catch (const std::exception& e) {
                result = {};
                Log::write(std::string("No se pudo reconocer el formulario «") + name + "»: " + e.what());
            } catch (...) {
                result = {};
                Log::write("No se pudo reconocer el formulario «" + name + "».");
            }
            // With no application left (during quit) the result is dropped.
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            // Queued to the application object so labelled runs on the main thread.
            QMetaObject::invokeMethod(
                app,
                [self, result = std::move(result)]() mutable {
                    if (self) self->labelled(std::move(result));
                },
                Qt::QueuedConnection);
        });
}

void FormFillController::labelled(FieldLabeler::Labelling result) {
    // Kept for the note: whether the AI answered this labelling.
    aiAnswered_ = result.ai;
    model_.setLabels(std::move(result.labels));
    rebuild();
}

// Nothing can be planned before the labels arrive; the context's clock is used when it provides
// one.
void FormFillController::rebuild() {
    if (!model_.labels()) return;
    model_.rebuild(ProfileStore::facts(*context_.secrets),
                   context_.now ? context_.now() : std::chrono::system_clock::now());
    // Asking whether the AI is on reads the secret store: once per plan, not on every keystroke.
    aiOnNow_ = aiOn && aiOn();
    refresh();
}

// Does nothing until a plan exists, so a palette change before then is harmless.
void FormFillController::refresh() {
    const std::optional<FormPlan>& plan = model_.plan();
    if (!plan) return;
    const bool on = isOn();

    // Written items come from the plan's written list; suggested and user-typed items are counted
    // by state.
    const int written = static_cast<int>(plan->written().size());
    const int suggested = plan->count(FillItem::State::suggested);
    const int yours = plan->count(FillItem::State::yours);
    const std::vector<FormStatus::Segment> segments = FormStatus::segments(written, suggested, yours);
    const QPalette palette = status_->palette();
    const QColor background = palette.color(QPalette::Window);
    const QString secondary = opaque(Palette::secondaryLabel(palette), background);
    QString html;
    // No segments at all: the status shows only the "nothing" text in the secondary colour.
    if (segments.empty()) {
        html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                   .arg(secondary, QString::fromUtf8(FormStatus::nothing).toHtmlEscaped());
    }
    for (const FormStatus::Segment& s : segments) {
        // Three blanks; a line may break at the last one.
        if (!html.isEmpty()) html += QStringLiteral("&nbsp;&nbsp; ");
        // Green and orange tones map to the palette's colours; any other tone falls back to the
        // tertiary label colour.
        QColor tone = s.tone == FormStatus::Tone::green    ? Palette::green(palette)
                      : s.tone == FormStatus::Tone::orange ? Palette::orange(palette)
                                                           : Palette::tertiaryLabel(palette);
        // Each segment renders as a coloured dot followed by count and word in the secondary
        // colour; the non-breaking spaces keep "3" and its word on one line.
        html += QStringLiteral("<span style=\"color:%1\">●&nbsp;</span><span style=\"color:%2\">%3&nbsp;%4</span>")
                    .arg(opaque(tone, background), secondary, QString::number(s.count), qs(s.word).toHtmlEscaped());
    }
    status_->setTextFormat(Qt::RichText);
    status_->setText(html);

    confirm_->setText(qs(FormStatus::confirmTitle(suggested)));
    // The confirm button appears only with the switch on and at least one suggestion; its title
    // varies with the count.
    confirm_->setVisible(on && suggested > 0);
    roleRow_->setVisible(on && plan->hasRepresentative);

    const std::vector<std::string> phrases = FormStatus::missingPhrases(plan->items);
    missing_->setText(qs(FormStatus::missingSentence(phrases)));
    missingRow_->setVisible(on && !phrases.empty());

    // Index 0 stands for the holder, 1 for any other role.
    roleControl_->setSelected(plan->role == FormPlan::Role::holder ? 0 : 1);
    note_->setText(qs(noteText()));
    // Every refresh that has a plan ends by notifying the owner.
    changed();
}

// The partial-reading sentence, when set, is appended after a space.
std::string FormFillController::noteText() const {
    std::string text = FormStatus::note(aiAnswered_, aiOnNow_);
    if (!partial_.empty()) text += " " + partial_;
    return text;
}

void FormFillController::readInPart(int lastWholePage, int pageCount) {
    partial_ = FormStatus::partial(lastWholePage, pageCount);
    // Shown with the note once the plan is there (refresh).
    refresh();
}

// onChange may be unset; the destructor clears it.
void FormFillController::changed() {
    if (onChange) onChange();
}

// Only status and note; the other rows depend on the plan and are set by refresh.
void FormFillController::showOnRows(bool on) {
    status_->setVisible(on);
    note_->setVisible(on);
}

// --- Actions ---------------------------------------------------------------------------------------

void FormFillController::toggled() {
    // The switch has already changed when clicked; its new state goes to the model and the stored
    // preference.
    const bool on = isOn();
    model_.setOn(on);
    Preferences::setFillForms(on, *context_.defaults);
    showOnRows(on);
    if (on) {
        analyse();
        // Before the labels are known only the marks and fills of the typed values change.
        if (!model_.labels()) changed();
        return;
    }
    // Switched off: the plan-driven rows hide, and the owner is told so it can redraw.
    confirm_->hide();
    roleRow_->hide();
    missingRow_->hide();
    changed();
}

void FormFillController::roleChanged() {
    // Index 0 is holder, anything else representative; the plan is rebuilt for the new role.
    model_.setRole(roleControl_->selected() == 0 ? FormPlan::Role::holder : FormPlan::Role::representative);
    rebuild();
}

void FormFillController::certificateChanged(const Certificate& certificate) {
    // Certificates are matched by sha1, so each one is added once and later labellings receive
    // every certificate seen.
    const bool known = std::any_of(certificates_.begin(), certificates_.end(),
                                   [&](const Certificate& c) { return c.sha1 == certificate.sha1; });
    if (!known) certificates_.push_back(certificate);
    model_.setCertificate(certificate);
    rebuild();
}

void FormFillController::restore(const std::vector<FormFill>& fills) {
    // Nothing happens when the model does not accept the saved fills.
    if (!model_.restore(fills)) return;
    if (isOn()) {
        rebuild();
        return;
    }
    // Turns the section on for the restored values; unlike toggled, the stored preference is not
    // written.
    toggle_->setChecked(true);
    model_.setOn(true);
    showOnRows(true);
    analyse();
}

void FormFillController::reviewSuggestions() {
    // Without a plan there is nothing to review; any open popover is closed so only one shows.
    if (!model_.plan()) return;
    closePopover();
    auto* review = new SuggestionsReview(model_.suggestions());
    QPointer<FormFillController> self(this);
    // Cancelling closes the popover only; a refresh follows just when the model accepts the
    // confirmed ids.
    review->onDone = [self](std::optional<std::set<int>> ids) {
        if (!self) return;
        self->closePopover();
        if (ids && self->model_.confirm(*ids)) self->refresh();
    };
    popover_ = new Popover(review, confirm_);
    popover_->show(confirm_, confirm_->rect(), Popover::Edge::right);
}

// Asks the menu, from this section's view, to show the profile.
void FormFillController::openProfile() { MainMenu::send(MenuAction::showProfile, view_); }

void FormFillController::closePopover() {
    if (!popover_) return;
    // popover_ is cleared before close so a closePopover reached again finds nothing; deleteLater
    // defers deletion because the call can come from inside the popover's own callback.
    Popover* old = popover_;
    popover_ = nullptr;
    old->close();
    old->deleteLater();
}

// --- Outputs ---------------------------------------------------------------------------------------

QWidget* FormFillController::view() { return view_; }

std::vector<FormFill> FormFillController::fills() const { return model_.fills(); }

std::vector<SavedFact> FormFillController::remembered() const {
    // Uses the context's clock when set, as rebuild does.
    return model_.remembered(context_.now ? context_.now() : std::chrono::system_clock::now());
}

std::vector<PreviewGeometry::FieldMark> FormFillController::marks() const { return model_.marks(); }

// --- Single fields -----------------------------------------------------------------------------------

bool FormFillController::isTick(int id) const { return model_.isTick(id); }

void FormFillController::applyAll(const std::vector<std::pair<int, std::string>>& changes,
                                  FormFillModel::Emptying emptying) {
    // Each change is applied without remembering it; with a plan and the switch on the status is
    // redrawn, otherwise the owner is only notified.
    for (const auto& [id, value] : changes) model_.apply(id, value, false, emptying);
    if (model_.plan() && isOn())
        refresh();
    else
        changed();
}

void FormFillController::toggle(int id) {
    // An empty change list means the click changes nothing, so nothing is applied.
    const auto changes = model_.toggleChanges(id);
    if (changes.empty()) return;
    applyAll(changes, FormFillModel::Emptying::untick);
}

std::optional<FormSection::Target> FormFillController::inlineTarget(int id) const {
    const auto target = model_.inlineTarget(id);
    if (!target) return std::nullopt;
    // Converts the model's target field by field; no target from the model gives none here.
    return Target{target->ids, target->pageIndex, target->rect, target->text};
}

void FormFillController::write(const std::string& text, const std::vector<int>& ids) {
    // The model splits the text over the given ids; fields left empty are cleared.
    applyAll(FormFillModel::writeChanges(text, ids), FormFillModel::Emptying::clear);
}

std::optional<int> FormFillController::nextEditable(int id, bool forward) const {
    return model_.nextEditable(id, forward);
}

void FormFillController::edit(int id, const QRectF& box, QWidget* over) {
    // Fields the model offers no editor for are ignored.
    const std::optional<FillItem> item = model_.editorItem(id);
    if (!item) return;
    closePopover();
    auto* editor = new FieldEditor(*item);
    QPointer<FormFillController> self(this);
    editor->onDone = [self, id](std::optional<std::string> text, bool remember) {
        if (!self) return;
        self->closePopover();
        // A returned text is applied with the editor's remember choice; no text applies an empty
        // value, clearing the field.
        if (text)
            self->model_.apply(id, *text, remember, FormFillModel::Emptying::clear);
        else
            self->model_.apply(id, "", false, FormFillModel::Emptying::clear);
        if (self->model_.plan() && self->isOn())
            self->refresh();
        else
            self->changed();
    };
    // The editor floats above the field's box in the given widget, and its input takes the focus
    // once shown.
    popover_ = new Popover(editor, over);
    popover_->show(over, box.toAlignedRect(), Popover::Edge::top);
    editor->field()->setFocus(Qt::PopupFocusReason);
}
