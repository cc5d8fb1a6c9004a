#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewCandidate.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"

#include <QTimeZone>

namespace ombrelo {

class InterfaceLanguageManager;

// What one candidate row is given.
struct OutcomeReviewCandidateRowInput {
    OutcomeReviewCandidate candidate;
    std::optional<OutcomeItemReview> review;
    bool isReviewCompleted = false;
    bool isSaving = false;
};

// The row's own editor state.
struct OutcomeReviewCandidateRowState {
    bool isEditing = false;
    QString editedText;
    WorkItemOwnerKind editedOwnerKind = WorkItemOwnerKind::unassigned;
    QString editedOwner;
    QString editedDueDate;
    bool clearsDateTimeDue = false;

    friend bool operator==(const OutcomeReviewCandidateRowState&, const OutcomeReviewCandidateRowState&) = default;
};

// What applies now: the edited review's fields, else the review's present ones, else the candidate's.
namespace CandidateEffective {
std::optional<QString> ownerLabel(const OutcomeReviewCandidateRowInput& input);
std::optional<QString> dueDate(const OutcomeReviewCandidateRowInput& input);
std::optional<QDateTime> dueAt(const OutcomeReviewCandidateRowInput& input);
std::optional<QString> dueTimezone(const OutcomeReviewCandidateRowInput& input);
WorkItemDuePrecision duePrecision(const OutcomeReviewCandidateRowInput& input);
} // namespace CandidateEffective

// An instant as the abbreviated date with the short time, in the given zone.
QString outcomeDateTimeText(const QDateTime& instant, const QTimeZone& zone);
// An instant's time only, short style, in the given zone.
QString outcomeTimeText(const QDateTime& instant, const QTimeZone& zone);

struct CandidateEvidenceButtonView {
    QUuid transcriptEntryID;
    QString title;   // the excerpt's start time
    QString toolTip; // the excerpt
};

struct OutcomeReviewCandidateRowView {
    enum class Buttons { none, editing, reviewDue, confirmMenu, confirm };

    QString kind;
    QString evidenceText;
    ReviewTint evidenceTint = ReviewTint::green;
    QString resolutionText; // empty: no badge
    QString resolutionSymbol;
    ReviewTint resolutionTint = ReviewTint::green;
    QString bodyText;
    bool showsOwnerLine = false;
    QString ownerText;
    QString dueText;
    ReviewTint ownerLineTint = ReviewTint::secondary;
    std::vector<CandidateEvidenceButtonView> evidence;

    // Edit mode.
    QString itemFieldTitle;
    bool showsOwnerEditor = false;
    QString responsibilityTitle;
    std::vector<std::pair<WorkItemOwnerKind, QString>> responsibilitySegments;
    QString ownerFieldTitle;
    QString dueFieldTitle;
    QString dueHint; // why "Save edit" waits for a valid date; empty otherwise
    bool showsDateTimeNotice = false;
    QString dateTimeNotice;
    QString dateTimeNoticeButton;

    Buttons buttons = Buttons::none;
    bool areButtonsEnabled = true;
    ButtonView cancel;
    ButtonView saveEdit;
    ButtonView reviewDue;
    QString confirmMenuTitle;
    QString confirmMenuToolTip;
    QString mineEntry;
    std::optional<QString> participantEntry;
    QString keepUnassignedEntry;
    ButtonView confirm;
    ButtonView edit;
    ButtonView dismiss;
};

OutcomeReviewCandidateRowView presentOutcomeReviewCandidateRow(const OutcomeReviewCandidateRowInput& input,
                                                               const OutcomeReviewCandidateRowState& state,
                                                               const InterfaceLanguageManager& language, const QTimeZone& zone);

// Whether a typed due text may be saved: blank, or exactly a real calendar day ("YYYY-MM-DD").
bool isAcceptableCandidateDueText(const QString& typed);

// "Review owner & due date" and "Edit": the editor starts from what applies now.
OutcomeReviewCandidateRowState beginCandidateEditing(const OutcomeReviewCandidateRowInput& input);
// "Save edit": the edited review, or none while the editor's values cannot be saved.
std::optional<OutcomeItemReview> candidateEditedReview(const OutcomeReviewCandidateRowInput& input, const OutcomeReviewCandidateRowState& state,
                                                       const QDateTime& now);
// "Dismiss".
OutcomeItemReview candidateDismissedReview(const OutcomeReviewCandidate& candidate, const QDateTime& now);

} // namespace ombrelo
