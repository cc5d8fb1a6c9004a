#pragma once

#include "OmbreloApp/Ui/Window/SignInScreenPresenter.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ombrelo {

class AuthenticationManager;
class InterfaceLanguageManager;
class ProgressButton;

// What the window shows while nobody is signed in: the product, its benefits and the browser
// sign-in, or the maintenance card with its status check while the backend is in maintenance,
// and the account manager's failure underneath.
class SignInScreen final : public QWidget {
    Q_OBJECT
public:
    SignInScreen(AuthenticationManager& account, InterfaceLanguageManager& language, QWidget* parent = nullptr);

    const SignInScreenView& view() const noexcept { return m_view; }
    ProgressButton* signInButton() const { return m_signInButton; }
    // The maintenance card and its button exist once the backend was first seen in maintenance.
    ProgressButton* checkButton() const { return m_checkButton; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* benefitList() const { return m_benefits; }
    QWidget* maintenanceCard() const { return m_maintenance; }
    QWidget* waitPanel() const { return m_wait; }
    QLabel* waitMessageLabel() const { return m_waitMessage; }
    QLabel* waitLimitLabel() const { return m_waitLimit; }
    QLineEdit* addressField() const { return m_address; }
    QPushButton* copyAddressButton() const { return m_copyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The card (its column returned) and its blocks, top to bottom.
    QVBoxLayout* buildCard();
    void buildHeading(QVBoxLayout& column);
    void buildSignIn(QVBoxLayout& column);
    void buildWaitPanel(QVBoxLayout& column);
    void buildMaintenanceCard();
    void buildErrorLabel(QVBoxLayout& column);
    void centreCard();
    void connectButtons();
    void refresh();
    void rebuildBenefits();

    QPointer<AuthenticationManager> m_account;
    InterfaceLanguageManager& m_language;
    SignInScreenView m_view;

    QWidget* m_card;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_title;
    QLabel* m_tagline;
    QWidget* m_benefits;
    QVBoxLayout* m_benefitRows;
    ProgressButton* m_signInButton;
    QWidget* m_maintenance = nullptr;
    QLabel* m_maintenanceTitle = nullptr;
    QLabel* m_maintenanceMessage = nullptr;
    QLabel* m_maintenanceFootnote = nullptr;
    ProgressButton* m_checkButton = nullptr;
    QLabel* m_error;
    QWidget* m_wait;
    QLabel* m_waitMessage;
    QWidget* m_addressRow;
    QLineEdit* m_address;
    QPushButton* m_copyButton;
    QLabel* m_waitLimit;
    QPushButton* m_cancelButton;
};

} // namespace ombrelo
