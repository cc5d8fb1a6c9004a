#pragma once

#include <array>

namespace ombrelo {

// The settings sheet's pages, in the order it lists them.
enum class AppSettingsSection { appearance, captions, audio, callingApps, translation, workResults, dataTransfer, privacy, updates };

inline constexpr std::array<AppSettingsSection, 9> kAllAppSettingsSections{
    AppSettingsSection::appearance,  AppSettingsSection::captions,     AppSettingsSection::audio,
    AppSettingsSection::callingApps, AppSettingsSection::translation,  AppSettingsSection::workResults,
    AppSettingsSection::dataTransfer, AppSettingsSection::privacy,     AppSettingsSection::updates};

} // namespace ombrelo
