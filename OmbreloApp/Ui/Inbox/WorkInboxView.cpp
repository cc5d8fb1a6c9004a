/*
 * Shows the work inbox: a header with scopes, search and filters above a stack of loading, list
 * and empty pages. Input revision, scope, query, filter and the current minute form a key; when it
 * changes, rederiveIfKeyChanged cancels the running derivation, waits briefly and builds a new
 * projection on the worker pool. applySnapshot then gives the result to the list model and
 * refreshes the widgets, and until then the previous rows stay visible. Row clicks, the context
 * menu and keys meet in onControl or activateStatus, which call the callbacks or open a menu.
 * Derivation and the clock run only while the widget is visible.
 */
#include "OmbreloApp/Ui/Inbox/WorkInboxView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxListModel.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxRowDelegate.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MenuButton.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <utility>

namespace ombrelo {

// The clock parameter is moved into m_clock, so m_now reads the member; m_clock must therefore be
// declared before m_now. m_snapshot starts as an empty object, not null, because the refresh
// methods dereference it before the first derivation has finished.
WorkInboxView::WorkInboxView(WorkInboxInputs inputs, WorkInboxCallbacks callbacks, InterfaceLanguageManager& language,
                             std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_callbacks(std::move(callbacks)), m_language(language), m_clock(std::move(clock)),
      m_now(m_clock->now()), m_snapshot(std::make_shared<WorkInboxShownRows>()) {
    // Written directly instead of through setFilter, which needs the model and widgets that build
    // creates.
    m_filter.sessionID = m_inputs.initialSessionID;
    build();
    refresh();
    // Row texts are renewed by the model, header and page texts by refresh. The language is not
    // part of the derivation key, so the projection is kept.
    connect(&m_language, &InterfaceLanguageManager::selectionChanged, this, [this] {
        m_model->retranslate();
        refresh();
    });
}

// Cancels both tasks while the members and child widgets still exist.
WorkInboxView::~WorkInboxView() { stopTasks(); }

// The reference leads into the current snapshot, which the next applySnapshot replaces, so it
// should not be held across a return to the event loop.
const WorkInboxProjection& WorkInboxView::derivedSnapshot() const { return m_snapshot->projection; }

// The revision stands for the items and pending reviews, which are not compared themselves: new
// rows need a new revision to be derived. Times within one minute give equal keys; 125 and 179
// seconds both give 2, and 180 gives 3.
WorkInboxView::DerivationKey WorkInboxView::derivationKey() const {
    // Whole minutes since 2001-01-01 00:00 UTC, truncated toward zero.
    const qint64 seconds = (m_now.toMSecsSinceEpoch() - QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) / 1000;
    return {m_inputs.projectionRevision, m_scope, m_query, m_filter, seconds / 60};
}

// The stack must exist before its pages, which take it as parent, and the pages before they are
// added. Texts that depend on state stay empty here and are set by refresh.
void WorkInboxView::build() {
    setAccessibleName(m_language.localized(QStringLiteral("Work Inbox")));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildHeader());
    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    m_content = new QStackedWidget(this);
    buildLoadingPage();
    buildListPage();
    buildEmptyPage();
    m_content->addWidget(m_loading);
    m_content->addWidget(m_listPage);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);
}

QWidget* WorkInboxView::buildHeader() {
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 20, 20, 20);
    headerColumn->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = makePlainLabel({}, header, false);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = makePlainLabel({}, header);
    ReviewWidgets::setSmallFont(m_subtitle);
    ReviewWidgets::applyTint(m_subtitle, ReviewTint::secondary);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    top->addLayout(titles, 1);
    // refreshHeader refills this button's menu in place, so the button has to come with one.
    m_filterMenu = makeMenuButton(header, true);
    m_search = new QLineEdit(header);
    m_search->setFixedWidth(FontUnits::px(220));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    top->addWidget(m_filterMenu);
    top->addWidget(m_search);
    headerColumn->addLayout(top);
    headerColumn->addWidget(buildSessionChip(header));
    headerColumn->addWidget(buildScopes(header));
    return header;
}

QWidget* WorkInboxView::buildSessionChip(QWidget* header) {
    m_chip = new QWidget(header);
    auto* chip = new QHBoxLayout(m_chip);
    chip->setContentsMargins(0, 0, 0, 0);
    chip->setSpacing(6);
    m_chipText = makePlainLabel({}, m_chip, false);
    ReviewWidgets::setSmallFont(m_chipText);
    ReviewWidgets::applyTint(m_chipText, ReviewTint::secondary);
    m_showAll = new QPushButton(m_chip);
    m_showAll->setFlat(true);
    ReviewWidgets::setSmallFont(m_showAll);
    chip->addWidget(m_chipText);
    chip->addWidget(m_showAll);
    chip->addStretch(1);
    // Drops the session and keeps the other filter fields. The change is made on a copy because
    // setFilter compares with m_filter; changed in place, the two would be equal and nothing would
    // happen.
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        WorkInboxFilter next = m_filter;
        next.sessionID.reset();
        setFilter(next);
    });
    return m_chip;
}

// The buttons are stored in the order of kAllWorkInboxScopes. refreshHeader matches them to the
// presented scopes by index alone, so the presenter has to use the same order.
QWidget* WorkInboxView::buildScopes(QWidget* header) {
    auto* scopes = new QScrollArea(header);
    scopes->setFrameShape(QFrame::NoFrame);
    scopes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scopes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scopes->setWidgetResizable(true);
    auto* scopeRow = new QWidget(scopes);
    // Ten scopes do not fit one line of the pane: two lines of five, so none is cut off.
    auto* scopeLines = new QVBoxLayout(scopeRow);
    scopeLines->setContentsMargins(0, 0, 0, 0);
    scopeLines->setSpacing(6);
    QHBoxLayout* line = nullptr;
    for (const WorkInboxScope scope : kAllWorkInboxScopes) {
        // The size is read before the new button is added, so lines open at counts 0 and 5.
        if (m_scopeButtons.size() % 5 == 0) {
            // The stretch keeps a finished line's buttons at the left. The last line gets its own
            // after the loop.
            if (line) line->addStretch(1);
            line = new QHBoxLayout;
            line->setSpacing(7);
            scopeLines->addLayout(line);
            if (!m_scopeLayout) m_scopeLayout = line;
        }
        auto* button = new QPushButton(scopeRow);
        ReviewWidgets::setSmallFont(button, 0.9);
        connect(button, &QPushButton::clicked, this, [this, scope] { setScope(scope); });
        line->addWidget(button);
        m_scopeButtons.push_back(button);
    }
    line->addStretch(1);
    scopes->setWidget(scopeRow);
    // With both scroll bars off, a line outside the area could not be reached by them, so the
    // height follows the content's size hint with 4 pixels to spare.
    scopes->setFixedHeight(scopeRow->sizeHint().height() + 4);
    return scopes;
}

void WorkInboxView::buildLoadingPage() {
    m_loading = new QWidget(m_content);
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto* busy = new QProgressBar(m_loading);
    // An empty range makes the bar a busy indicator, as the progress is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    auto* loadingText = makePlainLabel(m_language.localized(QStringLiteral("Loading work items\u2026")), m_loading, false);
    loading->addWidget(busy, 0, Qt::AlignHCenter);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_loading->setAccessibleName(loadingText->text());
}

void WorkInboxView::buildListPage() {
    m_listPage = new QWidget(m_content);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, WorkInboxRowDelegate::listPadding, 0, 0);
    listColumn->setSpacing(0);
    // The model comes before the delegate, which keeps a reference to it.
    m_model = new WorkInboxListModel(m_language, this);
    m_delegate = new WorkInboxRowDelegate(*m_model, this);
    m_list = new QListView(m_listPage);
    m_list->setAccessibleName(m_language.localized(QStringLiteral("Work Inbox rows")));
    m_list->setFrameShape(QFrame::NoFrame);
    QPalette listPalette = m_list->palette();
    // The list's background takes the window colour, so the space around the cards blends into the
    // pane.
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    m_list->setPalette(listPalette);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Pending cards are shorter than work items and a snooze adds a line; with uniform sizes one
    // row's height would be used for the whole list.
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    // Lets eventFilter see key presses before the list handles them.
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    listColumn->addWidget(m_list, 1);
    m_showMore = new QPushButton(m_listPage);
    listColumn->addWidget(m_showMore, 0, Qt::AlignHCenter);
    listColumn->addSpacing(8);
    connect(m_showMore, &QPushButton::clicked, this, &WorkInboxView::showMore);
    connect(m_delegate, &WorkInboxRowDelegate::controlActivated, this,
            [this](WorkInboxRowDelegate::Control control, int row, QPoint at) { onControl(static_cast<int>(control), row, at); });
    // The position is in viewport coordinates, hence the mapping through the viewport. Empty space
    // gives an invalid index and pending reviews have no actions, so neither opens a menu.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid() && m_model->kind(index.row()) == WorkInboxListModel::RowKind::workItem)
            onControl(static_cast<int>(WorkInboxRowDelegate::Control::menu), index.row(), m_list->viewport()->mapToGlobal(at));
    });
}

void WorkInboxView::buildEmptyPage() {
    m_empty = new QWidget(m_content);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(40, 0, 40, 0);
    empty->addStretch(1);
    auto* emptyIcon = makePlainLabel(QStringLiteral("\u2714"), m_empty, false);
    QFont iconFont = emptyIcon->font();
    iconFont.setPointSizeF(iconFont.pointSizeF() * 2.4);
    emptyIcon->setFont(iconFont);
    ReviewWidgets::applyTint(emptyIcon, ReviewTint::secondary);
    m_emptyTitle = makePlainLabel({}, m_empty, false);
    QFont emptyTitleFont = m_emptyTitle->font();
    emptyTitleFont.setBold(true);
    emptyTitleFont.setPointSizeF(emptyTitleFont.pointSizeF() * 1.2);
    m_emptyTitle->setFont(emptyTitleFont);
    m_emptyDescription = makePlainLabel({}, m_empty);
    m_emptyDescription->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ReviewWidgets::applyTint(m_emptyDescription, ReviewTint::secondary);
    empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    empty->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    // A wrapping label takes the column's width; its own alignment centres the lines.
    empty->addWidget(m_emptyDescription);
    empty->addStretch(1);
}

void WorkInboxView::setInputs(WorkInboxInputs inputs) {
    // The three comparisons must come before the move below, which overwrites the old inputs.
    const bool revisionChanged = inputs.projectionRevision != m_inputs.projectionRevision;
    const bool sessionChanged = inputs.initialSessionID != m_inputs.initialSessionID;
    const bool remindersChanged = inputs.scheduledReminderWorkItemIDs != m_inputs.scheduledReminderWorkItemIDs;
    m_inputs = std::move(inputs);
    // A new revision can bring other rows, so the list goes back to its first page.
    if (revisionChanged) resetRowLimit();
    // Only a changed initial session is written to the filter. A session the user has cleared with
    // the show-all button therefore stays cleared when inputs arrive for another reason.
    if (sessionChanged) {
        WorkInboxFilter next = m_filter;
        next.sessionID = m_inputs.initialSessionID;
        setFilter(next);
    }
    // Reminders are not part of the key, so no derivation would carry them to the rows; they go
    // straight to the model.
    if (remindersChanged) m_model->setRowContext(m_now, m_inputs.scheduledReminderWorkItemIDs, QTimeZone::systemTimeZone());
    // Also needed when only isLoading has changed, which is not in the key either. If setFilter
    // has already started a derivation for this key, the call after it returns without starting a
    // second one.
    refresh();
    rederiveIfKeyChanged();
}

void WorkInboxView::setScope(WorkInboxScope scope) {
    // Pressing the selected scope again keeps the rows that were added with the show-more button.
    if (scope != m_scope) {
        m_scope = scope;
        resetRowLimit();
    }
    refresh();
    rederiveIfKeyChanged();
}

void WorkInboxView::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    // setText emits textChanged, which calls setQuery again. m_query already holds the new text by
    // then, so the inner call returns at its first line. While the user types, the texts are equal
    // and the field is left alone.
    if (m_search->text() != query) m_search->setText(query);
    resetRowLimit();
    refresh();
    rederiveIfKeyChanged();
}

void WorkInboxView::setFilter(const WorkInboxFilter& filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    resetRowLimit();
    refresh();
    rederiveIfKeyChanged();
}

// m_limit and the model's limit have to change together, since applySnapshot hands m_limit to the
// model again.
void WorkInboxView::resetRowLimit() {
    m_limit = WorkInboxPaging::pageSize;
    m_model->setVisibleRowLimit(m_limit);
}

// Shows more of the rows already derived, so no new derivation is needed. With 450 rows in total
// the limit goes from 200 to 400 and then to 450.
void WorkInboxView::showMore() {
    m_limit = m_model->paging().nextLimit(m_limit);
    m_model->setVisibleRowLimit(m_limit);
    refreshContent();
}

// Changes made while the widget was hidden started no derivation; the call at the end catches up
// on them. hideEvent resets m_clockTask, so each new showing starts one clock.
void WorkInboxView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_clockTask) startClock();
    rederiveIfKeyChanged();
}

void WorkInboxView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTasks();
}

// The key is cleared along with the tasks. If it stayed, the next showing would take the cancelled
// derivation for one that is running or done and would skip it.
void WorkInboxView::stopTasks() {
    if (m_derivation) m_derivation->cancel();
    if (m_clockTask) m_clockTask->cancel();
    m_derivation.reset();
    m_clockTask.reset();
    m_runningKey.reset();
}

void WorkInboxView::rederiveIfKeyChanged() {
    if (!isVisible()) return;
    const DerivationKey key = derivationKey();
    // The key is kept after the derivation ends, so it stands for the result that is running or
    // already shown, and an equal key has nothing to add.
    if (m_runningKey && *m_runningKey == key) return;
    m_runningKey = key;
    if (m_derivation) m_derivation->cancel();
    const OwnerGuard guard = OwnerGuard::of(this);
    std::shared_ptr<Clock> clock = m_clock;
    m_derivation = guard.startTask([guard, self = this, clock](CancellationToken token) -> QCoro::Task<> {
        // The wait gathers quick changes such as typing: each new key cancels the task before it,
        // so only a key that outlasts the delay reaches the worker pool.
        QCoro::Task<bool> quiet = sleepUnlessCancelled(clock, derivationDelay, token);
        const bool waited = co_await guard(std::move(quiet));
        if (!waited || token.isCancelled()) co_return;
        // Taken after the wait, when the task is known not to be cancelled. The worker gets these
        // copies and not self, whose members may change while it runs.
        const auto items = self->m_inputs.items;
        const auto reviews = self->m_inputs.pendingReviews;
        const WorkInboxScope scope = self->m_scope;
        const WorkInboxFilter filter = self->m_filter;
        const QString query = self->m_query;
        const QDateTime now = self->m_now;
        // The projection refers to rows by position, so the items and reviews it was built from
        // travel with it in one object. Mixed with newer lists, the positions could point to other
        // rows.
        const auto derive = [items, reviews, scope, filter, query, now, token] {
            return std::make_shared<const WorkInboxShownRows>(
                WorkInboxShownRows{WorkInboxProjection::build(*items, *reviews, scope, filter, query, now, token), items, reviews});
        };
        QFuture<std::shared_ptr<const WorkInboxShownRows>> running = QtConcurrent::run(&workerPool(), derive);
        std::shared_ptr<const WorkInboxShownRows> result = co_await guard(std::move(running));
        // The key may have changed while the worker was running; the outdated result is dropped
        // here so that it cannot replace a newer one.
        if (token.isCancelled()) co_return;
        self->applySnapshot(std::move(result));
    });
}

void WorkInboxView::startClock() {
    const OwnerGuard guard = OwnerGuard::of(this);
    std::shared_ptr<Clock> clock = m_clock;
    // Waits first, so the first update comes one interval after the start. m_now is set before the
    // other two calls because both the rows and the key are computed from it.
    m_clockTask = guard.startTask([guard, self = this, clock](CancellationToken token) -> QCoro::Task<> {
        while (!token.isCancelled()) {
            QCoro::Task<bool> minute = sleepUnlessCancelled(clock, clockInterval, token);
            const bool passed = co_await guard(std::move(minute));
            if (!passed || token.isCancelled()) co_return;
            self->m_now = clock->now();
            self->m_model->setRowContext(self->m_now, self->m_inputs.scheduledReminderWorkItemIDs, QTimeZone::systemTimeZone());
            self->rederiveIfKeyChanged();
        }
    });
}

// Time and reminders go to the model, then the rows, and refresh comes last because refreshContent
// reads the model's paging.
void WorkInboxView::applySnapshot(std::shared_ptr<const WorkInboxShownRows> snapshot) {
    ++m_derivationCount;
    // The local keeps the old snapshot alive until the model has taken the new one. It goes to the
    // pool only if this is then the last reference; otherwise the remaining holder frees it.
    std::shared_ptr<const WorkInboxShownRows> previous = std::exchange(m_snapshot, std::move(snapshot));
    m_model->setRowContext(m_now, m_inputs.scheduledReminderWorkItemIDs, QTimeZone::systemTimeZone());
    m_model->setSnapshot(m_snapshot, m_limit);
    refresh();
    // The previous snapshot may hold the last reference to indexes the view model has since replaced
    // (every row of the inbox): freed here, that would stall the frame the new one is shown in.
    if (previous && previous.use_count() == 1)
        workerPool().start([last = std::move(previous)]() mutable { last.reset(); });
}

void WorkInboxView::refresh() {
    refreshHeader();
    refreshContent();
}

// Scope and filter are the current ones, but the projection is the last one finished, so just
// after a change the figures taken from it are still the previous ones.
void WorkInboxView::refreshHeader() {
    const WorkInboxHeaderView view = presentWorkInboxHeader(m_scope, m_filter, m_snapshot->projection, m_language);
    m_title->setText(view.title);
    m_subtitle->setText(view.subtitle);
    m_search->setPlaceholderText(view.searchPlaceholder);
    m_search->setAccessibleName(view.searchPlaceholder);
    m_chip->setVisible(view.sessionChip.has_value());
    m_chipText->setText(view.sessionChip.value_or(QString()));
    m_chipText->setAccessibleName(view.sessionChip.value_or(QString()));
    // Qt reads an ampersand in button and menu text as a shortcut mark, so titles pass through
    // literalMenuText there; accessible names take them unchanged.
    m_showAll->setText(ReviewWidgets::literalMenuText(view.showAllTitle));
    m_showAll->setAccessibleName(view.showAllTitle);
    for (std::size_t i = 0; i < view.scopes.size() && i < m_scopeButtons.size(); ++i) {
        QPushButton* button = m_scopeButtons[i];
        button->setText(ReviewWidgets::literalMenuText(view.scopes[i].title));
        button->setAccessibleName(view.scopes[i].accessibleName);
        // The selected scope is drawn in the accent colour, the others in the secondary one.
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, ReviewWidgets::tintColor(view.scopes[i].isSelected ? ReviewTint::accent : ReviewTint::secondary, button));
        button->setPalette(palette);
        QFont font = button->font();
        font.setBold(view.scopes[i].isSelected);
        button->setFont(font);
        // Colour and bold type do not reach a screen reader, so the selection is also given as a
        // description.
        button->setAccessibleDescription(view.scopes[i].isSelected ? m_language.localized(QStringLiteral("Selected")) : QString());
    }
    m_filterMenu->setText(ReviewWidgets::literalMenuText(view.filterLabel));
    m_filterMenu->setAccessibleName(view.filterLabel);
    m_filterMenu->setToolTip(view.filterHelp);
    m_filterMenu->setIcon(SymbolIcons::icon(QStringLiteral("filter-circle")));
    QMenu* menu = m_filterMenu->menu();
    // Refilled on each refresh, because the entries follow the filter, the snapshot and the
    // language.
    menu->clear();
    if (view.showsClearAllFilters) {
        // Replaces the whole filter, so the session and its chip go too.
        menu->addAction(ReviewWidgets::literalMenuText(view.clearAllFiltersTitle), this, [this] { setFilter(WorkInboxFilter{}); });
        menu->addSeparator();
    }
    // Builds any of the four submenus; the caller supplies how its one field is cleared and set.
    // The handlers copy m_filter when they are triggered, not when the menu is built, so the other
    // fields keep their current values.
    const auto addSubmenu = [this, menu](const WorkInboxFilterSubmenu& submenu, auto clearField, auto setField) {
        QMenu* sub = menu->addMenu(ReviewWidgets::literalMenuText(submenu.title));
        sub->addAction(ReviewWidgets::literalMenuText(submenu.anyTitle), this, [this, clearField] {
            WorkInboxFilter next = m_filter;
            clearField(next);
            setFilter(next);
        });
        sub->addSeparator();
        for (const WorkInboxFilterChoice& choice : submenu.choices) {
            QAction* action = sub->addAction(ReviewWidgets::literalMenuText(choice.title));
            // The choice is captured by value, because the view it comes from is gone by the time
            // the action is triggered.
            connect(action, &QAction::triggered, this, [this, choice, setField] {
                WorkInboxFilter next = m_filter;
                setField(next, choice);
                setFilter(next);
            });
        }
    };
    addSubmenu(view.profile, [](WorkInboxFilter& f) { f.profileID.reset(); },
               [](WorkInboxFilter& f, const WorkInboxFilterChoice& c) { f.profileID = c.profileID; });
    addSubmenu(view.participant, [](WorkInboxFilter& f) { f.participantLabel.reset(); },
               [](WorkInboxFilter& f, const WorkInboxFilterChoice& c) { f.participantLabel = c.participantLabel; });
    addSubmenu(view.purpose, [](WorkInboxFilter& f) { f.purpose.reset(); },
               [](WorkInboxFilter& f, const WorkInboxFilterChoice& c) { f.purpose = c.purpose; });
    addSubmenu(view.status, [](WorkInboxFilter& f) { f.status.reset(); },
               [](WorkInboxFilter& f, const WorkInboxFilterChoice& c) { f.status = c.status; });
}

void WorkInboxView::refreshContent() {
    // Loading comes before the rows: the loading page is shown even if an earlier snapshot still
    // has some.
    if (m_inputs.isLoading) {
        m_content->setCurrentWidget(m_loading);
        return;
    }
    if (!m_snapshot->projection.visibleItemPositions.empty() || !m_snapshot->projection.visiblePendingReviewPositions.empty()) {
        m_content->setCurrentWidget(m_listPage);
        const WorkInboxPaging& paging = m_model->paging();
        m_showMore->setVisible(paging.showMoreCount > 0);
        m_showMore->setText(m_language.localizedFormat(QStringLiteral("Show %lld more"), {static_cast<qint64>(paging.showMoreCount)}));
        m_showMore->setAccessibleName(m_showMore->text());
        // The total picks singular or plural, and the two numbers fill the text in order: with 200
        // of 450 rows shown it says "Currently showing 200 of 450 matching rows."
        m_showMore->setAccessibleDescription(m_language.localizedCount(
            static_cast<qint64>(paging.total), QStringLiteral("Currently showing %lld of %lld matching row."),
            QStringLiteral("Currently showing %lld of %lld matching rows."), {static_cast<qint64>(paging.displayed), static_cast<qint64>(paging.total)}));
        return;
    }
    m_content->setCurrentWidget(m_empty);
    m_emptyTitle->setText(workInboxEmptyTitle(m_scope, m_language));
    m_emptyDescription->setText(workInboxEmptyDescription(m_scope, m_query, m_filter, m_language));
    m_empty->setAccessibleName(m_emptyTitle->text());
}

// Returns null when the model has no work item at the row. Otherwise the menu belongs to the given
// parent, and the caller decides how long it lives.
QMenu* WorkInboxView::makeWorkItemMenu(int row, QWidget* parent) {
    const WorkItemIndexEntry* entry = m_model->workItem(row);
    if (!entry) return nullptr;
    // A copy, because the menu can stay open while a new snapshot replaces the rows the pointer
    // leads to. The handlers act on this item even if its row has moved.
    const WorkItemIndexEntry item = *entry;
    const WorkItemRowView view = m_model->workItemView(row);
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(view.menuAccessibleName);
    // A named std::function lets the lambda call itself for submenus. Capturing by reference holds
    // because it runs only within this method; the triggered handlers run later and so capture by
    // value.
    std::function<void(QMenu*, const std::vector<WorkItemMenuEntry>&)> fill = [&](QMenu* into, const std::vector<WorkItemMenuEntry>& entries) {
        for (const WorkItemMenuEntry& e : entries) {
            switch (e.kind) {
            case WorkItemMenuEntry::Kind::separator: into->addSeparator(); break;
            case WorkItemMenuEntry::Kind::submenu: fill(into->addMenu(ReviewWidgets::literalMenuText(e.title)), e.children); break;
            case WorkItemMenuEntry::Kind::action: {
                QAction* action = into->addAction(SymbolIcons::icon(e.symbol), ReviewWidgets::literalMenuText(e.title));
                action->setEnabled(e.isEnabled);
                connect(action, &QAction::triggered, this, [this, e, item] { perform(e, item); });
                break;
            }
            }
        }
    };
    fill(menu, view.menu);
    return menu;
}

void WorkInboxView::perform(const WorkItemMenuEntry& entry, const WorkItemIndexEntry& item) {
    using Action = WorkItemMenuEntry::Action;
    const QUuid id = item.workItemID;
    // A callback may be unset; its entry then does nothing.
    const auto call = [](const auto& callback, auto&&... args) {
        if (callback) callback(std::forward<decltype(args)>(args)...);
    };
    switch (entry.action) {
    case Action::none: break;
    case Action::followUp: call(m_callbacks.createFollowUp, item); break;
    // The one entry that opens the editor sheet first; its callback follows when the user saves.
    case Action::edit: setItemBeingEdited(item); break;
    case Action::confirm: call(m_callbacks.confirmItem, id); break;
    case Action::setStatus: call(m_callbacks.updateStatus, id, entry.status); break;
    // Counted from m_now at the same clock time: at 15:30 on Monday, one day gives Tuesday 15:30
    // and seven days the next Monday 15:30. The callback takes an optional because clearSnooze
    // uses the same one with no instant.
    case Action::snoozeTomorrow: call(m_callbacks.updateSnooze, id, std::optional(workItemSnoozeInstant(m_now, 1, QTimeZone::systemTimeZone()))); break;
    case Action::snoozeWeek: call(m_callbacks.updateSnooze, id, std::optional(workItemSnoozeInstant(m_now, 7, QTimeZone::systemTimeZone()))); break;
    case Action::clearSnooze: call(m_callbacks.updateSnooze, id, std::optional<QDateTime>()); break;
    // Only the participant case may carry a label; for the other two owner kinds none is passed.
    case Action::assignMe: call(m_callbacks.updateOwnership, id, WorkItemOwnerKind::me, std::optional<QString>()); break;
    case Action::waitingOn: call(m_callbacks.updateOwnership, id, WorkItemOwnerKind::participant, workItemParticipantOwnerCandidate(item)); break;
    case Action::clearOwnership: call(m_callbacks.updateOwnership, id, WorkItemOwnerKind::unassigned, std::optional<QString>()); break;
    case Action::remind: call(m_callbacks.scheduleReminder, item); break;
    case Action::removeReminder: call(m_callbacks.cancelReminder, id); break;
    }
}

// The action comes from the same presented view that supplies the glyph, so a press does what the
// row shows.
void WorkInboxView::activateStatus(int row) {
    const WorkItemIndexEntry* entry = m_model->workItem(row);
    if (!entry) return;
    const QUuid id = entry->workItemID;
    switch (m_model->workItemView(row).statusAction) {
    case WorkItemRowView::StatusAction::confirm:
        if (m_callbacks.confirmItem) m_callbacks.confirmItem(id);
        break;
    case WorkItemRowView::StatusAction::reopen:
        if (m_callbacks.updateStatus) m_callbacks.updateStatus(id, WorkItemStatus::open);
        break;
    case WorkItemRowView::StatusAction::markDone:
        if (m_callbacks.updateStatus) m_callbacks.updateStatus(id, WorkItemStatus::done);
        break;
    }
}

// Common end of clicks, the context menu and most keys. The number is a
// WorkInboxRowDelegate::Control value, and the position matters only for the menu.
void WorkInboxView::onControl(int control, int row, QPoint globalPosition) {
    using Control = WorkInboxRowDelegate::Control;
    switch (static_cast<Control>(control)) {
    case Control::none: break;
    case Control::status: activateStatus(row); break;
    case Control::openSource:
        if (const WorkItemIndexEntry* entry = m_model->workItem(row); entry && m_callbacks.openSource) m_callbacks.openSource(*entry);
        break;
    case Control::reviewResult:
        if (const PendingOutcomeReviewIndexEntry* review = m_model->pendingReview(row); review && m_callbacks.openPendingReview)
            m_callbacks.openPendingReview(*review);
        break;
    case Control::menu: {
        QMenu* menu = makeWorkItemMenu(row, this);
        if (!menu) break;
        // popup returns at once and the menu stays open, so it cannot be a local object; it is
        // made anew for each opening and deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPosition);
        break;
    }
    }
}

bool WorkInboxView::eventFilter(QObject* watched, QEvent* event) {
    // The keyboard's way to a row's controls: Space for the status, Return to open, the menu key for actions.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        // Without a current row the key goes on to the list. A handled key returns true, so the
        // list does not act on it as well; Space and the menu key on a pending review are passed
        // on.
        if (current.isValid()) {
            const bool pending = m_model->kind(current.row()) == WorkInboxListModel::RowKind::pendingReview;
            const QRect rect = m_list->visualRect(current);
            if (key->key() == Qt::Key_Space && !pending) {
                activateStatus(current.row());
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                onControl(static_cast<int>(pending ? WorkInboxRowDelegate::Control::reviewResult : WorkInboxRowDelegate::Control::openSource),
                          current.row(), {});
                return true;
            }
            if (key->key() == Qt::Key_Menu && !pending) {
                // A key press has no pointer position, so the menu opens at the centre of the row.
                // visualRect is in viewport coordinates, which is why the viewport does the
                // mapping.
                onControl(static_cast<int>(WorkInboxRowDelegate::Control::menu), current.row(), m_list->viewport()->mapToGlobal(rect.center()));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkInboxView::setItemBeingEdited(std::optional<WorkItemIndexEntry> item) {
    // m_editorSheet is cleared before close, because closing emits finished, and its handler must
    // no longer recognise the sheet or it would do the cleanup too. The editor's own callbacks
    // call this method, so deletion waits for the event loop instead of destroying the editor
    // while its code is running.
    if (m_editorSheet) {
        QDialog* old = m_editorSheet;
        m_editorSheet = nullptr;
        old->close();
        old->deleteLater();
    }
    m_itemBeingEdited = std::move(item);
    if (m_itemBeingEdited) openEditorSheet();
}

// Needs m_itemBeingEdited to be set, as it is dereferenced without a check; setItemBeingEdited is
// what ensures that.
void WorkInboxView::openEditorSheet() {
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(m_language.localized(QStringLiteral("Edit Work Item")) + QStringLiteral(" \u2014 OmbriAI"));
    sheet->setAccessibleName(m_language.localized(QStringLiteral("Edit Work Item")));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // Copied so that saving does not depend on m_itemBeingEdited, which is reset when the sheet
    // closes.
    const QUuid id = m_itemBeingEdited->workItemID;
    auto* editor = new WorkItemDetailsEditor(
        *m_itemBeingEdited, [this] { setItemBeingEdited(std::nullopt); },
        [this, id](WorkItemDetailsEdit edit) {
            // The edit is handed over before the sheet is closed, and without a callback the sheet
            // still closes.
            if (m_callbacks.updateDetails) m_callbacks.updateDetails(id, std::move(edit));
            setItemBeingEdited(std::nullopt);
        },
        m_language, m_clock->now(), sheet);
    layout->addWidget(editor);
    // Escape or the window's close button: the platform's dismissal only clears the edited item.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_editorSheet == sheet) {
            m_editorSheet = nullptr;
            m_itemBeingEdited.reset();
            sheet->deleteLater();
        }
    });
    // Set before showing, so that the finished handler can recognise this sheet. show does not
    // block; the outcome arrives through the callbacks above.
    m_editorSheet = sheet;
    sheet->show();
}

} // namespace ombrelo
