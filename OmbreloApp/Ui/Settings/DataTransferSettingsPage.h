/*
 * Declares a settings page that hands out its own controls through read-only accessors and redraws
 * them through the refresh() hook inherited from SettingsPage.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ombrelo {

class DataTransferSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    DataTransferSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* sessionsSwitch() const { return m_sessions; }
    QCheckBox* passwordSwitch() const { return m_password; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* importButton() const { return m_import; }
    QWidget* sessionDataRow() const { return m_sessionRow; }
    QLabel* lockNote() const { return m_lock; }

protected:
    void refresh() override;

private:
    void startExport();
    void startImport();

    // These pointers have no initialisers, so the constructor has to set them before an accessor
    // or refresh() uses one.
    QCheckBox* m_sessions;
    QLabel* m_sessionNote;
    QCheckBox* m_password;
    QWidget* m_sessionRow;
    QPushButton* m_export;
    QPushButton* m_import;
    QLabel* m_lock;
};

} // namespace ombrelo
