/*
 * Works out what a candidate row shows and turns the editor's values back into an item review,
 * without touching a widget. beginCandidateEditing() fills the editor state from the input,
 * presentOutcomeReviewCandidateRow() derives the view from both, and candidateEditedReview()
 * checks the state and builds the result. Display and saving read owner and due through the same
 * CandidateEffective functions, so what is shown is also what an edit starts from. Nothing is
 * stored between calls.
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRowPresenter.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/DateCoding.h"

#include <QLocale>

namespace ombrelo {

namespace CandidateEffective {

namespace {
// An edited review states the item completely, so a field missing from it means cleared, not
// unknown. The functions below rest on this difference.
bool isEditedReview(const OutcomeReviewCandidateRowInput& input) {
    return input.review && input.review->resolution == OutcomeItemReviewResolution::edited;
}

// Picks the value of one field from review and candidate. Suppose the candidate has the owner
// label "Design team" and the review has none: if the review is edited the result is empty,
// because the user removed the label; if it is merely confirmed, or there is no review, the result
// is "Design team".
template <typename T>
std::optional<T> effectiveOptional(const OutcomeReviewCandidateRowInput& input, std::optional<T> OutcomeItemReview::*reviewField,
                                   const std::optional<T>& candidateValue) {
    if (isEditedReview(input)) return (*input.review).*reviewField;
    if (input.review && ((*input.review).*reviewField)) return (*input.review).*reviewField;
    return candidateValue;
}
} // namespace

std::optional<QString> ownerLabel(const OutcomeReviewCandidateRowInput& input) {
    return effectiveOptional(input, &OutcomeItemReview::ownerLabel, input.candidate.ownerLabel);
}
std::optional<QString> dueDate(const OutcomeReviewCandidateRowInput& input) {
    return effectiveOptional(input, &OutcomeItemReview::dueDate, input.candidate.due.date);
}
std::optional<QDateTime> dueAt(const OutcomeReviewCandidateRowInput& input) {
    return effectiveOptional(input, &OutcomeItemReview::dueAt, input.candidate.due.at);
}
std::optional<QString> dueTimezone(const OutcomeReviewCandidateRowInput& input) {
    return effectiveOptional(input, &OutcomeItemReview::dueTimezone, input.candidate.due.timezone);
}
// The precision is not optional, so unspecified plays the part of the missing value here. An
// edited review still wins even with unspecified, which is how a cleared due stays cleared.
WorkItemDuePrecision duePrecision(const OutcomeReviewCandidateRowInput& input) {
    if (isEditedReview(input)) return input.review->duePrecision;
    if (input.review && input.review->duePrecision != WorkItemDuePrecision::unspecified) return input.review->duePrecision;
    return input.candidate.due.precision;
}

} // namespace CandidateEffective

QString outcomeDateTimeText(const QDateTime& instant, const QTimeZone& zone) {
    return DateTimeText::format(instant, DateTimeText::Style::dateTime, zone);
}

QString outcomeTimeText(const QDateTime& instant, const QTimeZone& zone) {
    return DateTimeText::format(instant, DateTimeText::Style::time, zone);
}

namespace {

// Makes a display text from a wire name: "needs_review" becomes "Needs Review". The result is then
// used as the localization key, so its spelling has to match the translated entries. Empty words,
// as left by a double underscore, are skipped to keep the spacing.
QString capitalisedWords(QString raw) {
    raw.replace(u'_', u' ');
    QStringList words = raw.split(u' ');
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// The owner kind comes from the review alone, since a candidate only suggests a label. With the
// label "Design team" and no review the text is "Unassigned · Design team"; once the kind is
// participant it is "Design team", and for me the label is ignored.
QString candidateOwnerDescription(const OutcomeReviewCandidateRowInput& input, const InterfaceLanguageManager& language) {
    const std::optional<QString> label = CandidateEffective::ownerLabel(input);
    const std::optional<WorkItemOwnerKind> kind = input.review ? input.review->ownerKind : std::nullopt;
    if (kind == WorkItemOwnerKind::me) return language.localized(QStringLiteral("Mine"));
    if (kind == WorkItemOwnerKind::participant) return label ? *label : language.localized(QStringLiteral("Participant needed"));
    if (!label) return language.localized(QStringLiteral("Unassigned"));
    return language.localizedFormat(QStringLiteral("Unassigned \u00B7 %@"), {*label});
}

// Goes from the most exact value to the least: calendar date, point in time, the generated
// wording, and finally the request for a date.
QString candidateDueLabel(const OutcomeReviewCandidateRowInput& input, const InterfaceLanguageManager& language, const QTimeZone& zone) {
    if (const auto date = CandidateEffective::dueDate(input)) return *date;
    if (const auto at = CandidateEffective::dueAt(input)) return outcomeDateTimeText(*at, zone);
    // After an edit the generated wording is skipped. Otherwise a due date the user had cleared
    // would return as text.
    const bool edited = input.review && input.review->resolution == OutcomeItemReviewResolution::edited;
    if (!edited && input.candidate.dueText) return *input.candidate.dueText;
    return language.localized(QStringLiteral("Due date needed"));
}

} // namespace

// Blank input counts as acceptable because the due date is optional. The hint in the view and the
// check before saving both use this function, so they cannot disagree.
bool isAcceptableCandidateDueText(const QString& typed) {
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() || LocalCalendarDate::isValid(trimmed);
}

// Fills the texts of all modes, even the hidden ones, and leaves it to the buttons value and the
// shows flags to say what is visible. The zone affects only how points in time are written.
OutcomeReviewCandidateRowView presentOutcomeReviewCandidateRow(const OutcomeReviewCandidateRowInput& input,
                                                               const OutcomeReviewCandidateRowState& state,
                                                               const InterfaceLanguageManager& language, const QTimeZone& zone) {
    const OutcomeReviewCandidate& candidate = input.candidate;
    OutcomeReviewCandidateRowView view;
    view.kind = language.localized(candidate.kind);
    view.evidenceText = language.localized(capitalisedWords(toWire(candidate.evidenceStrength)));
    view.evidenceTint = candidate.evidenceStrength == OutcomeEvidenceStrength::explicit_ ? ReviewTint::green : ReviewTint::orange;
    // A review that still needs review gets no badge: its text stays empty, and the row hides an
    // empty badge.
    if (input.review && input.review->resolution != OutcomeItemReviewResolution::needsReview) {
        const bool dismissed = input.review->resolution == OutcomeItemReviewResolution::dismissed;
        view.resolutionText = language.localized(capitalisedWords(toWire(input.review->resolution)));
        view.resolutionSymbol = dismissed ? QStringLiteral("close-circle") : QStringLiteral("check-circle");
        view.resolutionTint = dismissed ? ReviewTint::secondary : ReviewTint::green;
    }
    // Edited text takes precedence whatever the resolution; without it the generated text is
    // shown.
    view.bodyText = input.review && input.review->editedText ? *input.review->editedText : candidate.text;
    view.showsOwnerLine = candidate.isAction();
    if (view.showsOwnerLine) {
        view.ownerText = candidateOwnerDescription(input, language);
        view.dueText = candidateDueLabel(input, language, zone);
        view.ownerLineTint = candidate.needsOwnerConfirmation || candidate.needsDueConfirmation ? ReviewTint::orange : ReviewTint::secondary;
    }
    for (const OutcomeEvidenceReference& reference : candidate.evidence)
        view.evidence.push_back({reference.transcriptEntryID, outcomeTimeText(reference.startedAt, zone), reference.excerpt});

    view.itemFieldTitle = language.localized(QStringLiteral("Item"));
    view.showsOwnerEditor = candidate.isAction();
    view.responsibilityTitle = language.localized(QStringLiteral("Responsibility"));
    view.responsibilitySegments = {{WorkItemOwnerKind::unassigned, language.localized(QStringLiteral("Unassigned"))},
                                   {WorkItemOwnerKind::me, language.localized(QStringLiteral("Mine"))},
                                   {WorkItemOwnerKind::participant, language.localized(QStringLiteral("Participant"))}};
    // The field is the same for all owner kinds but is required for a participant, so the
    // placeholder drops the word "optional" in that case.
    view.ownerFieldTitle = state.editedOwnerKind == WorkItemOwnerKind::participant ? language.localized(QStringLiteral("Participant name"))
                                                                                   : language.localized(QStringLiteral("Owner label (optional)"));
    view.dueFieldTitle = language.localized(QStringLiteral("Due date YYYY-MM-DD (optional)"));
    if (!isAcceptableCandidateDueText(state.editedDueDate))
        view.dueHint = language.localized(QStringLiteral("Enter a real date as YYYY-MM-DD, or leave the field empty."));
    // The due field can hold only a calendar date, so an existing time of day would be invisible
    // while editing. The notice reports it as long as the field is empty; a typed date replaces
    // the old due and makes the notice pointless.
    view.showsDateTimeNotice = CandidateEffective::duePrecision(input) == WorkItemDuePrecision::dateTime && state.editedDueDate.trimmed().isEmpty();
    view.dateTimeNotice = state.clearsDateTimeDue ? language.localized(QStringLiteral("The existing date and time will be cleared."))
                                                  : language.localized(QStringLiteral("The existing date and time will be preserved."));
    view.dateTimeNoticeButton = state.clearsDateTimeDue ? language.localized(QStringLiteral("Keep due date"))
                                                        : language.localized(QStringLiteral("Clear due date"));

    view.areButtonsEnabled = !input.isSaving;
    // The first match wins. A completed review offers no buttons even if the editor is open, and
    // an open editor hides the resolving buttons. An action with an unconfirmed due date gets
    // reviewDue before the responsibility menu is considered.
    if (input.isReviewCompleted) view.buttons = OutcomeReviewCandidateRowView::Buttons::none;
    else if (state.isEditing) view.buttons = OutcomeReviewCandidateRowView::Buttons::editing;
    else if (candidate.isAction() && candidate.needsDueConfirmation) view.buttons = OutcomeReviewCandidateRowView::Buttons::reviewDue;
    else if (candidate.isAction()) view.buttons = OutcomeReviewCandidateRowView::Buttons::confirmMenu;
    else view.buttons = OutcomeReviewCandidateRowView::Buttons::confirm;

    view.cancel.title = language.localized(QStringLiteral("Cancel"));
    view.saveEdit.title = language.localized(QStringLiteral("Save edit"));
    // A trial run of the real save, so the button is enabled exactly when saving would yield a
    // review. The result is thrown away, which is why a null time is good enough.
    view.saveEdit.isEnabled = candidateEditedReview(input, state, QDateTime()).has_value();
    // Explains a disabled button when the due date is the cause; in other cases the hint is empty.
    view.saveEdit.toolTip = view.dueHint;
    view.reviewDue.title = language.localized(QStringLiteral("Review owner & due date"));
    view.reviewDue.toolTip = language.localized(QStringLiteral("Confirm or clear the suggested due date before accepting this action."));
    view.confirmMenuTitle = language.localized(QStringLiteral("Confirm responsibility"));
    view.confirmMenuToolTip = language.localized(QStringLiteral("Choose responsibility explicitly so My open and Waiting stay accurate."));
    view.mineEntry = language.localized(QStringLiteral("Mine"));
    // Offered only when the candidate names someone. Without a label a participant has to be
    // entered through the editor, which asks for the name.
    if (candidate.ownerLabel) view.participantEntry = language.localizedFormat(QStringLiteral("Participant \u00B7 %@"), {*candidate.ownerLabel});
    view.keepUnassignedEntry = language.localized(QStringLiteral("Keep unassigned"));
    view.confirm.title = language.localized(QStringLiteral("Confirm"));
    view.edit.title = language.localized(QStringLiteral("Edit"));
    view.dismiss.title = language.localized(QStringLiteral("Dismiss"));
    return view;
}

// Prefers what an earlier review decided over what was generated, so editing a second time
// continues from the last result.
OutcomeReviewCandidateRowState beginCandidateEditing(const OutcomeReviewCandidateRowInput& input) {
    OutcomeReviewCandidateRowState state;
    state.editedText = input.review && input.review->editedText ? *input.review->editedText : input.candidate.text;
    // A suggested label does not make its bearer the owner: without a decided kind the editor
    // starts at unassigned, with the label filled in beside it.
    state.editedOwnerKind = input.review && input.review->ownerKind ? *input.review->ownerKind : WorkItemOwnerKind::unassigned;
    state.editedOwner = CandidateEffective::ownerLabel(input).value_or(QString());
    // Only a calendar date is put in the field. A due with a time leaves it empty, which makes the
    // date-time notice appear.
    state.editedDueDate = CandidateEffective::dueDate(input).value_or(QString());
    state.clearsDateTimeDue = false;
    state.isEditing = true;
    return state;
}

// Returns no value if the text is blank, if an action is given to a participant without a name, or
// if the due text is not acceptable. The row then keeps its editor open.
std::optional<OutcomeItemReview> candidateEditedReview(const OutcomeReviewCandidateRowInput& input, const OutcomeReviewCandidateRowState& state,
                                                       const QDateTime& now) {
    const OutcomeReviewCandidate& candidate = input.candidate;
    if (state.editedText.trimmed().isEmpty()) return std::nullopt;
    if (candidate.isAction() && state.editedOwnerKind == WorkItemOwnerKind::participant && state.editedOwner.trimmed().isEmpty())
        return std::nullopt;
    // A due text the receiver would refuse must not close the editor and lose the edit.
    if (!isAcceptableCandidateDueText(state.editedDueDate)) return std::nullopt;

    const QString dueText = state.editedDueDate.trimmed();
    const std::optional<QDateTime> effectiveDueAt = CandidateEffective::dueAt(input);
    // An empty field alone does not mean "no due date", as it may hide a due with a time. With
    // such a due and an empty field the due is kept; after "Clear due date" it is dropped; with a
    // typed date this is false and the date takes over.
    const bool keepsDateTime = dueText.isEmpty() && !state.clearsDateTimeDue &&
                               CandidateEffective::duePrecision(input) == WorkItemDuePrecision::dateTime && effectiveDueAt;
    std::optional<WorkItemOwnerKind> ownerKind;
    std::optional<QString> ownerLabel;
    // For other kinds both values stay empty, whatever the hidden owner editor holds in the state.
    if (candidate.isAction()) {
        ownerKind = state.editedOwnerKind;
        ownerLabel = state.editedOwner;
    }
    // Left at its default if nothing was typed and no point in time is kept, which records the
    // item without a due date.
    WorkItemDue due;
    if (!dueText.isEmpty()) {
        // A typed date replaces any earlier point in time but takes over its time zone.
        due = {dueText, std::nullopt, CandidateEffective::dueTimezone(input), WorkItemDuePrecision::dateOnly};
    } else if (keepsDateTime) {
        due = {std::nullopt, effectiveDueAt, CandidateEffective::dueTimezone(input), WorkItemDuePrecision::dateTime};
    }
    return OutcomeItemReview(candidate.id, OutcomeItemReviewResolution::edited, state.editedText, ownerKind, ownerLabel, due, now);
}

// Only the id, the resolution and the time are passed on. With owner and due absent, the functions
// in CandidateEffective fall back to the candidate, so a dismissed row still shows what was
// generated.
OutcomeItemReview candidateDismissedReview(const OutcomeReviewCandidate& candidate, const QDateTime& now) {
    return OutcomeItemReview(candidate.id, OutcomeItemReviewResolution::dismissed, std::nullopt, std::nullopt, std::nullopt, {}, now);
}

} // namespace ombrelo
