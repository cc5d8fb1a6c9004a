/*
 * Shows the saved sessions in a side panel, with entries for a new session, the work inbox, search
 * and the footer actions. The widgets are built once; after that refresh() rewrites what they show
 * from the view model and the window state. User actions write window state or call the session
 * library, and the resulting change signals lead back to refresh() or to the two dialog sync
 * functions. List selection follows the same circle, so code that moves it from state must not be
 * taken for a user's choice. A timed task regroups the sessions when the day changes.
 */
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"
#include "OmbreloApp/Ui/Navigator/SupportLink.h"
#include "OmbreloApp/Ui/Window/AppBrandIcon.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

QFrame* navigatorDivider(QWidget* parent) {
    auto* line = new DividerLine(parent);
    return line;
}

void navigatorSecondary(QWidget* widget) {
    WindowColors::applyText(widget, SemanticRole::secondaryText);
}

// Sleeps until the given moment on the clock, then runs `then` unless cancelled or the owner has gone.
QCoro::Task<> navigatorWaitUntil(std::shared_ptr<Clock> clock, QDateTime at, CancellationToken token, OwnerGuard guard,
                                 std::function<void()> then) {
    // A moment already past is clamped to 0, so the wait is never negative. The extra millisecond
    // makes the sleep end after the moment instead of on it: 500 ms ahead sleeps 501 ms, and a
    // past moment sleeps 1 ms.
    const qint64 wait = std::max<qint64>(clock->now().msecsTo(at), 0) + 1;
    QCoro::Task<> sleeping = clock->sleep(std::chrono::milliseconds(wait), token);
    co_await guard(std::move(sleeping));
    // Tested after the wait, so that a cancellation made during the sleep still keeps `then` from
    // running.
    if (token.isCancelled()) co_return;
    then();
}

// Qt reads a single & in button text as the mark of a keyboard mnemonic and hides it. Doubling it
// shows it as typed: "A & B" becomes "A && B" and is drawn as "A & B".
QString literalButtonText(QString text) {
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

} // namespace

// An empty zone provider is replaced by one that asks for the system time zone on each call, so a
// changed zone is seen at the next regrouping. The parts built here have to exist before the
// signals are connected and refresh() runs, because refresh() uses the search button, badge,
// footer, model and list without null checks.
WorkSessionNavigator::WorkSessionNavigator(MainWindowContext& window, QWidget* parent, ZoneProvider zone)
    : QFrame(parent), m_window(window), m_zone(zone ? std::move(zone) : ZoneProvider([] { return QTimeZone::systemTimeZone(); })) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Session navigator")));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Built top to bottom: the order of creation is the tab order.
    const QFont headline = buildHeader(*column);
    buildNewSessionButton(*column);
    buildWorkInboxEntry(*column);
    column->addWidget(navigatorDivider(this));
    buildLibrary(*column, headline);
    column->addWidget(navigatorDivider(this));
    buildFooter(*column);

    connectWindowState();
    m_watcher = new ViewModelChangeWatcher(window.viewModel, nullptr, &window.interfaceLanguage, [this] { refresh(); }, this);
    // The watcher reports changes; this first call fills in the state that already exists at
    // construction.
    refresh();
}

WorkSessionNavigator::~WorkSessionNavigator() {
    // The waiting task calls back into this object, so it is cancelled before the members go.
    if (m_midnight) m_midnight->cancel();
    // Both dialogs are created as children of window(), not of this widget, so Qt's parent
    // ownership would not remove them together with the navigator.
    delete m_deleteDialog;
    delete m_renameDialog;
}

// Returns the semibold headline font so that buildEmptyView() can give its title the same one.
QFont WorkSessionNavigator::buildHeader(QVBoxLayout& column) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 12);
    header->setSpacing(10);
    header->addWidget(new AppBrandIcon(AppBrandIcon::kNavigatorSide, 9, 16, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* product = makePlainLabel(QStringLiteral("OmbriAI"), this, false);
    QFont headline = product->font();
    headline.setWeight(QFont::DemiBold);
    product->setFont(headline);
    auto* sessions = makePlainLabel(language.localized(QStringLiteral("Sessions")), this, false);
    navigatorSecondary(sessions);
    names->addWidget(product);
    names->addWidget(sessions);
    header->addLayout(names);
    header->addStretch(1);
    m_search = new QToolButton(this);
    m_search->setIcon(SymbolIcons::icon(QStringLiteral("edit-find")));
    m_search->setAutoRaise(true);
    m_search->setFixedSize(24, 24);
    m_search->setAccessibleName(language.localized(QStringLiteral("Search sessions and transcripts")));
    m_search->setToolTip(language.localized(QStringLiteral("Search sessions and transcripts")));
    // The shortcut belongs to the button, so Ctrl+F stops working whenever refresh() disables the
    // button.
    m_search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_search, &QToolButton::clicked, this, [this] { m_window.state.isConversationSessionSearchPresented = true; });
    header->addWidget(m_search);
    column.addLayout(header);
    return headline;
}

void WorkSessionNavigator::buildNewSessionButton(QVBoxLayout& column) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_newSession = new QPushButton(SymbolIcons::icon(QStringLiteral("list-add")), language.localized(QStringLiteral("New session")), this);
    m_newSession->setAccessibleName(language.localized(QStringLiteral("New session")));
    m_newSession->setMinimumHeight(FontUnits::px(34));
    m_newSession->setDefault(false);
    connect(m_newSession, &QPushButton::clicked, this, [this] {
        // Leaving the inbox first lets the new session show as the selected one, since refresh()
        // and syncSelection() mark no row while the inbox is selected.
        m_window.state.isWorkInboxSelected = false;
        TranslatorViewModel* vm = &m_window.viewModel;
        const OwnerGuard guard = vm->guard();
        // The action captures the view model and its guard instead of this widget, so it does not
        // depend on the navigator staying alive. The guard is asked before `vm` is touched, and
        // without a library nothing happens. Whether preparing succeeded is not used here.
        startAsyncAction(guard, [vm, guard]() -> QCoro::Task<> {
            SessionLibrary* library = guard.isAlive() ? vm->sessionLibrary() : nullptr;
            if (!library) co_return;
            QCoro::Task<bool> preparing = library->prepareNewConversationSession();
            static_cast<void>(co_await guard(std::move(preparing)));
        });
    });
    auto* newRow = new QHBoxLayout;
    newRow->setContentsMargins(12, 0, 12, 7);
    newRow->addWidget(m_newSession);
    column.addLayout(newRow);
}

void WorkSessionNavigator::buildWorkInboxEntry(QVBoxLayout& column) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    // The button has no text of its own; two labels laid out inside it stand in for that, which is
    // why it needs an explicit accessible name.
    m_workInbox = new QPushButton(this);
    m_workInbox->setAccessibleName(language.localized(QStringLiteral("Work Inbox")));
    m_workInbox->setMinimumHeight(FontUnits::px(30));
    auto* inboxLabel = new QHBoxLayout(m_workInbox);
    inboxLabel->setContentsMargins(10, 0, 10, 0);
    auto* inboxText = makePlainLabel(QStringLiteral("\u2611  ") + language.localized(QStringLiteral("Work Inbox")), m_workInbox, false);
    // Without this the labels would take the mouse events, and a click on the words or on the
    // count would not reach the button.
    inboxText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge = makePlainLabel(QString(), m_workInbox, false);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 2px 7px; font-weight: 600;")
                               .arg(WindowColors::css(WindowColors::tint(SemanticRole::warning, m_badge->palette(), WindowColors::kMaxTint))));
    inboxLabel->addWidget(inboxText);
    inboxLabel->addStretch(1);
    inboxLabel->addWidget(m_badge);
    connect(m_workInbox, &QPushButton::clicked, this, [this] {
        // Cleared before the inbox is selected, so that it opens for all sessions. The context
        // menu's "Open work state" sets the same filter to one session.
        m_window.state.workInboxSessionFilterID = std::nullopt;
        m_window.state.isWorkInboxSelected = true;
    });
    auto* inboxRow = new QHBoxLayout;
    inboxRow->setContentsMargins(12, 0, 12, 12);
    inboxRow->addWidget(m_workInbox);
    column.addLayout(inboxRow);
}

void WorkSessionNavigator::buildLibrary(QVBoxLayout& column, const QFont& headline) {
    // The three pages exist from the start, and refresh() picks which one is current.
    m_library = new QStackedWidget(this);
    buildLoadingView();
    buildEmptyView(headline);
    buildSessionList();
    addStackPage(*m_library, *m_loading);
    addStackPage(*m_library, *m_empty);
    addStackPage(*m_library, *m_list);
    column.addWidget(m_library, 1);
}

void WorkSessionNavigator::buildLoadingView() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_loading = new QWidget(m_library);
    auto* loading = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    auto* loadingText = makePlainLabel(language.localized(QStringLiteral("Loading sessions...")), m_loading, false);
    spinner->setAccessibleName(loadingText->text());
    loading->addStretch(1);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
}

void WorkSessionNavigator::buildEmptyView(const QFont& headline) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_empty = new QWidget(m_library);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(12, 12, 12, 12);
    auto* emptySymbol = new QLabel(m_empty);
    SymbolIcons::setPixmapWhenShown(emptySymbol, QStringLiteral("clock-filled"), 30, QIcon::Disabled);
    auto* emptyTitle = makePlainLabel(language.localized(QStringLiteral("No saved sessions")), m_empty, false);
    emptyTitle->setFont(headline);
    auto* emptyText = makePlainLabel(language.localized(QStringLiteral("Start a session to keep its transcript and work result here.")), m_empty);
    emptyText->setAlignment(Qt::AlignHCenter);
    navigatorSecondary(emptyText);
    empty->addStretch(1);
    empty->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    empty->addWidget(emptyText);
    empty->addStretch(1);
}

void WorkSessionNavigator::buildSessionList() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    m_list = new QListView(m_library);
    m_list->setAccessibleName(language.localized(QStringLiteral("Saved sessions")));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always present keeps the viewport at one width, so rows are not laid
    // out again when the content starts or stops overflowing.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Placed in one go, so the list first draws once: only the rows in view are measured (the others
    // count as the measured ones' average until they show), which keeps even a large library's layout short.
    m_list->setLayoutMode(QListView::SinglePass);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView::item:selected { background: transparent; }"));
    m_model = new SessionLibraryModel(language, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SessionRowDelegate(m_list, language));
    // Follows moves of the current row, such as with the arrow keys. The row must also be
    // selected, so moving the current index alone opens nothing.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_ignoresPointerSelection) return;
        if (current.isValid() && m_list->selectionModel()->isSelected(current)) selectRow(current.row());
    });
    // Needed beside currentChanged: syncSelection() can clear the selection and leave the current
    // index in place, as when the inbox opens. Clicking that same row afterwards changes the
    // selection but not the current row, and this handler is the one that opens it. An empty
    // `selected` means rows were only deselected and is ignored.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
        if (m_ignoresPointerSelection) return;
        if (!selected.indexes().isEmpty()) selectRow(selected.indexes().constFirst().row());
    });
    // Mouse events of a scroll area go to its viewport, so a filter on the list itself would not
    // see the presses that eventFilter() looks for.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        // The menu is built for the row under the pointer, not for the selected one; where there
        // is no entry it is null and nothing opens. popup() returns at once, and the menu deletes
        // itself when it closes.
        if (QMenu* menu = makeContextMenu(index.row())) menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    // The widget context limits F2 and Delete to the time when the list has the focus, so Delete
    // in a text field keeps its normal meaning.
    auto* renameKey = new QShortcut(QKeySequence(Qt::Key_F2), m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(renameKey, &QShortcut::activated, this, [this] {
        if (QMenu* menu = makeContextMenu(m_list->currentIndex().row())) {
            // Both keys run the context menu's own actions, picked by position: 0 is rename, 1 the
            // work state, 2 the separator, which counts as an action too, and 3 delete. Changing
            // the order in makeContextMenu() means changing these numbers.
            menu->actions().value(0)->trigger();
            // This menu was never shown, so its delete-on-close attribute does not take effect and
            // it has to be released here.
            menu->deleteLater();
        }
    });
    auto* deleteKey = new QShortcut(QKeySequence(QKeySequence::Delete), m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        if (QMenu* menu = makeContextMenu(m_list->currentIndex().row())) {
            menu->actions().value(3)->trigger();
            menu->deleteLater();
        }
    });
}

void WorkSessionNavigator::buildFooter(QVBoxLayout& column) {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 6, 8, 6);
    footer->setSpacing(4);
    MainWindowContext* context = &m_window;
    // Creates one footer button and appends it to m_footer, so the order of the calls below fixes
    // the index that footerButton() takes. The text is not drawn in the icon-only style, but it
    // supplies the accessible name.
    const auto addButton = [&](const char* symbol, const char* label, const char* help, std::function<void()> action) {
        auto* button = new QToolButton(this);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
        button->setText(language.localized(QString::fromUtf8(label)));
        button->setAccessibleName(button->text());
        button->setToolTip(language.localized(QString::fromUtf8(help)));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setMinimumHeight(FontUnits::px(28));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        footer->addWidget(button);
        m_footer.push_back(button);
    };
    // Support has to stay first, because refresh() enables or disables it through
    // m_footer.front().
    addButton("question-circle-filled", "Open support", "Open support", [context] { SupportLink::open(context->viewModel); });
    addButton("conversation-filled", "Send feedback", "Send feedback",
              [context] { WindowActions::presentUserReportSheet(*context, UserReportCategory::general, false); });
    addButton("avatar-filled", "Account", "Open your account", [context] { context->state.isAccountPresented = true; });
    addButton("emblem-system", "Settings", "Open settings", [context] { context->state.isSettingsPresented = true; });
    column.addLayout(footer);
}

// Window state changes arrive here, while view model and language changes come through the
// watcher. The rename text has a connection of its own because the dialog's field and its confirm
// button both depend on it.
void WorkSessionNavigator::connectWindowState() {
    MainWindowState& state = m_window.state;
    connect(&state.isWorkInboxSelected, &StateCellSignal::changed, this, &WorkSessionNavigator::refresh);
    connect(&state.sessionPendingDeletion, &StateCellSignal::changed, this, &WorkSessionNavigator::syncDeleteDialog);
    connect(&state.sessionPendingRename, &StateCellSignal::changed, this, &WorkSessionNavigator::syncRenameDialog);
    connect(&state.sessionRenameText, &StateCellSignal::changed, this, &WorkSessionNavigator::syncRenameDialog);
}

// Gives null for an index below 0 or past the last button. With four buttons, 0 to 3 are valid.
QToolButton* WorkSessionNavigator::footerButton(int index) const {
    return index >= 0 && index < static_cast<int>(m_footer.size()) ? m_footer[static_cast<std::size_t>(index)] : nullptr;
}

// Recomputes the panel from the current state instead of applying a single change, so it can be
// called at any time after construction and repeated without harm.
void WorkSessionNavigator::refresh() {
    TranslatorViewModel& vm = m_window.viewModel;
    const ViewModelState& s = vm.state();
    const bool loading = s.library.isConversationSessionArchiveLoading();
    // Search goes off only while the archive is loading and nothing can be searched yet; sessions
    // already searchable keep it on during loading.
    m_search->setEnabled(!(loading && !vm.search().hasSearchableConversationSession()));
    m_newSession->setEnabled(!s.live.isRunning() && !s.routing.isBusy() && !loading);
    const int attention = s.review.workInboxAttentionCount();
    setShown(m_badge, attention > 0);
    m_badge->setText(m_window.interfaceLanguage.localizedFormat(QStringLiteral("%lld"), {static_cast<qint64>(attention)}));
    // The count is repeated as the button's description, since its accessible name holds only the
    // title. At zero the badge is hidden and the description is emptied as well.
    m_workInbox->setAccessibleDescription(attention > 0 ? m_badge->text() : QString());
    m_workInbox->setProperty("isTinted", m_window.state.isWorkInboxSelected());
    // The label takes the accent while the inbox is shown (the raw highlight colour does not read on
    // a dark button); the count keeps the text colour, which reads on its orange tint.
    QPalette inboxPalette = palette();
    if (m_window.state.isWorkInboxSelected())
        inboxPalette.setColor(QPalette::ButtonText,
                              WindowColors::readable(WindowColors::text(SemanticRole::accent, palette()), {palette().color(QPalette::Button)}));
    m_workInbox->setPalette(inboxPalette);
    QPalette countPalette = palette();
    countPalette.setColor(QPalette::ButtonText, palette().color(QPalette::ButtonText));
    // The palette is set on the labels one by one because they, and not the button, draw the
    // visible text. The badge is told apart by its pointer.
    for (QLabel* label : m_workInbox->findChildren<QLabel*>()) label->setPalette(label == m_badge ? countPalette : inboxPalette);

    // No address can be formed when the backend configuration is refused, and the button then has
    // nothing to open.
    m_footer.front()->setEnabled(SupportLink::url(vm).has_value());

    // The model has to hold the current sessions before the decorations are set and before
    // syncSelection() looks up a row in it.
    regroup();
    const SessionLibrary* library = vm.sessionLibrary();
    const bool canMutate = library && library->canMutateConversationSessionLibrary();
    m_list->setProperty("canMutate", canMutate);
    std::optional<QUuid> selected;
    // While the inbox is shown no session is marked as selected, even though the library still has
    // one open.
    if (!m_window.state.isWorkInboxSelected() && s.library.selectedConversationSession()) selected = s.library.selectedConversationSession()->id;
    m_model->setDecorations(selected, s.review.pendingOutcomeReviewSessionIDs);
    // Loading comes before the other two, so a list that is still empty during loading is not
    // announced as having no saved sessions.
    m_library->setCurrentWidget(loading ? m_loading : (s.library.conversationSessions().empty() ? m_empty : static_cast<QWidget*>(m_list)));
    syncSelection();
    // The dialog buttons exist only while their dialog is open. Updating them here makes an open
    // dialog follow when the library stops or starts accepting changes.
    if (m_deleteButton) m_deleteButton->setEnabled(canMutate);
    if (m_renameButton) m_renameButton->setEnabled(SessionLibraryPresenter::canConfirmRename(m_window.state.sessionRenameText(), canMutate));
}

// Hands the model the sessions with the present time and zone, from which it groups them, then
// makes sure a task is waiting for the next change of day.
void WorkSessionNavigator::regroup() {
    const QDateTime now = m_window.clock->now();
    const QTimeZone zone = m_zone();
    m_model->setSessions(m_window.viewModel.state().library.conversationSessions(), now, zone);
    scheduleMidnight();
}

// Keeps a single task waiting for the coming midnight. Since refresh() gets here through
// regroup(), the call is frequent: at 10:00 and again at 15:00 the result is the same midnight, so
// the first wait goes on. If the zone or the clock has changed and the moment differs, the old
// wait is cancelled and a new one started.
void WorkSessionNavigator::scheduleMidnight() {
    const QDateTime next = SessionLibraryPresenter::nextMidnight(m_window.clock->now(), m_zone());
    if (m_midnight && next == m_midnightAt) return;
    if (m_midnight) m_midnight->cancel();
    m_midnightAt = next;
    std::shared_ptr<Clock> clock = m_window.clock;
    const OwnerGuard guard = OwnerGuard::of(this);
    m_midnight = guard.startTask([clock, next, guard, this](CancellationToken token) {
        return navigatorWaitUntil(clock, next, token, guard, [this] {
            // The finished task is dropped before regrouping, so that scheduleMidnight() finds no
            // wait in progress and starts the next one. Were it still set, a result equal to
            // m_midnightAt would return early and leave no wait behind.
            m_midnight.reset();
            regroup();
        });
    });
}

// A locale change affects the model's own texts and the grouping, so both are redone before the
// base class handles the event.
void WorkSessionNavigator::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        m_model->retranslate();
        regroup();
    }
    QFrame::changeEvent(event);
}

// Keeps a press with a button other than the left from opening a session. With row 2 open, a right
// click on row 5 makes the list select row 5; the flag silences both selection handlers, the menu
// is still built for row 5, and the selection then returns to row 2. The event is passed on, not
// consumed. A further press while the flag is set starts no second timer.
bool WorkSessionNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton && !m_ignoresPointerSelection) {
        // The list handles the press as it would (its menu follows), then shows the open session again.
        m_ignoresPointerSelection = true;
        // A delay of zero runs this once control is back in the event loop, after the list has
        // dealt with the press. Having `this` as the context drops the call if the navigator is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_ignoresPointerSelection = false;
            syncSelection();
        });
    }
    return QFrame::eventFilter(watched, event);
}

// Opens the session in the given row. By now the list has already moved its highlight, so when the
// row has no entry or the library accepts no changes, syncSelection() puts it back on the session
// that is really open.
void WorkSessionNavigator::selectRow(int row) {
    const std::optional<ConversationSessionIndexEntry> entry = m_model->entryAt(row);
    SessionLibrary* library = m_window.viewModel.sessionLibrary();
    if (!entry || !library || !library->canMutateConversationSessionLibrary()) {
        syncSelection();
        return;
    }
    const QUuid id = entry->sessionID;
    m_window.state.isWorkInboxSelected = false;
    library->selectConversationSession(id);
}

// Moves the list's selection to the open session without opening anything. The row is -1 while the
// inbox is shown or no session is open, and the selection is then cleared.
void WorkSessionNavigator::syncSelection() {
    const ViewModelState& s = m_window.viewModel.state();
    int row = -1;
    if (!m_window.state.isWorkInboxSelected() && s.library.selectedConversationSession())
        row = m_model->rowOf(s.library.selectedConversationSession()->id);
    QItemSelectionModel* selection = m_list->selectionModel();
    // Without the blocker the changes below would reach the selection handlers and call
    // selectRow(), as if the user had picked the row.
    const QSignalBlocker blocker(selection);
    bool changed = false;
    if (row < 0) {
        changed = selection->hasSelection();
        selection->clearSelection();
    } else if (!selection->isSelected(m_model->index(row))) {
        selection->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current index without touching the selection just made. The arrow
        // keys, F2 and Delete all start from the current index, so it has to follow the open
        // session.
        selection->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
        changed = true;
    }
    // The blocked signals would have repainted the rows; every refresh passes here, most changing nothing.
    if (changed) m_list->viewport()->update();
}

// Builds the menu for one row, or returns null when the row has no entry. The caller either shows
// it, after which it deletes itself on closing, or releases it. The actions capture a copy of the
// entry or its id, so they keep to the same session even if rows move while the menu is open.
QMenu* WorkSessionNavigator::makeContextMenu(int row) {
    const std::optional<ConversationSessionIndexEntry> found = m_model->entryAt(row);
    if (!found) return nullptr;
    const ConversationSessionIndexEntry entry = *found;
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    const SessionLibrary* library = m_window.viewModel.sessionLibrary();
    const bool canMutate = library && library->canMutateConversationSessionLibrary();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* rename = menu->addAction(SymbolIcons::icon(QStringLiteral("document-edit")), language.localized(QStringLiteral("Rename Session\u2026")));
    rename->setEnabled(canMutate);
    connect(rename, &QAction::triggered, this, [this, entry] {
        // The text comes first: setting the pending entry is what opens the dialog, and
        // syncRenameDialog() fills its field from this text.
        m_window.state.sessionRenameText = SessionLibraryPresenter::displayTitle(entry, m_window.interfaceLanguage, m_model->zone());
        m_window.state.sessionPendingRename = entry;
    });
    QAction* work = menu->addAction(SymbolIcons::icon(QStringLiteral("view-list-bullet")), language.localized(QStringLiteral("Open work state")));
    // Available only for a session that has something in the work inbox.
    work->setEnabled(m_window.viewModel.state().review.workInboxSessionIDs().contains(entry.sessionID));
    connect(work, &QAction::triggered, this, [this, id = entry.sessionID] {
        // Set before the inbox is selected, so that it opens already limited to this session.
        m_window.state.workInboxSessionFilterID = id;
        m_window.state.isWorkInboxSelected = true;
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(SymbolIcons::icon(QStringLiteral("user-trash")), language.localized(QStringLiteral("Delete session")));
    remove->setEnabled(canMutate);
    connect(remove, &QAction::triggered, this, [this, entry] { m_window.state.sessionPendingDeletion = entry; });
    return menu;
}

// Makes the delete box match sessionPendingDeletion: an entry opens it, and no entry closes it.
// Other code therefore opens or dismisses the box by writing that state and does not touch the box
// itself.
void WorkSessionNavigator::syncDeleteDialog() {
    const std::optional<ConversationSessionIndexEntry>& pending = m_window.state.sessionPendingDeletion();
    if (!pending) {
        if (m_deleteDialog) {
            QMessageBox* box = m_deleteDialog;
            // The members are cleared and the connections cut before close(), because closing
            // emits finished, whose handler would write the state again and come back here.
            // deleteLater() is used since this can run inside one of the box's own signals, when
            // deleting it directly would pull it from under its caller.
            m_deleteDialog = nullptr;
            m_deleteButton = nullptr;
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (m_deleteDialog) return;
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    // A copy, because `pending` refers to the state itself, which is emptied when the box is
    // answered, while the handler below still needs the entry.
    const ConversationSessionIndexEntry entry = *pending;
    auto* box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    const QString title = language.localized(QStringLiteral("Delete this session?"));
    box->setWindowTitle(title);
    box->setAccessibleName(title);
    box->setText(title);
    setPlainInformativeText(
        *box, SessionLibraryPresenter::deleteMessage(SessionLibraryPresenter::displayTitle(entry, language, m_model->zone()), language));
    m_deleteButton = box->addButton(literalButtonText(language.localized(QStringLiteral("Delete session"))), QMessageBox::DestructiveRole);
    m_deleteButton->setAccessibleName(language.localized(QStringLiteral("Delete session")));
    QPushButton* cancel = box->addButton(literalButtonText(language.localized(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    cancel->setAccessibleName(language.localized(QStringLiteral("Cancel")));
    // Escape and Enter both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    const SessionLibrary* library = m_window.viewModel.sessionLibrary();
    m_deleteButton->setEnabled(library && library->canMutateConversationSessionLibrary());
    QPushButton* confirm = m_deleteButton;
    // Only the delete button reaches the library, which is looked up again at the time of the
    // click. Each answer then clears the pending entry, and that closes the box through
    // syncDeleteDialog().
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm, entry](QAbstractButton* clicked) {
        if (clicked == confirm) {
            if (SessionLibrary* library = m_window.viewModel.sessionLibrary()) library->deleteConversationSession(entry);
        }
        m_window.state.sessionPendingDeletion = std::nullopt;
    });
    // Covers endings without a button click, such as closing the window. A pending entry left
    // behind would keep the state saying that the box is open.
    connect(box, &QMessageBox::finished, this, [this] { m_window.state.sessionPendingDeletion = std::nullopt; });
    m_deleteDialog = box;
    box->open();
}

// Runs when the pending entry changes and again for each change of the text. The dialog is created
// the first time; later passes go straight to the end and bring the field and the confirm button
// in line with the state.
void WorkSessionNavigator::syncRenameDialog() {
    const std::optional<ConversationSessionIndexEntry>& pending = m_window.state.sessionPendingRename();
    const SessionLibrary* library = m_window.viewModel.sessionLibrary();
    const bool canMutate = library && library->canMutateConversationSessionLibrary();
    if (!pending) {
        if (m_renameDialog) {
            QDialog* dialog = m_renameDialog;
            // Same order as for the delete box: forget the widgets, disconnect, close, and delete
            // later, so that finished cannot lead back in here.
            m_renameDialog = nullptr;
            m_renameField = nullptr;
            m_renameButton = nullptr;
            dialog->disconnect(this);
            dialog->close();
            dialog->deleteLater();
        }
        return;
    }
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    if (!m_renameDialog) {
        const ConversationSessionIndexEntry entry = *pending;
        auto* dialog = new QDialog(window());
        dialog->setWindowModality(Qt::WindowModal);
        const QString title = language.localized(QStringLiteral("Rename Session"));
        dialog->setWindowTitle(title);
        dialog->setAccessibleName(title);
        auto* column = new QVBoxLayout(dialog);
        auto* heading = makePlainLabel(title, dialog, false);
        QFont bold = heading->font();
        bold.setWeight(QFont::DemiBold);
        heading->setFont(bold);
        auto* message = makePlainLabel(language.localized(QStringLiteral("Use a short name that makes this Session easy to find.")), dialog);
        m_renameField = new QLineEdit(dialog);
        m_renameField->setPlaceholderText(language.localized(QStringLiteral("Session name")));
        m_renameField->setAccessibleName(language.localized(QStringLiteral("Session name")));
        m_renameField->setMinimumWidth(FontUnits::px(300));
        auto* buttons = new QDialogButtonBox(dialog);
        QPushButton* cancel = buttons->addButton(literalButtonText(language.localized(QStringLiteral("Cancel"))), QDialogButtonBox::RejectRole);
        cancel->setAccessibleName(language.localized(QStringLiteral("Cancel")));
        m_renameButton = buttons->addButton(literalButtonText(language.localized(QStringLiteral("Rename"))), QDialogButtonBox::AcceptRole);
        m_renameButton->setAccessibleName(language.localized(QStringLiteral("Rename")));
        m_renameButton->setDefault(true);
        column->addWidget(heading);
        column->addWidget(message);
        column->addWidget(m_renameField);
        column->addWidget(buttons);
        // textChanged, not textEdited: a screen reader's edit sets the whole text without typing it.
        connect(m_renameField, &QLineEdit::textChanged, this, [this](const QString& text) {
            // Field and state update each other, and the comparison ends the circle. Typing a
            // letter writes the state, which runs syncRenameDialog(), which finds both texts equal
            // and leaves the field alone.
            if (text != m_window.state.sessionRenameText()) m_window.state.sessionRenameText = text;
        });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { m_window.state.sessionPendingRename = std::nullopt; });
        connect(buttons, &QDialogButtonBox::accepted, this, [this, entry] {
            SessionLibrary* library = m_window.viewModel.sessionLibrary();
            // Clearing the pending entry resets both pointers, so a late signal from the button
            // box finds nothing to confirm.
            if (!m_renameField || !m_renameButton) return;
            // The field's text now, whatever last changed it; the rule is checked on that text.
            const QString text = m_renameField->text(); // as typed, untrimmed
            if (text != m_window.state.sessionRenameText()) m_window.state.sessionRenameText = text;
            // Writing the text above runs syncRenameDialog(), which decides again whether the
            // button is enabled and could also have closed the dialog. The button is therefore
            // checked after that write, pointer first.
            if (!m_renameButton || !m_renameButton->isEnabled()) return;
            // Closes the dialog before the rename starts. The action below works on its own copies
            // of the entry and the text, so it needs none of the dialog's widgets.
            m_window.state.sessionPendingRename = std::nullopt;
            if (!library) return;
            TranslatorViewModel* vm = &m_window.viewModel;
            const OwnerGuard guard = vm->guard();
            // As with a new session, the action belongs to the view model's guard and looks the
            // library up again when it runs. The result of the rename is not used here.
            startAsyncAction(guard, [vm, guard, entry, text]() -> QCoro::Task<> {
                SessionLibrary* target = guard.isAlive() ? vm->sessionLibrary() : nullptr;
                if (!target) co_return;
                QCoro::Task<bool> renaming = target->renameConversationSession(entry, text);
                static_cast<void>(co_await guard(std::move(renaming)));
            });
        });
        // Escape and closing the window end up here, and both count as giving up the rename.
        connect(dialog, &QDialog::finished, this, [this] { m_window.state.sessionPendingRename = std::nullopt; });
        m_renameDialog = dialog;
        dialog->open();
    }
    // On the first pass this fills the new field with the title to edit. Afterwards it writes only
    // on a difference, because setText() would move the cursor to the end while the user types in
    // the middle.
    if (m_renameField->text() != m_window.state.sessionRenameText()) m_renameField->setText(m_window.state.sessionRenameText());
    // refresh() applies the same rule, so the button follows both the text and the library's
    // readiness.
    m_renameButton->setEnabled(SessionLibraryPresenter::canConfirmRename(m_window.state.sessionRenameText(), canMutate));
}

} // namespace ombrelo
