#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// One showing of the archive password prompt: what it says and which fields it has.
struct ArchivePasswordPromptView {
    bool confirming = false;    // the confirmation field is shown
    QString title;              // "Protect this export" / "Unlock encrypted export"
    QString informativeText;    // the explanation, then the last attempt's message after a blank line
    QString defaultButtonTitle; // "Continue" / "Unlock"
    QString cancelButtonTitle;  // "Cancel"
    QString passwordPlaceholder;
    QString confirmationPlaceholder;

    friend bool operator==(const ArchivePasswordPromptView&, const ArchivePasswordPromptView&) = default;
};

// What the user typed; the confirmation is empty when it was not asked for.
struct ArchivePasswordEntry {
    QString password;
    QString confirmation;
};

// The modal questions of the export and the import. Each runs modally on the main thread and
// returns once the user has answered.
class DataTransferDialogs {
public:
    virtual ~DataTransferDialogs() = default;
    // The fields start empty every time; none when the user cancelled.
    virtual std::optional<ArchivePasswordEntry> askPassword(const ArchivePasswordPromptView& view) = 0;
    // A warning with "Import" (the default) and "Cancel"; true for "Import".
    virtual bool confirmImport(const QString& message, const QString& informativeText, const QString& importTitle,
                               const QString& cancelTitle) = 0;
};

} // namespace ombrelo
