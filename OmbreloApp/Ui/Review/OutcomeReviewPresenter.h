#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewCandidate.h"
#include "OmbreloApp/Ui/Window/ButtonView.h"

#include <QSet>
#include <QString>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// What the review page reads of the view model.
struct OutcomeReviewInput {
    WorkOutcomeBundle outcome;
    OutcomeReviewRecord review;
    bool isCurrent = true;
    bool isSaving = false;
    bool canUndo = false;
    QSet<OutcomeTemplateDestination> enabledDestinations;
};

// Colours as roles, so presenters stay free of widgets.
enum class ReviewTint { secondary, accent, green, orange, blue, red, indigo };

// One entry of the "Export/Share" menu.
struct OutcomeReviewMenuEntry {
    enum class Kind { copyResult, copySection, markdown, actionsCSV, calendar, email };
    Kind kind = Kind::copyResult;
    QString title;
    QString symbol;
    // The "Copy section" submenu: each section with its title.
    std::vector<std::pair<OutcomeTemplateSection, QString>> sections;
};

struct OutcomeReviewHeaderView {
    QString title;
    QString statusText;
    QString statusSymbol;
    ReviewTint statusTint = ReviewTint::green;
    QString guidance;
    bool showsUndo = false;
    ButtonView undo;
    QString menuTitle;
    bool isMenuEnabled = false;
    QString menuHelp;
    std::vector<OutcomeReviewMenuEntry> menuEntries;
};
OutcomeReviewHeaderView presentOutcomeReviewHeader(const OutcomeReviewInput& input, const InterfaceLanguageManager& language);

// A group's heading: its title, symbol, tint and count.
struct OutcomeReviewSectionHeaderView {
    QString title;
    QString symbol;
    ReviewTint tint = ReviewTint::accent;
    QString count;
};
struct OutcomeReviewGroupViews {
    OutcomeReviewSectionHeaderView attention;
    OutcomeReviewSectionHeaderView regular;
    OutcomeReviewSectionHeaderView resolved;
};
OutcomeReviewGroupViews presentOutcomeReviewGroups(const OutcomeReviewGroups& groups, const InterfaceLanguageManager& language);

// The summary card in its mode.
struct OutcomeSummaryCardView {
    enum class Content { editor, excluded, text };
    QString heading;
    QString badgeText;
    QString badgeSymbol;
    ReviewTint badgeTint = ReviewTint::orange;
    Content content = Content::text;
    QString text;          // the reviewed summary, verbatim, for Content::text
    QString excludedText;  // for Content::excluded
    QString editorTitle;
    bool showsButtons = false;
    // In edit mode.
    ButtonView cancel;
    ButtonView saveEdit;
    // In display mode.
    bool showsUseOriginal = false;
    ButtonView useOriginal;
    ButtonView edit;
    ButtonView exclude;
};
OutcomeSummaryCardView presentOutcomeSummaryCard(const OutcomeReviewInput& input, bool isEditingSummary, const QString& editedSummary,
                                                 const InterfaceLanguageManager& language);
// What "Edit" starts the summary editor with.
QString summaryEditorStartText(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review);

struct OutcomeFinishBarView {
    bool showsRow = false;
    bool showsProgress = false;
    QString statusText;
    bool showsBatch = false;
    ButtonView batch;
    ButtonView finish;
    bool showsFinishedLabel = false;
    QString finishedText;
    bool showsTranscriptNote = false;
    QString transcriptNote;
};
OutcomeFinishBarView presentOutcomeFinishBar(const OutcomeReviewInput& input, const OutcomeReviewGroups& groups,
                                             const InterfaceLanguageManager& language);

// "Summary", "Decisions", ... in the interface language.
QString outcomeSectionTitle(OutcomeTemplateSection section, const InterfaceLanguageManager& language);

} // namespace ombrelo
