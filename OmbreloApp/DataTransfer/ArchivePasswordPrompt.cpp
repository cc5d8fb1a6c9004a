/*
 * Builds the texts of the password dialog, puts it up until the entry passes the length and match
 * rules, and hands the password back. The loop in ask drives the rest: it shows a view, checks the
 * answer with problem, and feeds the message of a refused entry into the next view. Messages
 * travel as English keys and are translated only when the view is built.
 */
#include "OmbreloApp/DataTransfer/ArchivePasswordPrompt.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo::ArchivePasswordPrompt {

ArchivePasswordPromptView view(bool confirming, const std::optional<QString>& lastMessage, const InterfaceLanguageManager& language) {
    ArchivePasswordPromptView v;
    v.confirming = confirming;
    v.title = language.localized(confirming ? QStringLiteral("Protect this export") : QStringLiteral("Unlock encrypted export"));
    v.informativeText = language.localized(confirming ? QStringLiteral("Use at least 10 characters. OmbriAI cannot recover a forgotten password.")
                                                      : QStringLiteral("Enter the password that was used when this file was exported."));
    if (lastMessage) v.informativeText += QStringLiteral("\n\n") + language.localized(*lastMessage);
    v.defaultButtonTitle = language.localized(confirming ? QStringLiteral("Continue") : QStringLiteral("Unlock"));
    v.cancelButtonTitle = language.localized(QStringLiteral("Cancel"));
    v.passwordPlaceholder = language.localized(QStringLiteral("Password"));
    v.confirmationPlaceholder = language.localized(QStringLiteral("Confirm password"));
    return v;
}

std::optional<QString> problem(const ArchivePasswordEntry& entry, bool confirming) {
    const qsizetype count = Text::graphemeCount(entry.password);
    // The codec's constants decide, while the messages spell out 10 and 256 as text, so a changed
    // limit needs both edited.
    if (count < EncryptedPortableArchiveCodec::minimumPasswordCharacterCount) return QStringLiteral("Use a password with at least 10 characters.");
    if (count > EncryptedPortableArchiveCodec::maximumPasswordCharacterCount) return QStringLiteral("The password must not exceed 256 characters.");
    // An é typed as one code point matches an e followed by U+0301, since both sides are brought
    // to NFC first.
    if (confirming && entry.password.normalized(QString::NormalizationForm_C) != entry.confirmation.normalized(QString::NormalizationForm_C))
        return QStringLiteral("Passwords do not match.");
    return std::nullopt;
}

std::optional<QString> ask(DataTransferDialogs& dialogs, bool confirming, const InterfaceLanguageManager& language) {
    std::optional<QString> lastMessage;
    for (;;) {
        const std::optional<ArchivePasswordEntry> entry = dialogs.askPassword(view(confirming, lastMessage, language));
        if (!entry) return std::nullopt;
        // An unlock password is held to the length limits too, so one that is too short is asked
        // for again before decryption is tried.
        lastMessage = problem(*entry, confirming);
        if (!lastMessage) return entry->password;
    }
}

} // namespace ombrelo::ArchivePasswordPrompt
