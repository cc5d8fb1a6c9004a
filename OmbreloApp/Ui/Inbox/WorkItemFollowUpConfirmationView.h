#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloApp/Ui/Window/StateCell.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace ombrelo {

class InterfaceLanguageManager;
class ProgressButton;

// Asks before a follow-up session draft is prepared from one work item: where it comes from,
// whether the item goes in as context (with the exact preview), Cancel and Create draft.
// `isCreating` is the window's cell, true while the draft is being prepared.
class WorkItemFollowUpConfirmationView final : public QWidget {
    Q_OBJECT
public:
    WorkItemFollowUpConfirmationView(WorkItemIndexEntry item, const StateCell<bool>& isCreating, std::function<void()> cancel,
                                     std::function<void(bool includesItemContext)> create, const SheetEnvironment& environment,
                                     QWidget* parent = nullptr);

    bool includesItemContext() const { return m_includesItemContext; }

private:
    void refresh();

    WorkItemIndexEntry m_item;
    const StateCell<bool>& m_isCreating;
    std::function<void()> m_cancel;
    std::function<void(bool)> m_create;
    InterfaceLanguageManager& m_language;
    bool m_includesItemContext = true;

    QCheckBox* m_toggle = nullptr;
    QGroupBox* m_preview = nullptr;
    QLabel* m_previewText = nullptr;
    QPushButton* m_cancelButton = nullptr;
    ProgressButton* m_createButton = nullptr;
};

} // namespace ombrelo
