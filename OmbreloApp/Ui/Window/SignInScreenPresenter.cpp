#include "OmbreloApp/Ui/Window/SignInScreenPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"

namespace ombrelo {

SignInScreenView presentSignInScreen(const SignInScreenInput& input, const InterfaceLanguageManager& language) {
    const auto tr = [&](const char* english) { return language.localized(QString::fromUtf8(english)); };
    SignInScreenView view;
    view.productName = tr("OmbriAI");
    view.tagline = tr("Real-time bilingual voice conversations");
    view.showsMaintenanceCard = input.isServerUnderMaintenance;
    if (!view.showsMaintenanceCard) {
        view.benefits = {
            {QStringLiteral("waveform"), tr("Live voice translation"),
             tr("Speak naturally while translated speech is routed into your conversation.")},
            {QStringLiteral("text.bubble"), tr("Conversation history"), tr("Review, export, and summarize bilingual transcripts.")},
            {QStringLiteral("lock.shield"), tr("Private local audio"), tr("Your physical microphone and speaker stay on this computer.")},
        };
    }
    view.signInButton.title = tr("Sign in with Google");
    view.signInButton.accessibleName = view.signInButton.title;
    view.signInButton.isEnabled = !input.isBusy;
    view.signInButton.showsProgress = input.isBusy;

    view.maintenanceTitle = tr("System maintenance");
    view.maintenanceMessage =
        tr("Sign-in and translation are temporarily unavailable while maintenance is in progress. Please try again shortly.");
    view.maintenanceFootnote = tr("Your saved session and settings on this computer are unchanged.");
    view.checkButton.isEnabled = !input.isBusy;
    view.checkButton.showsProgress = input.isBusy;
    view.checkButton.title = input.isBusy ? tr("Checking...") : tr("Check again");
    view.checkButton.symbol = input.isBusy ? QString() : QStringLiteral("arrow.clockwise");
    view.checkButton.accessibleName = input.isBusy ? tr("Checking server status") : tr("Check server status");
    view.checkButton.toolTip = tr("Check whether OmbriAI services are available");

    if (input.errorMessage) view.errorText = L10n::userFacing(*input.errorMessage);
    return view;
}

} // namespace ombrelo
