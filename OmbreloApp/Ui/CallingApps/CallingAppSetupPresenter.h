#pragma once

#include "OmbreloApp/CallingApps/CallingAppSetupModel.h"
#include "OmbreloApp/Ui/Window/ButtonView.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// What the calling-app setup page reads of the setup model, the view model and its own filter.
struct CallingAppSetupSnapshot {
    std::vector<InstalledCallingApp> installedApps;
    std::optional<QString> selectedAppID;
    bool isConfiguring = false;
    std::optional<CallingAppSetupStatus> status;
    QString searchQuery;
    std::optional<QString> chatMicrophoneName; // the view model's virtual devices, when it has them
    std::optional<QString> chatSpeakerName;
    bool isCallingAppAudioRouteAvailable = false;
    bool isBusy = false;
    bool isConversationRunning = false; // a call would end with a restart of the calling app
};

struct CallingAppRowView {
    QString id;
    QString name;
    QString stateText;
    QString stateColor; // "green", "secondary" or "orange"
    QString accessibleName;
    QString iconName;   // the application's own icon
    bool isSelected = false;
    bool isEnabled = true;
    friend bool operator==(const CallingAppRowView&, const CallingAppRowView&) = default;
};

struct CallingAppBadgeView {
    QString text;
    QString symbol;
    QString color;
    friend bool operator==(const CallingAppBadgeView&, const CallingAppBadgeView&) = default;
};

struct CallingAppGuidanceView {
    QString title;
    QString titleSymbol;
    QString titleColor;          // "primary" or "orange"
    QStringList notes;           // plain notes under the title
    std::optional<CallingAppBadgeView> symbolNote; // the availability note or the automatic-setup note
    QStringList steps;           // numbered from 1
    QString footnote;
    bool isWeb = false;
    friend bool operator==(const CallingAppGuidanceView&, const CallingAppGuidanceView&) = default;
};

struct CallingAppStatusAreaView {
    enum class Content { none, virtualAudioUnavailable, status };
    Content content = Content::none;
    CallingAppSetupStatus::Kind kind = CallingAppSetupStatus::Kind::progress;
    QString title;
    QString detail;
    QString symbol;          // empty: a progress spinner
    QString color;           // the kind's colour
    std::optional<ButtonView> button; // "Reload", "Open Settings" or "Restart <app>"
    bool buttonRestartsApp = false;
    friend bool operator==(const CallingAppStatusAreaView&, const CallingAppStatusAreaView&) = default;
};

struct CallingAppActionView {
    enum class Kind { openWebSetup, openApp, automaticSetup };
    Kind kind = Kind::openApp;
    ButtonView button;
    bool isDefault = false; // takes Return
    friend bool operator==(const CallingAppActionView&, const CallingAppActionView&) = default;
};

struct CallingAppSetupPageView {
    QString listTitle;
    QString countText;
    ButtonView refresh;
    bool showsFilter = false;
    QString filterPlaceholder;
    enum class ListContent { noApps, noMatches, rows };
    ListContent listContent = ListContent::noApps;
    QString emptyTitle;
    QString emptyDetail;
    std::vector<CallingAppRowView> rows;

    bool hasSelection = false;
    QString noSelectionText;
    QString appName;
    QString appIconName;
    std::vector<CallingAppBadgeView> badges;
    CallingAppGuidanceView guidance;
    QString routingTitle;
    QString microphoneTitle;
    QString microphoneName;
    QString speakerTitle;
    QString speakerName;
    CallingAppStatusAreaView statusArea;
    QString accessNote;
    std::vector<CallingAppActionView> actions; // left to right
    friend bool operator==(const CallingAppSetupPageView&, const CallingAppSetupPageView&) = default;
};

namespace CallingAppSetupPresenter {
std::vector<InstalledCallingApp> filteredApps(const std::vector<InstalledCallingApp>& apps, const QString& searchQuery);
CallingAppSetupPageView present(const CallingAppSetupSnapshot& snapshot, const InterfaceLanguageManager& language);
} // namespace CallingAppSetupPresenter

} // namespace ombrelo
