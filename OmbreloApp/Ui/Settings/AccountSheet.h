#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the account sheet: its header and the signed-in account's page.
class AccountSheet final : public QWidget {
    Q_OBJECT
public:
    AccountSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
