#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QToolButton;

namespace ombrelo {

struct MainWindowContext;

// The first-run question for the interface language: one language menu and "Continue". Choosing a
// language switches the whole interface at once; only "Continue" closes the sheet, and it records
// that the choice was made so the sheet never comes back.
class InterfaceLanguageSetupSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 470;

    InterfaceLanguageSetupSheet(MainWindowContext& window, QWidget* parent);

    QString identity() const { return m_identity; }
    QPushButton* continueButton() const { return m_continue; }
    QToolButton* languageMenu() const { return m_menu; }

    // Records the choice and closes the sheet through the window state.
    void confirm();
    void reject() override; // Escape: the sheet stays

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void retranslate();

    MainWindowContext& m_window;
    QString m_identity;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_rowTitle;
    QLabel* m_rowNote;
    QToolButton* m_menu;
    QPushButton* m_continue;
};

// Shows the sheet while the window state asks for it, over whatever the window shows, and rebuilds
// it in the new language when the interface language changes. Once it has closed, a signed-in
// user who has not answered the diagnostics question is asked it next.
class InterfaceLanguageSetupSheetHost final : public QObject {
    Q_OBJECT
public:
    InterfaceLanguageSetupSheetHost(MainWindowContext& window, QWidget* parentWindow);
    ~InterfaceLanguageSetupSheetHost() override;

    InterfaceLanguageSetupSheet* sheet() const { return m_sheet; }

    // The sheet's dismissal action.
    static void presentDiagnosticsAfterLanguageSetup(MainWindowContext& window);

private:
    void sync();
    void rebuild();

    MainWindowContext& m_window;
    QWidget* m_parentWindow;
    QPointer<InterfaceLanguageSetupSheet> m_sheet;
};

} // namespace ombrelo
