#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// One confirmation dialog: a title, a message, and its buttons in order; exactly one cancels.
struct ConfirmationDialogView {
    enum class Role { action, cancel };
    struct Button {
        QString title;
        Role role = Role::action;
        friend bool operator==(const Button&, const Button&) = default;
    };

    QString title;
    QString message;
    std::vector<Button> buttons;
};

namespace ConfirmationDialogs {

// A new request for a work result whose earlier request ended for good.
ConfirmationDialogView freshOutcome(const InterfaceLanguageManager& language);
// Local due-date reminders for the items a finished review offers.
ConfirmationDialogView reminderOffer(qsizetype offeredItemCount, const InterfaceLanguageManager& language);
QString localReminderOfferButtonTitle(qsizetype offeredItemCount, const InterfaceLanguageManager& language);
// A profile to continue a saved session whose profile was deleted: one button per profile name,
// shown as stored, in library order, then "Cancel".
ConfirmationDialogView replacementProfile(const std::vector<QString>& profileNames, const std::optional<QString>& missingProfileName,
                                          const InterfaceLanguageManager& language);
QString replacementProfilePickerMessage(const std::optional<QString>& missingProfileName, const InterfaceLanguageManager& language);

} // namespace ConfirmationDialogs

} // namespace ombrelo
