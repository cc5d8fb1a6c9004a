#pragma once

#include "OmbreloApp/Ui/Window/AppSettingsSection.h"

class QWidget;

namespace ombrelo {

class AppUpdater;
class SettingsPage;
struct MainWindowContext;

// The page the detail column shows for a section; every page draws with the one page base.
SettingsPage* makeSettingsPage(AppSettingsSection section, MainWindowContext& window, AppUpdater& updater, QWidget* parent);

} // namespace ombrelo
