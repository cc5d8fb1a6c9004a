#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloCore/Account/OidcClient.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// What the sign-in screen reads of the account manager.
struct SignInScreenInput {
    bool isServerUnderMaintenance = false;
    bool isBusy = false;
    std::optional<QString> errorMessage; // English, from the account manager
    bool isSigningIn = false;
    std::optional<OidcBrowserWait> browserWait;
};

struct SignInBenefitRow {
    QString symbol;
    QString title;
    QString detail;
    friend bool operator==(const SignInBenefitRow&, const SignInBenefitRow&) = default;
};

// The sign-in screen in one state: the product, then either the benefits and the sign-in button
// or the maintenance card, then the account manager's failure, if any.
struct SignInScreenView {
    QString productName;
    QString tagline;
    bool showsMaintenanceCard = false;
    std::vector<SignInBenefitRow> benefits; // empty while the maintenance card shows
    ButtonView signInButton;
    QString maintenanceTitle;
    QString maintenanceMessage;
    QString maintenanceFootnote;
    ButtonView checkButton;
    std::optional<QString> errorText;

    // While a sign-in runs: what it waits for, how long, and the way out. When no browser could be
    // opened, the address to open by hand and its Copy button.
    bool showsWait = false;
    QString waitMessage;
    QString waitLimit; // empty until the browser part has begun
    bool showsAddress = false;
    QString address;
    QString addressAccessibleName;
    ButtonView copyButton;
    ButtonView cancelButton;
};

SignInScreenView presentSignInScreen(const SignInScreenInput& input, const InterfaceLanguageManager& language);

} // namespace ombrelo
