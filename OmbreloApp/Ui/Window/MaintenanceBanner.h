#pragma once

#include "OmbreloApp/Ui/Window/MaintenanceBannerPresenter.h"

#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QLabel;

namespace ombrelo {

class AuthenticationManager;
class InterfaceLanguageManager;
class ProgressButton;

// A click on `check` asks the backend again whether maintenance is over (the banner's button and
// the sign-in screen's maintenance card).
void connectMaintenanceCheck(QAbstractButton* check, AuthenticationManager* account);

// The row across the top of the signed-in frame while the backend reports maintenance: what is
// unavailable, and a button that checks the server's status again.
class MaintenanceBanner final : public QFrame {
    Q_OBJECT
public:
    MaintenanceBanner(AuthenticationManager& account, InterfaceLanguageManager& language, QWidget* parent = nullptr);

    const MaintenanceBannerView& view() const noexcept { return m_view; }
    ProgressButton* checkButton() const { return m_check; }
    QLabel* detailLabel() const { return m_detail; }

signals:
    // The banner appeared or went.
    void visibilityChanged(bool visible);

private:
    void refresh();

    QPointer<AuthenticationManager> m_account;
    InterfaceLanguageManager& m_language;
    MaintenanceBannerView m_view;
    QLabel* m_title;
    QLabel* m_detail;
    ProgressButton* m_check;
};

} // namespace ombrelo
