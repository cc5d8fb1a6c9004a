/*
 * Builds the panel's widgets, then refills, shows or hides them as the state changes, adding
 * caption rows when more are needed. A signal from the state or the language manager schedules a
 * render for a later turn of the event loop; render() has the presenter make a complete view,
 * compares it with the one on screen and writes it into the widgets. Clicks go the other way,
 * through the action callbacks. Three flags link the steps: one merges render requests, one
 * records the first draw, and one carries a scroll request to the next draw.
 */
#include "OmbreloApp/Ui/Captions/ConversationOverlayView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelCards.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Makes a label with empty text: fixed symbols get theirs once in the builders, the other labels
// in each render() that draws.
QLabel* overlayLabel(QWidget* parent, double pointSize, QFont::Weight weight, const QString& color) {
    QLabel* label = makePlainLabel({}, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

QPushButton* overlayIconButton(const QString& glyph, int size, QWidget* parent) {
    auto* button = new QPushButton(glyph, parent);
    button->setFlat(true);
    button->setFixedSize(size, size);
    // Neither a click nor the Tab key gives these buttons the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Leaves the button's glyph alone. The accessible name matters because a screen reader would
// otherwise fall back to the glyph, which is the button's text.
void applyOverlayButton(QPushButton* button, const ButtonView& view) {
    button->setAccessibleName(view.accessibleName);
    button->setToolTip(view.toolTip);
    button->setEnabled(view.isEnabled);
}

void styleDockButton(QPushButton* button, bool selected) {
    {
        // setChecked() emits toggled when the value changes, and toggled is wired to the docking
        // action. Without the blocker, drawing a new position would itself request a position. The
        // inner scope ends the blocking before the style sheet is set.
        const QSignalBlocker quiet(button);
        button->setChecked(selected);
    }
    button->setStyleSheet(selected ? QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; border-radius: 4px; }")
                                         .arg(CaptionsPalette::role(SemanticRole::accent), CaptionsPalette::tint(SemanticRole::accent, WindowColors::kMaxTint))
                                   : QStringLiteral("QPushButton { color: %1; background: transparent; border: none; border-radius: 4px; }")
                                         .arg(CaptionsPalette::white(0.58)));
}

} // namespace

// The state and the language manager are held by reference and read in each render, so both must
// outlive the view. The builders run before render() because they set the widget pointers it uses.
ConversationOverlayView::ConversationOverlayView(ConversationOverlayState& state, InterfaceLanguageManager& language,
                                                 ConversationOverlayActions actions, QString bottomAnchor, int messageLaneInset,
                                                 QWidget* parent)
    : QWidget(parent), m_state(state), m_language(language), m_actions(std::move(actions)), m_inset(messageLaneInset) {
    setObjectName(QStringLiteral("captionsPanelContent"));
    setAccessibleName(QStringLiteral("Floating conversation captions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildHeader());

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(CaptionsPalette::white(0.08)));
    column->addWidget(divider);

    // Stretch factor 1 gives the spare height to the scrolling content; the header and divider
    // keep theirs.
    column->addWidget(buildContent(bottomAnchor), 1);

    connect(&m_state, &ConversationOverlayState::changed, this, &ConversationOverlayView::scheduleRender);
    connect(&m_state, &ConversationOverlayState::contentChanged, this, [this] {
        // Only marks the request. The state emits changed just before contentChanged, but the
        // render that changed schedules runs in a later turn, so it still finds this flag set.
        if (m_hasRendered) m_scrollPending = true;
    });
    connect(&m_language, &InterfaceLanguageManager::selectionChanged, this, &ConversationOverlayView::scheduleRender);
    // Draws directly rather than through the timer, so the view is filled as soon as it is
    // constructed.
    render();
}

QWidget* ConversationOverlayView::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("captionsHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the fill does not cascade to the labels and buttons
    // inside it.
    header->setStyleSheet(QStringLiteral("QWidget#captionsHeader { background-color: rgba(0, 0, 0, 26); }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(9);
    QLabel* symbol = overlayLabel(header, 12, QFont::Bold, CaptionsPalette::role(SemanticRole::accent));
    symbol->setText(QStringLiteral("CC"));
    symbol->setAccessibleName(QString());
    headerRow->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = overlayLabel(header, 10.5, QFont::DemiBold, QStringLiteral("white"));
    m_title->setWordWrap(false);
    titles->addWidget(m_title);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    m_statusDot = new QLabel(header);
    m_statusDot->setFixedSize(6, 6);
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_status = overlayLabel(header, 8, QFont::Normal, CaptionsPalette::white(0.66));
    m_status->setWordWrap(false);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    titles->addLayout(statusRow);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    headerRow->addSpacing(6);
    m_onRequestBadge = overlayLabel(header, 11, QFont::Bold, CaptionsPalette::role(SemanticRole::success));
    m_onRequestBadge->setText(QStringLiteral("\u2726"));
    m_onRequestBadge->setFixedSize(22, 22);
    m_onRequestBadge->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(m_onRequestBadge);

    headerRow->addWidget(buildDocking(header));

    m_close = overlayIconButton(QStringLiteral("\u2715"), 24, header);
    m_close->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }").arg(CaptionsPalette::white(0.72)));
    headerRow->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so each action is tested first; an action left
        // unset makes its button do nothing.
        if (m_actions.close) m_actions.close();
    });
    return header;
}

QWidget* ConversationOverlayView::buildDocking(QWidget* header) {
    auto* docking = new QWidget(header);
    docking->setObjectName(QStringLiteral("captionsDocking"));
    docking->setAttribute(Qt::WA_StyledBackground);
    docking->setStyleSheet(QStringLiteral("QWidget#captionsDocking { background-color: %1; border-radius: 6px; }").arg(CaptionsPalette::white(0.08)));
    auto* dockingRow = new QHBoxLayout(docking);
    dockingRow->setContentsMargins(2, 2, 2, 2);
    dockingRow->setSpacing(1);
    m_dockLeft = overlayIconButton(QStringLiteral("\u25E7"), 24, docking);
    m_dockRight = overlayIconButton(QStringLiteral("\u25E8"), 24, docking);
    for (QPushButton* button : {m_dockLeft, m_dockRight}) {
        // Without this, setChecked() would have no effect and toggled would not be emitted. No
        // button group makes the two exclusive: styleDockButton() is called on both each time
        // instead.
        button->setCheckable(true);
        dockingRow->addWidget(button);
    }
    // A click, a key or a screen reader's toggle: the buttons keep showing the edge in use until the
    // view model's choice comes back.
    const auto dockTo = [this](ConversationOverlayPosition position, bool chosen) {
        // Example with left in use: clicking right toggles it on, these two lines put the check
        // back on left, and then right is requested. Clicking left toggles it off, the check is
        // restored and nothing is requested, because chosen is false.
        styleDockButton(m_dockLeft, m_shown.selectedPosition == ConversationOverlayPosition::left);
        styleDockButton(m_dockRight, m_shown.selectedPosition == ConversationOverlayPosition::right);
        if (chosen && m_actions.position) m_actions.position(position);
    };
    // The connection keeps its own copy of dockTo, which holds only the view's pointer, so it
    // stays usable after this method returns.
    connect(m_dockLeft, &QPushButton::toggled, this, [dockTo](bool on) { dockTo(ConversationOverlayPosition::left, on); });
    connect(m_dockRight, &QPushButton::toggled, this, [dockTo](bool on) { dockTo(ConversationOverlayPosition::right, on); });
    return docking;
}

QScrollArea* ConversationOverlayView::buildContent(const QString& bottomAnchor) {
    m_scroll = new QScrollArea(this);
    // The content takes the viewport's width, so it follows the panel when that is resized; with
    // the horizontal bar off there is no bar for moving sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    // The empty state and the list share this column, and render() shows exactly one of them.
    contentColumn->addWidget(buildEmptyState(content));
    contentColumn->addWidget(buildList(content, bottomAnchor));
    // The scroll area takes ownership of the content here and turns its background filling on, so
    // the call that turns filling off has to come after this one.
    m_scroll->setWidget(content);
    // The scroll area fills what it holds with the style's light window colour: the panel's dark fill shows instead.
    content->setAutoFillBackground(false);
    return m_scroll;
}

QWidget* ConversationOverlayView::buildEmptyState(QWidget* content) {
    m_emptyState = new QWidget(content);
    m_emptyState->setMinimumHeight(150);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(8);
    empty->addStretch(1);
    QLabel* emptySymbol = overlayLabel(m_emptyState, 18, QFont::Bold, CaptionsPalette::role(SemanticRole::accent));
    emptySymbol->setText(QStringLiteral("\u224B"));
    emptySymbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptySymbol);
    m_emptyTitle = overlayLabel(m_emptyState, 10.5, QFont::Medium, QStringLiteral("white"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle);
    m_emptyCaption = overlayLabel(m_emptyState, 9, QFont::Normal, CaptionsPalette::white(0.66));
    m_emptyCaption->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyCaption);
    // Stretch 1 above and 2 below puts the text higher than the middle: of 90 spare pixels, about
    // 30 go above it and 60 below.
    empty->addStretch(2);
    return m_emptyState;
}

// The caption rows come in front of the loading card as the captions arrive (see render()).
QWidget* ConversationOverlayView::buildList(QWidget* content, const QString& bottomAnchor) {
    m_list = new QWidget(content);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(14, 14, 14, 14);
    m_listLayout->setSpacing(10);
    m_loading = new CaptionsLoadingCard(m_inset, m_list);
    m_suggestion = new CaptionsSuggestionCard(
        m_inset,
        [this] {
            if (m_actions.speakSuggestion) m_actions.speakSuggestion();
        },
        [this] {
            if (m_actions.dismissSuggestion) m_actions.dismissSuggestion();
        },
        [this](const QUrl& url) {
            if (m_actions.openLink) m_actions.openLink(url);
        },
        m_list);
    m_bottomMarker = new QWidget(m_list);
    // The name lets the marker be found among the child widgets. Scrolling does not look it up; it
    // goes to the scroll bar's maximum.
    m_bottomMarker->setObjectName(bottomAnchor);
    m_bottomMarker->setFixedHeight(1);
    m_listLayout->addWidget(m_loading);
    m_listLayout->addWidget(m_suggestion);
    m_listLayout->addWidget(m_bottomMarker);
    // Takes up leftover height, so a short list stays together at the top instead of spreading
    // over the viewport.
    m_listLayout->addStretch(1);
    return m_list;
}

ConversationOverlayView::~ConversationOverlayView() = default;

QPushButton* ConversationOverlayView::dockButton(ConversationOverlayPosition position) const {
    return position == ConversationOverlayPosition::left ? m_dockLeft : m_dockRight;
}

// Tests isHidden() rather than isVisible(), which is false for every row while the panel itself is
// not on screen. Rows kept for reuse but not needed now are hidden explicitly and so are not
// counted.
int ConversationOverlayView::visibleCaptionRows() const {
    int count = 0;
    for (const CaptionBubble* row : m_rows)
        if (!row->isHidden()) ++count;
    return count;
}

void ConversationOverlayView::scheduleRender() {
    if (m_renderPending) return;
    m_renderPending = true;
    // The flag is tested again because renderNow() may have drawn in the meantime; the timer then
    // has nothing to do. Passing this as context drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_renderPending) render();
    });
}

// Does nothing when no change is pending, so a caller can use it freely without adding to the
// render count.
void ConversationOverlayView::renderNow() {
    if (m_renderPending) render();
}

void ConversationOverlayView::render() {
    m_renderPending = false;
    const CaptionsOverlayView view = CaptionsOverlayPresenter::present(m_state.snapshot(), CaptionsOverlayLanguage::of(m_language));
    // An equal view ends here, leaving the widgets and the render count untouched. The first draw
    // must go through even if its view happens to equal the default m_shown, hence the extra flag.
    if (m_hasRendered && view == m_shown) return;
    // One layout pass and one paint for the whole change.
    setUpdatesEnabled(false);
    m_shown = view;
    ++m_renderCount;

    m_title->setText(view.title);
    m_title->setAccessibleName(view.title);
    m_status->setText(view.statusText);
    m_status->setAccessibleName(view.statusText);
    // A radius of 3 on the dot's 6 by 6 pixels makes it a full circle.
    m_statusDot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;")
                                   .arg(view.isLive ? CaptionsPalette::role(SemanticRole::success) : CaptionsPalette::white(0.42)));
    m_onRequestBadge->setVisible(view.onRequestBadge.has_value());
    m_onRequestBadge->setAccessibleName(view.onRequestBadge.value_or(QString()));
    m_onRequestBadge->setToolTip(view.onRequestBadge.value_or(QString()));
    applyOverlayButton(m_dockLeft, view.dockLeft);
    applyOverlayButton(m_dockRight, view.dockRight);
    applyOverlayButton(m_close, view.close);
    styleDockButton(m_dockLeft, view.selectedPosition == ConversationOverlayPosition::left);
    styleDockButton(m_dockRight, view.selectedPosition == ConversationOverlayPosition::right);

    m_emptyState->setVisible(view.showsEmptyState);
    m_list->setVisible(!view.showsEmptyState);
    m_emptyTitle->setText(view.emptyTitle);
    m_emptyTitle->setAccessibleName(view.emptyTitle);
    m_emptyCaption->setText(view.emptyCaption);

    // Rows are added but never removed. Each goes in at index m_rows.size(), which keeps captions
    // in order ahead of the loading card: starting from none, three captions take indexes 0, 1 and
    // 2 and the card moves to 3. This needs the rows to stay the first items of the layout.
    while (m_rows.size() < view.captions.size()) {
        auto* row = new CaptionBubble(
            m_inset,
            [this](const QUuid& id) {
                if (m_actions.requestSuggestion) m_actions.requestSuggestion(id);
            },
            m_list);
        m_listLayout->insertWidget(static_cast<int>(m_rows.size()), row);
        m_rows.push_back(row);
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Rows beyond the current captions are hidden, not deleted: going from three captions to
        // two refills the first two and hides the third, ready for reuse.
        const bool used = i < view.captions.size();
        if (used) m_rows[i]->apply(view.captions[i]);
        m_rows[i]->setVisible(used);
    }
    m_loading->setVisible(view.loadingRouteLine.has_value());
    if (view.loadingRouteLine) m_loading->apply(view.loadingTitle, *view.loadingRouteLine);
    m_suggestion->setVisible(view.suggestion.has_value());
    if (view.suggestion) m_suggestion->apply(*view.suggestion);
    // Painting stays off until this call, so nothing above may return early once updates are
    // disabled.
    setUpdatesEnabled(true);

    // Read before both flags are overwritten below. The first draw therefore does not scroll, and
    // one request leads to one scroll.
    const bool scrolls = m_scrollPending && m_hasRendered;
    m_hasRendered = true;
    m_scrollPending = false;
    if (scrolls) scheduleScrollToLatest();
}

void ConversationOverlayView::scheduleScrollToLatest() {
    // One turn later the new rows are laid out and the marker stands where it will.
    QTimer::singleShot(0, this, [this] {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // Start and end are read inside the delayed call, so the animation runs from where the
        // user has scrolled by then to the new maximum. The animation deletes itself when it
        // stops; the view, as its parent, deletes it if destroyed sooner.
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(180);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace ombrelo
