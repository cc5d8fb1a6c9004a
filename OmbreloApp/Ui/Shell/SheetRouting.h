#pragma once

#include "OmbreloApp/Ui/Window/SheetRoute.h"

#include <vector>

namespace ombrelo {

struct MainWindowContext;
struct CalendarMeeting;

// The main window's one sheet table, in the order the signed-in interface attaches them.
std::vector<SheetRoute> mainWindowSheetRoutes(MainWindowContext& window);

// The actions the table hands to its sheets.
namespace SheetActions {
// Closes the session settings sheet, and opens the profiles sheet on a later turn.
void manageProfiles(MainWindowContext& window);
// A meeting the view model refuses leaves the picker open.
void selectMeeting(MainWindowContext& window, const CalendarMeeting& meeting);
// Ignored while the follow-up draft is being prepared.
void cancelFollowUp(MainWindowContext& window);
void createFollowUp(MainWindowContext& window, bool includesItemContext);
} // namespace SheetActions

} // namespace ombrelo
