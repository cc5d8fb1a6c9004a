/*
 * Separates what the banner shows from its widgets: plain account values go in, a complete view
 * comes out.
 */
#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"

#include <QString>
#include <optional>

namespace ombrelo {

class InterfaceLanguageManager;

// What the maintenance banner reads of the account manager.
struct MaintenanceBannerInput {
    bool isServerUnderMaintenance = false;
    bool isBusy = false;
    bool isRefreshingAccount = false;
    // Set means the last status check failed; it changes the detail text, not the visibility.
    std::optional<QString> accountRefreshErrorMessage;
};

struct MaintenanceBannerView {
    bool isVisible = false;
    QString symbol;
    QString title;
    QString detail;
    ButtonView checkButton;
};

MaintenanceBannerView presentMaintenanceBanner(const MaintenanceBannerInput& input, const InterfaceLanguageManager& language);

} // namespace ombrelo
