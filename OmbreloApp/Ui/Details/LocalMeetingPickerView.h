#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Sessions/CalendarMeeting.h"

namespace ombrelo {

// Placeholder of the calendar meeting picker. It never closes itself: `select` and `cancel` do.
class LocalMeetingPickerView final : public PlaceholderSurface {
    Q_OBJECT
public:
    LocalMeetingPickerView(std::function<void(const CalendarMeeting&)> select, std::function<void()> cancel,
                           const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
