#pragma once

#include "OmbreloApp/Ui/Window/UserReportCategory.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <chrono>

#include <qcoro/qcorotask.h>

namespace ombrelo {

struct MainWindowContext;

// Window-level actions that several surfaces start. Main thread.
namespace WindowActions {

// A one-shot jump lives this long unless a newer one replaces it.
inline constexpr std::chrono::milliseconds kSearchJumpLifetime{2400};

// Presets the feedback form and opens it.
void presentUserReportSheet(MainWindowContext& window, UserReportCategory category, bool automaticallyPresented);

// The search sheet's open action: opens the result's session and, when that worked, remembers the
// result for the sheet's close handler. Answers the view model's answer.
QCoro::Task<bool> openConversationSessionSearchResult(MainWindowContext& window, ConversationSessionSearchResult result);
// The search sheet's close handler: shows the remembered result (transcript entry first, then a
// saved output, then a note), once.
void handleConversationSessionSearchDismissal(MainWindowContext& window);

} // namespace WindowActions

} // namespace ombrelo
