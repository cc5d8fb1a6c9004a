/*
 * Builds the search sheet and keeps it in step with a SessionSearchController. Input flows one
 * way: typing, the clear button and the scope segments call setters on the controller, whose
 * changed signal runs sync, and sync redraws the widgets from the controller's state. A click or
 * key press on a match goes through openRow to the controller, which runs the open action and
 * closes the sheet through a callback. The controller and the widgets must exist before the
 * signals are connected and before the first retranslate, because both paths dereference them.
 * Searching begins when the sheet is first shown, not when it is built.
 */
#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultDelegate.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// A symbol without an icon leaves the label blank but at the same size, so the row's layout does
// not shift. The box is two pixels larger than the icon: size 14 gives a 16 by 16 label.
QLabel* searchSheetIcon(const QString& symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QIcon icon = SymbolIcons::icon(symbol);
    if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size + 2, size + 2);
    label->setAccessibleName(QString());
    return label;
}

// The range 0 to 0 puts QProgressBar in its busy mode, which shows activity without a percentage.
// The size set here is a default that a caller may replace, as buildSearchingPanel does.
QProgressBar* searchSheetSpinner(const QString& name, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 8);
    bar->setAccessibleName(name);
    return bar;
}

QFrame* searchSheetDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

} // namespace

ConversationSessionSearchView::ConversationSessionSearchView(TranslatorViewModel& viewModel, StateCell<bool>& isPresented,
                                                             OpenResult openResult, const SheetEnvironment& environment,
                                                             std::shared_ptr<Clock> clock, StateCell<bool>* isOpeningResult,
                                                             QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_language(environment.interfaceLanguage), m_isOpeningResult(isOpeningResult) {
    setAccessibleName(m_language.localized(QStringLiteral("Search sessions")));
    // Comes before the widgets and the connections, since sync reads the controller and the
    // connect calls below take its pointer.
    m_controller = makeController(isPresented, std::move(openResult), std::move(clock));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The callback is copied out of the environment so that the header's lambda holds its own copy
    // and does not depend on the reference parameter after construction.
    const auto dismiss = environment.dismiss;
    m_header = new SheetHeader(QStringLiteral("Search sessions"),
                               QStringLiteral("Find transcript, notes, and saved outputs without leaving the app."),
                               QStringLiteral("edit-find"), [dismiss] { if (dismiss) dismiss(); }, m_language, this);
    column->addWidget(m_header);
    column->addWidget(searchSheetDivider(this));
    column->addWidget(buildControls());
    column->addWidget(searchSheetDivider(this));
    // The stretch factor of 1 gives the results area the spare height, while the header, controls
    // and footer keep theirs.
    column->addWidget(buildResultsArea(), 1);
    column->addWidget(searchSheetDivider(this));
    column->addLayout(buildFooter());

    // Typed, pasted or set by assistive technology alike; the sheet's own write-back changes nothing.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_controller->setQuery(text); });
    // Clears through the controller rather than the field. The changed signal then lets sync empty
    // the field, and the textChanged this causes ends in setQuery, which returns because the query
    // is already empty.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_controller->setQuery(QString()); });
    connect(m_thisSession, &QPushButton::clicked, this, [this] { m_controller->setScope(ConversationSessionSearchScope::currentSession); });
    connect(m_allSessions, &QPushButton::clicked, this, [this] { m_controller->setScope(ConversationSessionSearchScope::allSessions); });
    connect(m_controller.get(), &SessionSearchController::changed, this, &ConversationSessionSearchView::sync);
    connect(&m_language, &InterfaceLanguageManager::selectionChanged, this, &ConversationSessionSearchView::retranslate);
    // The callback reaches into m_controller, so the watcher must not outlive it; the destructor
    // sees to that.
    m_watcher = new ViewModelChangeWatcher(viewModel, nullptr, nullptr, [this] { m_controller->viewModelChanged(); }, this);
    // Fills in the texts and, through its closing sync, the first visible state. The connections
    // are already in place by now, so a write to the field here reaches the controller as well.
    retranslate();
}

// Wires the controller to the view model, the language manager and the window's cell through
// callbacks. They capture raw pointers, so all three objects must outlive the controller. The open
// action and the clock are moved in, and the parameters must not be used afterwards.
std::unique_ptr<SessionSearchController> ConversationSessionSearchView::makeController(StateCell<bool>& isPresented, OpenResult openResult,
                                                                                        std::shared_ptr<Clock> clock) {
    InterfaceLanguageManager* language = &m_language;
    TranslatorViewModel* model = &m_viewModel;
    StateCell<bool>* presented = &isPresented;
    SessionSearchController::Dependencies dependencies;
    dependencies.snapshot = [model] { return SessionSearchSnapshot::of(*model); };
    // The parameters are taken by value, so they live in the coroutine's frame while it is
    // suspended; references to the caller's objects could dangle by the time the search resumes.
    dependencies.search = [model](QString query, ConversationSessionSearchScope scope,
                                  CancellationToken token) -> QCoro::Task<ConversationSessionSearchResponse> {
        QCoro::Task<ConversationSessionSearchResponse> searching =
            model->search().searchConversationSessions(std::move(query), scope, std::move(token));
        co_return co_await std::move(searching);
    };
    dependencies.openResult = std::move(openResult);
    // Closing only sets the window's flag. Whoever observes the cell may delete the sheet in
    // response, which is why the controller touches none of its own state after this call.
    dependencies.close = [presented] { *presented = false; };
    dependencies.localized = [language](QString key) { return language->localized(key); };
    // A null clock means the system clock, so the controller's delays have one to wait on; passing
    // another clock puts both the search delay and the opening limit under the caller's control.
    dependencies.clock = clock ? std::move(clock) : Clock::system();
    return std::make_unique<SessionSearchController>(std::move(dependencies));
}

QWidget* ConversationSessionSearchView::buildControls() {
    auto* controls = new QWidget(this);
    auto* controlsColumn = new QVBoxLayout(controls);
    controlsColumn->setContentsMargins(20, 16, 20, 16);
    controlsColumn->setSpacing(12);
    auto* fieldRow = new QFrame(controls);
    fieldRow->setObjectName(QStringLiteral("searchFieldRow"));
    fieldRow->setFixedHeight(FontUnits::px(36));
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(11, 0, 11, 0);
    fieldLayout->setSpacing(8);
    fieldLayout->addWidget(searchSheetIcon(QStringLiteral("edit-find"), 14, fieldRow));
    m_field = new QLineEdit(fieldRow);
    m_field->setFrame(false);
    // Lets eventFilter see the Down key before the line edit does, for the jump into the results.
    m_field->installEventFilter(this);
    fieldLayout->addWidget(m_field, 1);
    m_clear = new QToolButton(fieldRow);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(SymbolIcons::icon(QStringLiteral("close-circle-filled")));
    if (m_clear->icon().isNull()) m_clear->setText(QStringLiteral("×"));
    fieldLayout->addWidget(m_clear);
    controlsColumn->addWidget(fieldRow);

    auto* scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(12);
    auto* segments = new QWidget(controls);
    segments->setFixedWidth(FontUnits::px(260));
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_thisSession = new QPushButton(segments);
    m_allSessions = new QPushButton(segments);
    // A button group is exclusive by default, so checking one segment unchecks the other. The
    // click handlers therefore only report the scope, and sync sets the checks again from the
    // controller.
    auto* group = new QButtonGroup(this);
    for (QPushButton* segment : {m_thisSession, m_allSessions}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segmentLayout->addWidget(segment, 1);
    }
    scopeRow->addWidget(segments);
    m_lockNote = makePlainLabel({}, controls);
    m_lockNote->setFont(scaledFont(this->font(), 0.85));
    // Limits the note to two lines plus four pixels: a line spacing of 15 gives 34. The scaled
    // font has to be set first, because the metrics are read from it.
    m_lockNote->setMaximumHeight(m_lockNote->fontMetrics().lineSpacing() * 2 + 4);
    scopeRow->addWidget(m_lockNote, 1);
    // When the note is hidden, this stretch takes up the spare width and keeps the fixed-width
    // segments at the leading edge.
    scopeRow->addStretch();
    controlsColumn->addLayout(scopeRow);
    return controls;
}

// Creates the three pages that sync switches between. A stacked widget shows the first page added,
// so the empty panel is current until sync picks one. eventFilter also compares the current page
// with m_resultsPanel to decide whether there are rows to move to.
QWidget* ConversationSessionSearchView::buildResultsArea() {
    m_area = new QStackedWidget(this);
    buildEmptyPanel();
    buildSearchingPanel();
    buildResultsPanel();
    return m_area;
}

// One panel serves the idle, failed and no-results phases. Its icon and texts start blank and are
// filled by showEmpty in sync; the stretches above and below keep the content vertically centred.
void ConversationSessionSearchView::buildEmptyPanel() {
    m_emptyPanel = new QWidget(m_area);
    auto* emptyColumn = new QVBoxLayout(m_emptyPanel);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(m_emptyPanel);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    m_emptyTitle = makePlainLabel({}, m_emptyPanel);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setFont(scaledFont(this->font(), 1.2, QFont::DemiBold));
    emptyColumn->addWidget(m_emptyTitle);
    m_emptyDescription = makePlainLabel({}, m_emptyPanel);
    m_emptyDescription->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyDescription);
    emptyColumn->addStretch();
    m_area->addWidget(m_emptyPanel);
}

void ConversationSessionSearchView::buildSearchingPanel() {
    m_searchingPanel = new QWidget(m_area);
    auto* searchingColumn = new QVBoxLayout(m_searchingPanel);
    searchingColumn->addStretch();
    auto* searchingBar = searchSheetSpinner(m_language.localized(QStringLiteral("Searching...")), m_searchingPanel);
    // Replaces the spinner's default width of 40 with 120, as it stands alone in the middle of the
    // page here.
    searchingBar->setFixedSize(120, 8);
    searchingColumn->addWidget(searchingBar, 0, Qt::AlignHCenter);
    QLabel* searchingText = makePlainLabel(m_language.localized(QStringLiteral("Searching...")), m_searchingPanel);
    searchingText->setAlignment(Qt::AlignCenter);
    searchingColumn->addWidget(searchingText);
    searchingColumn->addStretch();
    m_area->addWidget(m_searchingPanel);
}

void ConversationSessionSearchView::buildResultsPanel() {
    m_resultsPanel = new QWidget(m_area);
    auto* resultsColumn = new QVBoxLayout(m_resultsPanel);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    auto* summary = new QWidget(m_resultsPanel);
    summary->setObjectName(QStringLiteral("searchSummaryBar"));
    // The selector names the bar's object, so the background applies to the bar itself and is not
    // inherited by the labels and spinner inside it.
    summary->setStyleSheet(QStringLiteral("#searchSummaryBar { background-color: %1; }").arg(WindowColors::css(WindowColors::divider(palette()))));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(20, 9, 20, 9);
    summaryRow->setSpacing(12);
    m_resultCount = makePlainLabel({}, summary, false);
    m_resultCount->setFont(scaledFont(this->font(), 0.85, QFont::DemiBold));
    m_sessionCount = makePlainLabel({}, summary, false);
    m_sessionCount->setFont(scaledFont(this->font(), 0.85));
    m_truncated = makePlainLabel({}, summary, false);
    m_truncated->setFont(scaledFont(this->font(), 0.85));
    summaryRow->addWidget(m_resultCount);
    summaryRow->addWidget(m_sessionCount);
    summaryRow->addWidget(m_truncated);
    summaryRow->addStretch();
    // Needed besides the searching page because the controller keeps the previous answer while a
    // new search runs; sync shows this bar for as long as isSearching is true.
    m_summarySpinner = searchSheetSpinner(m_language.localized(QStringLiteral("Searching...")), summary);
    summaryRow->addWidget(m_summarySpinner);
    resultsColumn->addWidget(summary);
    // Only the rows in view are drawn; a new answer replaces the model's rows at once.
    m_resultsModel = new SessionSearchResultsModel(m_language, this);
    m_resultList = new QListView(m_resultsPanel);
    m_resultList->setFrameShape(QFrame::NoFrame);
    m_resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_resultList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultList->setResizeMode(QListView::Adjust);
    m_resultList->setMouseTracking(true);
    m_resultList->setStyleSheet(QStringLiteral("QListView::item:selected { background: transparent; }"));
    m_resultList->setModel(m_resultsModel);
    m_resultList->setItemDelegate(new SessionSearchResultDelegate(m_resultList));
    m_resultList->viewport()->setCursor(Qt::PointingHandCursor);
    // Return, Enter and Space on the list are handled in eventFilter, ahead of the view's own key
    // handling.
    m_resultList->installEventFilter(this);
    // Passes on just the row number. The click is reported for rows that cannot be opened too, so
    // the decision is left to openRow.
    connect(m_resultList, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    resultsColumn->addWidget(m_resultList, 1);
    m_area->addWidget(m_resultsPanel);
}

// The returned layout has no parent until the constructor adds it to the column. Its widgets are
// given the sheet as parent directly, so their ownership does not depend on the layout.
QLayout* ConversationSessionSearchView::buildFooter() {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 11, 20, 11);
    footer->setSpacing(8);
    footer->addWidget(searchSheetIcon(QStringLiteral("security-medium"), 12, this));
    m_footer = makePlainLabel({}, this);
    m_footer->setFont(scaledFont(this->font(), 0.85));
    footer->addWidget(m_footer, 1);
    return footer;
}

ConversationSessionSearchView::~ConversationSessionSearchView() {
    // Child objects are deleted by the QWidget base destructor, which runs after the members,
    // m_controller included, are gone. Deleting the watcher here keeps a view model change from
    // calling into a destroyed controller.
    delete m_watcher;
    // After a successful open the controller leaves its opening ID set, so sync never resets this
    // cell. Without the reset the window's cell would stay true after the sheet is gone.
    if (m_isOpeningResult) *m_isOpeningResult = false;
}

// Runs on every show, but the controller's start takes effect once only; a later show just puts
// the focus back in the field.
void ConversationSessionSearchView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_controller->start();
    QPointer<QLineEdit> field(m_field);
    // The zero timer moves the focus change to the next pass of the event loop, after the show
    // event has been handled. The sheet as context drops the call if the sheet is deleted first,
    // and the QPointer covers the field itself.
    QTimer::singleShot(0, this, [field] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

// Sets the texts that do not depend on the search state and leaves the rest to sync. It runs at
// construction and at each language change, so a new fixed text belongs here and one that varies
// with the phase belongs in sync.
void ConversationSessionSearchView::retranslate() {
    const QString placeholder = m_language.localized(QStringLiteral("Search transcript, notes, and outputs"));
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    const QString clear = m_language.localized(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(clear);
    m_clear->setToolTip(clear);
    m_thisSession->setText(m_language.localized(QStringLiteral("This session")));
    m_thisSession->setAccessibleName(m_thisSession->text());
    m_allSessions->setText(m_language.localized(QStringLiteral("All sessions")));
    m_allSessions->setAccessibleName(m_allSessions->text());
    // The parent of a segment is the container made in buildControls, which has no member of its
    // own; moving the buttons to another parent would move this name too.
    m_thisSession->parentWidget()->setAccessibleName(m_language.localized(QStringLiteral("Search scope")));
    m_lockNote->setText(m_language.localized(QStringLiteral("Stop the active session to open a different session.")));
    m_truncated->setText(m_language.localized(QStringLiteral("Showing the most relevant results.")));
    m_footer->setText(m_language.localized(QStringLiteral("Search runs locally on this computer. No conversation content is uploaded.")));
    m_resultList->setAccessibleName(m_language.localized(QStringLiteral("Search results")));
    m_resultsModel->retranslate();
    sync();
}

// Redraws the sheet from the controller without keeping state of its own, so it can run any number
// of times. It also runs nested: writing the field emits textChanged, which calls back into the
// controller.
void ConversationSessionSearchView::sync() {
    const SessionSearchController& c = *m_controller;
    // The field differs from the query after a clear or when the controller shortened the input.
    // Writing only then leaves the cursor and undo history alone during normal typing, since
    // setText resets both.
    if (m_field->text() != c.query()) m_field->setText(c.query());
    m_clear->setVisible(!c.query().isEmpty());
    const bool current = c.scope() == ConversationSessionSearchScope::currentSession;
    m_thisSession->setChecked(current);
    // The order works with the exclusive group: the checked button cannot be unchecked directly,
    // so for all sessions the line above has no effect on a checked first segment, and checking
    // this one releases it.
    m_allSessions->setChecked(!current);
    m_thisSession->setEnabled(c.snapshot().hasSearchableSession());
    m_lockNote->setVisible(!current && c.snapshot().isRunning);
    // The Done button is locked while a match opens and comes back when opening fails or its time
    // limit passes, since both clear the opening ID.
    m_header->doneButton()->setEnabled(!c.openingResultID());
    // Mirrors the same lock into the window's cell. The cell is optional, hence the null check.
    if (m_isOpeningResult) *m_isOpeningResult = c.openingResultID().has_value();

    const SessionSearchPhase phase = c.phase();
    const auto showEmpty = [this](const QString& symbol, const QString& title, const QString& description) {
        const QIcon icon = SymbolIcons::icon(symbol);
        // An empty pixmap is set when the symbol has no icon; otherwise the picture of the
        // previous phase would stay beside the new text.
        m_emptyIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(36, 36));
        m_emptyTitle->setText(title);
        m_emptyTitle->setAccessibleName(title);
        m_emptyDescription->setText(description);
        m_area->setCurrentWidget(m_emptyPanel);
    };
    switch (phase) {
    case SessionSearchPhase::idle:
        if (current)
            showEmpty(QStringLiteral("find-text"), m_language.localized(QStringLiteral("Search this session")),
                      m_language.localized(QStringLiteral("Find a transcript line, note, or saved output in the selected session.")));
        else
            showEmpty(QStringLiteral("find-text"), m_language.localized(QStringLiteral("Search all sessions")),
                      m_language.localized(QStringLiteral("Find related sessions and jump directly to the matching content.")));
        break;
    case SessionSearchPhase::failed:
        showEmpty(QStringLiteral("find-warning"), m_language.localized(QStringLiteral("Search could not be completed")),
                  c.errorMessage().value_or(QString()));
        break;
    case SessionSearchPhase::searching: m_area->setCurrentWidget(m_searchingPanel); break;
    case SessionSearchPhase::noResults:
        showEmpty(QStringLiteral("edit-find"), m_language.localized(QStringLiteral("No results")),
                  m_language.localized(QStringLiteral("Try a different word or phrase.")));
        break;
    case SessionSearchPhase::results: m_area->setCurrentWidget(m_resultsPanel); break;
    }

    const ConversationSessionSearchResponse& response = c.response();
    // The counts are refreshed in every phase, also while another page is in front, so the summary
    // is already right when the results page appears. The size is cast because the format takes a
    // 64-bit integer.
    m_resultCount->setText(
        m_language.localizedFormat(QStringLiteral("Results: %lld"), {FormatArgument(static_cast<qint64>(response.results.size()))}));
    m_sessionCount->setText(m_language.localizedFormat(QStringLiteral("Sessions: %lld"), {FormatArgument(response.matchedSessionCount)}));
    // A search within the current session can match no other one, so the count of sessions is
    // shown just for the wider scope.
    m_sessionCount->setVisible(!current);
    m_truncated->setVisible(response.isTruncated);
    m_summarySpinner->setVisible(c.isSearching());
    // The rows go in before their states, so that the states below are worked out for this answer
    // and not for the rows it replaces.
    m_resultsModel->setResponse(response, c.scope());
    TranslatorViewModel* model = &m_viewModel;
    m_resultsModel->setRowStates(c.openingResultID(), [model](const ConversationSessionSearchResult& result) {
        return model->search().canOpenConversationSessionSearchResult(result);
    });
}

// Mouse and keyboard both end here. The row must hold a match, nothing else may be opening, and
// the row's state must be ready; otherwise the call does nothing.
void ConversationSessionSearchView::openRow(int row) {
    const ConversationSessionSearchResult* result = m_resultsModel->resultAt(row);
    if (!result || m_controller->openingResultID() || m_resultsModel->stateAt(row) != SessionSearchRowState::ready) return;
    m_controller->open(*result);
}

// Watches key presses on the field and the list; other events go to the base class. Returning true
// consumes the key, so the watched widget does not act on it as well.
bool ConversationSessionSearchView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Requires that no modifier is held: Shift+Return, for instance, is passed on to the list.
    if (watched == m_resultList && key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
        // The row with the keyboard opens; a header or a locked row does nothing.
        if (m_resultList->currentIndex().isValid()) openRow(m_resultList->currentIndex().row());
        // Consumed even without a valid current row, so the list's own handling of these keys
        // never runs.
        return true;
    }
    if (watched == m_field && key->key() == Qt::Key_Down && m_area->currentWidget() == m_resultsPanel) {
        // From the field straight to the first match that can be opened.
        for (int row = 0; row < m_resultsModel->rowCount(); ++row) {
            const QModelIndex index = m_resultsModel->index(row);
            // Rows the model does not mark as selectable are skipped. With such a row at 0 and a
            // selectable one at 1, Down lands on row 1. If no row qualifies, the loop ends and the
            // key goes on to the field.
            if (!(m_resultsModel->flags(index) & Qt::ItemIsSelectable)) continue;
            // Focus comes first because a list view without a current row may choose one itself on
            // gaining focus; setting the index afterwards makes the row found here the one that
            // counts.
            m_resultList->setFocus(Qt::TabFocusReason);
            m_resultList->setCurrentIndex(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList ConversationSessionSearchView::sectionTitles() const { return m_resultsModel->sectionTitles(); }
QPushButton* ConversationSessionSearchView::doneButton() const { return m_header->doneButton(); }

} // namespace ombrelo
