/*
 * Turns a snapshot of the account state into the texts, flags and button states the sign-in screen
 * displays. It works from its two arguments and keeps nothing between calls, so the caller can run
 * it on each change and replace its previous view whole. Maintenance takes precedence: it removes
 * the benefits and the wait panel, while the error text is worked out independently of both.
 */
#include "OmbreloApp/Ui/Window/SignInScreenPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"

#include <algorithm>

namespace ombrelo {

SignInScreenView presentSignInScreen(const SignInScreenInput& input, const InterfaceLanguageManager& language) {
    // The English text is itself the key passed to the language manager, so rewording a literal
    // here also changes what is looked up.
    const auto tr = [&](const char* english) { return language.localized(QString::fromUtf8(english)); };
    SignInScreenView view;
    view.productName = tr("OmbriAI");
    view.tagline = tr("Real-time bilingual voice conversations");
    view.showsMaintenanceCard = input.isServerUnderMaintenance;
    // In maintenance the list stays empty, which SignInScreen::refresh() sees as a change and so
    // removes its rows.
    if (!view.showsMaintenanceCard) {
        view.benefits = {
            {QStringLiteral("waveform"), tr("Live voice translation"),
             tr("Speak naturally while translated speech is routed into your conversation.")},
            {QStringLiteral("bubble-text"), tr("Conversation history"), tr("Review, export, and summarize bilingual transcripts.")},
            {QStringLiteral("security-medium"), tr("Private local audio"), tr("Your physical microphone and speaker stay on this computer.")},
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
    // While a check runs, the title changes and the symbol gives way to the progress display.
    view.checkButton.title = input.isBusy ? tr("Checking...") : tr("Check again");
    view.checkButton.symbol = input.isBusy ? QString() : QStringLiteral("view-refresh");
    view.checkButton.accessibleName = input.isBusy ? tr("Checking server status") : tr("Check server status");
    view.checkButton.toolTip = tr("Check whether OmbriAI services are available");

    // A sign-in that is still running when maintenance begins loses its wait panel; the panel
    // returns if maintenance ends first.
    view.showsWait = input.isSigningIn && !input.isServerUnderMaintenance;
    if (view.showsWait) {
        using Browser = OidcBrowserWait::Browser;
        // Empty while the sign-in runs but its browser part has not begun, which gives the
        // connecting message below.
        const std::optional<Browser> browser = input.browserWait ? std::optional<Browser>(input.browserWait->browser) : std::nullopt;
        if (!browser) view.waitMessage = tr("Connecting to OmbriAI...");
        else if (*browser == Browser::opening) view.waitMessage = tr("Opening your web browser...");
        else if (*browser == Browser::opened) view.waitMessage = tr("Continue in your web browser to sign in.");
        else
            view.waitMessage = tr("No web browser could be opened. Copy this address and open it in a web browser on this "
                                  "computer to sign in.");
        if (input.browserWait) {
            // Rounds milliseconds up to whole minutes, with at least one: 60'000 gives 119'999 /
            // 60'000 = 1, 61'000 gives 120'999 / 60'000 = 2, and 0 would give 0 but is raised to
            // 1.
            const qint64 minutes = std::max<qint64>(1, (input.browserWait->timeLimit.count() + 59'999) / 60'000);
            view.waitLimit = language.localizedCount(minutes, QStringLiteral("OmbriAI waits %lld minute for the sign-in to finish."),
                                                     QStringLiteral("OmbriAI waits %lld minutes for the sign-in to finish."));
        }
        // An empty optional never equals a value, so true here also means browserWait is set and
        // the next line may dereference it.
        view.showsAddress = browser == Browser::unavailable;
        // The fully encoded form keeps special characters percent-encoded, so the address survives
        // being copied into a browser.
        if (view.showsAddress) view.address = input.browserWait->startAddress.toString(QUrl::FullyEncoded);
        view.addressAccessibleName = tr("Sign-in address");
        view.copyButton.title = tr("Copy address");
        view.copyButton.symbol = QStringLiteral("copy-filled");
        view.copyButton.accessibleName = view.copyButton.title;
        view.copyButton.toolTip = tr("Copy the sign-in address to the clipboard");
        view.cancelButton.title = tr("Cancel");
        // Longer than the title, because "Cancel" read out alone does not say what is cancelled.
        view.cancelButton.accessibleName = tr("Cancel sign-in");
    }

    if (input.errorMessage) view.errorText = L10n::userFacing(*input.errorMessage);
    return view;
}

} // namespace ombrelo
