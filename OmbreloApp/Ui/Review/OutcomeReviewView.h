/*
 * Takes a review in through the constructor and setInput() and sends the user's decisions out
 * through callbacks, without altering its own copy of the review. The private build methods run
 * once, during construction; the refresh methods then bring the widgets in line with the input as
 * often as needed. Widgets belong to their Qt parents, so the pointers here are for access and not
 * for ownership.
 */
#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QMenu;
class QVBoxLayout;

namespace ombrelo {

class Clock;
class FirstOutcomeOnboardingTracker;
class InterfaceLanguageManager;
class OutcomeReviewCandidateRow;

// Where the review page's decisions go; none returns anything, the saved review comes back as input.
struct OutcomeReviewCallbacks {
    // Any of these functions may be left empty: the view tests each one before calling it, and the
    // click then reaches no owner.
    std::function<void(OutcomeSummaryReview)> resolveSummary;
    std::function<void(OutcomeItemReview)> resolve;
    // Receives the confirmed reviews of all regular items in one call, in place of one resolve
    // call per item.
    std::function<void(std::vector<OutcomeItemReview>)> resolveBatch;
    std::function<void()> undo;
    std::function<void()> finish;
    std::function<void(QUuid)> openEvidence;
    std::function<void()> copyResult;
    std::function<void(OutcomeTemplateSection)> copySection;
    std::function<void()> exportMarkdown;
    std::function<void()> exportActionsCSV;
    std::function<void()> exportCalendar;
    std::function<void()> exportEmail;
};

// The page on which the user reviews one generated work result: the onboarding banner, the
// header with undo and the copy and export menu, the summary card, the three groups of
// candidates and the finish bar. Everything is derived from the input each time it changes.
class OutcomeReviewView final : public QScrollArea {
    Q_OBJECT
public:
    OutcomeReviewView(OutcomeReviewInput input, OutcomeReviewCallbacks callbacks, FirstOutcomeOnboardingTracker& onboarding,
                      InterfaceLanguageManager& language, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    // Defined in the source file because Group is incomplete here.
    ~OutcomeReviewView() override;

    // A new saved review, saving state or currency; the view's own state (editor, expansion) stays.
    void setInput(OutcomeReviewInput input);
    const OutcomeReviewInput& input() const { return m_input; }

    bool isRegularReviewExpanded() const { return m_regularExpanded; }
    bool isResolvedReviewExpanded() const { return m_resolvedExpanded; }
    bool isEditingSummary() const { return m_isEditingSummary; }
    // Null if the candidate has no row at present. The row belongs to the page and may be deleted
    // after a later setInput(), so do not keep the pointer.
    OutcomeReviewCandidateRow* rowFor(const QUuid& candidateID) const;
    QMenu* exportMenu() const;

    // Public so that a helper function outside the class can name the type; its contents are known
    // to the source file alone.
    struct Group;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildBanner(QWidget* column, QVBoxLayout* page);
    void buildHeader(QWidget* column, QVBoxLayout* page);
    void buildSummary(QWidget* column, QVBoxLayout* page);
    void buildSummaryButtons(QWidget* summary, QVBoxLayout* card);
    void buildFinishBar(QWidget* column, QVBoxLayout* page);
    // Regroups the candidates and redraws all sections; the methods below each redraw one.
    void refresh();
    void refreshHeader();
    void refreshSummary();
    void refreshGroups();
    void refreshFinishBar();
    void placeRows(Group& group, const std::vector<OutcomeReviewCandidate>& candidates);
    void resolveSummaryWith(OutcomeItemReviewResolution resolution, std::optional<QString> editedText);
    QDateTime now() const;

    OutcomeReviewInput m_input;
    // Derived from m_input in refresh() and reused when a group is folded or unfolded.
    OutcomeReviewGroups m_groups;
    OutcomeReviewCallbacks m_callbacks;
    FirstOutcomeOnboardingTracker& m_onboarding;
    InterfaceLanguageManager& m_language;
    std::shared_ptr<Clock> m_clock;
    bool m_regularExpanded = false;
    bool m_resolvedExpanded = false;
    bool m_isEditingSummary = false;
    // Draft of the summary. It follows the editor on each change and is replaced when Edit is
    // clicked.
    QString m_editedSummary;
    // Set at the first show event and never reset; onboarding steps depend on it.
    bool m_hasAppeared = false;
    // True while refreshSummary() writes to the widgets, so the editor's change signal is ignored.
    bool m_applying = false;

    QWidget* m_banner = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QToolButton* m_bannerClose = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_guidance = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_exportMenu = nullptr;
    QLabel* m_summaryHeading = nullptr;
    QLabel* m_summaryBadge = nullptr;
    QLabel* m_summaryText = nullptr;
    QLabel* m_summaryExcluded = nullptr;
    QPlainTextEdit* m_summaryEditor = nullptr;
    QWidget* m_summaryButtons = nullptr;
    QPushButton* m_summaryCancel = nullptr;
    QPushButton* m_summarySave = nullptr;
    QPushButton* m_summaryUseOriginal = nullptr;
    QPushButton* m_summaryEdit = nullptr;
    QPushButton* m_summaryExclude = nullptr;
    std::unique_ptr<Group> m_attention;
    std::unique_ptr<Group> m_regular;
    std::unique_ptr<Group> m_resolved;
    // One entry per candidate id, whichever group its row is in. QPointer turns null when a row is
    // destroyed, so a stale entry can be recognised.
    std::map<QUuid, QPointer<OutcomeReviewCandidateRow>> m_rows;
    QWidget* m_finishRow = nullptr;
    QProgressBar* m_finishProgress = nullptr;
    QLabel* m_finishStatus = nullptr;
    QPushButton* m_batch = nullptr;
    QPushButton* m_finish = nullptr;
    QLabel* m_finished = nullptr;
    QLabel* m_transcriptNote = nullptr;
};

} // namespace ombrelo
