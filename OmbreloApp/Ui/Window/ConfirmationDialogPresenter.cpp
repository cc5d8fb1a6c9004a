/*
 * Builds the texts and buttons of the confirmation dialogs as plain values, without touching a
 * widget. Texts are looked up through the language manager at the time of the call, so a finished
 * view does not follow a later change of language. Actions come before the single cancel button,
 * an order the dialog host relies on when it pairs buttons with profiles.
 */
#include "OmbreloApp/Ui/Window/ConfirmationDialogPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo::ConfirmationDialogs {

namespace {
// The English sentence itself is passed to the lookup, so rewording it here changes what is looked
// up.
QString tr(const InterfaceLanguageManager& language, const char* english) { return language.localized(QString::fromUtf8(english)); }
} // namespace

ConfirmationDialogView freshOutcome(const InterfaceLanguageManager& language) {
    ConfirmationDialogView view;
    view.title = tr(language, "Start a new AI request?");
    view.message = tr(language, "The saved request cannot be recovered automatically. This creates a new request ID.");
    view.buttons = {{tr(language, "Start new output"), ConfirmationDialogView::Role::action},
                    {tr(language, "Cancel"), ConfirmationDialogView::Role::cancel}};
    return view;
}

QString localReminderOfferButtonTitle(qsizetype offeredItemCount, const InterfaceLanguageManager& language) {
    // Both forms are given so that the count can decide: in English, 1 gives "Create 1 reminder"
    // and 3 gives "Create 3 reminders".
    return language.localizedCount(qint64(offeredItemCount), QStringLiteral("Create %lld reminder"), QStringLiteral("Create %lld reminders"));
}

ConfirmationDialogView reminderOffer(qsizetype offeredItemCount, const InterfaceLanguageManager& language) {
    ConfirmationDialogView view;
    view.title = tr(language, "Create local due-date reminders?");
    view.message = tr(language, "Only this computer is notified. The app requests notification permission after you confirm and sends "
                                "nothing to the server.");
    view.buttons = {{localReminderOfferButtonTitle(offeredItemCount, language), ConfirmationDialogView::Role::action},
                    {tr(language, "Not now"), ConfirmationDialogView::Role::cancel}};
    return view;
}

QString replacementProfilePickerMessage(const std::optional<QString>& missingProfileName, const InterfaceLanguageManager& language) {
    // Without a name the whole sentence is its own text: "The %@" with "the original" doubled the article.
    if (!missingProfileName)
        return tr(language, "The original Profile was deleted. Choose an available Profile for reusable context and "
                            "vocabulary. The saved Session, transcript, and reviewed result stay unchanged.");
    const QString name = *missingProfileName;
    // The sentence is looked up with its placeholder and the name is put in as an argument, so a
    // translation can place it freely. "Sales" gives "The Sales Profile was deleted."
    return language.localizedFormat(QStringLiteral("The %@ Profile was deleted. Choose an available Profile for reusable context and "
                                                   "vocabulary. The saved Session, transcript, and reviewed result stay unchanged."),
                                    {FormatArgument(name)});
}

ConfirmationDialogView replacementProfile(const std::vector<QString>& profileNames, const std::optional<QString>& missingProfileName,
                                          const InterfaceLanguageManager& language) {
    ConfirmationDialogView view;
    view.title = tr(language, "Choose a Profile to continue");
    view.message = replacementProfilePickerMessage(missingProfileName, language);
    // Names are the user's own text and stay untranslated. Equal names are kept, since the host
    // tells the buttons apart by position.
    for (const QString& name : profileNames) view.buttons.push_back({name, ConfirmationDialogView::Role::action});
    // Added even when there are no profiles, where it is the only button.
    view.buttons.push_back({tr(language, "Cancel"), ConfirmationDialogView::Role::cancel});
    return view;
}

} // namespace ombrelo::ConfirmationDialogs
