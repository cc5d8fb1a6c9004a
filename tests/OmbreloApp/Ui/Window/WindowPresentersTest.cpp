/*
 * Checks the functions that turn plain input structs and an InterfaceLanguageManager into view
 * structs for the sign-in screen, the maintenance banner and the confirmation dialogs, plus the
 * width limits of the frame. The presenter tests compare fields of the returned views, mostly
 * through tables of named cases. Their fixture supplies an English and a German manager, so the
 * same call can be checked in both languages. The texts are compared literally, so a change of
 * wording in a presenter has to be repeated here, and in the German table where it serves as a
 * key.
 */
#include "../../Localization/LocalizationFixture.h"

#include "OmbreloApp/Ui/Window/ConfirmationDialogPresenter.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Window/MaintenanceBannerPresenter.h"
#include "OmbreloApp/Ui/Window/SignInScreenPresenter.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// An English manager over the tables of the test, and one whose German table translates a few texts.
struct PresenterFixture : ::testing::Test {
    PresenterFixture() {
        // The English table holds a single entry, and the other English texts the tests expect are
        // the keys themselves with their placeholders filled in.
        tables.writeTable(QStringLiteral("en"), "\"Cancel\" = \"Cancel\";\n");
        // Singular and plural are separate keys, so both need a German entry. The long keys have
        // to match the presenter's English text to the letter, or the lookup finds no translation.
        tables.writeTable(QStringLiteral("de"), "\"Create %lld reminder\" = \"%lld Erinnerung erstellen\";\n"
                                                "\"Create %lld reminders\" = \"%lld Erinnerungen erstellen\";\n"
                                                "\"The original Profile was deleted. Choose an available Profile for reusable context "
                                                "and vocabulary. The saved Session, transcript, and reviewed result stay unchanged.\" = "
                                                "\"Das ursprüngliche Profil wurde gelöscht.\";\n"
                                                "\"The %@ Profile was deleted. Choose an available Profile for reusable context and "
                                                "vocabulary. The saved Session, transcript, and reviewed result stay unchanged.\" = "
                                                "\"Das Profil %@ wurde gelöscht.\";\n"
                                                "\"Sign in with Google\" = \"Mit Google anmelden\";\n");
        english = tables.makeManager();
        english->select(InterfaceLanguage::english);
        german = tables.makeManager();
        german->select(InterfaceLanguage::german);
    }
    // Declared before the managers made from it, so it is destroyed after them.
    test::LocalizationFixture tables;
    std::unique_ptr<InterfaceLanguageManager> english;
    std::unique_ptr<InterfaceLanguageManager> german;
};

} // namespace

// The busy state must lock both buttons alike, with or without the maintenance card.
TEST_F(PresenterFixture, TheSignInScreenShowsBenefitsOrTheMaintenanceCardAndFollowsTheBusyState) {
    struct Case {
        const char* name;
        SignInScreenInput input;
        bool maintenance;
        bool enabled;
        const char* checkTitle;
        const char* checkName;
    };
    // The inputs are positional: the first flag brings the maintenance card, the second the busy
    // state, and the third value is the failure text. Swapping two bool members of
    // SignInScreenInput would still compile but change what these rows mean.
    const std::vector<Case> cases{
        {"idle", {false, false, std::nullopt, false, std::nullopt}, false, true, "Check again", "Check server status"},
        {"signing in", {false, true, std::nullopt, false, std::nullopt}, false, false, "Checking...", "Checking server status"},
        {"maintenance", {true, false, std::nullopt, false, std::nullopt}, true, true, "Check again", "Check server status"},
        {"checking", {true, true, std::nullopt, false, std::nullopt}, true, false, "Checking...", "Checking server status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignInScreenView view = presentSignInScreen(c.input, *english);
        EXPECT_EQ(view.showsMaintenanceCard, c.maintenance);
        // The card replaces the benefits rather than joining them: three rows without maintenance,
        // none with it.
        EXPECT_EQ(view.benefits.size(), c.maintenance ? 0u : 3u);
        EXPECT_EQ(view.signInButton.isEnabled, c.enabled);
        // Progress is expected exactly when the button is disabled, so a locked button also shows
        // why.
        EXPECT_EQ(view.signInButton.showsProgress, !c.enabled);
        EXPECT_EQ(view.signInButton.title, QStringLiteral("Sign in with Google"));
        EXPECT_EQ(view.checkButton.isEnabled, c.enabled);
        EXPECT_EQ(view.checkButton.title, QString::fromUtf8(c.checkTitle));
        EXPECT_EQ(view.checkButton.accessibleName, QString::fromUtf8(c.checkName));
        // The refresh symbol goes away while the check is running.
        EXPECT_EQ(view.checkButton.symbol, c.enabled ? QStringLiteral("view-refresh") : QString());
        EXPECT_EQ(view.checkButton.toolTip, QStringLiteral("Check whether OmbriAI services are available"));
        EXPECT_FALSE(view.errorText);
    }
    // A default-made input has to mean the idle screen, with the benefits present and no
    // maintenance.
    const SignInScreenView idle = presentSignInScreen({}, *english);
    EXPECT_EQ(idle.benefits.at(0), (SignInBenefitRow{QStringLiteral("waveform"), QStringLiteral("Live voice translation"),
                                                    QStringLiteral("Speak naturally while translated speech is routed into your conversation.")}));
    EXPECT_EQ(idle.benefits.at(2).detail, QStringLiteral("Your physical microphone and speaker stay on this computer."));
    EXPECT_EQ(idle.maintenanceFootnote, QStringLiteral("Your saved session and settings on this computer are unchanged."));
    // The view carries symbol names only, so a name without an icon would otherwise show up as a
    // blank space in the window.
    for (const SignInBenefitRow& row : idle.benefits) EXPECT_FALSE(SymbolIcons::icon(row.symbol).isNull()) << row.symbol.toStdString();
    EXPECT_EQ(presentSignInScreen({}, *german).signInButton.title, QStringLiteral("Mit Google anmelden"));
}

// The address is the fallback for a browser that could not be opened; while one is opening or
// open, the address stays out of the view altogether.
TEST_F(PresenterFixture, TheSignInWaitSaysWhatItWaitsForAndHowLongAndOffersTheAddressOnlyWithoutABrowser) {
    using Browser = OidcBrowserWait::Browser;
    const QUrl start(QStringLiteral("http://127.0.0.1:40123/start/QmFzZTY0"));
    struct Case {
        const char* name;
        bool signingIn;
        std::optional<OidcBrowserWait> wait;
        const char* message;
        const char* limit;
        bool address;
    };
    // The limit is shown in whole minutes: 10min gives 10, 90s is one and a half and gives 2, and
    // 200ms gives 1 instead of 0, with "minute" in the singular. While the backend is probed there
    // is no browser wait yet, so the message stands without a limit.
    const std::vector<Case> cases{
        {"not signing in", false, std::nullopt, "", "", false},
        {"probing the backend", true, std::nullopt, "Connecting to OmbriAI...", "", false},
        {"opening", true, OidcBrowserWait{start, Browser::opening, 10min}, "Opening your web browser...",
         "OmbriAI waits 10 minutes for the sign-in to finish.", false},
        {"opened", true, OidcBrowserWait{start, Browser::opened, 10min}, "Continue in your web browser to sign in.",
         "OmbriAI waits 10 minutes for the sign-in to finish.", false},
        {"no browser", true, OidcBrowserWait{start, Browser::unavailable, 90s},
         "No web browser could be opened. Copy this address and open it in a web browser on this computer to sign in.",
         "OmbriAI waits 2 minutes for the sign-in to finish.", true},
        {"a short wait", true, OidcBrowserWait{start, Browser::opened, 200ms}, "Continue in your web browser to sign in.",
         "OmbriAI waits 1 minute for the sign-in to finish.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInScreenInput input;
        // Signing in also counts as busy, so both flags are set together, as opposed to the
        // busy-only rows of the test above.
        input.isBusy = c.signingIn;
        input.isSigningIn = c.signingIn;
        input.browserWait = c.wait;
        const SignInScreenView view = presentSignInScreen(input, *english);
        EXPECT_EQ(view.showsWait, c.signingIn);
        EXPECT_EQ(view.waitMessage, QString::fromUtf8(c.message));
        EXPECT_EQ(view.waitLimit, QString::fromUtf8(c.limit));
        EXPECT_EQ(view.showsAddress, c.address);
        // The address is expected to be empty when it is not shown, so checking showsAddress alone
        // would not be enough.
        EXPECT_EQ(view.address, c.address ? start.toString() : QString());
        if (c.signingIn) {
            EXPECT_EQ(view.cancelButton.title, QStringLiteral("Cancel"));
            // Cancel has to stay enabled although isBusy is set, since it is the way out of a long
            // wait.
            EXPECT_TRUE(view.cancelButton.isEnabled);
            // The copy symbol is checked for each signing-in case, including those that do not
            // show the address.
            EXPECT_FALSE(SymbolIcons::icon(view.copyButton.symbol).isNull());
        }
    }
}

// The failure text comes in ready to show and must come out unchanged, beside the benefits as well
// as beside the maintenance card.
TEST_F(PresenterFixture, TheSignInScreenShowsTheAccountManagersFailureInEitherState) {
    test::SharedManagerScope shared(tables.makeManager());
    for (bool maintenance : {false, true}) {
        const QString message = QStringLiteral("The maintenance status could not be checked. Check your connection and try again.");
        const SignInScreenView view = presentSignInScreen({maintenance, false, message, false, std::nullopt}, *english);
        // Stops the test here if there is no text, because reading an empty optional on the next
        // line would be undefined.
        ASSERT_TRUE(view.errorText);
        EXPECT_EQ(*view.errorText, message);
    }
}

// The button is locked by either kind of work, but shows progress only for the banner's own
// re-check.
TEST_F(PresenterFixture, TheMaintenanceBannerFollowsTheAccountRecheck) {
    struct Case {
        const char* name;
        MaintenanceBannerInput input;
        bool visible;
        bool enabled;
        bool progress;
        const char* detail;
    };
    const char* unavailable = "Conversation services are temporarily unavailable. Your history and settings are safe.";
    const char* unknown = "The server status could not be checked. Check your connection and try again.";
    // The flags are, in order, maintenance, busy elsewhere and re-checking. The detail is filled
    // in even for the hidden banner of the first row. In the last row the failure "offline" is not
    // shown itself; it only switches the detail to the general "could not be checked" text, unlike
    // the sign-in screen, which shows its failure word for word.
    const std::vector<Case> cases{
        {"no maintenance", {false, false, false, std::nullopt}, false, true, false, unavailable},
        {"maintenance", {true, false, false, std::nullopt}, true, true, false, unavailable},
        {"busy elsewhere", {true, true, false, std::nullopt}, true, false, false, unavailable},
        {"re-checking", {true, false, true, std::nullopt}, true, false, true, unavailable},
        {"last check failed", {true, false, false, QStringLiteral("offline")}, true, true, false, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MaintenanceBannerView view = presentMaintenanceBanner(c.input, *english);
        EXPECT_EQ(view.isVisible, c.visible);
        EXPECT_EQ(view.title, QStringLiteral("System maintenance"));
        EXPECT_EQ(view.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(view.checkButton.isEnabled, c.enabled);
        EXPECT_EQ(view.checkButton.showsProgress, c.progress);
        EXPECT_EQ(view.checkButton.title, c.progress ? QStringLiteral("Checking...") : QStringLiteral("Check again"));
        EXPECT_EQ(view.checkButton.accessibleName, c.progress ? QStringLiteral("Checking server status") : QStringLiteral("Check server status"));
    }
}

// Covers the choice between the singular and the plural key, and the number put into it.
TEST_F(PresenterFixture, TheReminderOfferCountsItsItemsInTheInterfaceLanguage) {
    struct Case {
        qsizetype count;
        const InterfaceLanguageManager* language;
        const char* title;
    };
    // Only a count of 1 takes the singular key, so 0 reads "0 reminders". 1200 is written without
    // a thousands separator.
    const std::vector<Case> cases{
        {1, english.get(), "Create 1 reminder"},
        {3, english.get(), "Create 3 reminders"},
        {0, english.get(), "Create 0 reminders"},
        {1200, english.get(), "Create 1200 reminders"},
        {1, german.get(), "1 Erinnerung erstellen"},
        {12, german.get(), "12 Erinnerungen erstellen"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfirmationDialogs::localReminderOfferButtonTitle(c.count, *c.language), QString::fromUtf8(c.title));
    const ConfirmationDialogView offer = ConfirmationDialogs::reminderOffer(2, *english);
    EXPECT_EQ(offer.title, QStringLiteral("Create local due-date reminders?"));
    EXPECT_EQ(offer.message, QStringLiteral("Only this computer is notified. The app requests notification permission after you confirm and "
                                            "sends nothing to the server."));
    // Compares the whole list, so an extra button or a changed order fails too: the action comes
    // first, the cancel button last.
    EXPECT_EQ(offer.buttons, (std::vector<ConfirmationDialogView::Button>{{QStringLiteral("Create 2 reminders"), ConfirmationDialogView::Role::action},
                                                                         {QStringLiteral("Not now"), ConfirmationDialogView::Role::cancel}}));
}

// The picker has one button for each profile, in the order given, followed by Cancel.
TEST_F(PresenterFixture, TheReplacementPickerOffersEveryProfileAsStoredThenCancel) {
    // With no profile to offer, the dialog still opens with Cancel as its single button. Without a
    // name, the message speaks of "the original Profile".
    const ConfirmationDialogView none = ConfirmationDialogs::replacementProfile({}, std::nullopt, *english);
    EXPECT_EQ(none.title, QStringLiteral("Choose a Profile to continue"));
    ASSERT_EQ(none.buttons.size(), 1u);
    EXPECT_EQ(none.buttons[0].role, ConfirmationDialogView::Role::cancel);
    EXPECT_EQ(none.message, QStringLiteral("The original Profile was deleted. Choose an available Profile for reusable context and "
                                           "vocabulary. The saved Session, transcript, and reviewed result stay unchanged."));

    // The names contain "<b>" and "&" on purpose: the presenter must pass them on as they are,
    // without escaping or dropping anything.
    const ConfirmationDialogView two =
        ConfirmationDialogs::replacementProfile({QStringLiteral("Sales <b>"), QStringLiteral("R&D")}, QStringLiteral("Legal"), *english);
    ASSERT_EQ(two.buttons.size(), 3u);
    EXPECT_EQ(two.buttons[0].title, QStringLiteral("Sales <b>"));
    EXPECT_EQ(two.buttons[1].title, QStringLiteral("R&D"));
    EXPECT_EQ(two.buttons[2].title, QStringLiteral("Cancel"));
    EXPECT_TRUE(two.message.startsWith(QStringLiteral("The Legal Profile was deleted.")));
    // With and without a name are two separate keys, not one text with a gap. In the German one
    // the name moves behind "Profil", so "Legal" has to go in at the placeholder and not at a
    // fixed position.
    EXPECT_EQ(ConfirmationDialogs::replacementProfilePickerMessage(std::nullopt, *german), QStringLiteral("Das ursprüngliche Profil wurde gelöscht."));
    EXPECT_EQ(ConfirmationDialogs::replacementProfilePickerMessage(QStringLiteral("Legal"), *german), QStringLiteral("Das Profil Legal wurde gelöscht."));

    const ConfirmationDialogView fresh = ConfirmationDialogs::freshOutcome(*english);
    EXPECT_EQ(fresh.title, QStringLiteral("Start a new AI request?"));
    EXPECT_EQ(fresh.message, QStringLiteral("The saved request cannot be recovered automatically. This creates a new request ID."));
    // Only the last button is checked here, so this dialog also keeps Cancel at the end.
    EXPECT_EQ(fresh.buttons.back(), (ConfirmationDialogView::Button{QStringLiteral("Cancel"), ConfirmationDialogView::Role::cancel}));
}

// Needs no language managers, so it is a plain TEST outside the fixture.
TEST(FrameLayout, TheCompactSwitchIsBelowTheThresholdAndTheMinimumWindowFitsTheCompactPanes) {
    // The threshold itself already counts as wide: 1039 is compact, 1040 is not.
    EXPECT_TRUE(FrameLayout::isCompact(1039));
    EXPECT_FALSE(FrameLayout::isCompact(1040));
    EXPECT_FALSE(FrameLayout::isCompact(1100));
    // Ties three constants together: raising the compact navigator's minimum or the workspace's
    // minimum may require a larger window minimum, or the two panes no longer fit side by side in
    // the smallest window.
    EXPECT_GE(FrameLayout::kWindowMinimumWidth, FrameLayout::kNavigatorCompact.minimum + FrameLayout::kWorkspaceMinimumWidth);
    // The flag means compact, so true has to give the narrower limit, 235 against 250.
    EXPECT_EQ(FrameLayout::navigatorWidths(true).maximum, 235);
    EXPECT_EQ(FrameLayout::navigatorWidths(false).maximum, 250);
}
