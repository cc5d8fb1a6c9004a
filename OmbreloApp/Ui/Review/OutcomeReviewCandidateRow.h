/*
 * Declares a card widget that keeps three things apart: the input given by the page, the state of
 * its own editor, and the child widgets that show both. Changes to the input or the state end in
 * refresh(), which has the presenter work out what to show. Decisions go out through callbacks and
 * come back only as new input.
 */
#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRowPresenter.h"

#include <QFrame>
#include <functional>
#include <memory>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ombrelo {

class Clock;
class InterfaceLanguageManager;

// The card of one review candidate: kind, evidence and resolution badges, text, owner and due
// line, the inline editor, evidence buttons and the resolving buttons. Every decision leaves as
// one item review through `resolve`; the row changes nothing else.
class OutcomeReviewCandidateRow final : public QFrame {
    Q_OBJECT
public:
    // Either callback may be empty; the matching clicks then have no effect. The language manager
    // must live longer than the row, and a null clock means system time.
    OutcomeReviewCandidateRow(OutcomeReviewCandidateRowInput input, std::function<void(OutcomeItemReview)> resolve,
                              std::function<void(QUuid)> openEvidence, InterfaceLanguageManager& language, std::shared_ptr<Clock> clock,
                              QWidget* parent = nullptr);

    // A new review or saving state from the page; an open editor keeps its typed values.
    void setInput(OutcomeReviewCandidateRowInput input);
    const OutcomeReviewCandidateRowInput& input() const { return m_input; }
    const OutcomeReviewCandidateRowState& editorState() const { return m_state; }
    // Texts are worked out anew from the current language, while the editor state, including typed
    // values, is kept.
    void retranslate() { refresh(); }

private:
    // Runs once, from the constructor; the other build methods are its steps, and a second call
    // would create the widgets twice.
    void build();
    void buildHeader(QVBoxLayout* column);
    void buildDisplay(QVBoxLayout* column);
    void buildEditor(QVBoxLayout* column);
    void buildOwnerEditor(QVBoxLayout* editor);
    void buildEvidenceStrip(QVBoxLayout* column);
    void buildButtons(QVBoxLayout* column);
    void refresh();
    void rebuildEvidence(const OutcomeReviewCandidateRowView& view);
    void beginEditing();
    void saveEdit();
    void resolveWith(OutcomeItemReview review);
    QDateTime now() const;

    // What the page knows: candidate, review and saving flags. It is replaced as a whole by
    // setInput().
    OutcomeReviewCandidateRowInput m_input;
    // What the user is typing. It belongs to the row and is not touched by new input.
    OutcomeReviewCandidateRowState m_state;
    std::function<void(OutcomeItemReview)> m_resolve;
    std::function<void(QUuid)> m_openEvidence;
    InterfaceLanguageManager& m_language;
    std::shared_ptr<Clock> m_clock;
    // True while refresh() writes to the widgets, so that their change signals are not taken for
    // user input.
    bool m_applying = false;

    // The widgets below are owned by their Qt parents and need no delete here. They are null until
    // build() has run.
    QLabel* m_kind = nullptr;
    QLabel* m_evidenceBadge = nullptr;
    QLabel* m_resolutionBadge = nullptr;
    QWidget* m_display = nullptr;
    QLabel* m_text = nullptr;
    QWidget* m_ownerLine = nullptr;
    QLabel* m_owner = nullptr;
    QLabel* m_due = nullptr;
    QWidget* m_editor = nullptr;
    QLabel* m_itemTitle = nullptr;
    QPlainTextEdit* m_itemField = nullptr;
    QWidget* m_ownerEditor = nullptr;
    QLabel* m_responsibilityTitle = nullptr;
    // Button ids are the integer values of WorkItemOwnerKind.
    QButtonGroup* m_responsibility = nullptr;
    QLineEdit* m_ownerField = nullptr;
    QLineEdit* m_dueField = nullptr;
    QLabel* m_dueHint = nullptr;
    QWidget* m_noticeRow = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_noticeButton = nullptr;
    QWidget* m_evidenceStrip = nullptr;
    QHBoxLayout* m_evidenceLayout = nullptr;
    QWidget* m_buttons = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_saveEdit = nullptr;
    QPushButton* m_reviewDue = nullptr;
    QPushButton* m_confirmMenu = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace ombrelo
