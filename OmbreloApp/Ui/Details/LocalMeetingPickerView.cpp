#include "OmbreloApp/Ui/Details/LocalMeetingPickerView.h"

namespace ombrelo {

LocalMeetingPickerView::LocalMeetingPickerView(std::function<void(const CalendarMeeting&)>, std::function<void()> cancel,
                                               const SheetEnvironment& environment, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Calendar meetings"), environment.interfaceLanguage, std::move(cancel), parent) {}

} // namespace ombrelo
