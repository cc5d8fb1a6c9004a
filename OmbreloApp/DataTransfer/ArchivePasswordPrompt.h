#pragma once

#include "OmbreloApp/DataTransfer/DataTransferDialogs.h"

#include <QString>
#include <optional>

namespace ombrelo {

class InterfaceLanguageManager;

// The password prompt of the export (a new password, typed twice) and the import (typed once).
namespace ArchivePasswordPrompt {

// The prompt's texts in the interface language, with the last attempt's message appended.
ArchivePasswordPromptView view(bool confirming, const std::optional<QString>& lastMessage, const InterfaceLanguageManager& language);

// The English message of the first rule the entry breaks, none when it may be used. Lengths count
// user-perceived characters of the text as typed; nothing is trimmed. The match of the two fields
// follows canonical equivalence.
std::optional<QString> problem(const ArchivePasswordEntry& entry, bool confirming);

// Asks until the entry keeps the rules or the user cancels; the password exactly as typed.
std::optional<QString> ask(DataTransferDialogs& dialogs, bool confirming, const InterfaceLanguageManager& language);

} // namespace ArchivePasswordPrompt

} // namespace ombrelo
