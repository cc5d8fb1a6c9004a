/*
 * Turns a settings section into a newly allocated page widget for SettingsSheet to show. The
 * caller gets a raw pointer: a Qt parent passed in would own the page, while SettingsSheet passes
 * null and gives the page its parent afterwards. Only the Updates page is also handed the updater.
 */
#include "OmbreloApp/Ui/Settings/SettingsPages.h"

#include "OmbreloApp/Ui/Settings/CallingAppSettingsPage.h"
#include "OmbreloApp/Ui/Settings/AppearanceSettingsPage.h"
#include "OmbreloApp/Ui/Settings/AudioSettingsPage.h"
#include "OmbreloApp/Ui/Settings/DataTransferSettingsPage.h"
#include "OmbreloApp/Ui/Settings/FloatingCaptionSettingsPage.h"
#include "OmbreloApp/Ui/Settings/PrivacySettingsPage.h"
#include "OmbreloApp/Ui/Settings/TranslationSettingsPage.h"
#include "OmbreloApp/Ui/Settings/UpdateSettingsPage.h"
#include "OmbreloApp/Ui/Settings/WorkResultsSettingsPage.h"

namespace ombrelo {

SettingsPage* makeSettingsPage(AppSettingsSection section, MainWindowContext& window, AppUpdater& updater, QWidget* parent) {
    switch (section) {
    case AppSettingsSection::appearance:
        return new AppearanceSettingsPage(window, parent);
    case AppSettingsSection::captions:
        return new FloatingCaptionSettingsPage(window, parent);
    case AppSettingsSection::audio:
        return new AudioSettingsPage(window, parent);
    case AppSettingsSection::callingApps:
        return CallingAppSettingsPage::make(window, parent);
    case AppSettingsSection::translation:
        return new TranslationSettingsPage(window, parent);
    case AppSettingsSection::workResults:
        return new WorkResultsSettingsPage(window, parent);
    case AppSettingsSection::dataTransfer:
        return new DataTransferSettingsPage(window, parent);
    case AppSettingsSection::privacy:
        return new PrivacySettingsPage(window, parent);
    case AppSettingsSection::updates:
        return new UpdateSettingsPage(window, updater, parent);
    }
    // Reached only when section holds none of the values named above. The switch has no default
    // label, so a compiler that warns about unhandled enumerators can point at a section added
    // without a page.
    return new AudioSettingsPage(window, parent);
}

} // namespace ombrelo
