#pragma once

#include "common/InstallNames.h"

#include <iterator>

// Every absolute path the daemon looks at, watches, runs or removes. They are written as on a real
// system; `Root` joins them to the root the daemon works under ("/" when installed).
namespace ombrelo::cleanup::paths {

namespace names = ombrelo::InstallNames;

#ifndef OMBRELO_APPLICATION_FOLDER
#define OMBRELO_APPLICATION_FOLDER "/opt/OmbriAI"
#endif

// The application folder is the install prefix the daemon was built for.
inline constexpr char applicationFolder[] = OMBRELO_APPLICATION_FOLDER;

// Searched one level deep for a moved application folder, besides the users' own places.
inline constexpr const char* systemSearchFolders[] = {"/opt", "/usr/local"};
// Inside each user's home folder.
inline constexpr const char* userSearchFolders[] = {"/Applications", "/.local/opt", "/Desktop"};
// Users whose folders are searched and whose sessions are cleaned: uid 1000 or more (not
// "nobody"), with a home folder under this one.
inline constexpr char userHomeParent[] = "/home/";
inline constexpr unsigned firstUserId = 1000;
inline constexpr unsigned nobodyUserId = 65534;

// A folder found in one of these places never counts as the installed application.
inline constexpr const char* excludedPathParts[] = {"/.Trash/", "/.Trash-", "/.local/share/Trash/"};
inline constexpr const char* excludedPathPrefixes[] = {"/media/", "/run/media/", "/mnt/", "/tmp/", "/var/tmp/", "/var/"};

// A user with a folder here has a running session (logind keeps it while they are logged in).
inline constexpr char userRuntimeParent[] = "/run/user";
inline constexpr char passwdFile[] = "/etc/passwd";

// The tools the daemon runs; nothing else is ever started.
inline constexpr char systemctlTool[] = "/usr/bin/systemctl";
inline constexpr char setprivTool[] = "/usr/bin/setpriv";
inline constexpr char pactlTool[] = "/usr/bin/pactl";
inline constexpr char toolSearchPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

// Helper units stopped in every user session, in this order.
inline constexpr const char* helperUnits[] = {names::legacyHelperUnitName, names::helperUnitName};

// Removed with the helper's units: the links that enable them, the unit files, the desktop entry
// and its icon with its pictures.
inline constexpr const char* installedEntryFiles[] = {
    names::legacyHelperUnitWantsLinkPath, names::helperUnitWantsLinkPath, names::legacyHelperUnitPath,
    names::helperUnitPath, names::desktopEntryPath, names::applicationIconPath,
    names::applicationIconPicturePaths[0], names::applicationIconPicturePaths[1], names::applicationIconPicturePaths[2],
    names::applicationIconPicturePaths[3], names::applicationIconPicturePaths[4], names::applicationIconPicturePaths[5],
    names::applicationIconPicturePaths[6], names::applicationIconPicturePaths[7], names::applicationIconPicturePaths[8]};
static_assert(std::size(names::applicationIconPicturePaths) == 9, "every picture of the icon is removed");

// The virtual audio modules, named as scripts/virtual-audio makes them (on PipeWire "OmbriAI Mic" is a
// virtual source made as a null sink), and the feed and the tap under the names earlier versions gave
// them; unloaded in this order (the remapped sources hang on the null sinks' monitors).
inline constexpr const char* virtualAudioModuleArguments[] = {
    "source_name=dev.ombrelo.speaker-tap", "source_name=dev.ombrenu.hal.speaker.tap", "source_name=ombriai_mic",
    "sink_name=ombriai_mic",               "sink_name=ombriai_speaker",                "sink_name=dev.ombrelo.mic-feed",
    "sink_name=dev.ombrenu.hal.mic.feed"};

inline constexpr const char* installRecord = names::installRecordPath;
inline constexpr const char* maintenanceMarker = names::installerMaintenanceMarkerPath;

// Unlinked in this order, then checked.
inline constexpr const char* stateFiles[] = {
    names::installerMaintenanceMarkerPath, names::installerAudioHelperUidsPath, names::installerAudioHelperDisabledUidsPath,
    names::cleanupIdentityFilePath, names::cleanupPathFilePath, names::ownershipLockPath};
// Removed when empty, in this order; a folder that still holds other files stays.
inline constexpr const char* stateFolders[] = {names::cleanupStateDirectory, names::systemStateDirectory};

inline constexpr const char* systemStateFolder = names::systemStateDirectory;
inline constexpr const char* cleanupStateFolder = names::cleanupStateDirectory;
inline constexpr const char* identityFile = names::cleanupIdentityFilePath;
inline constexpr const char* pathFile = names::cleanupPathFilePath;

// The daemon's own files, removed last: the link that enables its unit, the unit, the program.
inline constexpr const char* cleanupUnitWantsLink = names::cleanupUnitWantsLinkPath;
inline constexpr const char* cleanupUnit = names::cleanupUnitPath;
inline constexpr const char* cleanupExecutable = names::cleanupExecutablePath;

} // namespace ombrelo::cleanup::paths
