#pragma once

#include "OmbreloCore/Backend/AIServiceAccess.h"

#include <QString>
#include <optional>

namespace ombrelo {

// What the user reads about the account's AI-access lock, in the interface language.
namespace AIServiceAccessText {

// Empty for an available account.
QString userFacingMessage(const AIServiceAccess& access);
// The end of the lock: medium date and short time in the interface language, in the machine's
// time zone; none without a readable end.
std::optional<QString> lockedUntilText(const AIServiceAccess& access);

} // namespace AIServiceAccessText

} // namespace ombrelo
