/*
 * Works out what the settings pages show from plain values, without touching a widget. One table
 * holds the names, texts and symbols of the sections, and small functions look rows up in it or
 * say how the sheet frames a page. The view functions take flags or device lists and return a
 * fresh struct for a page to copy into its controls. Two URL helpers decide whether a picture
 * address may be fetched and build the address of a site page. Nothing here keeps state between
 * calls.
 */
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"


namespace ombrelo {

namespace {

struct SettingsSectionRow {
    AppSettingsSection section;
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* symbol;
};

// Lookups go by section or raw text, so the order matters only to the fallback in
// settingsSectionRow. raw is what fromRawValue matches: after a change to it, text holding the old
// name is no longer recognised.
constexpr SettingsSectionRow kSettingsSectionRows[] = {
    {AppSettingsSection::appearance, "appearance", "Appearance", "Choose the language used by the OmbriAI interface.", "globe"},
    {AppSettingsSection::captions, "captions", "Floating captions", "Keep live captions and suggested replies visible over calls.", "media-view-subtitles"},
    {AppSettingsSection::audio, "audio", "Audio", "Choose the physical microphone and speaker used by OmbriAI.", "audio-speakers"},
    {AppSettingsSection::callingApps, "callingApps", "Calling apps", "Open an installed calling app's audio settings and route it through OmbriAI.",
     "phone"},
    {AppSettingsSection::translation, "translation", "Translation", "Control response timing and transcript correction.", "preferences-desktop-locale"},
    {AppSettingsSection::workResults, "workResults", "Work results", "Choose reusable local views and export destinations for Outcomes.",
     "copy-filled"},
    {AppSettingsSection::dataTransfer, "dataTransfer", "Data transfer", "Export or import portable settings, profiles, and optional session data.",
     "swap-circle-filled"},
    {AppSettingsSection::privacy, "privacy", "Privacy", "Choose what diagnostic information can be shared.", "security-high"},
    {AppSettingsSection::updates, "updates", "Updates", "Manage automatic checks and install the latest version.", "folder-download"},
};

const SettingsSectionRow& settingsSectionRow(AppSettingsSection section) {
    for (const SettingsSectionRow& row : kSettingsSectionRows)
        if (row.section == section) return row;
    // Index 2 is the audio row, the same fallback as in makeSettingsPage, so an unknown value gets
    // the heading that fits its page. A row inserted before it would break that match.
    return kSettingsSectionRows[2];
}

} // namespace

namespace AppSettingsSectionInfo {

QString rawValue(AppSettingsSection section) { return QString::fromLatin1(settingsSectionRow(section).raw); }

std::optional<AppSettingsSection> fromRawValue(const QString& raw) {
    for (const SettingsSectionRow& row : kSettingsSectionRows)
        if (raw == QLatin1String(row.raw)) return row.section;
    // There is no audio fallback here, so a caller can tell unknown text from a real choice of
    // audio.
    return std::nullopt;
}

QString title(AppSettingsSection section) { return QString::fromUtf8(settingsSectionRow(section).title); }
QString subtitle(AppSettingsSection section) { return QString::fromUtf8(settingsSectionRow(section).subtitle); }
QString symbol(AppSettingsSection section) { return QString::fromLatin1(settingsSectionRow(section).symbol); }

bool isScrolled(AppSettingsSection section) { return section != AppSettingsSection::callingApps; }

// SettingsSheet asks this only for a scrolled page; the calling-app page never gets that far.
bool isCard(AppSettingsSection section) {
    return section == AppSettingsSection::translation || section == AppSettingsSection::privacy || section == AppSettingsSection::updates;
}

// SettingsSheet sets this on the page's own vertical layout once the constructor has run, so it
// replaces a spacing the constructor gave that same layout.
int columnSpacing(AppSettingsSection section) {
    switch (section) {
    case AppSettingsSection::translation:
    case AppSettingsSection::privacy:
    case AppSettingsSection::updates:
        return 13;
    case AppSettingsSection::workResults:
        return 14;
    case AppSettingsSection::callingApps:
        return 0;
    default:
        return 18;
    }
}

} // namespace AppSettingsSectionInfo

namespace AudioSettingsPresenter {

// Compares ids only, so a device listed under another name still counts. No device, or an empty
// list, gives false.
bool isAvailable(const std::optional<AudioDeviceInfo>& device, const std::vector<AudioDeviceInfo>& devices) {
    if (!device) return false;
    for (const AudioDeviceInfo& listed : devices)
        if (listed.id == device->id) return true;
    return false;
}

// Row 0 is the system default and the devices follow in list order. With ids 5 and 8 listed, a
// selection of 8 gives chosenRow 2, no selection gives 0, and a selection of 9 leaves chosenRow
// unset.
AudioDeviceMenuView deviceMenu(const std::vector<AudioDeviceInfo>& devices, const std::optional<AudioDeviceInfo>& defaultDevice,
                               const std::optional<std::uint32_t>& selection, bool isBusy) {
    AudioDeviceMenuView view;
    view.isEnabled = !isBusy && !devices.empty();
    AudioDeviceMenuRow automatic;
    automatic.text = defaultDevice ? QStringLiteral("Use system default (") + defaultDevice->name + u')' : QStringLiteral("Use system default (unavailable)");
    // The default device can be known and yet not be in the list; its name is then shown, but the
    // row cannot be chosen.
    automatic.isEnabled = isAvailable(defaultDevice, devices);
    view.rows.push_back(automatic);
    if (devices.empty()) {
        view.rows.push_back({QStringLiteral("No physical device available"), std::uint32_t{0}, false});
    } else {
        for (const AudioDeviceInfo& device : devices) view.rows.push_back({device.name, device.id, true});
    }
    // Row 0 has no deviceID, and two empty optionals compare equal, which is how an empty
    // selection finds it. Stopping at the first match settles duplicate ids.
    for (int i = 0; i < static_cast<int>(view.rows.size()); ++i)
        if (view.rows[static_cast<std::size_t>(i)].deviceID == selection) {
            view.chosenRow = i;
            break;
        }
    return view;
}

AudioDeviceMenuView deviceMenu(AudioScope scope, const std::vector<AudioDeviceInfo>& devices,
                               const std::optional<AudioDeviceInfo>& defaultDevice, const std::optional<std::uint32_t>& selection,
                               bool isBusy) {
    if (!devices.empty()) return deviceMenu(devices, defaultDevice, selection, isBusy);
    AudioDeviceMenuView view;
    view.isEnabled = false;
    view.rows.push_back({scope == AudioScope::input ? QStringLiteral("No physical microphone found") : QStringLiteral("No physical speaker found"),
                         std::nullopt, false});
    // Chosen whatever the selection is, so the message shows even while a device that is no longer
    // listed is still selected.
    view.chosenRow = 0;
    return view;
}

} // namespace AudioSettingsPresenter

FastResponsesView fastResponsesView(bool isRunning, bool isBusy) {
    FastResponsesView view;
    view.isEnabled = !isRunning && !isBusy;
    view.toolTip = view.isEnabled ? QStringLiteral("Choose whether Translated Voice waits for final sentences.")
                                  : QStringLiteral("Wait until the current session or operation finishes.");
    // Only a running session shows the note. A busy state alone disables the switch and leaves the
    // tooltip to explain it.
    view.showsLockNote = isRunning;
    return view;
}

UpdateSettingsView updateSettingsView(bool isConfigured, bool automaticallyChecks, bool canCheckNow) {
    UpdateSettingsView view;
    view.switchEnabled = isConfigured;
    // Without a configured updater the switch reads off even when automaticallyChecks is true.
    view.switchOn = isConfigured && automaticallyChecks;
    view.description = isConfigured ? QStringLiteral("OmbriAI checks the configured update feed in the background.")
                                    : QStringLiteral("Automatic update checks are not configured in this build.");
    view.checkNowEnabled = isConfigured && canCheckNow;
    return view;
}

// The two flags act separately: canEdit enables the controls and hides the lock note, while
// includesSessions picks the texts, the symbol and the extra row. A locked page can therefore
// still show the session warning.
DataTransferPageView dataTransferPageView(bool canEdit, bool includesSessions) {
    DataTransferPageView view;
    view.controlsEnabled = canEdit;
    view.showsSessionDataRow = includesSessions;
    view.sessionNoteIsWarning = includesSessions;
    view.sessionNote = includesSessions ? QStringLiteral("Conversation sessions can contain sensitive information. Store and share the export file carefully.")
                                        : QStringLiteral("Session data is optional and off by default.");
    view.sessionNoteSymbol = includesSessions ? QStringLiteral("warning-shield-filled") : QStringLiteral("changes-prevent");
    view.exportButton.title = includesSessions ? QStringLiteral("Export settings, profiles, and sessions") : QStringLiteral("Export settings and profiles");
    view.exportButton.symbol = QStringLiteral("document-send");
    view.exportButton.isEnabled = canEdit;
    view.importButton.title = QStringLiteral("Import OmbriAI data");
    view.importButton.symbol = QStringLiteral("document-open");
    view.importButton.isEnabled = canEdit;
    view.showsLockNote = !canEdit;
    return view;
}

namespace AccountAvatar {

bool isFetchable(const std::optional<QUrl>& url) {
    // An address without a host, or with a user name or password in it, is refused before its
    // scheme is looked at, so this holds for https too.
    if (!url || !url->isValid() || url->host().isEmpty() || !url->userInfo().isEmpty()) return false;
    if (url->scheme() == u"https") return true;
    if (url->scheme() != u"http") return false;
    // The loopback hosts the backend's own address may name.
    const QString host = url->host();
    // QUrl returns an IPv6 host without its brackets, hence the bare form here. The match is
    // exact, so other names for the loopback interface are refused.
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

} // namespace AccountAvatar

std::optional<QUrl> sitePageURL(const std::optional<QUrl>& baseURL, const QString& path) {
    if (!baseURL || !baseURL->isValid()) return std::nullopt;
    QUrl url = *baseURL;
    QString current = url.path();
    // A base path of /app or /app/ joined with privacy gives /app/privacy, and an empty one gives
    // /privacy. Without this step /app would become /appprivacy.
    if (!current.endsWith(u'/')) current += u'/';
    url.setPath(current + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace ombrelo
