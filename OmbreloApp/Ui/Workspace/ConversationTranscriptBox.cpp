/*
 * Shows a conversation as a painted list with live widgets laid over the rows in view. setInputs()
 * is the way in: it updates the model and the flags shared with the delegate, picks the page and
 * posts scrolls. layOutRowsInView() turns estimated row heights into real ones, and
 * syncRowWidgets() then puts a BubbleRowControls over each entry in view and the suggestion cards
 * over their row. Open edits live in m_flags.editors, keyed by entry, and not in the widgets,
 * which are deleted when their row leaves the view.
 */
#include "OmbreloApp/Ui/Workspace/ConversationTranscriptBox.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/ReplySuggestionCards.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QAction>
#include <QApplication>
#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace ombrelo {

namespace {
// Visits the rows the list's viewport shows, top to bottom, with their rectangles.
template <typename Visit>
void forEachRowInView(const QAbstractItemView& list, const QAbstractItemModel& model, Visit&& visit) {
    const int height = list.viewport()->height();
    // Starts at the row under the viewport's top edge, so a long list is not walked from its
    // beginning. Where no row lies at that point the walk starts at row 0, and in an empty model
    // that index is invalid and nothing is visited.
    QModelIndex index = list.indexAt(QPoint(1, 0));
    if (!index.isValid()) index = model.index(0, 0);
    for (; index.isValid(); index = model.index(index.row() + 1, 0)) {
        const QRect rect = list.visualRect(index);
        // Rows follow one another downwards, so the first one that begins below the viewport ends
        // the walk. Rows that end above it are skipped.
        if (rect.top() >= height) break;
        if (rect.bottom() < 0) continue;
        visit(index, rect);
    }
}
} // namespace

namespace {

QToolButton* bubbleIconButton(const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(WorkspaceText::symbolIcon(symbol));
    button->setIconSize(QSize(14, 14));
    // The button can be reached with Tab, but a click on it does not take the focus from an open
    // editor.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Buttons and menus read a single & as the mark of a shortcut key, so it is doubled: "Q&A" becomes
// "Q&&A" and shows as written.
QString literalTranscriptButtonText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

} // namespace

// This and the two overrides below tell the box that rows may have moved. The signal comes after
// the base class has done its work, so a listener reads the new positions.
void TranscriptListView::updateGeometries() {
    QListView::updateGeometries();
    emit rowsMoved();
}

void TranscriptListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    emit rowsMoved();
}

void TranscriptListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    emit rowsMoved();
}

void TranscriptListView::paintEvent(QPaintEvent* event) {
    // The hook lays out the rows about to be painted, so they show at their real heights at once.
    // It can move the list and so lead back to a paint; the flag keeps it from running inside
    // itself.
    if (m_beforePaint && !m_inBeforePaint) {
        m_inBeforePaint = true;
        m_beforePaint();
        m_inBeforePaint = false;
    }
    QListView::paintEvent(event);
}

// Builds the three pages and wires the list, its delegate and the layer of row widgets together.
// The model is held by the box and not by a Qt parent, which the destructor has to allow for.
ConversationTranscriptBox::ConversationTranscriptBox(const InterfaceLanguageManager& language, TranscriptBoxActions actions, QWidget* parent)
    : QFrame(parent), m_language(language), m_actions(std::move(actions)), m_model(std::make_unique<TranscriptListModel>()) {
    setObjectName(QStringLiteral("conversationTranscriptBox"));
    setStyleSheet(QStringLiteral("#conversationTranscriptBox { background: palette(base); border: 1px solid %1; border-radius: 10px; }")
                      .arg(WindowColors::css(WindowColors::outline(palette()))));
    setMinimumHeight(280);
    m_pages = new QStackedLayout(this);

    m_listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(1, 1, 1, 1);
    m_list = new TranscriptListView(m_listPage);
    m_list->setAccessibleName(language.localized(QStringLiteral("Conversation transcript")));
    m_list->setFrameShape(QFrame::NoFrame);
    // Scroll bar values are then pixels, which the anchoring and centring below count on when they
    // add row positions to them.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the wrapping and
    // height of each bubble, which could in turn bring the bar back.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(false);
    // The box shows through; the palette keeps its Base, which the bubbles are blended over (a
    // style sheet's transparent background would empty it, and the bubbles would turn black).
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_model->setAccessibleText([this](const ConversationTranscriptEntry& entry) { return m_delegate->viewFor(entry).accessibleText; });
    m_list->setModel(m_model.get());
    m_delegate = new TranscriptDelegate(*m_model, m_flags, language, this);
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list);

    m_layer = new QWidget(m_listPage);
    m_layer->setObjectName(QStringLiteral("transcriptRowControls"));
    // The layer, the cards and the row controls share this filter, so a wheel turned over them
    // reaches the list.
    m_layer->installEventFilter(this);
    m_cards = new ReplySuggestionCards(language, m_layer);
    m_cards->hide();
    m_cards->installEventFilter(this);
    // Each callback is tested when it is used, so an action the caller left empty makes its button
    // do nothing.
    m_cards->card()->speakAction = [this] {
        if (m_actions.speakSuggestion) m_actions.speakSuggestion();
    };
    m_cards->card()->dismissAction = [this] {
        if (m_actions.dismissSuggestion) m_actions.dismissSuggestion();
    };
    m_cards->card()->openURL = [this](const QUrl& url) {
        if (m_actions.openURL) m_actions.openURL(url);
    };
    // The suggestion row is as high as the cards need at the given width, so the delegate asks the
    // widget itself.
    m_delegate->setSuggestionHeight([this](int rowWidth) { return m_cards->heightForRowWidth(rowWidth); });
    connect(m_list, &TranscriptListView::rowsMoved, this, &ConversationTranscriptBox::scheduleSync);
    // Moved rows are followed by two paths: the heights are settled right before painting, while
    // the widgets are placed by a sync posted for the next turn.
    m_list->setBeforePaint([this] { layOutRowsInView(); });

    m_emptyPage = new QWidget(this);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(28, 28, 28, 28);
    empty->setSpacing(14);
    empty->addStretch(1);
    auto* symbol = new QLabel(m_emptyPage);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(WorkspaceText::symbolIcon(QStringLiteral("conversation")).pixmap(42, 42));
    empty->addWidget(symbol);
    m_emptyTitle = makePlainLabel(language.localized(QStringLiteral("No conversation yet")), m_emptyPage);
    QFont title = m_emptyTitle->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(title);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setAccessibleName(m_emptyTitle->text());
    m_emptyMessage = makePlainLabel(QString(), m_emptyPage);
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    WindowColors::applyText(m_emptyMessage, SemanticRole::secondaryText);
    m_emptyHint = makePlainLabel(language.localized(QStringLiteral("Use the Start control in the session panel when you are ready.")), m_emptyPage);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setAccessibleName(m_emptyHint->text());
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyMessage);
    empty->addSpacing(4);
    empty->addWidget(m_emptyHint);
    empty->addStretch(1);
    // The empty page goes in first: the first page a stacked layout is given shows at once, and
    // shown, the list's page was polished and laid out in every session that has no transcript yet.
    addStackPage(*m_pages, *m_emptyPage);
    addStackPage(*m_pages, *m_listPage);

    m_loadingPage = new QWidget(this);
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    auto* progress = new QProgressBar(m_loadingPage);
    // Equal limits of 0 make the bar a busy indicator, as the length of the loading is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    loading->addWidget(progress, 0, Qt::AlignHCenter);
    QLabel* loadingText = makePlainLabel(language.localized(QStringLiteral("Loading saved conversation...")), m_loadingPage);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setAccessibleName(loadingText->text());
    loading->addWidget(loadingText);
    loading->addStretch(1);
    addStackPage(*m_pages, *m_loadingPage);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_list->verticalScrollBar()->setValue(value.toInt()); });
    updatePage();
}

ConversationTranscriptBox::~ConversationTranscriptBox() {
    // The model is a member and is destroyed before QObject deletes the child widgets. Taking it
    // away from the list first leaves the view with no pointer to it.
    m_list->setModel(nullptr);
}

ConversationTranscriptBox::Page ConversationTranscriptBox::page() const {
    if (m_pages->currentWidget() == m_loadingPage) return Page::loading;
    if (m_pages->currentWidget() == m_emptyPage) return Page::empty;
    return Page::list;
}

QString ConversationTranscriptBox::emptyTitle() const { return m_emptyTitle->text(); }
QString ConversationTranscriptBox::emptyMessage() const { return m_emptyMessage->text(); }
// Reads the hint's own hidden flag, so the answer does not depend on whether the box or its page
// is on screen.
bool ConversationTranscriptBox::showsStartHint() const { return !m_emptyHint->isHidden(); }

// Gives null for an entry whose row is out of view, since only rows in view have controls.
BubbleRowControls* ConversationTranscriptBox::controlsFor(const QUuid& entryID) const { return m_rows.value(entryID); }

// Takes a whole new state. The order matters: flags and entries first, then markers, the
// suggestion row and the page, and the sync and scrolls last, as they need the rows the earlier
// steps made. Scrolls are posted by comparing with the previous inputs, so passing the same state
// twice does not move the list.
void ConversationTranscriptBox::setInputs(const std::vector<ConversationTranscriptEntry>& entries,
                                          const std::vector<ConversationSessionMarker>& markers, const TranscriptBoxInputs& inputs) {
    const bool first = !m_hasInputs;
    const TranscriptBoxInputs before = m_inputs;
    m_inputs = inputs;
    m_hasInputs = true;

    // Flags every bubble reads: a change lays them all out again.
    const bool flagsChanged = m_flags.manualReplySuggestionEntryIDs != inputs.manualReplySuggestionEntryIDs ||
                              m_flags.canRequestManualReplySuggestion != inputs.canRequestManualReplySuggestion ||
                              m_flags.canMarkEntries != inputs.canMarkEntries || m_flags.canCorrectEntries != inputs.canCorrectEntries;
    m_flags.manualReplySuggestionEntryIDs = inputs.manualReplySuggestionEntryIDs;
    m_flags.canRequestManualReplySuggestion = inputs.canRequestManualReplySuggestion;
    m_flags.canMarkEntries = inputs.canMarkEntries;
    m_flags.canCorrectEntries = inputs.canCorrectEntries;
    const std::optional<QUuid> focusedBefore = m_flags.searchFocusedEntryID;
    m_flags.searchFocusedEntryID = inputs.searchJump ? std::optional<QUuid>(inputs.searchJump->entryID) : std::nullopt;

    // setEntries() also reports what kind of change it made; that decides below whether edits are
    // cleaned up and whether the list scrolls to its end.
    const TranscriptDiff diff = m_model->setEntries(entries);
    if (diff.kind != TranscriptDiff::Kind::none && !m_flags.editors.isEmpty()) {
        // Editing state lasts while its entry is listed.
        for (auto it = m_flags.editors.begin(); it != m_flags.editors.end();) {
            // An editor whose entry is gone is dropped, or it would stay in the map for good.
            // erase() gives the next position, so the iterator moves on only in the other case.
            if (m_model->rowOfEntry(it.key()) < 0) it = m_flags.editors.erase(it);
            else ++it;
        }
    }
    m_model->setMarkers(markers);
    if (flagsChanged) m_model->invalidateLayout();
    if (focusedBefore != m_flags.searchFocusedEntryID) {
        // The search focus is repainted, not laid out again: the entry that lost it and the one
        // that gained it are enough.
        if (focusedBefore) m_model->repaintEntry(*focusedBefore);
        if (m_flags.searchFocusedEntryID) m_model->repaintEntry(*m_flags.searchFocusedEntryID);
    }
    // Comes before updatePage() and the sync, which look at the suggestion and at the row it adds
    // to the list.
    applySuggestion();
    updatePage();
    scheduleSync();

    // The first inputs only fill the box; a jump or a suggestion that is already present in them
    // does not scroll it.
    if (first) return;
    // A jump counts only when it differs from the last one. Otherwise each later update would pull
    // the user back to the search result they had scrolled away from.
    if (inputs.searchJump && inputs.searchJump != before.searchJump) {
        const QUuid entryID = inputs.searchJump->entryID;
        scheduleScroll([this, entryID] { scrollToRowCentre(m_model->rowOfEntry(entryID)); }, QStringLiteral("search"));
    }
    if (diff.kind != TranscriptDiff::Kind::none) scheduleScroll([this] { scrollToBottom(); }, QStringLiteral("entries"));
    const bool suggestionArrived = inputs.replySuggestion && inputs.replySuggestion != before.replySuggestion;
    const bool loadingStarted = inputs.isReplySuggestionLoading && !before.isReplySuggestionLoading;
    // One scroll serves both the start of loading and the arrival of the suggestion. It goes to
    // the entry the suggestion answers, or to the end when no source is given.
    if (suggestionArrived || loadingStarted) {
        const std::optional<QUuid> source = inputs.replySuggestionSourceEntryID;
        scheduleScroll(
            [this, source] {
                if (source) scrollToRowCentre(m_model->rowOfEntry(*source));
                else scrollToBottom();
            },
            QStringLiteral("suggestion"));
    }
}

void ConversationTranscriptBox::applySuggestion() {
    SuggestionCardInput card;
    card.isUsed = m_inputs.isReplySuggestionUsed;
    card.showsSpeakAction = m_inputs.showsSpeakAction;
    card.canSpeak = m_inputs.canSpeakSuggestion;
    card.isSpeaking = m_inputs.isSpeakingSuggestion;
    // The cards are filled before the model is told, because hasContent() decides whether there is
    // a suggestion row, and the cards also give that row its height.
    m_cards->apply(m_inputs.isReplySuggestionLoading, m_inputs.pendingReplySuggestionRoute, m_inputs.replySuggestion, card);
    m_model->setSuggestionRow(m_cards->hasContent(), m_inputs.replySuggestionSourceEntryID);
    m_model->suggestionChanged();
}

void ConversationTranscriptBox::updatePage() {
    // The list page is used as soon as there is anything to show, even a suggestion without
    // entries. Loading therefore shows its own page only while there is nothing else, and a reload
    // over existing entries keeps them on screen.
    const bool nothing = m_model->entries().empty() && !m_inputs.replySuggestion && !m_inputs.isReplySuggestionLoading;
    if (m_inputs.isLoading && nothing) {
        m_pages->setCurrentWidget(m_loadingPage);
    } else if (nothing) {
        m_emptyMessage->setText(m_inputs.emptyStateMessage);
        m_emptyMessage->setAccessibleName(m_inputs.emptyStateMessage);
        // The hint tells the user how to start, so it is hidden while the session is running.
        setShown(m_emptyHint, !m_inputs.isRunning);
        m_pages->setCurrentWidget(m_emptyPage);
    } else {
        m_pages->setCurrentWidget(m_listPage);
    }
}

// Collects all the calls of one turn into a single sync: ten rowsMoved signals in a row post one
// timer. The flag is cleared before the sync runs, so rows that move during it can post the next
// one.
void ConversationTranscriptBox::scheduleSync() {
    if (m_syncPosted) return;
    m_syncPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_syncPosted = false;
        syncRowWidgets();
    });
}

// Syncs at once, for callers that need the row's widgets right away. A timer already posted still
// fires and only repeats the work.
void ConversationTranscriptBox::syncNow() {
    m_syncPosted = false;
    syncRowWidgets();
}

// Rows out of view are placed by an estimate of their height: the rows in view are laid out here
// and, when that changed a height, every row is placed again, keeping the bottom in view when it
// was or else the first row in view where it stood. Opening a session of any length thus lays out
// only what shows.
void ConversationTranscriptBox::layOutRowsInView(int anchorRow) {
    QWidget* viewport = m_list->viewport();
    // A new width changes the wrapping of each bubble, so all heights are given up. A width of 0,
    // as before the first layout, is ignored.
    if (m_delegate->rowWidth() != viewport->width() && viewport->width() > 0) {
        m_delegate->setRowWidth(viewport->width());
        m_model->invalidateLayout();
    }
    QScrollBar* bar = m_list->verticalScrollBar();
    // Real heights may be smaller than the estimates and bring further rows into view, so the work
    // is repeated until a pass changes nothing. Four passes are the limit, so it ends in any case.
    for (int pass = 0; pass < 4; ++pass) {
        m_list->layoutNow();
        bool changed = false;
        QPersistentModelIndex anchor;
        int anchorTop = 0;
        forEachRowInView(*m_list, *m_model, [&](const QModelIndex& index, const QRect& rect) {
            if (!anchor.isValid()) {
                anchor = index;
                anchorTop = rect.top();
            }
            // The call stands left of the || on purpose: the other way round, the first changed
            // row would keep the later ones from being laid out in this pass.
            changed = m_delegate->ensureLaidOut(index.row()) || changed;
        });
        if (!changed) return;
        // A caller that passes a row wants that one held still, so it replaces the first row in
        // view. Its position is read before the relayout, while the old heights still apply.
        if (anchorRow >= 0 && anchorRow < m_model->rowCount()) {
            anchor = m_model->index(anchorRow);
            anchorTop = m_list->visualRect(anchor).top();
        }
        // Read before the relayout, which changes the maximum. A value of 0 does not count as the
        // end, so a list that was not scrolled keeps its top, and neither does a call that names
        // its own row to hold.
        const bool atBottom = anchorRow < 0 && bar->value() > 0 && bar->value() >= bar->maximum();
        // The anchor then goes back to where it stood: if its top was at -10 and is now at 30, a
        // bar at 200 moves by 40 to 240.
        m_list->relayout();
        if (atBottom) bar->setValue(bar->maximum());
        else if (anchor.isValid()) bar->setValue(bar->value() + m_list->visualRect(anchor).top() - anchorTop);
    }
}

// Makes the widgets match the rows in view: it settles the heights, places the layer, creates or
// moves what is needed and removes the rest.
void ConversationTranscriptBox::syncRowWidgets() {
    QWidget* viewport = m_list->viewport();
    layOutRowsInView();
    // The layer covers exactly the viewport, so the row rectangles, given in viewport coordinates,
    // can be used for its children as they are.
    m_layer->setGeometry(QRect(viewport->mapTo(m_listPage, QPoint(0, 0)), viewport->size()));
    m_layer->raise();

    QSet<QUuid> shown;
    bool cardsShown = false;
    // On the other pages no row counts as shown, so the steps after this hide the cards and delete
    // all row controls.
    if (page() == Page::list && m_model->rowCount() > 0) {
        forEachRowInView(*m_list, *m_model, [&](const QModelIndex& index, const QRect& rect) {
            const QRect row(0, rect.top(), viewport->width(), rect.height());
            if (index.row() == m_model->suggestionRow()) {
                m_cards->placeInRow(row);
                m_cards->show();
                cardsShown = true;
                return;
            }
            const ConversationTranscriptEntry* entry = m_model->entryAt(index.row());
            if (!entry) return;
            shown.insert(entry->id());
            // A reference to the map's own slot: operator[] adds a null pointer for a new entry,
            // and the widget made below is stored by assigning to it.
            BubbleRowControls*& controls = m_rows[entry->id()];
            if (!controls) {
                controls = new BubbleRowControls(*this, entry->id(), m_layer);
                controls->installEventFilter(this);
            }
            controls->setGeometry(row);
            // An entry without an open editor gets a default edit state here, since value() adds
            // nothing to the map. A row that comes back into view gets its unsaved text from the
            // same place.
            controls->apply(m_delegate->viewFor(*entry), m_delegate->rowGeometry(index.row()), m_flags.editors.value(entry->id()));
            controls->show();
        });
    }
    if (!cardsShown) m_cards->hide();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        // Keeps the number of widgets near the number of rows in view, however long the
        // conversation is. Text being edited is not lost with them, as it is held in
        // m_flags.editors.
        delete it.value();
        it = m_rows.erase(it);
    }
}

void ConversationTranscriptBox::scheduleScroll(std::function<void()> scroll, const QString& reason) {
    // After the rows of the new state exist.
    QTimer::singleShot(0, this, [this, scroll = std::move(scroll), reason] {
        // Brings the list's positions and the scroll bar's maximum up to date before the scroll
        // reads them. When several scrolls were posted, each one stops the animation of the one
        // before, so they do not run against each other.
        m_list->layoutNow();
        scroll();
        emit scrolledBy(reason);
    });
}

void ConversationTranscriptBox::scrollToBottom() { animateTo(m_list->verticalScrollBar()->maximum(), 200); }

// Finds the scroll position that centres the row, by going there, laying out what is around it and
// measuring again. With animation on, it then returns to the user's place and moves from there.
void ConversationTranscriptBox::scrollToRowCentre(int row) {
    if (row < 0) return; // a row that is not listed leaves the position as it is
    QScrollBar* bar = m_list->verticalScrollBar();
    // The rows around the target are laid out first (rows out of view are only estimates), keeping
    // the target where it stands, so the centre is computed on real heights.
    const int start = bar->value();
    int shift = 0; // how far the relayouts moved what the user saw
    int target = start;
    for (int pass = 0; pass < 4; ++pass) {
        // The row's centre is relative to the viewport, so the bar's value is added: at 100, with
        // the centre at y 500 and a viewport 400 high, the target is 100 + 500 - 200 = 400. The
        // clamp handles rows near either end, which cannot be centred.
        target = std::clamp(bar->value() + m_list->visualRect(m_model->index(row)).center().y() - m_list->viewport()->height() / 2,
                            bar->minimum(), bar->maximum());
        // The first pass is not cut short even if the bar is already on target, because the rows
        // there may still have estimated heights.
        if (pass > 0 && target == bar->value()) break;
        bar->setValue(target);
        layOutRowsInView(row);
        // Laying out moves the bar to hold the row still. If it went from 400 to 460, the rows
        // above grew by 60, and the user's old place has moved by as much.
        shift += bar->value() - target;
    }
    target = bar->value();
    // With a start of 100 and a shift of 60 the animation begins at 160, where the rows the user
    // was looking at now lie.
    if (m_scrollAnimated) bar->setValue(std::clamp(start + shift, bar->minimum(), bar->maximum())); // the animation starts where the user was
    animateTo(target, 220);
}

void ConversationTranscriptBox::animateTo(int value, int milliseconds) {
    QScrollBar* bar = m_list->verticalScrollBar();
    // A running animation is stopped first, even when the bar is then set directly, or its next
    // step would overwrite the new position.
    m_scrollAnimation->stop();
    if (!m_scrollAnimated || bar->value() == value) {
        bar->setValue(value);
        return;
    }
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(value);
    m_scrollAnimation->setDuration(milliseconds);
    m_scrollAnimation->start();
}

bool ConversationTranscriptBox::eventFilter(QObject* watched, QEvent* event) {
    // The row widgets lie over the list: its wheel still scrolls it.
    if (event->type() == QEvent::Wheel && watched != m_list->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The event is built anew with its position in the viewport's coordinates; the remaining
        // values, phase and pixel steps included, are carried over so that touchpads scroll as
        // they do on the list.
        QWheelEvent forwarded(m_list->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QApplication::sendEvent(m_list->viewport(), &forwarded);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Does nothing for an entry that is no longer listed. An entry has one edit state, so opening the
// correction replaces a label being edited on the same entry.
void ConversationTranscriptBox::openCorrection(const QUuid& entryID) {
    const int row = m_model->rowOfEntry(entryID);
    const ConversationTranscriptEntry* entry = m_model->entryAt(row);
    if (!entry) return;
    m_flags.editors.insert(entryID, {BubbleEditor::correcting, entry->originalText()});
    // The open editor needs room in the bubble, so the row's height is worked out again before the
    // sync.
    m_model->invalidateEntry(entryID);
    // The sync cannot wait for the next turn here: the field is made by
    // BubbleRowControls::apply(), and the line below wants to give it the focus. If the row is out
    // of view there are no controls, and the edit is open without focus.
    syncNow();
    if (BubbleRowControls* controls = m_rows.value(entryID); controls && controls->correctionField()) controls->correctionField()->setFocus();
}

void ConversationTranscriptBox::openLabel(const QUuid& entryID) {
    const int row = m_model->rowOfEntry(entryID);
    const ConversationTranscriptEntry* entry = m_model->entryAt(row);
    if (!entry) return;
    // Starts with the label the entry has, or with an empty field. The steps that follow are those
    // of openCorrection().
    m_flags.editors.insert(entryID, {BubbleEditor::labelling, entry->speakerLabel().value_or(QString())});
    m_model->invalidateEntry(entryID);
    syncNow();
    if (BubbleRowControls* controls = m_rows.value(entryID); controls && controls->labelField()) controls->labelField()->setFocus();
}

void ConversationTranscriptBox::closeEditor(const QUuid& entryID) {
    // Nothing is laid out again when no editor was open. The sync is posted and not run at once,
    // as this is reached from the click of a button in the row it rearranges.
    if (!m_flags.editors.remove(entryID)) return;
    m_model->invalidateEntry(entryID);
    scheduleSync();
}

// Takes each change of an editor's text into m_flags.editors. Text that is already stored is
// ignored, which is what stops apply() and the fields' textChanged signals from calling each other
// without end.
void ConversationTranscriptBox::editText(const QUuid& entryID, const QString& text) {
    auto found = m_flags.editors.find(entryID);
    if (found == m_flags.editors.end() || found->text == text) return;
    // A copy, because the old text is still needed below to compare the number of lines.
    const BubbleEditState before = *found;
    found->text = text;
    if (found->editor == BubbleEditor::correcting) {
        // The field grows with its lines: lay the row out again when their number changes.
        const int width = m_delegate->geometryFor(*m_model->entryAt(m_model->rowOfEntry(entryID)), m_delegate->rowWidth()).editorField.width();
        // A letter that stays on its line costs no new layout; one that makes the text wrap from
        // two lines to three gives the row a new height, and the posted sync then applies the new
        // geometry.
        if (correctionEditorLines(before.text, m_delegate->fonts().callout, width) != correctionEditorLines(text, m_delegate->fonts().callout, width)) {
            m_model->invalidateEntry(entryID);
            scheduleSync();
            return;
        }
    }
    if (BubbleRowControls* controls = m_rows.value(entryID)) {
        const ConversationTranscriptEntry* entry = m_model->entryAt(m_model->rowOfEntry(entryID));
        // The row keeps its height, so only its controls are brought up to date, such as Save,
        // which turns on or off as the correction becomes non-blank or blank.
        if (entry) controls->apply(m_delegate->viewFor(*entry), m_delegate->geometryFor(*entry, m_delegate->rowWidth()), *found);
    }
}

// The edit is copied, since closing the editor removes it from the map. A blank correction is
// refused and leaves the editor open; any other text is passed on as typed, without trimming.
void ConversationTranscriptBox::saveCorrection(const QUuid& entryID) {
    const BubbleEditState edit = m_flags.editors.value(entryID);
    if (edit.editor != BubbleEditor::correcting || Text::trimmed(edit.text).isEmpty()) return;
    if (m_actions.correctEntry) m_actions.correctEntry(entryID, edit.text);
    closeEditor(entryID);
}

// Unlike a correction, an empty label is accepted and handed on as an empty string; usePartner()
// passes no label at all.
void ConversationTranscriptBox::saveLabel(const QUuid& entryID) {
    const BubbleEditState edit = m_flags.editors.value(entryID);
    if (edit.editor != BubbleEditor::labelling) return;
    if (m_actions.labelSpeaker) m_actions.labelSpeaker(entryID, edit.text);
    closeEditor(entryID);
}

void ConversationTranscriptBox::usePartner(const QUuid& entryID) {
    if (m_actions.labelSpeaker) m_actions.labelSpeaker(entryID, std::nullopt);
    closeEditor(entryID);
}

// Makes only the buttons a bubble can show at rest. The editor widgets come with ensureEditors(),
// so rows that are never edited do not pay for them. Names, icons and positions that depend on the
// entry are set by apply().
BubbleRowControls::BubbleRowControls(ConversationTranscriptBox& box, const QUuid& entryID, QWidget* parent)
    : QWidget(parent), m_box(box), m_entryID(entryID) {
    m_marker = bubbleIconButton(QStringLiteral("user-bookmarks"), this);
    m_marker->setPopupMode(QToolButton::InstantPopup);
    m_marker->setMenu(new QMenu(m_marker));
    m_label = bubbleIconButton(QStringLiteral("x-office-address-book"), this);
    m_correct = bubbleIconButton(QStringLiteral("document-edit"), this);
    m_suggestion = new QPushButton(this);
    m_suggestion->setFlat(true);
    m_suggestion->setIcon(WorkspaceText::symbolIcon(QStringLiteral("sparkles")));
    connect(m_label, &QToolButton::clicked, this, [this] { m_box.openLabel(m_entryID); });
    connect(m_correct, &QToolButton::clicked, this, [this] { m_box.openCorrection(m_entryID); });
    connect(m_suggestion, &QPushButton::clicked, this, [this] {
        if (m_box.actions().requestSuggestion) m_box.actions().requestSuggestion(m_entryID);
    });
}

void BubbleRowControls::ensureEditors() {
    // The five editor widgets are made together, so m_cancel alone tells whether they exist.
    if (m_cancel) return;
    m_labelField = new QLineEdit(this);
    m_correctionField = new QPlainTextEdit(this);
    m_correctionField->setTabChangesFocus(true);
    m_cancel = new QPushButton(this);
    m_usePartner = new QPushButton(this);
    m_save = new QPushButton(this);
    m_save->setDefault(true);
    // textChanged, not textEdited: a screen reader's edit sets the whole text without typing it.
    connect(m_labelField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The signal also fires when apply() fills the field. The stored text is then the same,
        // and editText() returns without doing anything.
        if (m_editor == BubbleEditor::labelling) m_box.editText(m_entryID, text);
    });
    connect(m_correctionField, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor == BubbleEditor::correcting) m_box.editText(m_entryID, m_correctionField->toPlainText());
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_box.closeEditor(m_entryID); });
    connect(m_usePartner, &QPushButton::clicked, this, [this] { m_box.usePartner(m_entryID); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Saves what the field shows now, whatever last changed it.
        if (m_editor == BubbleEditor::labelling) m_box.editText(m_entryID, m_labelField->text());
        if (m_editor == BubbleEditor::correcting) m_box.editText(m_entryID, m_correctionField->toPlainText());
        // The save functions read the stored edit and not the field, so the text is stored by the
        // lines above first. The branch then follows the editor that is open.
        if (m_editor == BubbleEditor::correcting) m_box.saveCorrection(m_entryID);
        else m_box.saveLabel(m_entryID);
    });
}

// Sets all the controls of one row from the view, the geometry and the edit state. It is called
// again for each sync and for typed text, so it has to leave alone what already fits. Parts that
// are hidden are not given a position.
void BubbleRowControls::apply(const BubbleView& view, const BubbleGeometry& geometry, const BubbleEditState& edit) {
    setAccessibleName(view.accessibleText);
    setShown(m_marker, view.showsMarkerMenu);
    if (view.showsMarkerMenu) {
        m_marker->setGeometry(geometry.markerButton);
        m_marker->setIcon(WorkspaceText::symbolIcon(view.markerSymbol));
        const QString title = m_box.language().localized(QStringLiteral("Mark this moment"));
        m_marker->setAccessibleName(title);
        m_marker->setToolTip(title);
        QMenu* menu = m_marker->menu();
        // The menu is built again on each call; clear() deletes the actions it owns, and their
        // connections go with them.
        menu->clear();
        for (const BubbleView::MarkerItem& item : view.markerItems) {
            QAction* action = menu->addAction(literalTranscriptButtonText(item.title));
            action->setCheckable(true);
            action->setChecked(item.isChecked);
            // The handler keeps a copy of the kind, since the item belongs to a view that need not
            // outlast this call.
            const ConversationSessionMarkerKind kind = item.kind;
            connect(action, &QAction::triggered, this, [this, kind] {
                if (m_box.actions().toggleMarker) m_box.actions().toggleMarker(m_entryID, kind);
            });
        }
    }
    setShown(m_label, view.showsLabelButton);
    if (view.showsLabelButton) {
        m_label->setGeometry(geometry.labelButton);
        m_label->setAccessibleName(m_box.language().localized(QStringLiteral("Label remote speaker")));
        m_label->setToolTip(m_label->accessibleName());
    }
    setShown(m_correct, view.showsCorrectButton);
    if (view.showsCorrectButton) {
        m_correct->setGeometry(geometry.correctButton);
        m_correct->setAccessibleName(m_box.language().localized(QStringLiteral("Correct transcript text")));
        m_correct->setToolTip(m_correct->accessibleName());
    }
    setShown(m_suggestion, view.suggestionButton.has_value());
    if (view.suggestionButton) {
        m_suggestion->setGeometry(geometry.suggestionButton);
        // Only the visible text has its & doubled. The accessible name below takes the plain
        // title, or a screen reader would meet both signs.
        m_suggestion->setText(literalTranscriptButtonText(view.suggestionButton->title));
        m_suggestion->setAccessibleName(view.suggestionButton->title);
        m_suggestion->setAccessibleDescription(view.suggestionHint);
        m_suggestion->setToolTip(view.suggestionButton->toolTip);
        m_suggestion->setEnabled(view.suggestionButton->isEnabled);
    }

    // Set before the fields are filled, because their textChanged handlers look at m_editor to
    // decide whether the change is theirs.
    m_editor = edit.editor;
    // A row whose editor was never opened stops here, without making the editor widgets. One that
    // was edited before goes on, so that they are hidden.
    if (edit.editor == BubbleEditor::none && !m_cancel) return;
    ensureEditors();
    const InterfaceLanguageManager& language = m_box.language();
    setShown(m_labelField, edit.editor == BubbleEditor::labelling);
    setShown(m_correctionField, edit.editor == BubbleEditor::correcting);
    setShown(m_cancel, edit.editor != BubbleEditor::none);
    setShown(m_save, edit.editor != BubbleEditor::none);
    setShown(m_usePartner, edit.editor == BubbleEditor::labelling && view.showsUsePartner);
    if (edit.editor == BubbleEditor::none) return;

    QRect buttons = geometry.editorButtons;
    // Places buttons from the right edge inwards and takes the used width off the free area.
    // QRect::right() is the last pixel inside, hence the + 1: with right at 299 and a width of 80
    // the button covers 220 to 299, and the next one ends at 213, 6 pixels away.
    const auto placeRight = [&buttons](QPushButton* button) {
        const int width = button->sizeHint().width();
        button->setGeometry(buttons.right() - width + 1, buttons.top(), width, buttons.height());
        buttons.setRight(buttons.right() - width - 6);
    };
    m_cancel->setText(language.localized(QStringLiteral("Cancel")));
    m_cancel->setAccessibleName(m_cancel->text());
    if (edit.editor == BubbleEditor::labelling) {
        m_labelField->setGeometry(geometry.editorField);
        m_labelField->setPlaceholderText(language.localized(QStringLiteral("Remote speaker name")));
        m_labelField->setAccessibleName(language.localized(QStringLiteral("Remote speaker name")));
        // Text that already matches is not set again, which would move the cursor to the end in
        // the middle of typing.
        if (m_labelField->text() != edit.text) m_labelField->setText(edit.text);
        m_save->setText(language.localized(QStringLiteral("Save label")));
        m_save->setEnabled(true);
        m_usePartner->setText(language.localized(QStringLiteral("Use Partner")));
        m_usePartner->setAccessibleName(m_usePartner->text());
        // The order of the calls is the order from the right: Save, then Use Partner where it is
        // offered, then Cancel. The texts are set before, as each width comes from the button's
        // size hint.
        placeRight(m_save);
        if (view.showsUsePartner) placeRight(m_usePartner);
        placeRight(m_cancel);
    } else {
        m_correctionField->setGeometry(geometry.editorField);
        m_correctionField->setPlaceholderText(language.localized(QStringLiteral("Correct transcript text")));
        m_correctionField->setAccessibleName(language.localized(QStringLiteral("Correct transcript text")));
        // As with the label, equal text is left alone; setting it would send the cursor to the
        // start of the field.
        if (m_correctionField->toPlainText() != edit.text) m_correctionField->setPlainText(edit.text);
        m_save->setText(language.localized(QStringLiteral("Save correction")));
        // Uses the same test as saveCorrection(), so the button is enabled just when a click on it
        // would save.
        m_save->setEnabled(!Text::trimmed(edit.text).isEmpty());
        placeRight(m_save);
        placeRight(m_cancel);
    }
    // Save has a different text in each mode, so its accessible name is taken after the branches
    // have set it.
    m_save->setAccessibleName(m_save->text());
}

} // namespace ombrelo
