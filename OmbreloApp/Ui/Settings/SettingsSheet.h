#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the settings sheet: its header and pages (the page shown first is the window's selectedSettingsSection).
class SettingsSheet final : public QWidget {
    Q_OBJECT
public:
    SettingsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
