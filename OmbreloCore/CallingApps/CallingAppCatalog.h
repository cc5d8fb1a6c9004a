#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

// How automatic setup works for a calling application.
enum class CallingAppSetupStrategy {
    preferences, // opens the application's settings at its audio section; the user picks the devices there
    deviceMenus, // picks both devices itself from the application's menu-bar menus
};

QString toWire(CallingAppSetupStrategy strategy);
// Exactly "preferences" or "deviceMenus"; nothing for any other text.
std::optional<CallingAppSetupStrategy> callingAppSetupStrategyFromWire(const QString& raw);

struct CallingAppWebAudioSetup {
    QString name;
    QString urlString;
    QStringList recommendedBrowsers;
    QStringList settingsPath;
    std::optional<QString> availabilityNote;

    friend bool operator==(const CallingAppWebAudioSetup&, const CallingAppWebAudioSetup&) = default;
};

// A keyboard shortcut that opens an application's settings on Linux.
enum class CallingAppSettingsShortcut {
    controlComma,
};

struct CallingAppDefinition {
    QString id;
    QString name;
    QStringList bundleIdentifiers;   // tried first: matched against the desktop entries' identifiers
    QStringList applicationNames;    // then these, against the entries' names
    QStringList settingsSectionNames;
    QStringList deviceMenuNames;
    CallingAppSetupStrategy setupStrategy = CallingAppSetupStrategy::preferences;
    std::optional<QStringList> desktopSettingsPath;
    std::optional<CallingAppWebAudioSetup> webAudioSetup;
    // The Linux application's own path to its audio settings, where it is known: the menu-bar menu,
    // the item that opens the settings, then the settings' own steps. Shown in place of
    // `desktopSettingsPath`, and the first place automatic setup looks.
    std::optional<QStringList> linuxSettingsPath;
    // Sent only where the Linux application is known to have it: no shortcut is guessed.
    std::optional<CallingAppSettingsShortcut> linuxSettingsShortcut;

    // The steps to the audio settings shown to the user.
    QStringList guidancePath() const { return linuxSettingsPath ? *linuxSettingsPath : desktopSettingsPath.value_or(QStringList()); }

    bool supportsDesktopAudioSetup() const { return desktopSettingsPath && !desktopSettingsPath->isEmpty(); }

    friend bool operator==(const CallingAppDefinition&, const CallingAppDefinition&) = default;
};

// The supported calling applications, in the order the setup page lists them. Built once, on
// first use, from any thread.
namespace CallingAppCatalog {
const std::vector<CallingAppDefinition>& all();
const CallingAppDefinition* find(const QString& id);
} // namespace CallingAppCatalog

} // namespace ombrelo
