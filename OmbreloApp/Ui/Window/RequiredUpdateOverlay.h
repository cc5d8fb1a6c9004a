#pragma once

#include "OmbreloApp/Updates/AppVersionManifest.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace ombrelo {

class AppUpdater;
class AppVersionManifestManager;
class InterfaceLanguageManager;
class Workspace;

// What the required-update card shows. English texts; the widget localises them.
struct RequiredUpdateCardView {
    enum class Action { none, updateNow, download };

    QString message;                  // the manifest's, plain text
    QString version;                  // fills "Version %@ is required before OmbriAI can continue."
    QString detailSymbol;
    QString detail;
    bool showsReleaseNotes = false;
    QString recheckTitle;
    QString recheckSymbol;            // empty while checking
    bool recheckEnabled = true;
    Action action = Action::none;
    QString actionTitle;
    QString actionSymbol;
    QString actionToolTip;
    bool actionEnabled = false;

    friend bool operator==(const RequiredUpdateCardView&, const RequiredUpdateCardView&) = default;
};

RequiredUpdateCardView presentRequiredUpdateCard(const AppUpdatePolicy& policy, bool updaterConfigured, bool canCheckForUpdatesNow, bool isChecking);

// The blocking overlay of a required update: a dim backdrop over the whole window and a card with
// the update action, the release notes and a re-check. The window below it is disabled by its
// owner. Addresses open only through the desktop's workspace, which refuses anything but https.
class RequiredUpdateOverlay final : public QWidget {
    Q_OBJECT
public:
    RequiredUpdateOverlay(AppUpdater& updater, AppVersionManifestManager& manifest, InterfaceLanguageManager& language,
                          std::shared_ptr<Workspace> workspace, QWidget* parent = nullptr);

    void setPolicy(const std::optional<AppUpdatePolicy>& policy);
    const RequiredUpdateCardView& view() const { return m_view; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* recheckButton() const { return m_recheck; }
    QPushButton* releaseNotesButton() const { return m_releaseNotes; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void performAction();

    AppUpdater& m_updater;
    AppVersionManifestManager& m_manifest;
    InterfaceLanguageManager& m_language;
    std::shared_ptr<Workspace> m_workspace;
    std::optional<AppUpdatePolicy> m_policy;
    RequiredUpdateCardView m_view;
    QWidget* m_card;
    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_requirement;
    QLabel* m_detailIcon;
    QLabel* m_detail;
    QPushButton* m_releaseNotes;
    QPushButton* m_recheck;
    QPushButton* m_action;
};

} // namespace ombrelo
