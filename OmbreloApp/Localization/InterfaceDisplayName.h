#pragma once

#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include <QString>

namespace ombrelo {

// Names of model values in the interface language, for pickers, menus and rows. The raw values
// are wire and file values and are never shown. Main thread, through the shared manager.
QString interfaceDisplayName(ConversationWorkSessionPurpose purpose);
QString interfaceDisplayName(ConversationSessionOutputType type);
QString interfaceDisplayName(ReplySuggestionIntent intent);
QString interfaceDisplayName(ReplySuggestionTone tone);

} // namespace ombrelo
