/*
 * Builds the widgets of one session's workspace and keeps them in step with the view model and the
 * window state. The constructor makes the children once and connects the change watcher; from then
 * on refresh() reads the state, packs it into plain input structs and hands these to the children.
 * User actions travel the other way, through the callbacks in m_operations, which may be unset and
 * are tested before a call. refresh() ends in syncClearConfirmation(), which opens or takes down
 * the message box to match a flag in the window state.
 */
#include "OmbreloApp/Ui/Workspace/SessionConversationWorkspace.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewPane.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/ConversationToolbar.h"
#include "OmbreloApp/Ui/Workspace/ConversationTranscriptBox.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceBands.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// The parent owns the line; adding it to a layout only places it.
QFrame* workspaceDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

// secondary leaves the switch and shares the last return, so a value outside the listed cases gets
// the quiet text colour too.
QColor statusDotColor(StatusColor color, const QPalette& palette) {
    switch (color) {
    case StatusColor::blue: return WindowColors::text(SemanticRole::accent, palette);
    case StatusColor::green: return WindowColors::text(SemanticRole::success, palette);
    case StatusColor::orange: return WindowColors::text(SemanticRole::warning, palette);
    case StatusColor::red: return WindowColors::text(SemanticRole::danger, palette);
    case StatusColor::secondary: break;
    }
    return WindowColors::text(SemanticRole::secondaryText, palette);
}

// An unset callback counts as "no": calling an empty std::function would throw, and a permission
// nobody supplies is treated as not given.
bool callOr(const std::function<bool()>& read) { return read && read(); }

} // namespace

// The operations are moved into m_operations before the body runs, so the children below get the
// member and not the emptied parameter.
SessionConversationWorkspace::SessionConversationWorkspace(MainWindowContext& window, WorkspaceOperations operations,
                                                           QWidget* primarySessionAction, QWidget* parent)
    : QWidget(parent), m_window(window), m_operations(std::move(operations)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new ConversationToolbar(window, m_operations, primarySessionAction, this);
    column->addWidget(m_toolbar);
    column->addWidget(workspaceDivider(this));
    // The three phase bands sit one above the other in the same column; refresh() shows at most
    // one of them, and the hidden ones take no room.
    m_preparation = new PreparationPanel(window, this);
    m_review = new ReviewStrip(window, m_operations, this);
    m_objective = new ObjectiveBand(this);
    m_bandDivider = workspaceDivider(this);
    column->addWidget(m_preparation);
    column->addWidget(m_review);
    column->addWidget(m_objective);
    column->addWidget(m_bandDivider);

    m_transcriptArea = new QWidget(this);
    auto* area = new QVBoxLayout(m_transcriptArea);
    area->setContentsMargins(18, 18, 18, 18);
    TranscriptBoxActions actions;
    // The handlers hold the address of the member, not a copy of the callbacks. A callback
    // replaced later through operations() is therefore the one called at the next click, and each
    // handler tests it at that moment.
    WorkspaceOperations* ops = &m_operations;
    actions.speakSuggestion = [ops] {
        if (ops->speakReplySuggestion) ops->speakReplySuggestion();
    };
    actions.dismissSuggestion = [ops] {
        if (ops->dismissReplySuggestion) ops->dismissReplySuggestion();
    };
    actions.requestSuggestion = [ops](QUuid id) {
        if (ops->requestReplySuggestion) ops->requestReplySuggestion(id);
    };
    actions.toggleMarker = [ops](QUuid id, ConversationSessionMarkerKind kind) {
        if (ops->toggleConversationSessionMarker) ops->toggleConversationSessionMarker(id, kind);
    };
    actions.correctEntry = [ops](QUuid id, QString text) {
        if (ops->correctConversationTranscriptEntry) ops->correctConversationTranscriptEntry(id, text);
    };
    actions.labelSpeaker = [ops](QUuid id, std::optional<QString> label) {
        if (ops->labelConversationTranscriptEntrySpeaker) ops->labelConversationTranscriptEntrySpeaker(id, label);
    };
    actions.openURL = [ops](QUrl url) {
        if (ops->openURL) ops->openURL(url);
    };
    m_transcript = new ConversationTranscriptBox(window.interfaceLanguage, std::move(actions), m_transcriptArea);
    area->addWidget(m_transcript);
    column->addWidget(m_transcriptArea, 1);
    m_outcomeReview = new OutcomeReviewPane(window, {}, this);
    // Same stretch as the transcript area: refresh() shows exactly one of the two, and that one
    // takes the height the other rows leave over.
    column->addWidget(m_outcomeReview, 1);
    column->addWidget(workspaceDivider(this));
    m_statusBar = new WorkspaceStatusBar(this);
    column->addWidget(m_statusBar);

    m_watcher = new ViewModelChangeWatcher(window.viewModel, &window.account, nullptr, [this] { refresh(); }, this);
    MainWindowState& state = window.state;
    // These are the window-state cells that refresh() and syncClearConfirmation() read. They go
    // through the watcher's schedule, like view model changes, and do not call refresh() directly.
    // A further cell read there has to be added here, or its change shows only with the next
    // unrelated refresh.
    for (StateCellSignal* cell : std::initializer_list<StateCellSignal*>{
             &state.conversationTranscriptSearchJump, &state.usesCompactDesktopLayout, &state.isCompactSidebarPresented,
             &state.isClearConversationConfirmationPresented})
        connect(cell, &StateCellSignal::changed, m_watcher, &ViewModelChangeWatcher::schedule);
    // The first fill has to come last, because refresh() uses the children made above without
    // testing them.
    refresh();
}

// The box is a child of the window, so it would otherwise outlive this workspace. If the window
// has already deleted it, the QPointer is null and the delete does nothing.
SessionConversationWorkspace::~SessionConversationWorkspace() {
    delete m_clearBox.data();
}

// Pushes the current state to the children without comparing it with the previous pass. Header
// values are gathered first because the toolbar, the bands, the transcript and the empty message
// all draw on them, and so agree within one pass.
void SessionConversationWorkspace::refresh() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    const ViewModelState& s = m_window.viewModel.state();

    WorkspaceHeaderInput header;
    header.isRunning = s.live.isRunning();
    header.workSessionTitle = s.draft.workSessionTitle();
    // With no selected record the field stays empty, and that emptiness is what the toolbar, the
    // phase band and the marking of entries go by further down.
    if (const std::optional<ConversationSessionRecord>& record = s.library.selectedConversationSession())
        header.selectedSession = WorkspaceSavedSession{record->title, record->profileNameSnapshot, record->startedAt, record->status};
    header.isConversationTranscriptLoading = s.transcript.isConversationTranscriptLoading();
    header.transcriptCount = static_cast<qint64>(s.transcript.conversationTranscript().size());
    header.sourceLanguage = s.setup.sourceLanguage();
    header.targetLanguage = s.setup.targetLanguage();
    header.transcriptTranslationLanguage = s.setup.transcriptTranslationLanguage();
    header.requiresServerTranslation = callOr(m_operations.requiresServerTranslation);
    if (const std::optional<ConversationProfile> profile = s.profiles.activeConversationProfile()) header.activeProfileName = profile->name;
    header.mode = s.setup.conversationSessionMode();
    header.overriddenFieldCount = m_operations.overriddenFieldCount ? m_operations.overriddenFieldCount() : 0;

    ToolbarInput toolbar;
    toolbar.hasSelectedSession = header.selectedSession.has_value();
    toolbar.isConversationOverlayEnabled = s.setup.isConversationOverlayEnabled();
    toolbar.canClearConversationTranscript = callOr(m_operations.canClearConversationTranscript);
    toolbar.isConversationTranscriptLoading = header.isConversationTranscriptLoading;
    toolbar.isTranscriptEmpty = header.transcriptCount == 0;
    toolbar.usesCompactDesktopLayout = m_window.state.usesCompactDesktopLayout();
    toolbar.isCompactSidebarPresented = m_window.state.isCompactSidebarPresented();
    m_toolbar->refresh(header, toolbar);

    // The band follows from these three values alone. Its divider is hidden along with it, or it
    // would lie directly under the toolbar's divider when there is no band. A band is filled only
    // in a pass that shows it.
    const WorkspacePhaseBand band = workspacePhaseBand(header.isRunning, header.selectedSession.has_value(), s.draft.workSessionObjective());
    setShown(m_preparation, band == WorkspacePhaseBand::preparation);
    setShown(m_review, band == WorkspacePhaseBand::review);
    setShown(m_objective, band == WorkspacePhaseBand::objective);
    setShown(m_bandDivider, band != WorkspacePhaseBand::none);
    if (band == WorkspacePhaseBand::preparation) m_preparation->apply(presentPreparationPanel(header, language));
    if (band == WorkspacePhaseBand::objective) m_objective->setObjective(s.draft.workSessionObjective());
    // selectedSession is read here without a test, so workspacePhaseBand() may answer review only
    // when a session is selected.
    if (band == WorkspacePhaseBand::review) {
        ReviewStripInput strip;
        strip.status = header.selectedSession->status;
        strip.transcriptCount = header.transcriptCount;
        strip.markerCount = static_cast<qint64>(s.library.conversationSessionMarkers().size());
        strip.isSummarizing = s.outcome.isSummarizing();
        strip.isServerUnderMaintenance = m_window.account.isServerUnderMaintenance();
        strip.primaryActionTitle = QStringLiteral("Create output");
        std::vector<QUuid> outputIDs;
        // Comes after the values above and before the strip is presented, so what the callback
        // sets wins. Without a callback the title stays "Create output".
        if (m_operations.fillReviewStrip) m_operations.fillReviewStrip(strip);
        // Only finished outputs are offered, in the library's order: of three artifacts with two
        // completed, the strip gets two ids.
        for (const ConversationSessionArtifact& artifact : s.library.conversationSessionArtifacts())
            if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) outputIDs.push_back(artifact.id);
        m_review->apply(presentReviewStrip(strip, language), outputIDs);
    }

    // The outcome review needs both the outcome and its review, and a running session keeps the
    // transcript in view whatever outcome is present.
    const bool showsReview = !header.isRunning && s.outcome.currentWorkOutcome().has_value() && s.review.currentOutcomeReview().has_value();
    setShown(m_outcomeReview, showsReview);
    setShown(m_transcriptArea, !showsReview);

    // The transcript is fed even while the outcome review covers its place, so it is up to date
    // when it comes back.
    TranscriptBoxInputs inputs;
    inputs.replySuggestion = s.live.replySuggestion();
    inputs.isReplySuggestionUsed = s.live.isReplySuggestionUsed();
    inputs.pendingReplySuggestionRoute = s.live.pendingReplySuggestionRoute();
    inputs.isReplySuggestionLoading = s.live.isReplySuggestionLoading();
    inputs.replySuggestionSourceEntryID = s.live.replySuggestionSourceEntryID();
    inputs.manualReplySuggestionEntryIDs = s.live.manualReplySuggestionEntryIDs();
    inputs.canRequestManualReplySuggestion = callOr(m_operations.canRequestManualReplySuggestion);
    inputs.isLoading = header.isConversationTranscriptLoading;
    inputs.isRunning = header.isRunning;
    inputs.searchJump = m_window.state.conversationTranscriptSearchJump();
    // The mode decides whether the speak action appears at all; whether it can be used now is a
    // separate question, put to the callback on the next line.
    inputs.showsSpeakAction = header.mode == ConversationSessionMode::translatedVoice;
    inputs.canSpeakSuggestion = callOr(m_operations.canSpeakReplySuggestion);
    inputs.isSpeakingSuggestion = s.live.isReplySuggestionPlaybackPending();
    inputs.emptyStateMessage = emptyConversationMessage(header, language);
    inputs.canMarkEntries = header.selectedSession.has_value();
    inputs.canCorrectEntries = callOr(m_operations.canCorrectConversationTranscriptEntries);
    m_transcript->setInputs(s.transcript.conversationTranscript(), s.library.conversationSessionMarkers(), inputs);

    // The dot's colour comes from the status alone, so a blocking message changes the text handed
    // over but not the colour. The palette is read anew in each pass.
    const std::optional<QString> blocking = m_operations.translationBlockingMessage ? m_operations.translationBlockingMessage() : std::nullopt;
    m_statusBar->apply(presentStatusBar(blocking, s.status.statusMessage(), s.live.queuedPhraseCount(), language),
                       statusDotColor(s.status.statusColor(), palette()));
    syncClearConfirmation();
}

// The flag in the window state decides and the box follows. This runs at the end of each refresh,
// so it must bear repetition: an open box is kept, and only its button is brought up to date.
void SessionConversationWorkspace::syncClearConfirmation() {
    const bool wanted = m_window.state.isClearConversationConfirmationPresented();
    if (!wanted) {
        if (m_clearBox) {
            // close() finishes the dialog, so the connections to this object are cut first;
            // otherwise the finished handler would write the flag again in the middle of the sync.
            m_clearBox->disconnect(this);
            m_clearBox->close();
            // The QPointer turns null by itself once the deletion has run, and a later request
            // then builds a new box.
            m_clearBox->deleteLater();
        }
        return;
    }
    if (!m_clearBox) {
        const InterfaceLanguageManager& language = m_window.interfaceLanguage;
        const QString title = language.localized(QStringLiteral("Clear this session's transcript?"));
        auto* box = new QMessageBox(window());
        box->setWindowModality(Qt::WindowModal);
        // The default format guesses whether a text is markup; this shows the localized text as it
        // stands.
        box->setTextFormat(Qt::PlainText);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(title);
        box->setAccessibleName(title);
        box->setText(title);
        setPlainInformativeText(
            *box, language.localized(QStringLiteral("This removes the saved transcript from this session. Saved outputs and notes remain. This cannot be undone.")));
        m_clearButton = box->addButton(language.localized(QStringLiteral("Clear transcript")), QMessageBox::DestructiveRole);
        m_clearButton->setAccessibleName(language.localized(QStringLiteral("Clear transcript")));
        QPushButton* cancel = box->addButton(language.localized(QStringLiteral("Cancel")), QMessageBox::RejectRole);
        cancel->setAccessibleName(cancel->text());
        // Escape chooses Cancel, and Cancel is also the default button, so clearing takes a
        // deliberate press on the other one.
        box->setEscapeButton(cancel);
        box->setDefaultButton(cancel);
        // The signal comes for either button, so the handler compares pointers and lets Cancel
        // pass without effect.
        connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
            if (button == m_clearButton && m_operations.clearConversationTranscript) m_operations.clearConversationTranscript();
        });
        // Fires however the box ends, by button or by Escape. Resetting the flag leads to the
        // refresh that disposes of the box.
        connect(box, &QMessageBox::finished, this, [this] { m_window.state.isClearConversationConfirmationPresented = false; });
        m_clearBox = box;
        // open() returns at once, unlike exec(), so the refresh is not held up and the answer
        // arrives through the two signals above.
        box->open();
    }
    // Reached for a new box and for one already open: if clearing stops being possible while the
    // question is on screen, the button greys out. m_clearButton is valid here because its box
    // exists.
    m_clearButton->setEnabled(callOr(m_operations.canClearConversationTranscript));
}

} // namespace ombrelo
