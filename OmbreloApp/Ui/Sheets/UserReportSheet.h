#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the feedback and review sheet: its header, nothing of the form yet. The form
// lives in the window's state (MainWindowState's userReport cells).
class UserReportSheet final : public QWidget {
    Q_OBJECT
public:
    UserReportSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
