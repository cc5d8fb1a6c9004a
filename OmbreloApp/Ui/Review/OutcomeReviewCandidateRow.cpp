/*
 * Builds the widgets of a review card once and then keeps them in step with the page's input and
 * the editor's state. A user action changes m_state or hands a finished review to the resolve
 * callback; refresh() then asks the presenter for a complete view and writes it into the widgets.
 * Signals raised by those writes are ignored through m_applying, so data flows from widget to
 * state only when the user acts. The row never alters m_input on a decision: a new resolution
 * appears once the page passes it back through setInput().
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRow.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/MenuButton.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

// build() has to come first because refresh() dereferences the widgets it creates. The language
// manager is held by reference and must outlive the row, while the clock is shared.
OutcomeReviewCandidateRow::OutcomeReviewCandidateRow(OutcomeReviewCandidateRowInput input, std::function<void(OutcomeItemReview)> resolve,
                                                     std::function<void(QUuid)> openEvidence, InterfaceLanguageManager& language,
                                                     std::shared_ptr<Clock> clock, QWidget* parent)
    : QFrame(parent), m_input(std::move(input)), m_resolve(std::move(resolve)), m_openEvidence(std::move(openEvidence)),
      m_language(language), m_clock(std::move(clock)) {
    build();
    refresh();
}

// Only the input is replaced. m_state stays as it is, so a review arriving in the middle of an
// edit does not reset the fields.
void OutcomeReviewCandidateRow::setInput(OutcomeReviewCandidateRowInput input) {
    m_input = std::move(input);
    refresh();
}

// Read at the moment of each decision, so a review carries the time of the click and not the time
// the card was built. Without a clock the system time in UTC is used.
QDateTime OutcomeReviewCandidateRow::now() const { return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc(); }

// The order of these calls is the order from top to bottom on the card. Texts are left empty here
// because refresh() supplies them, which also lets a language change reuse the same widgets.
void OutcomeReviewCandidateRow::build() {
    ReviewWidgets::styleCard(this, QStringLiteral("candidateRow"), QStringLiteral("palette(base)"), WindowColors::css(WindowColors::outline(palette())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    buildHeader(column);
    buildDisplay(column);
    buildEditor(column);
    buildEvidenceStrip(column);
    buildButtons(column);
}

// Only the kind label has a fixed tint. The two badges get theirs in refresh(), since it depends
// on the evidence strength and on the resolution.
void OutcomeReviewCandidateRow::buildHeader(QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_kind = makePlainLabel({}, this, false);
    ReviewWidgets::setSmallFont(m_kind, 0.85, true);
    ReviewWidgets::applyTint(m_kind, ReviewTint::secondary);
    m_evidenceBadge = makePlainLabel({}, this, false);
    ReviewWidgets::setSmallFont(m_evidenceBadge, 0.8);
    m_resolutionBadge = makePlainLabel({}, this, false);
    ReviewWidgets::setSmallFont(m_resolutionBadge, 0.8);
    header->addWidget(m_kind);
    header->addWidget(m_evidenceBadge);
    header->addWidget(m_resolutionBadge);
    header->addStretch(1);
    column->addLayout(header);
}

// Display and editor are separate container widgets so that refresh() can swap them with one
// visibility call each. The owner line is a widget of its own for the same reason: it is shown
// only for actions.
void OutcomeReviewCandidateRow::buildDisplay(QVBoxLayout* column) {
    m_display = new QWidget(this);
    auto* display = new QVBoxLayout(m_display);
    display->setContentsMargins(0, 0, 0, 0);
    display->setSpacing(6);
    m_text = makePlainLabel({}, m_display);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    display->addWidget(m_text);
    m_ownerLine = new QWidget(m_display);
    auto* ownerLine = new QHBoxLayout(m_ownerLine);
    ownerLine->setContentsMargins(0, 0, 0, 0);
    ownerLine->setSpacing(12);
    m_owner = makePlainLabel({}, m_ownerLine, false);
    m_due = makePlainLabel({}, m_ownerLine, false);
    ReviewWidgets::setSmallFont(m_owner);
    ReviewWidgets::setSmallFont(m_due);
    ownerLine->addWidget(m_owner);
    ownerLine->addWidget(m_due);
    ownerLine->addStretch(1);
    display->addWidget(m_ownerLine);
    column->addWidget(m_display);
}

void OutcomeReviewCandidateRow::buildEditor(QVBoxLayout* column) {
    m_editor = new QWidget(this);
    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(6);
    m_itemTitle = makePlainLabel({}, m_editor, false);
    m_itemField = new QPlainTextEdit(m_editor);
    // Tab moves on to the next field instead of inserting a tab character, which keeps the form
    // usable from the keyboard.
    m_itemField->setTabChangesFocus(true);
    // The field stays between two and six text lines high, plus 12 pixels. With a line spacing of
    // 16 that is 44 to 108 pixels, and longer text scrolls inside the field.
    m_itemField->setMinimumHeight(m_itemField->fontMetrics().lineSpacing() * 2 + 12);
    m_itemField->setMaximumHeight(m_itemField->fontMetrics().lineSpacing() * 6 + 12);
    editor->addWidget(m_itemTitle);
    editor->addWidget(m_itemField);
    buildOwnerEditor(editor);
    column->addWidget(m_editor);

    // Each keystroke goes into m_state and then through refresh(), which decides anew whether the
    // edit can be saved. The guard drops the signal that refresh() itself causes with
    // setPlainText(), which would otherwise start a nested refresh.
    connect(m_itemField, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying) return;
        m_state.editedText = m_itemField->toPlainText();
        refresh();
    });
}

// Holds the inputs that apply to actions only. They share one container, so refresh() hides
// responsibility, owner, due date, hint and notice together for the other kinds.
void OutcomeReviewCandidateRow::buildOwnerEditor(QVBoxLayout* editor) {
    m_ownerEditor = new QWidget(m_editor);
    auto* ownerEditor = new QVBoxLayout(m_ownerEditor);
    ownerEditor->setContentsMargins(0, 0, 0, 0);
    ownerEditor->setSpacing(6);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_responsibilityTitle = makePlainLabel({}, m_ownerEditor, false);
    segments->addWidget(m_responsibilityTitle);
    segments->addSpacing(8);
    m_responsibility = new QButtonGroup(this);
    m_responsibility->setExclusive(true);
    // The numeric value of the owner kind serves as the button id. The toggle handler casts it
    // back, and refresh() looks segments up by it without a null check, so each kind the presenter
    // lists needs a button from this loop.
    for (const WorkItemOwnerKind kind : {WorkItemOwnerKind::unassigned, WorkItemOwnerKind::me, WorkItemOwnerKind::participant}) {
        auto* segment = new QToolButton(m_ownerEditor);
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_responsibility->addButton(segment, static_cast<int>(kind));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    ownerEditor->addLayout(segments);
    auto* fields = new QHBoxLayout;
    m_ownerField = new QLineEdit(m_ownerEditor);
    m_dueField = new QLineEdit(m_ownerEditor);
    fields->addWidget(m_ownerField, 1);
    fields->addWidget(m_dueField, 1);
    ownerEditor->addLayout(fields);
    m_dueHint = makePlainLabel({}, m_ownerEditor);
    ReviewWidgets::setSmallFont(m_dueHint);
    ReviewWidgets::applyTint(m_dueHint, ReviewTint::orange);
    ownerEditor->addWidget(m_dueHint);
    m_noticeRow = new QWidget(m_ownerEditor);
    auto* notice = new QHBoxLayout(m_noticeRow);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(8);
    m_notice = makePlainLabel({}, m_noticeRow, false);
    ReviewWidgets::setSmallFont(m_notice);
    ReviewWidgets::applyTint(m_notice, ReviewTint::secondary);
    m_noticeButton = new QPushButton(m_noticeRow);
    m_noticeButton->setFlat(true);
    notice->addWidget(m_notice);
    notice->addWidget(m_noticeButton);
    notice->addStretch(1);
    ownerEditor->addWidget(m_noticeRow);
    editor->addWidget(m_ownerEditor);

    // A screen reader may toggle a segment without clicking it: the checked segment is the owner.
    connect(m_responsibility, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Switching segments toggles two buttons, the one gaining the check and the one losing it.
        // Only the gaining one names the new owner kind, so the other signal is dropped.
        if (m_applying || !checked) return;
        m_state.editedOwnerKind = static_cast<WorkItemOwnerKind>(id);
        refresh();
    });
    connect(m_ownerField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_applying) return;
        m_state.editedOwner = text;
        refresh();
    });
    // The raw text is stored even while the date is half typed. The following refresh shows or
    // hides the hint and the date-time notice and updates the save button to match.
    connect(m_dueField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_applying) return;
        m_state.editedDueDate = text;
        refresh();
    });
    // This one needs no m_applying guard: clicked is not emitted by the text and visibility
    // changes refresh() makes. The flag flips each time, so a second click restores the existing
    // due.
    connect(m_noticeButton, &QPushButton::clicked, this, [this] {
        m_state.clearsDateTimeDue = !m_state.clearsDateTimeDue;
        refresh();
    });
}

// Creates an empty one-line strip; the buttons are added by rebuildEvidence(). The content widget
// must be resizable by the scroll area because it gets its buttons only after setWidget().
void OutcomeReviewCandidateRow::buildEvidenceStrip(QVBoxLayout* column) {
    auto* evidenceScroll = new QScrollArea(this);
    evidenceScroll->setFrameShape(QFrame::NoFrame);
    evidenceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    evidenceScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    evidenceScroll->setWidgetResizable(true);
    auto* evidence = new QWidget(evidenceScroll);
    m_evidenceLayout = new QHBoxLayout(evidence);
    m_evidenceLayout->setContentsMargins(0, 0, 0, 0);
    m_evidenceLayout->setSpacing(6);
    evidenceScroll->setWidget(evidence);
    // With both scroll bars off the height can be fixed to one row of buttons: the font height
    // plus 14 pixels for their frame and padding.
    evidenceScroll->setFixedHeight(evidenceScroll->fontMetrics().height() + 14);
    m_evidenceStrip = evidenceScroll;
    column->addWidget(m_evidenceStrip);
}

// All buttons for all modes are created here in their visual order, and refresh() shows the subset
// for the current mode. Hidden buttons take no room in the layout, so the visible ones close up on
// the left.
void OutcomeReviewCandidateRow::buildButtons(QVBoxLayout* column) {
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_cancel = new QPushButton(m_buttons);
    m_saveEdit = new QPushButton(m_buttons);
    m_saveEdit->setDefault(true);
    m_reviewDue = new QPushButton(m_buttons);
    m_confirmMenu = makeMenuButton(m_buttons);
    m_confirm = new QPushButton(m_buttons);
    m_edit = new QPushButton(m_buttons);
    m_dismiss = new QPushButton(m_buttons);
    for (QWidget* b : std::initializer_list<QWidget*>{m_cancel, m_saveEdit, m_reviewDue, m_confirmMenu, m_confirm, m_edit, m_dismiss})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addWidget(m_buttons);

    // Leaves the typed values in m_state, where they do no harm: beginEditing() replaces the whole
    // state before the editor opens again.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_state.isEditing = false;
        refresh();
    });
    connect(m_saveEdit, &QPushButton::clicked, this, &OutcomeReviewCandidateRow::saveEdit);
    // A suggested due date has to be settled in the editor, so this button opens the same editor
    // as Edit instead of confirming directly.
    connect(m_reviewDue, &QPushButton::clicked, this, &OutcomeReviewCandidateRow::beginEditing);
    connect(m_edit, &QPushButton::clicked, this, &OutcomeReviewCandidateRow::beginEditing);
    // The plain confirm button is shown only for candidates that are not actions, so there is no
    // owner kind to pass. Actions are confirmed through the menu entries made in refresh().
    connect(m_confirm, &QPushButton::clicked, this, [this] { resolveWith(m_input.candidate.confirmedReview(std::nullopt, now())); });
    connect(m_dismiss, &QPushButton::clicked, this, [this] { resolveWith(candidateDismissedReview(m_input.candidate, now())); });
}

// Writes the complete view into the widgets and may be called at any time after build(). It reads
// only m_input, m_state, the language and the system time zone, so repeated calls with unchanged
// values give the same card.
void OutcomeReviewCandidateRow::refresh() {
    const OutcomeReviewCandidateRowView view = presentOutcomeReviewCandidateRow(m_input, m_state, m_language, QTimeZone::systemTimeZone());
    // From here to the end the change handlers ignore their signals. An early return added in
    // between would leave the flag set, and the row would then no longer react to typing.
    m_applying = true;
    setAccessibleName(view.kind + QStringLiteral(": ") + view.bodyText);
    m_kind->setText(view.kind);
    m_evidenceBadge->setText(view.evidenceText);
    ReviewWidgets::applyTint(m_evidenceBadge, view.evidenceTint);
    // An empty resolution text means the item is still open, in which case the badge disappears
    // altogether.
    m_resolutionBadge->setVisible(!view.resolutionText.isEmpty());
    m_resolutionBadge->setText(view.resolutionText);
    ReviewWidgets::applyTint(m_resolutionBadge, view.resolutionTint);

    m_display->setVisible(!m_state.isEditing);
    m_text->setText(view.bodyText);
    m_ownerLine->setVisible(view.showsOwnerLine);
    m_owner->setText(view.ownerText);
    m_owner->setAccessibleName(view.ownerText);
    m_due->setText(view.dueText);
    m_due->setAccessibleName(view.dueText);
    ReviewWidgets::applyTint(m_owner, view.ownerLineTint);
    ReviewWidgets::applyTint(m_due, view.ownerLineTint);

    m_editor->setVisible(m_state.isEditing);
    m_itemTitle->setText(view.itemFieldTitle);
    m_itemField->setAccessibleName(view.itemFieldTitle);
    // Written only when it differs. After a keystroke the state already equals the field, and
    // setting the text again would move the cursor to the start and discard the undo history.
    if (m_itemField->toPlainText() != m_state.editedText) m_itemField->setPlainText(m_state.editedText);
    m_ownerEditor->setVisible(view.showsOwnerEditor);
    m_responsibilityTitle->setText(view.responsibilityTitle);
    for (const auto& [kind, title] : view.responsibilitySegments) {
        QAbstractButton* segment = m_responsibility->button(static_cast<int>(kind));
        segment->setText(ReviewWidgets::literalMenuText(title));
        segment->setAccessibleName(title);
        // In an exclusive group Qt refuses to uncheck the checked button directly. The false
        // values therefore have no effect on it, and it loses its check when the matching segment
        // is set to true.
        segment->setChecked(kind == m_state.editedOwnerKind);
    }
    m_ownerField->setPlaceholderText(view.ownerFieldTitle);
    m_ownerField->setAccessibleName(view.ownerFieldTitle);
    if (m_ownerField->text() != m_state.editedOwner) m_ownerField->setText(m_state.editedOwner);
    m_dueField->setPlaceholderText(view.dueFieldTitle);
    m_dueField->setAccessibleName(view.dueFieldTitle);
    if (m_dueField->text() != m_state.editedDueDate) m_dueField->setText(m_state.editedDueDate);
    m_dueHint->setVisible(!view.dueHint.isEmpty());
    m_dueHint->setText(view.dueHint);
    m_noticeRow->setVisible(view.showsDateTimeNotice);
    m_notice->setText(view.dateTimeNotice);
    m_noticeButton->setText(ReviewWidgets::literalMenuText(view.dateTimeNoticeButton));
    m_noticeButton->setAccessibleName(view.dateTimeNoticeButton);

    rebuildEvidence(view);

    using Buttons = OutcomeReviewCandidateRowView::Buttons;
    m_buttons->setVisible(view.buttons != Buttons::none);
    // Disabling the container disables the buttons inside it as well, so no second decision can be
    // clicked while a save is running.
    m_buttons->setEnabled(view.areButtonsEnabled);
    m_cancel->setVisible(view.buttons == Buttons::editing);
    m_saveEdit->setVisible(view.buttons == Buttons::editing);
    m_reviewDue->setVisible(view.buttons == Buttons::reviewDue);
    m_confirmMenu->setVisible(view.buttons == Buttons::confirmMenu);
    m_confirm->setVisible(view.buttons == Buttons::confirm);
    // Edit is left out in the reviewDue mode because the review button already opens the editor
    // there. Dismiss stays available in each mode except editing and none.
    m_edit->setVisible(view.buttons == Buttons::confirmMenu || view.buttons == Buttons::confirm);
    m_dismiss->setVisible(view.buttons == Buttons::reviewDue || view.buttons == Buttons::confirmMenu || view.buttons == Buttons::confirm);
    ReviewWidgets::applyButton(m_cancel, view.cancel);
    ReviewWidgets::applyButton(m_saveEdit, view.saveEdit);
    ReviewWidgets::applyButton(m_reviewDue, view.reviewDue);
    ReviewWidgets::applyButton(m_confirm, view.confirm);
    ReviewWidgets::applyButton(m_edit, view.edit);
    ReviewWidgets::applyButton(m_dismiss, view.dismiss);
    m_confirmMenu->setText(ReviewWidgets::literalMenuText(view.confirmMenuTitle));
    m_confirmMenu->setAccessibleName(view.confirmMenuTitle);
    m_confirmMenu->setToolTip(view.confirmMenuToolTip);
    // The entries are rebuilt on each refresh because the participant entry is optional and the
    // titles follow the language. clear() also deletes the old actions, so they do not pile up.
    QMenu* menu = m_confirmMenu->menu();
    menu->clear();
    // The handlers read m_input when triggered, not when the menu is built, and so confirm the
    // candidate the row holds at that moment.
    menu->addAction(ReviewWidgets::literalMenuText(view.mineEntry), this, [this] { resolveWith(m_input.candidate.confirmedReview(WorkItemOwnerKind::me, now())); });
    if (view.participantEntry)
        menu->addAction(ReviewWidgets::literalMenuText(*view.participantEntry), this,
                        [this] { resolveWith(m_input.candidate.confirmedReview(WorkItemOwnerKind::participant, now())); });
    menu->addAction(ReviewWidgets::literalMenuText(view.keepUnassignedEntry), this,
                    [this] { resolveWith(m_input.candidate.confirmedReview(WorkItemOwnerKind::unassigned, now())); });
    m_applying = false;
}

void OutcomeReviewCandidateRow::rebuildEvidence(const OutcomeReviewCandidateRowView& view) {
    m_evidenceStrip->setVisible(!view.evidence.empty());
    const int existing = m_evidenceLayout->count();
    // The layout holds one item per button plus the closing stretch: two references give a count
    // of 3. A new layout has a count of 0 and is therefore filled on the first call even without
    // evidence, when only the stretch is added.
    if (existing == static_cast<int>(view.evidence.size()) + 1) return; // the candidate's evidence does not change
    // takeAt() hands over ownership of the layout item but not of its widget, so both are deleted.
    // The stretch has no widget, and deleting the null pointer does nothing.
    while (QLayoutItem* item = m_evidenceLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CandidateEvidenceButtonView& evidence : view.evidence) {
        auto* button = new QToolButton(m_evidenceLayout->parentWidget());
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(SymbolIcons::icon(QStringLiteral("bubble-quote")));
        button->setText(ReviewWidgets::literalMenuText(evidence.title));
        button->setToolTip(evidence.toolTip);
        button->setAccessibleName(m_language.localizedFormat(QStringLiteral("Evidence at %@"), {evidence.title}));
        button->setAccessibleDescription(evidence.toolTip);
        ReviewWidgets::setSmallFont(button, 0.8);
        // Copied so that the click handler can capture it by value. The view that evidence refers
        // to is a local of refresh() and is gone by the time of a click.
        const QUuid entryID = evidence.transcriptEntryID;
        connect(button, &QToolButton::clicked, this, [this, entryID] {
            if (m_openEvidence) m_openEvidence(entryID);
        });
        m_evidenceLayout->addWidget(button);
    }
    m_evidenceLayout->addStretch(1);
}

// Starts from a fresh state built from the input, so leftovers of a cancelled edit never reappear.
// Focus is set after refresh() because the field is hidden until then.
void OutcomeReviewCandidateRow::beginEditing() {
    m_state = beginCandidateEditing(m_input);
    refresh();
    m_itemField->setFocus();
}

// The review is built from the state first and the editor closed afterwards. If the values are not
// acceptable nothing changes, and the editor stays open with what was typed.
void OutcomeReviewCandidateRow::saveEdit() {
    std::optional<OutcomeItemReview> review = candidateEditedReview(m_input, m_state, now());
    if (!review) return;
    m_state.isEditing = false;
    refresh();
    // The callback runs last, when the row has already left editing mode and finished its refresh,
    // so a setInput() from inside it meets a settled row.
    resolveWith(std::move(*review));
}

// The single exit for confirmations, dismissals and edits. An empty callback is allowed and makes
// the decision a no-op.
void OutcomeReviewCandidateRow::resolveWith(OutcomeItemReview review) {
    if (m_resolve) m_resolve(std::move(review));
}

} // namespace ombrelo
