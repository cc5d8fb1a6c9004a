/*
 * Builds the pane for choosing, editing, copying and deleting outcome templates, and saves the
 * edits after a short delay. The controls' handlers pass an edit to change(), which applies it to
 * a copy of the controller's library, publishes the copy, schedules a save and redraws. The edits
 * in OutcomeTemplateEdits touch no widget, and the caller gives them the time. refresh() is the
 * way back from library to controls, and m_refreshing keeps the signals it causes from counting as
 * edits. m_pending marks an edit not yet saved; the delayed task and saveNow() both clear it
 * before they save.
 */
#include "OmbreloApp/Ui/Settings/OutcomeTemplatesSettingsView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/Ui/Settings/SettingsPage.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

namespace {

// Titles are matched by position: entry i labels the check box that edits
// kAllOutcomeTemplateSections[i], so a reordered title would put the wrong name on a box without
// any error.
const char* const kTemplateSectionTitles[] = {"Summary", "Decisions", "Actions", "Open questions", "Risks"};
// Matched by position with kAllOutcomeTemplateDestinations in the same way.
const char* const kTemplateDestinationTitles[] = {"Copy", "Markdown", "Email draft", "Actions CSV", "Calendar events"};

// Switches one value in a list on or off, then rebuilds the list in the order of `order`. With
// order {a, b, c}, switching a on in {c} gives {c, a} first and {a, c} after the rebuild.
// Switching on a value already there adds no second one.
template <typename E, std::size_t N>
void templateToggle(std::vector<E>& list, const std::array<E, N>& order, E value, bool on) {
    const bool present = std::find(list.begin(), list.end(), value) != list.end();
    if (on && !present) list.push_back(value);
    // The size is read before the removal, so a list of one entry ignores the switch-off: {b}
    // stays {b}, while {a, b} without a becomes {b}.
    if (!on && present && list.size() >= 2) std::erase(list, value);
    // Walking `order` rather than the list also drops repeats and values that `order` does not
    // hold.
    std::vector<E> ordered;
    for (E each : order)
        if (std::find(list.begin(), list.end(), each) != list.end()) ordered.push_back(each);
    list = std::move(ordered);
}

} // namespace

namespace OutcomeTemplateEdits {

// Compares ids and returns the first match. An id that belongs to no custom template gives
// nullopt, which the callers here treat as a built-in selection.
std::optional<std::size_t> selectedCustomIndex(const OutcomeTemplateLibrary& library) {
    for (std::size_t i = 0; i < library.customTemplates.size(); ++i)
        if (library.customTemplates[i].id == library.selectedTemplateID) return i;
    return std::nullopt;
}

// updatedAt moves even when the toggle leaves the list as it was, for example when the last
// section was to be switched off.
void setSection(OutcomeTemplate& value, OutcomeTemplateSection section, bool on, const QDateTime& now) {
    templateToggle(value.sections, kAllOutcomeTemplateSections, section, on);
    value.updatedAt = now;
}

void setDestination(OutcomeTemplate& value, OutcomeTemplateDestination destination, bool on, const QDateTime& now) {
    templateToggle(value.destinations, kAllOutcomeTemplateDestinations, destination, on);
    value.updatedAt = now;
}

// At the maximum count it returns before touching anything, so the selection stays on the source
// template too.
void createCustomTemplate(OutcomeTemplateLibrary& library, const QString& copyName, const QDateTime& now) {
    if (library.customTemplates.size() >= static_cast<std::size_t>(OutcomeTemplate::maximumCustomTemplateCount)) return;
    // Held by value, so the source does not depend on the vector that push_back may reallocate
    // below.
    const OutcomeTemplate source = library.selectedTemplate();
    OutcomeTemplate copy;
    // The copy gets an id of its own; with the source's id the search by id could find the wrong
    // template.
    copy.id = QUuid::createUuid();
    copy.name = copyName;
    copy.sections = source.sections;
    copy.destinations = source.destinations;
    copy.createdAt = now;
    copy.updatedAt = now;
    copy = copy.normalizedForStorage();
    library.customTemplates.push_back(copy);
    // The id is read from the normalized copy, the same object that went into the list, so the
    // selection matches the stored entry.
    library.selectedTemplateID = copy.id;
}

void deleteSelectedCustomTemplate(OutcomeTemplateLibrary& library) {
    const std::optional<std::size_t> index = selectedCustomIndex(library);
    if (!index) return;
    library.customTemplates.erase(library.customTemplates.begin() + static_cast<std::ptrdiff_t>(*index));
    // The old selection names the entry just erased, so it has to move to an id that still exists.
    library.selectedTemplateID = BuiltInOutcomeTemplates::generalID;
}

} // namespace OutcomeTemplateEdits

// The controller and the language manager are kept as references and must outlive the view; the
// destructor still uses the controller. The build steps run before the first refresh() because the
// control pointers have no initial value and refresh() uses them unchecked.
OutcomeTemplatesSettingsView::OutcomeTemplatesSettingsView(OutcomeTemplateLibraryController& controller, const InterfaceLanguageManager& language,
                                                           std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_language(language), m_clock(std::move(clock)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    const QFont bold = buildHeader(*column);
    buildTemplatePicker(*column);
    column->addWidget(buildEditor(bold));
    column->addLayout(buildButtons());

    QLabel* note = settingsSymbolLine(
        QStringLiteral("security-medium"),
        tr_(QStringLiteral("The generated Outcome remains canonical and evidence-linked. Changing this template only changes local presentation and export choices.")),
        this);
    settingsSecondary(note);
    // The label sits in a holder widget together with its symbol, so the holder is what goes into
    // the layout; adding the label itself would take it away from its symbol.
    column->addWidget(note->parentWidget());

    // Catches changes to the library that do not start in this view. One that arrives while
    // refresh() is running is ignored by its guard.
    connect(&m_controller, &OutcomeTemplateLibraryController::libraryChanged, this, [this] { refresh(); });
    refresh();
}

QFont OutcomeTemplatesSettingsView::buildHeader(QVBoxLayout& column) {
    auto* header = new QVBoxLayout();
    header->setSpacing(5);
    QLabel* title = settingsSymbolLine(QStringLiteral("copy-filled"), tr_(QStringLiteral("Reusable work-result templates")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title->parentWidget());
    QLabel* intro = makePlainLabel(tr_(QStringLiteral("Choose which canonical Outcome sections are shown and which local destinations are offered. "
                                                     "Templates do not add another AI call or another setup step before a session.")),
                                   this);
    settingsSecondary(intro);
    header->addWidget(intro);
    column.addLayout(header);
    return bold;
}

void OutcomeTemplatesSettingsView::buildTemplatePicker(QVBoxLayout& column) {
    auto* pickerRow = new QHBoxLayout();
    pickerRow->addWidget(makePlainLabel(tr_(QStringLiteral("Default template")), this, false));
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(tr_(QStringLiteral("Default template")));
    m_picker->setFixedWidth(FontUnits::px(320));
    // `activated` is sent for a user's choice only, so the clear() and setCurrentIndex() calls in
    // refresh() do not come back here as a new selection.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QUuid id = m_picker->itemData(index).toUuid();
        // The group headings carry no data, which reads back as a null id; without this check a
        // heading could become the selected template.
        if (id.isNull()) return;
        change([&](OutcomeTemplateLibrary& library) { library.selectedTemplateID = id; });
    });
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    column.addLayout(pickerRow);
}

// Puts both a name field and a name label on the card; refresh() shows the field for a custom
// template and the label for a built-in one. The handlers look up the selected index again inside
// each edit, since the selection may have changed since the card was built.
SettingsCard* OutcomeTemplatesSettingsView::buildEditor(const QFont& nameFont) {
    SettingsCard* card = new SettingsCard(16, this);
    card->setAccessibleName(tr_(QStringLiteral("Template editor")));
    m_name = new QLineEdit(card);
    m_name->setAccessibleName(tr_(QStringLiteral("Template name")));
    m_name->setPlaceholderText(tr_(QStringLiteral("Template name")));
    // Lets eventFilter() see the field lose focus, when a refresh held back during typing can be
    // caught up.
    m_name->installEventFilter(this);
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // refresh() sets the text in code, which also sends textChanged; without this check
        // showing another template would stamp it as edited and schedule a save.
        if (m_refreshing) return;
        const QDateTime now = m_clock->now();
        change([&](OutcomeTemplateLibrary& library) {
            if (const auto index = OutcomeTemplateEdits::selectedCustomIndex(library)) {
                library.customTemplates[*index].name = text;
                library.customTemplates[*index].updatedAt = now;
            }
        });
    });
    card->column()->addWidget(m_name);
    m_nameLabel = makePlainLabel(QString(), card, false);
    m_nameLabel->setFont(nameFont);
    card->column()->addWidget(m_nameLabel);

    buildToggleGroup(*card, QStringLiteral("Sections"), m_sections, kTemplateSectionTitles, [this](std::size_t i, bool on) {
        const QDateTime now = m_clock->now();
        change([&](OutcomeTemplateLibrary& library) {
            if (const auto index = OutcomeTemplateEdits::selectedCustomIndex(library))
                OutcomeTemplateEdits::setSection(library.customTemplates[*index], kAllOutcomeTemplateSections[i], on, now);
        });
        // change() returns early for a read-only library and then does not redraw, so this call
        // puts the check box back to the stored state.
        refresh();
    });
    auto* divider = new DividerLine(card);
    card->column()->addWidget(divider);
    buildToggleGroup(*card, QStringLiteral("Local destinations"), m_destinations, kTemplateDestinationTitles, [this](std::size_t i, bool on) {
        const QDateTime now = m_clock->now();
        change([&](OutcomeTemplateLibrary& library) {
            if (const auto index = OutcomeTemplateEdits::selectedCustomIndex(library))
                OutcomeTemplateEdits::setDestination(library.customTemplates[*index], kAllOutcomeTemplateDestinations[i], on, now);
        });
        refresh();
    });
    m_readOnlyNote = makePlainLabel(tr_(QStringLiteral("Built-in templates are read-only. Create a custom copy to change sections or destinations.")), card);
    settingsSecondary(m_readOnlyNote);
    card->column()->addWidget(m_readOnlyNote);
    return card;
}

// `titles` is a bare pointer without a length, so it must hold at least as many entries as
// `toggles`, which is five. The created boxes are written into `toggles`, where refresh() and the
// accessors find them.
void OutcomeTemplatesSettingsView::buildToggleGroup(SettingsCard& card, const QString& heading, std::array<QCheckBox*, 5>& toggles,
                                                    const char* const* titles, const std::function<void(std::size_t, bool)>& onToggle) {
    auto* box = new QVBoxLayout();
    box->setSpacing(8);
    QLabel* label = makePlainLabel(tr_(heading), &card, false);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    box->addWidget(label);
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        toggles[i] = new QCheckBox(m_language.localized(QString::fromUtf8(titles[i])), &card);
        // onToggle is captured by value because the parameter refers to a temporary of the caller
        // that is gone once the group is built.
        connect(toggles[i], &QCheckBox::toggled, this, [this, i, onToggle](bool on) {
            if (!m_refreshing) onToggle(i, on);
        });
        box->addWidget(toggles[i]);
    }
    card.column()->addLayout(box);
}

QHBoxLayout* OutcomeTemplatesSettingsView::buildButtons() {
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    m_new = new QPushButton(SymbolIcons::icon(QStringLiteral("list-add")), tr_(QStringLiteral("New from this template")), this);
    m_new->setAccessibleName(tr_(QStringLiteral("New from this template")));
    m_new->setDefault(true);
    connect(m_new, &QPushButton::clicked, this, [this] {
        const OutcomeTemplateLibrary& library = m_controller.library();
        const bool builtIn = !OutcomeTemplateEdits::selectedCustomIndex(library);
        const OutcomeTemplate source = library.selectedTemplate();
        // A built-in name is translated before it becomes part of the copy's name, whereas a
        // custom name is the user's own text and is taken as stored.
        const QString base = builtIn ? m_language.localized(source.name) : source.name;
        const QString name = m_language.localizedFormat(QStringLiteral("%@ copy"), {base});
        const QDateTime now = m_clock->now();
        change([&](OutcomeTemplateLibrary& edited) { OutcomeTemplateEdits::createCustomTemplate(edited, name, now); });
    });
    buttons->addWidget(m_new);
    m_delete = new QPushButton(SymbolIcons::icon(QStringLiteral("user-trash")), tr_(QStringLiteral("Delete custom template")), this);
    m_delete->setAccessibleName(tr_(QStringLiteral("Delete custom template")));
    connect(m_delete, &QPushButton::clicked, this,
            [this] { change([](OutcomeTemplateLibrary& library) { OutcomeTemplateEdits::deleteSelectedCustomTemplate(library); }); });
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    return buttons;
}

// Saves an edit whose delay has not run out yet, while the members that saveNow() needs still
// exist.
OutcomeTemplatesSettingsView::~OutcomeTemplatesSettingsView() { saveNow(); }

QString OutcomeTemplatesSettingsView::tr_(const QString& english) const { return m_language.localized(english); }

void OutcomeTemplatesSettingsView::hideEvent(QHideEvent* event) {
    saveNow();
    QWidget::hideEvent(event);
}

// Watches without consuming: the result comes from the base class, so the field still handles its
// own focus event.
bool OutcomeTemplatesSettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the field has handled the event, so the refresh waits for the next
    // turn of the event loop. With `this` as context, the timer does nothing if the view is
    // destroyed first.
    if (event->type() == QEvent::FocusOut) QTimer::singleShot(0, this, [this] { refresh(); });
    return QWidget::eventFilter(watched, event);
}

// The one route for edits from the controls. The order matters: scheduleSave() reads the library
// back from the controller, so setLibrary() has to come first. A read-only library leaves before
// `edit` runs. The edit is called at once, which is why the handlers may capture their locals by
// reference.
void OutcomeTemplatesSettingsView::change(const std::function<void(OutcomeTemplateLibrary&)>& edit) {
    if (m_controller.isReadOnly()) return;
    OutcomeTemplateLibrary library = m_controller.library();
    edit(library);
    m_controller.setLibrary(library);
    scheduleSave();
    refresh();
}

// Restarts the delay on each edit, so a burst ends in one save. With edits at 0 ms and 200 ms, the
// first task is cancelled at 200 ms and the second saves at about 450 ms.
void OutcomeTemplatesSettingsView::scheduleSave() {
    if (m_saveTask) m_saveTask->cancel();
    m_pending = m_controller.library().normalized();
    const OwnerGuard guard = OwnerGuard::of(this);
    const std::shared_ptr<Clock> clock = m_clock;
    m_saveTask = guard.startTask([guard, self = this, clock](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kSaveDelay, token);
        const bool waited = co_await guard(std::move(waiting));
        // An empty m_pending means that saveNow() has already written the edit, so the task leaves
        // without a second save.
        if (!waited || token.isCancelled() || !self->m_pending) co_return;
        OutcomeTemplateLibrary snapshot = std::move(*self->m_pending);
        // Both members are cleared before the save, so code that runs during it sees no pending
        // edit and cannot save the same one again.
        self->m_pending.reset();
        self->m_saveTask.reset();
        self->m_controller.save(std::move(snapshot));
    });
}

void OutcomeTemplatesSettingsView::saveNow() {
    // Only an edit of this pane is saved: leaving the page writes nothing the user did not change.
    if (m_saveTask) m_saveTask->cancel();
    m_saveTask.reset();
    if (!m_pending) return;
    // The snapshot serves only as a mark here; what is written is the controller's current
    // library, normalized again.
    m_pending.reset();
    m_controller.save(m_controller.library().normalized());
}

// Redraws the controls from the controller's library. Setting them sends their change signals, so
// m_refreshing stays true until the last line; it also stops a nested call from rebuilding the
// picker halfway through. A return added in between would have to reset it, or edits and redraws
// would stay ignored.
void OutcomeTemplatesSettingsView::refresh() {
    if (m_refreshing) return;
    m_refreshing = true;
    const OutcomeTemplateLibrary& library = m_controller.library();
    const bool readOnly = m_controller.isReadOnly();
    const std::optional<std::size_t> custom = OutcomeTemplateEdits::selectedCustomIndex(library);

    m_picker->clear();
    // A combo box uses a QStandardItemModel unless given another model, and its items can be
    // disabled one by one, which makes the headings impossible to choose.
    auto* items = qobject_cast<QStandardItemModel*>(m_picker->model());
    const auto heading = [&](const QString& text) {
        m_picker->addItem(text);
        if (items) items->item(m_picker->count() - 1)->setEnabled(false);
    };
    heading(tr_(QStringLiteral("Built in")));
    for (const OutcomeTemplate& t : BuiltInOutcomeTemplates::all()) m_picker->addItem(QStringLiteral("  ") + m_language.localized(t.name), t.id);
    if (!library.customTemplates.empty()) {
        heading(tr_(QStringLiteral("Custom")));
        for (const OutcomeTemplate& t : library.customTemplates) m_picker->addItem(QStringLiteral("  ") + t.name, t.id);
    }
    // Found by id because headings shift the rows: with 4 built-in and 2 custom templates, the
    // headings are rows 0 and 5 and the custom ones rows 6 and 7. An unknown id gives -1, which
    // leaves the picker without a selection.
    m_picker->setCurrentIndex(m_picker->findData(library.selectedTemplateID));
    m_picker->setEnabled(!readOnly);

    const OutcomeTemplate selected = custom ? library.customTemplates[*custom] : library.selectedTemplate();
    m_name->setVisible(custom.has_value());
    m_nameLabel->setVisible(!custom);
    // setText() moves the cursor and clears the undo history, so it is called only for a different
    // name.
    if (custom && !m_name->hasFocus() && m_name->text() != selected.name) m_name->setText(selected.name);
    if (!custom) m_nameLabel->setText(m_language.localized(selected.name));
    m_name->setReadOnly(readOnly);
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const OutcomeTemplateSection section = kAllOutcomeTemplateSections[i];
        m_sections[i]->setChecked(std::find(selected.sections.begin(), selected.sections.end(), section) != selected.sections.end());
        // A built-in template shows its choices in disabled boxes; a custom one can be edited
        // unless the whole library is read-only.
        m_sections[i]->setEnabled(custom.has_value() && !readOnly);
    }
    for (std::size_t i = 0; i < m_destinations.size(); ++i) {
        const OutcomeTemplateDestination destination = kAllOutcomeTemplateDestinations[i];
        m_destinations[i]->setChecked(std::find(selected.destinations.begin(), selected.destinations.end(), destination) != selected.destinations.end());
        m_destinations[i]->setEnabled(custom.has_value() && !readOnly);
    }
    // Depends on the template alone: a custom template in a read-only library has disabled boxes
    // but not this note.
    m_readOnlyNote->setVisible(!custom);
    m_new->setEnabled(!readOnly);
    m_delete->setVisible(custom.has_value());
    m_delete->setEnabled(!readOnly);
    m_refreshing = false;
}

} // namespace ombrelo
