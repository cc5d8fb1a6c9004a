#pragma once

// Names the installed programs agree on: the application, the background audio helper, the
// cleanup daemon and the installer. They share no code or channel beyond these, so each name is
// written once, here. Plain constants: any program may include this file, and it includes nothing.
//
// Absolute paths are where a real installation puts things. The cleanup daemon's tests join them
// to a temporary root; nothing else rewrites them.
namespace ombrelo::InstallNames {

// --- The application folder ---------------------------------------------------------------------

// The install prefix is the application folder; it holds the programs, the translations and the
// bundle information. Deleting it is what uninstalls the application.
inline constexpr char defaultInstallPrefix[] = "/opt/OmbriAI";
inline constexpr char applicationBundleIdentifier[] = "dev.ombrelo.app";
inline constexpr char applicationDisplayName[] = "OmbriAI";
inline constexpr char applicationExecutableName[] = "ombriai";
// The folder inside the application folder that holds the programs.
inline constexpr char programFolderName[] = "bin";
// Every file name the application's program has had in its folder, the current one first.
inline constexpr const char* applicationProcessNames[] = {"ombriai", "OmbriAI", "Ombrelo"};

// The desktop entry, outside the application folder so desktops list it.
inline constexpr char desktopEntryName[] = "dev.ombrelo.app.desktop";
inline constexpr char desktopEntryPath[] = "/usr/local/share/applications/dev.ombrelo.app.desktop";
// Its icon, by name in the desktop's icon theme.
inline constexpr char applicationIconName[] = "dev.ombrelo.app";
inline constexpr char applicationIconPath[] = "/usr/local/share/icons/hicolor/scalable/apps/dev.ombrelo.app.svg";
// The same icon drawn at the sizes desktops look for (the build draws them from the SVG).
#define OMBRELO_ICON_PICTURE(size) "/usr/local/share/icons/hicolor/" #size "x" #size "/apps/dev.ombrelo.app.png"
inline constexpr const char* applicationIconPicturePaths[] = {
    OMBRELO_ICON_PICTURE(16),  OMBRELO_ICON_PICTURE(22),  OMBRELO_ICON_PICTURE(24),  OMBRELO_ICON_PICTURE(32), OMBRELO_ICON_PICTURE(48),
    OMBRELO_ICON_PICTURE(64), OMBRELO_ICON_PICTURE(128), OMBRELO_ICON_PICTURE(256), OMBRELO_ICON_PICTURE(512)};
#undef OMBRELO_ICON_PICTURE

// --- The background audio helper ----------------------------------------------------------------

// The program's file name inside the application folder, and its process name.
inline constexpr char helperExecutableName[] = "OmbriAI Audio Helper";
// Every file name the helper's program has had in the application folder, the current one first.
inline constexpr const char* helperProcessNames[] = {"OmbriAI Audio Helper", "OmbriAIAudioHelper", "OmbreloAudioHelper"};

// The helper runs as a systemd user unit in each user's session.
inline constexpr char helperUnitName[] = "dev.ombrelo.audio-helper.service";
inline constexpr char legacyHelperUnitName[] = "dev.ombrelo.audio-helper.legacy.service";
inline constexpr char userUnitDirectory[] = "/etc/systemd/user";
inline constexpr char helperUnitPath[] = "/etc/systemd/user/dev.ombrelo.audio-helper.service";
inline constexpr char legacyHelperUnitPath[] = "/etc/systemd/user/dev.ombrelo.audio-helper.legacy.service";
// Where `systemctl --global enable` links the helper's unit.
inline constexpr char helperUnitWantsLinkPath[] = "/etc/systemd/user/default.target.wants/dev.ombrelo.audio-helper.service";
inline constexpr char legacyHelperUnitWantsLinkPath[] =
    "/etc/systemd/user/default.target.wants/dev.ombrelo.audio-helper.legacy.service";

// --- The cleanup daemon -------------------------------------------------------------------------

// The daemon's executable name and its system log identity.
inline constexpr char cleanupDaemonName[] = "dev.ombrelo.cleanup";
inline constexpr char cleanupUnitName[] = "dev.ombrelo.cleanup.service";
// Outside the application folder: the daemon outlives it.
inline constexpr char cleanupExecutablePath[] = "/usr/local/libexec/dev.ombrelo.cleanup";
inline constexpr char systemUnitDirectory[] = "/etc/systemd/system";
inline constexpr char cleanupUnitPath[] = "/etc/systemd/system/dev.ombrelo.cleanup.service";
// Where `systemctl enable` links the daemon's unit.
inline constexpr char cleanupUnitWantsLinkPath[] = "/etc/systemd/system/multi-user.target.wants/dev.ombrelo.cleanup.service";

// --- System-wide state ----------------------------------------------------------------------------

// Root-owned, mode 0755: users open the ownership lock and look for the maintenance marker here.
inline constexpr char systemStateDirectory[] = "/var/lib/ombrelo";

// The audio ownership lock (created by the installer, mode 0644: every user may open and flock it).
inline constexpr char ownershipLockFileName[] = "audio-bridge-owner.lock";
inline constexpr char ownershipLockPath[] = "/var/lib/ombrelo/audio-bridge-owner.lock";

// The installer's state files. While the maintenance marker is fresh, the helper and the cleanup
// daemon hold back.
inline constexpr char installerMaintenanceMarkerPath[] = "/var/lib/ombrelo/dev.ombrelo.installer.maintenance";
inline constexpr char installerAudioHelperUidsPath[] = "/var/lib/ombrelo/dev.ombrelo.installer.audio-helper-uids";
inline constexpr char installerAudioHelperDisabledUidsPath[] =
    "/var/lib/ombrelo/dev.ombrelo.installer.audio-helper-disabled-uids";

// The install record: which version was installed where. Written by the install, forgotten by
// the cleanup daemon.
inline constexpr char installRecordName[] = "dev.ombrelo.installer.receipt";
inline constexpr char installRecordPath[] = "/var/lib/ombrelo/dev.ombrelo.installer.receipt";

// The cleanup daemon's own state: a root-only folder (0700) with 0600 files.
inline constexpr char cleanupStateDirectory[] = "/var/lib/ombrelo/cleanup";
inline constexpr char cleanupIdentityFilePath[] = "/var/lib/ombrelo/cleanup/dev.ombrelo.cleanup.app-id";
inline constexpr char cleanupPathFilePath[] = "/var/lib/ombrelo/cleanup/dev.ombrelo.cleanup.app-path";

} // namespace ombrelo::InstallNames
