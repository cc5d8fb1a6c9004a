#pragma once

#include "OmbreloCore/Desktop/Workspace.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo::DesktopApplications {

// The folders holding desktop entries, least important first: the system's data folders in reverse
// order of $XDG_DATA_DIRS, then the user's ($XDG_DATA_HOME), each with "applications" appended.
QStringList applicationFolders();

// One entry file read: nothing when it is no application, is hidden, or its TryExec program is missing.
std::optional<DesktopApplicationEntry> readEntry(const QString& path, const QString& identifier, const QString& searchPath);

// Every application entry under the folders (least important first); an entry of a later folder
// replaces the one of the same identifier, a hidden one removes it.
std::vector<DesktopApplicationEntry> scan(const QStringList& folders, const QString& searchPath);

// An Exec value split into arguments as the desktop entry rules say (quoting, escapes), with the
// field codes filled: file and URL codes dropped, %i to "--icon <icon>", %c to the name, %k to the
// entry's file, %% to a percent sign. Nothing for an unbalanced quote or an empty command.
std::optional<QStringList> execArguments(const QString& exec, const QString& name, const QString& icon, const QString& path);

// This user's processes under a /proc-like root.
std::vector<RunningApplication> runningProcesses(const QString& procRoot, uint userIdentifier);

} // namespace ombrelo::DesktopApplications
