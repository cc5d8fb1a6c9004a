#pragma once

#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <vector>


class QPushButton;

namespace ombrelo {
struct ConfirmationDialogView;
}

namespace ombrelo {

struct MainWindowContext;

// The three confirmations over the signed-in window, each a window-modal message box with one
// cancel button: a fresh request for a work result, the reminder offer after a finished review,
// and a replacement profile for a saved session whose profile was deleted.
class ConfirmationDialogHost final : public QObject {
    Q_OBJECT
public:
    ConfirmationDialogHost(MainWindowContext& window, QWidget* parent);
    ~ConfirmationDialogHost() override;

    QMessageBox* freshOutcomeDialog() const { return m_fresh; }
    QMessageBox* reminderOfferDialog() const { return m_reminders; }
    QMessageBox* replacementProfileDialog() const { return m_replacement; }

    // Re-reads the cells and the view model's offer (also on every change of them).
    void sync();
    // The dialogs show only over the signed-in interface.
    void setActive(bool active);

private:
    void showFreshOutcome();
    void showReminderOffer();
    void showReplacementProfile();
    QMessageBox* makeBox(const ConfirmationDialogView& view, std::vector<QPushButton*>* added = nullptr);

    MainWindowContext& m_window;
    QPointer<QWidget> m_parent;
    QPointer<QMessageBox> m_fresh;
    QPointer<QMessageBox> m_reminders;
    QPointer<QMessageBox> m_replacement;
    // The offer the open (or last) reminder dialog was shown for; a new offer shows it again.
    std::vector<WorkItemIndexEntry> m_offeredItems;
    int m_viewModelSubscription = 0;
    bool m_syncPosted = false;
    bool m_active = true;
};

} // namespace ombrelo
