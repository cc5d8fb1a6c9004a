#pragma once

#include "OmbreloApp/Ui/Settings/AppSettingsSection.h"

#include <QFrame>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class AppUpdater;
class InterfaceLanguageManager;
class TranslatorViewModel;
class ViewModelChangeWatcher;
struct MainWindowContext;

// The outlined card of the settings pages: 16 points inside, the text background, 8-point corners.
class SettingsCard final : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// A page of the settings sheet: it re-reads what it shows on the turn after the view model announced
// a change (and after the window state it reads changed).
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(MainWindowContext& window, QWidget* parent);
    ~SettingsPage() override;

protected:
    // Builds nothing; refreshes the controls from the state.
    virtual void refresh() = 0;
    void scheduleRefresh();
    QString tr_(const QString& english) const; // the interface language's text
    QVBoxLayout* column() const { return m_column; }
    // A headline with its symbol, and the wrapped secondary text under it.
    void addHeader(const QString& title, const QString& symbol, const QString& text);
    QLabel* addNote(QBoxLayout* into, const QString& text, const QString& symbol, const QString& accessibleName = {});
    // A switch whose label is a semibold title over a wrapped caption.
    QCheckBox* addSwitch(QBoxLayout* into, const QString& title, const QString& description);

    MainWindowContext& m_window;

private:
    QVBoxLayout* m_column;
    ViewModelChangeWatcher* m_watcher;
};

// The page the detail column shows for a section; the calling-app and work-results pages belong to
// other screens and stand as placeholders here.
QWidget* makeSettingsPage(AppSettingsSection section, MainWindowContext& window, AppUpdater& updater, QWidget* parent);

class AppearanceSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    AppearanceSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QToolButton* languageMenu() const { return m_menu; }

protected:
    void refresh() override;

private:
    QToolButton* m_menu;
};

// The reusable interface-language menu: a borderless menu button of the given width.
QToolButton* makeInterfaceLanguageMenu(InterfaceLanguageManager& language, int width, const QString& accessibleLabel, QWidget* parent);

class FloatingCaptionSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    FloatingCaptionSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* overlaySwitch() const { return m_switch; }
    QPushButton* leftButton() const { return m_left; }
    QPushButton* rightButton() const { return m_right; }

protected:
    void refresh() override;

private:
    QCheckBox* m_switch;
    QPushButton* m_left;
    QPushButton* m_right;
};

class AudioSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    AudioSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QComboBox* microphoneMenu() const { return m_microphone; }
    QComboBox* speakerMenu() const { return m_speaker; }
    QPushButton* reloadButton() const { return m_reload; }

protected:
    void refresh() override;

private:
    QPushButton* m_reload;
    QLabel* m_approvalNotice;
    QPushButton* m_openLoginItems;
    QWidget* m_approvalRow;
    QLabel* m_failureNotice;
    QComboBox* m_microphone;
    QComboBox* m_speaker;
    QLabel* m_liveHint;
    QProgressBar* m_level;
    QLabel* m_reloadHint;
    bool m_applying = false;
};

class TranslationSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    TranslationSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* fastResponsesSwitch() const { return m_fast; }
    QCheckBox* correctionSwitch() const { return m_correction; }
    QLabel* lockNote() const { return m_lock; }

protected:
    void refresh() override;

private:
    QCheckBox* m_fast;
    QCheckBox* m_correction;
    QLabel* m_lock;
};

class PrivacySettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    PrivacySettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* diagnosticsSwitch() const { return m_switch; }
    QPushButton* policyButton() const { return m_policy; }

protected:
    void refresh() override;

private:
    QCheckBox* m_switch;
    QPushButton* m_policy;
};

class UpdateSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    UpdateSettingsPage(MainWindowContext& window, AppUpdater& updater, QWidget* parent = nullptr);
    QCheckBox* automaticSwitch() const { return m_switch; }
    QPushButton* checkNowButton() const { return m_check; }

protected:
    void refresh() override;

private:
    AppUpdater& m_updater;
    QCheckBox* m_switch;
    QLabel* m_description;
    QPushButton* m_check;
};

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

    QCheckBox* m_sessions;
    QLabel* m_sessionNote;
    QCheckBox* m_password;
    QWidget* m_sessionRow;
    QPushButton* m_export;
    QPushButton* m_import;
    QLabel* m_lock;
};

// The privacy choice, recorded the one way the page and the prompt both use.
void recordDetailedDiagnosticsChoice(TranslatorViewModel& viewModel, bool enabled);

} // namespace ombrelo
