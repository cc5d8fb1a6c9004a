#pragma once

#include "OmbreloApp/Ui/Window/AppSettingsSection.h"
#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrelo {

// The catalogue of the settings sheet's pages: raw value, English title and subtitle, symbol.
namespace AppSettingsSectionInfo {
QString rawValue(AppSettingsSection section);
// Exactly one of the nine raw values; any other text (also one differing in case) gives none.
std::optional<AppSettingsSection> fromRawValue(const QString& raw);
QString title(AppSettingsSection section);
QString subtitle(AppSettingsSection section);
QString symbol(AppSettingsSection section);
// How the detail column frames the page: the calling-app page fills the column itself.
bool isScrolled(AppSettingsSection section);
bool isCard(AppSettingsSection section);
int columnSpacing(AppSettingsSection section);
} // namespace AppSettingsSectionInfo

// One row of a device menu: its English text (or a name shown as it is), the device it stands for
// (none: the system default) and whether it can be chosen.
struct AudioDeviceMenuRow {
    QString text;
    std::optional<std::uint32_t> deviceID;
    bool isEnabled = true;

    friend bool operator==(const AudioDeviceMenuRow&, const AudioDeviceMenuRow&) = default;
};

struct AudioDeviceMenuView {
    std::vector<AudioDeviceMenuRow> rows;
    std::optional<int> chosenRow; // none: the selection names a device that is not listed
    bool isEnabled = true;

    friend bool operator==(const AudioDeviceMenuView&, const AudioDeviceMenuView&) = default;
};

namespace AudioSettingsPresenter {
bool isAvailable(const std::optional<AudioDeviceInfo>& device, const std::vector<AudioDeviceInfo>& devices);
AudioDeviceMenuView deviceMenu(const std::vector<AudioDeviceInfo>& devices, const std::optional<AudioDeviceInfo>& defaultDevice,
                               const std::optional<std::uint32_t>& selection, bool isBusy);
// The same for the microphone (input) or speaker (output) picker: with no physical device listed
// (every one is made by software) its face says "No physical microphone found" / "No physical
// speaker found" instead of a system default that cannot be used.
AudioDeviceMenuView deviceMenu(AudioScope scope, const std::vector<AudioDeviceInfo>& devices,
                               const std::optional<AudioDeviceInfo>& defaultDevice, const std::optional<std::uint32_t>& selection,
                               bool isBusy);
} // namespace AudioSettingsPresenter

// The Translation page's first switch.
struct FastResponsesView {
    bool isEnabled = true;
    QString toolTip;      // English
    bool showsLockNote = false;

    friend bool operator==(const FastResponsesView&, const FastResponsesView&) = default;
};
FastResponsesView fastResponsesView(bool isRunning, bool isBusy);

// The Updates page.
struct UpdateSettingsView {
    bool switchEnabled = false;
    bool switchOn = false;
    QString description; // English
    bool checkNowEnabled = false;

    friend bool operator==(const UpdateSettingsView&, const UpdateSettingsView&) = default;
};
UpdateSettingsView updateSettingsView(bool isConfigured, bool automaticallyChecks, bool canCheckNow);

// The Data transfer page, from its two switches and the lock.
struct DataTransferPageView {
    bool controlsEnabled = true;
    QString sessionNote;       // English
    QString sessionNoteSymbol;
    bool sessionNoteIsWarning = false;
    bool showsSessionDataRow = false;
    ButtonView exportButton;
    ButtonView importButton;
    bool showsLockNote = false;

    friend bool operator==(const DataTransferPageView&, const DataTransferPageView&) = default;
};
DataTransferPageView dataTransferPageView(bool canEdit, bool includesSessions);

// The account sheet's picture: only https, or http to a loopback host, is ever fetched.
namespace AccountAvatar {
constexpr qsizetype kMaximumBytes = 1024 * 1024;
constexpr int kTimeoutMilliseconds = 10'000;
bool isFetchable(const std::optional<QUrl>& url);
} // namespace AccountAvatar

// The site page of the account ("profile") or the privacy policy ("privacy"): the backend's base
// address with one path component appended; none when the address is not usable.
std::optional<QUrl> sitePageURL(const std::optional<QUrl>& baseURL, const QString& path);

} // namespace ombrelo
