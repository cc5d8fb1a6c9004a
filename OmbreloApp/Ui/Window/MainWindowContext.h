#pragma once

#include "OmbreloCore/Foundation/Clock.h"

#include <functional>
#include <memory>

namespace ombrelo {

class AppUpdater;
class AuthenticationManager;
class CalendarStore;
class DefaultsStore;
class InterfaceLanguageManager;
class MainWindowState;
class OutcomeTemplateLibraryController;
class TranslatorViewModel;
struct WindowOperations;

// What every surface of the main window is given: the view model, the account, the interface
// language, the window's own state and the view-model operations the window binds. The window
// owns it and outlives every surface.
struct MainWindowContext {
    TranslatorViewModel& viewModel;
    AuthenticationManager& account;
    InterfaceLanguageManager& interfaceLanguage;
    MainWindowState& state;
    WindowOperations& operations;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<DefaultsStore> userDefaults; // the standard defaults
    // A new store of the user's calendars for each meeting picker; none: the picker finds access off.
    std::function<std::shared_ptr<CalendarStore>()> makeCalendarStore = {};
    // The window's one software-update wrapper; none: the settings read "not configured".
    std::shared_ptr<AppUpdater> updater = {};
    // The window's outcome template library; made on first use (OutcomeTemplateLibraryController::forWindow).
    std::shared_ptr<OutcomeTemplateLibraryController> outcomeTemplates = {};
};

} // namespace ombrelo
