/*
 * Derives the banner's whole appearance from a snapshot of account state, touching no widget.
 * Texts are filled in even when the banner is hidden.
 */
#include "OmbreloApp/Ui/Window/MaintenanceBannerPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo {

MaintenanceBannerView presentMaintenanceBanner(const MaintenanceBannerInput& input, const InterfaceLanguageManager& language) {
    const auto tr = [&](const char* english) { return language.localized(QString::fromUtf8(english)); };
    MaintenanceBannerView view;
    view.isVisible = input.isServerUnderMaintenance;
    view.symbol = QStringLiteral("preferences-system");
    view.title = tr("System maintenance");
    // Only the presence of an error counts; its own text is not shown.
    view.detail = input.accountRefreshErrorMessage ? tr("The server status could not be checked. Check your connection and try again.")
                                                   : tr("Conversation services are temporarily unavailable. Your history and settings are safe.");
    ButtonView& check = view.checkButton;
    // Other account work disables the button without showing progress. A refresh disables it too,
    // and swaps in "Checking...", the progress display and an empty symbol.
    check.isEnabled = !input.isBusy && !input.isRefreshingAccount;
    check.showsProgress = input.isRefreshingAccount;
    check.title = input.isRefreshingAccount ? tr("Checking...") : tr("Check again");
    check.symbol = input.isRefreshingAccount ? QString() : QStringLiteral("view-refresh");
    check.accessibleName = input.isRefreshingAccount ? tr("Checking server status") : tr("Check server status");
    check.toolTip = tr("Check whether OmbriAI services are available");
    return view;
}

} // namespace ombrelo
