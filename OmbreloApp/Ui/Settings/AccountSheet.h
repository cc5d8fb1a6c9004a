#pragma once

#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace ombrelo {

struct MainWindowContext;

// The account sheet: who is signed in, "Manage account" and sign-out.
class AccountSheet final : public QWidget {
    Q_OBJECT
public:
    AccountSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);

    QLabel* avatar() const { return m_avatar; }
    QPushButton* manageButton() const { return m_manage; }
    QPushButton* signOutButton() const { return m_signOut; }
    QWidget* userRow() const { return m_row; }
    // True once a picture replaced the placeholder.
    bool showsPicture() const { return m_showsPicture; }

private:
    void refresh();
    void loadAvatar();

    MainWindowContext& m_window;
    std::function<void()> m_dismiss;
    QWidget* m_row;
    QLabel* m_avatar;
    QLabel* m_name;
    QLabel* m_email;
    QPushButton* m_manage;
    QPushButton* m_signOut;
    bool m_showsPicture = false;

public:
    ~AccountSheet() override;
};

// Signing out: a running conversation stops first, then the account ends its session. Returns at once.
void signOutFromAccount(MainWindowContext& window);

} // namespace ombrelo
