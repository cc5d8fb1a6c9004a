/*
 * Builds the page's fixed widgets once, then keeps them current with values that presenter
 * functions derive from the input. A change comes in through setInput(), which swaps the input and
 * calls refresh(); that regroups the candidates first, because the groups and the finish bar read
 * m_groups. A click goes the other way, through a callback to the owner, and the review on the
 * page changes when the owner passes in a new input. Folding, the summary draft and the editing
 * flag are the view's own and survive a new input. m_rows ties candidate ids to row widgets, so a
 * row can change group without being rebuilt.
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewView.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRow.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/MenuButton.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

// One group of candidates: its heading (a disclosure control when it folds) and its rows.
struct OutcomeReviewView::Group {
    // The widgets belong to their Qt parents; a Group holds plain pointers, so destroying it
    // deletes no widget.
    QWidget* box = nullptr;
    QToolButton* disclosure = nullptr; // none: always open
    QLabel* title = nullptr;
    QLabel* count = nullptr;
    // Rows sit in a widget of their own, apart from the heading, so folding hides them with a
    // single setVisible().
    QWidget* rows = nullptr;
    QVBoxLayout* rowLayout = nullptr;
};

namespace {

// Declared early because build() calls it; the definition further down is in the same unnamed
// namespace and so is the same function.
std::unique_ptr<OutcomeReviewView::Group> makeReviewGroup(QWidget* parent, QVBoxLayout* into, bool folds, QObject* receiver,
                                                          std::function<void(bool)> toggled);

} // namespace

// The tracker and the language manager are kept by reference and must outlive the view. The clock
// is shared and may be null.
OutcomeReviewView::OutcomeReviewView(OutcomeReviewInput input, OutcomeReviewCallbacks callbacks, FirstOutcomeOnboardingTracker& onboarding,
                                     InterfaceLanguageManager& language, std::shared_ptr<Clock> clock, QWidget* parent)
    : QScrollArea(parent), m_input(std::move(input)), m_callbacks(std::move(callbacks)), m_onboarding(onboarding), m_language(language),
      m_clock(std::move(clock)) {
    // build() must come first: refresh() writes to the widgets and groups through pointers it does
    // not test.
    build();
    refresh();
    connect(&m_onboarding, &FirstOutcomeOnboardingTracker::changed, this, [this] { refreshHeader(); });
    // Rows hold texts of their own, so they are retranslated first; refresh() then sets the page's
    // texts again through the presenters. Using this as the context object ends both connections
    // when the view is destroyed.
    connect(&m_language, &InterfaceLanguageManager::selectionChanged, this, [this] {
        for (auto& [id, row] : m_rows)
            if (row) row->retranslate();
        refresh();
    });
}

// Defaulted here, where Group is complete: the unique_ptr members need its full definition to
// delete it, and the header only declares it.
OutcomeReviewView::~OutcomeReviewView() = default;

// Time stamp for the reviews this view creates: the injected clock if there is one, otherwise the
// system time in UTC.
QDateTime OutcomeReviewView::now() const { return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc(); }

// Null means either an id with no row or a row already destroyed, since the QPointer clears
// itself. placeRows() treats both alike and makes a new row.
OutcomeReviewCandidateRow* OutcomeReviewView::rowFor(const QUuid& candidateID) const {
    const auto found = m_rows.find(candidateID);
    return found == m_rows.end() ? nullptr : found->second.data();
}

QMenu* OutcomeReviewView::exportMenu() const { return m_exportMenu->menu(); }

// Qt sends a show event each time the page becomes visible again, so the flag limits the
// onboarding step to the first one. The same flag tells setInput() that the user has had the page
// in front of them.
void OutcomeReviewView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        m_onboarding.advance(FirstOutcomeOnboardingStage::reviewEvidence);
    }
}

void OutcomeReviewView::setInput(OutcomeReviewInput input) {
    // Worked out before the move below overwrites the old status. Only the change itself counts:
    // going from another status to completed gives true, while completed to completed gives false,
    // so later inputs for a finished review do not advance the onboarding again.
    const bool becameCompleted = m_input.review.status != OutcomeReviewStatus::completed && input.review.status == OutcomeReviewStatus::completed;
    m_input = std::move(input);
    if (becameCompleted && m_hasAppeared) m_onboarding.advance(FirstOutcomeOnboardingStage::publishLocally);
    refresh();
}

void OutcomeReviewView::build() {
    setAccessibleName(m_language.localized(QStringLiteral("Outcome review")));
    // Lets the canvas follow the viewport's width, which the centring below depends on.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The scroll bar stays: Qt 6.4's accessible scroll area reads a child by an index it does not
    // check, so a scroll bar hiding while a screen reader walks the area (an editor closing shrinks
    // the page) made the program read a stale pointer and crash.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* canvas = new QWidget(this);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    // The column has the only stretch factor, so it grows first, up to 900. The two side stretches
    // then share what is left: a canvas 1300 wide leaves 200 on each side.
    column->setMaximumWidth(900);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* page = new QVBoxLayout(column);
    page->setContentsMargins(22, 22, 22, 22);
    page->setSpacing(18);
    page->setAlignment(Qt::AlignTop);
    setWidget(canvas);

    buildBanner(column, page);
    buildHeader(column, page);
    buildSummary(column, page);

    // The three groups.
    m_attention = makeReviewGroup(column, page, false, this, {});
    // The handler stores the new state before refreshing, because refreshGroups() reads the flag
    // to show or hide the rows. It reuses m_groups, as folding does not change which candidate
    // belongs where.
    m_regular = makeReviewGroup(column, page, true, this, [this](bool open) {
        m_regularExpanded = open;
        refreshGroups();
    });
    m_resolved = makeReviewGroup(column, page, true, this, [this](bool open) {
        m_resolvedExpanded = open;
        refreshGroups();
    });

    buildFinishBar(column, page);
    // Takes up spare height below the finish bar, so a short page keeps its sections together at
    // the top.
    page->addStretch(1);
}

// Creates the banner with empty labels; refreshHeader() supplies the texts, the close button's
// accessible name and the visibility.
void OutcomeReviewView::buildBanner(QWidget* column, QVBoxLayout* page) {
    m_banner = new QWidget(column);
    ReviewWidgets::styleCard(m_banner, QStringLiteral("onboardingBanner"), WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.06)),
                             WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.16)));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(14, 14, 14, 14);
    banner->setSpacing(12);
    auto* bannerTexts = new QVBoxLayout;
    bannerTexts->setSpacing(4);
    m_bannerTitle = makePlainLabel({}, m_banner);
    QFont bold = m_bannerTitle->font();
    bold.setBold(true);
    m_bannerTitle->setFont(bold);
    m_bannerMessage = makePlainLabel({}, m_banner);
    ReviewWidgets::setSmallFont(m_bannerMessage);
    ReviewWidgets::applyTint(m_bannerMessage, ReviewTint::secondary);
    bannerTexts->addWidget(m_bannerTitle);
    bannerTexts->addWidget(m_bannerMessage);
    banner->addLayout(bannerTexts, 1);
    m_bannerClose = new QToolButton(m_banner);
    m_bannerClose->setAutoRaise(true);
    m_bannerClose->setIcon(SymbolIcons::icon(QStringLiteral("window-close")));
    // A tool button shows its icon alone by default and falls back to the text when the icon is
    // null, so the cross still appears if the icon theme lacks this symbol.
    m_bannerClose->setText(QStringLiteral("\u2715"));
    banner->addWidget(m_bannerClose, 0, Qt::AlignTop);
    // The click only informs the tracker. Visibility is read back from shouldShow() in
    // refreshHeader().
    connect(m_bannerClose, &QToolButton::clicked, this, [this] { m_onboarding.dismiss(); });
    page->addWidget(m_banner);
}

void OutcomeReviewView::buildHeader(QWidget* column, QVBoxLayout* page) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = makePlainLabel({}, column, false);
    QFont titleFont = m_title->font();
    // Scaled from the label's own font, so the title follows the user's font size: 10 pt becomes
    // 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_status = makePlainLabel({}, column, false);
    ReviewWidgets::setSmallFont(m_status);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_status);
    titleRow->addStretch(1);
    m_guidance = makePlainLabel({}, column);
    ReviewWidgets::setSmallFont(m_guidance);
    ReviewWidgets::applyTint(m_guidance, ReviewTint::secondary);
    titles->addLayout(titleRow);
    titles->addWidget(m_guidance);
    header->addLayout(titles, 1);
    m_undo = new QPushButton(column);
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (m_callbacks.undo) m_callbacks.undo();
    });
    // refreshHeader() and exportMenu() use this button's menu() directly, so the button has to
    // carry a menu from here on.
    m_exportMenu = makeMenuButton(column);
    m_exportMenu->setIcon(SymbolIcons::icon(QStringLiteral("document-send")));
    header->addWidget(m_undo, 0, Qt::AlignTop);
    header->addWidget(m_exportMenu, 0, Qt::AlignTop);
    page->addLayout(header);
}

void OutcomeReviewView::buildSummary(QWidget* column, QVBoxLayout* page) {
    auto* summary = new QWidget(column);
    ReviewWidgets::styleCard(summary, QStringLiteral("summaryBlock"), WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.06)),
                             QStringLiteral("transparent"));
    summary->setAccessibleName(m_language.localized(QStringLiteral("Summary card")));
    auto* card = new QVBoxLayout(summary);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(10);
    auto* heading = new QHBoxLayout;
    m_summaryHeading = makePlainLabel({}, summary, false);
    QFont bold = m_summaryHeading->font();
    bold.setBold(true);
    m_summaryHeading->setFont(bold);
    m_summaryBadge = makePlainLabel({}, summary, false);
    heading->addWidget(m_summaryHeading);
    heading->addStretch(1);
    heading->addWidget(m_summaryBadge);
    card->addLayout(heading);
    m_summaryText = makePlainLabel({}, summary);
    // Lets the user select and copy the summary by mouse or keyboard while the editor is closed.
    m_summaryText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summaryExcluded = makePlainLabel({}, summary);
    ReviewWidgets::applyTint(m_summaryExcluded, ReviewTint::secondary);
    m_summaryEditor = new QPlainTextEdit(summary);
    // Tab moves on to the buttons instead of typing a tab character, so keyboard users can leave
    // the editor.
    m_summaryEditor->setTabChangesFocus(true);
    // Height follows the font, between four and twelve lines plus 12 pixels. With a line spacing
    // of 16 that is 76 to 204 pixels; longer text scrolls inside the editor.
    m_summaryEditor->setMinimumHeight(m_summaryEditor->fontMetrics().lineSpacing() * 4 + 12);
    m_summaryEditor->setMaximumHeight(m_summaryEditor->fontMetrics().lineSpacing() * 12 + 12);
    // Each keystroke updates the draft and redraws the card, so the presenter can judge the
    // buttons by the current text. Changes made by refreshSummary() itself are skipped through
    // m_applying.
    connect(m_summaryEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying) return;
        m_editedSummary = m_summaryEditor->toPlainText();
        refreshSummary();
    });
    card->addWidget(m_summaryText);
    card->addWidget(m_summaryExcluded);
    card->addWidget(m_summaryEditor);
    buildSummaryButtons(summary, card);
    page->addWidget(summary);
}

// Holds both sets of buttons in one row: Cancel and Save while editing, the others while not.
// refreshSummary() switches between them.
void OutcomeReviewView::buildSummaryButtons(QWidget* summary, QVBoxLayout* card) {
    m_summaryButtons = new QWidget(summary);
    auto* summaryButtons = new QHBoxLayout(m_summaryButtons);
    summaryButtons->setContentsMargins(0, 0, 0, 0);
    m_summaryCancel = new QPushButton(m_summaryButtons);
    m_summarySave = new QPushButton(m_summaryButtons);
    m_summaryUseOriginal = new QPushButton(m_summaryButtons);
    m_summaryEdit = new QPushButton(m_summaryButtons);
    m_summaryExclude = new QPushButton(m_summaryButtons);
    for (QPushButton* b : {m_summaryCancel, m_summarySave, m_summaryUseOriginal, m_summaryEdit, m_summaryExclude}) summaryButtons->addWidget(b);
    summaryButtons->addStretch(1);
    card->addWidget(m_summaryButtons);
    // Leaves edit mode without telling the owner. The draft text stays in m_editedSummary until
    // Edit replaces it.
    connect(m_summaryCancel, &QPushButton::clicked, this, [this] {
        m_isEditingSummary = false;
        refreshSummary();
    });
    connect(m_summarySave, &QPushButton::clicked, this, [this] {
        // Outer white space is dropped before the test, so a draft of blanks counts as empty:
        // nothing is sent and the editor stays open.
        const QString text = m_editedSummary.trimmed();
        if (text.isEmpty()) return;
        resolveSummaryWith(OutcomeItemReviewResolution::edited, text);
        m_isEditingSummary = false;
        refreshSummary();
    });
    // Confirming and excluding carry no text; only a saved edit passes one along.
    connect(m_summaryUseOriginal, &QPushButton::clicked, this, [this] { resolveSummaryWith(OutcomeItemReviewResolution::confirmed, std::nullopt); });
    connect(m_summaryExclude, &QPushButton::clicked, this, [this] { resolveSummaryWith(OutcomeItemReviewResolution::dismissed, std::nullopt); });
    connect(m_summaryEdit, &QPushButton::clicked, this, [this] {
        // The draft is set before the refresh, which copies it into the editor, and focus is given
        // once the refresh has made the editor visible.
        m_editedSummary = summaryEditorStartText(m_input.outcome, m_input.review);
        m_isEditingSummary = true;
        refreshSummary();
        m_summaryEditor->setFocus();
    });
}

// The bar has two parts: a row with progress, status and buttons, and below it the finished label
// and the transcript note. The presenter decides the visibility of each on its own.
void OutcomeReviewView::buildFinishBar(QWidget* column, QVBoxLayout* page) {
    auto* finish = new QWidget(column);
    finish->setAccessibleName(m_language.localized(QStringLiteral("Finish bar")));
    auto* finishColumn = new QVBoxLayout(finish);
    finishColumn->setContentsMargins(0, 0, 0, 0);
    finishColumn->setSpacing(10);
    auto* divider = new DividerLine(finish);
    finishColumn->addWidget(divider);
    m_finishRow = new QWidget(finish);
    auto* finishRow = new QHBoxLayout(m_finishRow);
    finishRow->setContentsMargins(0, 0, 0, 0);
    finishRow->setSpacing(12);
    m_finishProgress = new QProgressBar(m_finishRow);
    // An empty range of 0 to 0 makes Qt draw a busy indicator, with no percentage to keep up to
    // date.
    m_finishProgress->setRange(0, 0);
    m_finishProgress->setMaximumWidth(60);
    m_finishProgress->setTextVisible(false);
    m_finishStatus = makePlainLabel({}, m_finishRow);
    ReviewWidgets::setSmallFont(m_finishStatus);
    ReviewWidgets::applyTint(m_finishStatus, ReviewTint::secondary);
    m_batch = new QPushButton(m_finishRow);
    m_finish = new QPushButton(m_finishRow);
    m_finish->setDefault(true);
    finishRow->addWidget(m_finishProgress);
    finishRow->addWidget(m_finishStatus, 1);
    finishRow->addWidget(m_batch);
    finishRow->addWidget(m_finish);
    finishColumn->addWidget(m_finishRow);
    m_finished = makePlainLabel({}, finish);
    ReviewWidgets::applyTint(m_finished, ReviewTint::green);
    m_transcriptNote = makePlainLabel({}, finish);
    ReviewWidgets::setSmallFont(m_transcriptNote);
    ReviewWidgets::applyTint(m_transcriptNote, ReviewTint::orange);
    finishColumn->addWidget(m_finished);
    finishColumn->addWidget(m_transcriptNote);
    page->addWidget(finish);
    connect(m_batch, &QPushButton::clicked, this, [this] {
        if (!m_callbacks.resolveBatch) return;
        // The clear items as they are at the click.
        const OutcomeReviewGroups groups = groupOutcomeReviewCandidates(m_input.outcome, m_input.review);
        std::vector<OutcomeItemReview> reviews;
        reviews.reserve(groups.regularItems.size());
        // Each clear item becomes a confirmed review without edited text, stamped with the current
        // time. All of them go out in one call, so the owner can handle them as one step.
        for (const OutcomeReviewCandidate& candidate : groups.regularItems) reviews.push_back(candidate.confirmedReview(std::nullopt, now()));
        m_callbacks.resolveBatch(std::move(reviews));
    });
    connect(m_finish, &QPushButton::clicked, this, [this] {
        if (m_callbacks.finish) m_callbacks.finish();
    });
}

namespace {

// Makes one group and adds it to the page layout. With folds false there is no disclosure button
// and toggled is never stored, which is why the attention group can pass an empty function.
std::unique_ptr<OutcomeReviewView::Group> makeReviewGroup(QWidget* parent, QVBoxLayout* into, bool folds, QObject* receiver,
                                                          std::function<void(bool)> toggled) {
    auto group = std::make_unique<OutcomeReviewView::Group>();
    group->box = new QWidget(parent);
    auto* column = new QVBoxLayout(group->box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    if (folds) {
        group->disclosure = new QToolButton(group->box);
        group->disclosure->setCheckable(true);
        group->disclosure->setAutoRaise(true);
        group->disclosure->setArrowType(Qt::RightArrow);
        // The receiver is the connection's context object, so the handler stops with the view.
        // toggled is called without a test, so a folding group must supply it.
        QObject::connect(group->disclosure, &QToolButton::toggled, receiver, [toggled = std::move(toggled)](bool open) { toggled(open); });
        heading->addWidget(group->disclosure);
    }
    group->title = makePlainLabel({}, group->box, false);
    QFont font = group->title->font();
    font.setBold(true);
    group->title->setFont(font);
    group->count = makePlainLabel({}, group->box, false);
    ReviewWidgets::setSmallFont(group->count);
    ReviewWidgets::applyTint(group->count, ReviewTint::secondary);
    heading->addWidget(group->title);
    heading->addStretch(1);
    heading->addWidget(group->count);
    column->addLayout(heading);
    group->rows = new QWidget(group->box);
    group->rowLayout = new QVBoxLayout(group->rows);
    group->rowLayout->setContentsMargins(0, 0, 0, 0);
    group->rowLayout->setSpacing(10);
    column->addWidget(group->rows);
    into->addWidget(group->box);
    return group;
}

} // namespace

// Brings the whole page in line with m_input. Grouping runs first because refreshGroups() and
// refreshFinishBar() work from m_groups.
void OutcomeReviewView::refresh() {
    m_groups = groupOutcomeReviewCandidates(m_input.outcome, m_input.review);
    refreshHeader();
    refreshSummary();
    refreshGroups();
    refreshFinishBar();
}

// Runs on its own when the onboarding tracker changes, as well as within refresh(), so it must not
// depend on a fresh m_groups.
void OutcomeReviewView::refreshHeader() {
    m_banner->setVisible(m_onboarding.shouldShow());
    const FirstOutcomeOnboardingBannerView banner = presentFirstOutcomeOnboardingBanner(m_onboarding.stage(), m_language);
    m_banner->setAccessibleName(banner.title);
    m_bannerTitle->setText(banner.title);
    m_bannerMessage->setText(banner.message);
    m_bannerClose->setAccessibleName(banner.dismissAccessibleName);
    m_bannerClose->setToolTip(banner.dismissAccessibleName);

    const OutcomeReviewHeaderView view = presentOutcomeReviewHeader(m_input, m_language);
    m_title->setText(view.title);
    m_status->setText(view.statusText);
    m_status->setAccessibleName(view.statusText);
    ReviewWidgets::applyTint(m_status, view.statusTint);
    m_guidance->setText(view.guidance);
    m_undo->setVisible(view.showsUndo);
    ReviewWidgets::applyButton(m_undo, view.undo);
    // The visible text has its ampersands escaped, while the accessible name on the next line
    // takes the plain title, so a screen reader does not meet doubled ones.
    m_exportMenu->setText(ReviewWidgets::literalMenuText(view.menuTitle));
    m_exportMenu->setAccessibleName(view.menuTitle);
    m_exportMenu->setEnabled(view.isMenuEnabled);
    m_exportMenu->setToolTip(view.menuHelp);
    m_exportMenu->setAccessibleDescription(view.menuHelp);
    QMenu* menu = m_exportMenu->menu();
    // The menu is rebuilt on each refresh. Without clearing, every new input would append the same
    // entries again.
    menu->clear();
    using Kind = OutcomeReviewMenuEntry::Kind;
    for (const OutcomeReviewMenuEntry& entry : view.menuEntries) {
        if (entry.kind == Kind::copySection) {
            QMenu* sections = menu->addMenu(ReviewWidgets::literalMenuText(entry.title));
            for (const auto& [section, title] : entry.sections) {
                // C++17 does not allow a lambda to capture a structured binding, so the section is
                // copied into an ordinary variable first.
                const OutcomeTemplateSection chosen = section;
                sections->addAction(ReviewWidgets::literalMenuText(title), this, [this, chosen] {
                    if (m_callbacks.copySection) m_callbacks.copySection(chosen);
                });
            }
            continue;
        }
        // Pointer to the member of OutcomeReviewCallbacks that this entry triggers, which lets one
        // connect() below serve all the plain entries. For Kind::markdown, for example, it points
        // to exportMarkdown.
        std::function<void()> OutcomeReviewCallbacks::*callback = nullptr;
        switch (entry.kind) {
        case Kind::copyResult: callback = &OutcomeReviewCallbacks::copyResult; break;
        case Kind::markdown: callback = &OutcomeReviewCallbacks::exportMarkdown; break;
        case Kind::actionsCSV: callback = &OutcomeReviewCallbacks::exportActionsCSV; break;
        case Kind::calendar: callback = &OutcomeReviewCallbacks::exportCalendar; break;
        case Kind::email: callback = &OutcomeReviewCallbacks::exportEmail; break;
        case Kind::copySection: break;
        }
        QAction* action = menu->addAction(SymbolIcons::icon(entry.symbol), ReviewWidgets::literalMenuText(entry.title));
        connect(action, &QAction::triggered, this, [this, callback] {
            // Two tests: whether the kind was mapped to a member at all, and whether the owner
            // filled that member in.
            if (callback && m_callbacks.*callback) (m_callbacks.*callback)();
        });
    }
}

// Draws the summary card from the input, the editing flag and the draft. It also runs from the
// editor's textChanged signal, so it must not disturb text being typed.
void OutcomeReviewView::refreshSummary() {
    const OutcomeSummaryCardView view = presentOutcomeSummaryCard(m_input, m_isEditingSummary, m_editedSummary, m_language);
    // Held until the end of the method, so that setPlainText() below does not come back through
    // textChanged and start a second refresh inside this one.
    m_applying = true;
    m_summaryHeading->setText(view.heading);
    m_summaryBadge->setText(view.badgeText);
    m_summaryBadge->setAccessibleName(view.badgeText);
    ReviewWidgets::applyTint(m_summaryBadge, view.badgeTint);
    using Content = OutcomeSummaryCardView::Content;
    // The three widgets are alternatives: content has a single value, so at most one of them is
    // visible.
    m_summaryEditor->setVisible(view.content == Content::editor);
    m_summaryExcluded->setVisible(view.content == Content::excluded);
    m_summaryText->setVisible(view.content == Content::text);
    m_summaryText->setText(view.text);
    m_summaryText->setAccessibleName(view.text);
    m_summaryExcluded->setText(view.excludedText);
    m_summaryEditor->setAccessibleName(view.editorTitle);
    m_summaryEditor->setPlaceholderText(view.editorTitle);
    // setPlainText() resets the cursor and the undo history. While the user types, the draft
    // already equals the editor's text, so the call is skipped; it takes effect when Edit loads a
    // new starting text.
    if (m_summaryEditor->toPlainText() != m_editedSummary) m_summaryEditor->setPlainText(m_editedSummary);
    m_summaryButtons->setVisible(view.showsButtons);
    m_summaryCancel->setVisible(m_isEditingSummary);
    m_summarySave->setVisible(m_isEditingSummary);
    m_summaryUseOriginal->setVisible(!m_isEditingSummary && view.showsUseOriginal);
    m_summaryEdit->setVisible(!m_isEditingSummary);
    m_summaryExclude->setVisible(!m_isEditingSummary);
    ReviewWidgets::applyButton(m_summaryCancel, view.cancel);
    ReviewWidgets::applyButton(m_summarySave, view.saveEdit);
    ReviewWidgets::applyButton(m_summaryUseOriginal, view.useOriginal);
    ReviewWidgets::applyButton(m_summaryEdit, view.edit);
    ReviewWidgets::applyButton(m_summaryExclude, view.exclude);
    m_applying = false;
}

// Puts one row per candidate into the group, in list order, reusing rows by id. An id has one row
// for the whole page, so it should appear once across the three lists. refreshGroups() empties the
// layouts beforehand.
void OutcomeReviewView::placeRows(Group& group, const std::vector<OutcomeReviewCandidate>& candidates) {
    const bool completed = m_input.review.status == OutcomeReviewStatus::completed;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const OutcomeReviewCandidate& candidate = candidates[static_cast<std::size_t>(i)];
        const OutcomeItemReview* saved = m_input.review.review(candidate.id);
        // The saved review is copied into the row's input, so the row does not point into m_input,
        // which the next setInput() replaces.
        OutcomeReviewCandidateRowInput input{candidate, saved ? std::optional(*saved) : std::nullopt, completed, m_input.isSaving};
        OutcomeReviewCandidateRow* row = rowFor(candidate.id);
        if (!row) {
            // The onboarding moves on before the decision is handed over, and it does so even when
            // the owner set no callback.
            auto resolve = [this](OutcomeItemReview review) {
                m_onboarding.advance(FirstOutcomeOnboardingStage::finishReview);
                if (m_callbacks.resolve) m_callbacks.resolve(std::move(review));
            };
            auto openEvidence = [this](QUuid id) {
                if (m_callbacks.openEvidence) m_callbacks.openEvidence(id);
            };
            row = new OutcomeReviewCandidateRow(std::move(input), resolve, openEvidence, m_language, m_clock, group.rows);
            m_rows[candidate.id] = row;
        } else {
            // An existing row gets the new input in place, which is what keeps an open editor
            // alive across refreshes.
            row->setInput(std::move(input));
        }
        // indexOf() gives -1 for a row that is not in this layout. For candidates A, B, C and an
        // emptied layout, the rows are inserted at 0, 1 and 2.
        if (group.rowLayout->indexOf(row) != i) {
            // A row coming from another group still has that group's widget as parent, and would
            // be hidden or shown with it. Example: a regular item that gets resolved moves to the
            // resolved group's rows.
            if (row->parentWidget() != group.rows) row->setParent(group.rows);
            group.rowLayout->removeWidget(row);
            group.rowLayout->insertWidget(i, row);
        }
        // setParent() hides a widget, and a child added to a parent already on screen starts
        // hidden, so showing has to be explicit.
        row->show();
    }
}

void OutcomeReviewView::refreshGroups() {
    // Rows of candidates that left the outcome go; the rest keep their editor state.
    std::map<QUuid, bool> present;
    for (const auto* list : {&m_groups.attentionItems, &m_groups.regularItems, &m_groups.resolvedItems})
        for (const OutcomeReviewCandidate& c : *list) present[c.id] = true;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // An entry goes when its candidate is in none of the three lists or when its row was
        // already destroyed. erase() returns the next iterator, so the loop steps forward only
        // when it keeps an entry.
        if (!present.count(it->first) || !it->second) {
            // A refresh may run inside a callback that this very row started, so its deletion
            // waits for the event loop.
            if (it->second) it->second->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Take every row out of its layout first, so a row moving between groups never sits in two.
    for (Group* group : {m_attention.get(), m_regular.get(), m_resolved.get()})
        while (QLayoutItem* item = group->rowLayout->takeAt(0)) delete item;
    placeRows(*m_attention, m_groups.attentionItems);
    placeRows(*m_regular, m_groups.regularItems);
    placeRows(*m_resolved, m_groups.resolvedItems);

    const OutcomeReviewGroupViews views = presentOutcomeReviewGroups(m_groups, m_language);
    // Shared by the three groups: shown hides a whole group with its heading, open hides the rows
    // alone.
    const auto apply = [](Group& group, const OutcomeReviewSectionHeaderView& view, bool shown, bool open) {
        group.box->setVisible(shown);
        group.box->setAccessibleName(view.title);
        group.title->setText(view.title);
        ReviewWidgets::applyTint(group.title, view.tint);
        group.count->setText(view.count);
        if (group.disclosure) {
            // Without the blocker, setChecked() would emit toggled, and its handler would call
            // refreshGroups() from within itself.
            const QSignalBlocker blocker(group.disclosure);
            group.disclosure->setChecked(open);
            group.disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            group.disclosure->setAccessibleName(view.title);
        }
        group.rows->setVisible(open);
    };
    // An empty group disappears along with its heading. The attention group has no disclosure
    // button and is passed true, so its rows are open whenever it is shown.
    apply(*m_attention, views.attention, !m_groups.attentionItems.empty(), true);
    apply(*m_regular, views.regular, !m_groups.regularItems.empty(), m_regularExpanded);
    apply(*m_resolved, views.resolved, !m_groups.resolvedItems.empty(), m_resolvedExpanded);
}

// Needs m_groups to match m_input, so it runs after the grouping in refresh().
void OutcomeReviewView::refreshFinishBar() {
    const OutcomeFinishBarView view = presentOutcomeFinishBar(m_input, m_groups, m_language);
    m_finishRow->setVisible(view.showsRow);
    m_finishProgress->setVisible(view.showsProgress);
    m_finishStatus->setText(view.statusText);
    m_finishStatus->setAccessibleName(view.statusText);
    m_batch->setVisible(view.showsBatch);
    ReviewWidgets::applyButton(m_batch, view.batch);
    ReviewWidgets::applyButton(m_finish, view.finish);
    m_finished->setVisible(view.showsFinishedLabel);
    m_finished->setText(view.finishedText);
    m_finished->setAccessibleName(view.finishedText);
    m_transcriptNote->setVisible(view.showsTranscriptNote);
    m_transcriptNote->setText(view.transcriptNote);
}

// Common end of Save, Use original and Exclude. m_input is not touched here: the card shows the
// decision once the owner sends the saved review back through setInput().
void OutcomeReviewView::resolveSummaryWith(OutcomeItemReviewResolution resolution, std::optional<QString> editedText) {
    if (m_callbacks.resolveSummary) m_callbacks.resolveSummary(OutcomeSummaryReview(resolution, editedText, now()));
    m_onboarding.advance(FirstOutcomeOnboardingStage::finishReview);
}

} // namespace ombrelo
