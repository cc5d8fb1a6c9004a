#pragma once

#include "OmbreloApp/Ui/Sheets/OutcomeEvidencePresenter.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace ombrelo {

// The transcript entry an outcome item rests on: who spoke, when, the words as the transcript now
// holds them and, for a corrected entry, what recognition heard before, behind a disclosure that
// starts collapsed. Read-only; every text can be selected and copied.
class OutcomeEvidenceSheet final : public QWidget {
    Q_OBJECT
public:
    OutcomeEvidenceSheet(ConversationTranscriptEntry entry, const SheetEnvironment& environment, QWidget* parent = nullptr);

    const OutcomeEvidenceView& shown() const noexcept { return m_view; }
    QLabel* evidenceLabel() const { return m_evidence; }
    QToolButton* recognitionDisclosure() const { return m_disclosure; }
    QLabel* recognitionLabel() const { return m_recognition; }
    QPushButton* doneButton() const { return m_done; }

private:
    OutcomeEvidenceView m_view;
    QLabel* m_evidence;
    QToolButton* m_disclosure = nullptr;
    QLabel* m_recognition = nullptr;
    QPushButton* m_done;
};

} // namespace ombrelo
