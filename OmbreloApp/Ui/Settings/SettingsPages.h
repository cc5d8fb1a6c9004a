#pragma once

#include "OmbreloApp/Ui/Window/AppSettingsSection.h"

class QWidget;

namespace ombrelo {

class AppUpdater;
struct MainWindowContext;

// The page the detail column shows for a section.
QWidget* makeSettingsPage(AppSettingsSection section, MainWindowContext& window, AppUpdater& updater, QWidget* parent);

} // namespace ombrelo
