/*
 * Declares the audio settings page, whose widgets are made once by the constructor and updated by
 * refresh(). The accessors hand out the page's own widgets, which stay owned by it.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ombrelo {

class AudioSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    AudioSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QComboBox* microphoneMenu() const { return m_microphone; }
    QComboBox* speakerMenu() const { return m_speaker; }
    QPushButton* reloadButton() const { return m_reload; }
    QPushButton* turnOnButton() const { return m_turnOn; }
    QLabel* turnOnCommand() const { return m_turnOnCommand; }
    QWidget* approvalRow() const { return m_approvalRow; }

protected:
    void refresh() override;

private:
    QPushButton* m_reload;
    QLabel* m_approvalNotice;
    QPushButton* m_turnOn;
    QLabel* m_turnOnCommand;
    QWidget* m_approvalRow;
    QLabel* m_failureNotice;
    QComboBox* m_microphone;
    QComboBox* m_speaker;
    QLabel* m_liveHint;
    QProgressBar* m_level;
    QLabel* m_reloadHint;
    // True only while refresh() refills the device boxes, so that their handlers do not take the
    // refill for a user's choice.
    bool m_applying = false;
};

} // namespace ombrelo
