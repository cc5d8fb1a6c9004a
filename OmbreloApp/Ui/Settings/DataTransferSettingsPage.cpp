/*
 * Builds the settings page that exports and imports the app's portable data, and starts both
 * transfers. The two switches write to cells in the window state, whose change signals call
 * refresh(), so the state rather than the widgets holds the user's choices. refresh() turns that
 * state, plus whether conversation profiles may be edited, into texts, symbols, colours and
 * enabled flags. The transfers run as coroutines that work on the window context and on values
 * captured at the click, not on the page.
 */
#include "OmbreloApp/Ui/Settings/DataTransferSettingsPage.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"

#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// The window's template library as its controller holds it: what the template screens show and
// what the controller's later writes carry.
OutcomeTemplateLibrary settingsCurrentTemplates(MainWindowContext& window) { return OutcomeTemplateLibraryController::forWindow(window).library(); }

} // namespace

// Creates the widgets first, then the connections, and calls refresh() last, because refresh()
// writes to nearly every member set here.
DataTransferSettingsPage::DataTransferSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Move app data between devices"), QStringLiteral("network-transmit-receive"),
              QStringLiteral("Export one portable JSON file, then import it on another computer."));
    auto* options = new SettingsCard(12, this);
    m_sessions = addSwitch(options->column(), QStringLiteral("Include conversation sessions"),
                           QStringLiteral("Adds saved transcripts, notes, markers, AI summaries, and generated outputs. Audio recordings are never included."));
    // Starts with no text; refresh() fills in the wording, symbol and colour, which depend on the
    // current state.
    m_sessionNote = addNote(options->column(), QString(), QStringLiteral("changes-prevent"), QStringLiteral("Session data note"));
    m_password = addSwitch(options->column(), QStringLiteral("Protect export with a password"),
                           QStringLiteral("Recommended when the file includes sessions or will leave this device. You will need the password to import it."));
    column()->addWidget(options);

    auto* contents = new SettingsCard(14, this);
    // Builds one symbol, heading and detail row inside the contents card and returns its widget,
    // so a caller can keep it to show or hide the whole row later. Capturing by reference is fine
    // because the lambda is called only within this constructor.
    const auto infoRow = [&](const QString& title, const QString& detail, const QString& symbol, const QColor& colour) {
        auto* rowWidget = new QWidget(contents);
        rowWidget->setAccessibleName(tr_(title));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        QLabel* icon = settingsIconLabel(symbol, 16, rowWidget);
        settingsColoured(icon, colour);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(3);
        QLabel* heading = makePlainLabel(tr_(title), rowWidget, false);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        texts->addWidget(heading);
        QLabel* body = makePlainLabel(tr_(detail), rowWidget);
        settingsSecondary(body);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        contents->column()->addWidget(rowWidget);
        return rowWidget;
    };
    infoRow(QStringLiteral("Always included"),
            QStringLiteral("Conversation profiles, result templates, languages, modes, context notes, vocabulary, interface language, floating-caption "
                           "preference, and suggested-reply preference."),
            QStringLiteral("emblem-default"), kSettingsGreen);
    // The one row whose widget is kept: refresh() toggles its visibility, while the other three
    // rows stay as built.
    m_sessionRow = infoRow(QStringLiteral("Session data included"),
                           QStringLiteral("All saved session metadata, transcripts, notes, markers, summaries, and generated outputs."),
                           QStringLiteral("emblem-documents"), palette().color(QPalette::Highlight));
    infoRow(QStringLiteral("Never included"),
            QStringLiteral("Sign-in tokens, passwords, audio recordings, audio device choices, diagnostics consent, and other device-specific secrets."),
            QStringLiteral("security-high"), WindowColors::text(SemanticRole::secondaryText, palette()));
    infoRow(QStringLiteral("Import behavior"),
            QStringLiteral("Import replaces portable settings and profiles. Result templates are replaced only when the file includes them. Included sessions "
                           "are added without deleting local sessions; matching session IDs are kept unchanged."),
            QStringLiteral("dialog-warning"), kSettingsOrange);
    column()->addWidget(contents);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    // Created without text or icon because both come from the page view on each refresh. The
    // import button's title and icon are fixed here, and refresh() changes only its enabled flag.
    m_export = new QPushButton(this);
    m_export->setDefault(true);
    m_import = new QPushButton(SymbolIcons::icon(QStringLiteral("document-open")), tr_(QStringLiteral("Import OmbriAI data")), this);
    m_import->setAccessibleName(tr_(QStringLiteral("Import OmbriAI data")));
    buttons->addWidget(m_export);
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    column()->addLayout(buttons);
    m_lock = addNote(column(), QStringLiteral("Stop the current Session before transferring settings."), QStringLiteral("info-filled"),
                     QStringLiteral("Data transfer lock note"));
    settingsColoured(m_lock, kSettingsOrange);
    column()->addStretch(1);

    // The toggle handlers below capture this reference, which names the window's own state object
    // and not a local, so it stays valid after the constructor returns as long as the window
    // context lives.
    MainWindowState& state = window.state;
    connect(m_sessions, &QCheckBox::toggled, this, [&state](bool on) { state.includesConversationSessionsInExport = on; });
    connect(m_password, &QCheckBox::toggled, this, [&state](bool on) { state.encryptsPortableExport = on; });
    // Listening to the cells as well as the switches brings in changes made elsewhere, such as the
    // reset after a successful export.
    connect(&state.includesConversationSessionsInExport, &StateCellSignal::changed, this, [this] { refresh(); });
    connect(&state.encryptsPortableExport, &StateCellSignal::changed, this, [this] { refresh(); });
    connect(m_export, &QPushButton::clicked, this, [this] { startExport(); });
    connect(m_import, &QPushButton::clicked, this, [this] { startImport(); });
    refresh();
}

// Rewrites the page from the current state. It runs again after each change of either cell, so it
// sets every state-dependent property outright and relies on nothing left from the previous run.
void DataTransferSettingsPage::refresh() {
    const MainWindowState& state = m_window.state;
    const DataTransferPageView view = dataTransferPageView(m_window.viewModel.profiles().canEditConversationProfiles(), state.includesConversationSessionsInExport());
    // setChecked() emits toggled when the value changes, which would write back into the state
    // from inside a refresh. The blockers silence both switches until this function returns.
    const QSignalBlocker a(m_sessions);
    const QSignalBlocker b(m_password);
    m_sessions->setChecked(state.includesConversationSessionsInExport());
    m_password->setChecked(state.encryptsPortableExport());
    m_sessions->setEnabled(view.controlsEnabled);
    m_password->setEnabled(view.controlsEnabled);
    m_sessionNote->setText(tr_(view.sessionNote));
    m_sessionNote->setAccessibleDescription(tr_(view.sessionNote));
    settingsSetNoteSymbol(m_sessionNote, view.sessionNoteSymbol);
    // Both branches are needed: the label keeps its colour between refreshes, so a note that stops
    // being a warning must be set back explicitly.
    if (view.sessionNoteIsWarning) settingsColoured(m_sessionNote, kSettingsOrange);
    else settingsSecondary(m_sessionNote, false);
    m_sessionRow->setVisible(view.showsSessionDataRow);
    m_export->setText(tr_(view.exportButton.title));
    m_export->setIcon(SymbolIcons::icon(view.exportButton.symbol));
    m_export->setAccessibleName(tr_(view.exportButton.title));
    m_export->setEnabled(view.exportButton.isEnabled);
    m_import->setEnabled(view.importButton.isEnabled);
    // Visibility is set on the label's parent widget, so anything else in that container
    // disappears together with the text.
    m_lock->parentWidget()->setVisible(view.showsLockNote);
}

// Does nothing when no export operation is set. The choices are read once at the click: if
// sessions are on at that moment and switched off while the export runs, the operation still
// receives true.
void DataTransferSettingsPage::startExport() {
    const auto& operation = m_window.operations.exportAppConfiguration;
    if (!operation) return;
    // The coroutine captures this pointer instead of the page, so the page may be destroyed while
    // the transfer is still running.
    MainWindowContext* window = &m_window;
    // Passed in wire form, the same form startImport() converts back with
    // interfaceLanguageFromWire().
    const QString language = toWire(window->interfaceLanguage.selection());
    const bool sessions = window->state.includesConversationSessionsInExport();
    const bool encrypt = window->state.encryptsPortableExport();
    const OutcomeTemplateLibrary templates = settingsCurrentTemplates(*window);
    const OwnerGuard guard = window->viewModel.guard();
    // The name operation is only a reference into the window's operations; this copy gives the
    // lambda a callable of its own.
    const auto exporting = operation;
    startAsyncAction(guard, [exporting, window, guard, language, sessions, encrypt, templates]() -> QCoro::Task<> {
        QCoro::Task<bool> running = exporting(language, sessions, encrypt, templates);
        // The window state outlives the view model's work only while the view model lives.
        const bool written = co_await guard(std::move(running));
        // A false result leaves both choices as they were, so the user can try again without
        // setting them anew.
        if (!written) co_return;
        // After a written export both choices go back to off, so each must be chosen again for the
        // next file. Assigning to the cells, not the switches, works with or without a live page.
        window->state.includesConversationSessionsInExport = false;
        window->state.encryptsPortableExport = false;
    });
}

// Follows the same pattern as startExport(), but reads neither switch: the operation receives only
// the current template library.
void DataTransferSettingsPage::startImport() {
    const auto& operation = m_window.operations.importAppConfiguration;
    if (!operation) return;
    MainWindowContext* window = &m_window;
    const OutcomeTemplateLibrary templates = settingsCurrentTemplates(*window);
    const OwnerGuard guard = window->viewModel.guard();
    const auto importing = operation;
    startAsyncAction(guard, [importing, window, guard, templates]() -> QCoro::Task<> {
        QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> running = importing(templates);
        const std::optional<ImportedAppConfigurationPreferences> result = co_await guard(std::move(running));
        // An empty result ends here, before the template controller or the interface language is
        // touched.
        if (!result) co_return;
        // The import has stored the file's templates; the controller takes them too, or its next
        // write (at the latest at quit) would put the older library back.
        if (result->outcomeTemplates) OutcomeTemplateLibraryController::forWindow(*window).save(*result->outcomeTemplates);
        // A language value that cannot be converted gives an empty optional, and the current
        // interface language then stays selected.
        if (const std::optional<InterfaceLanguage> language = interfaceLanguageFromWire(result->interfaceLanguage))
            window->interfaceLanguage.select(*language);
    });
}

} // namespace ombrelo
