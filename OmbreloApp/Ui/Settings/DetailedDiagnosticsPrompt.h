#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

class QPushButton;

namespace ombrelo {

struct MainWindowContext;

// The one-time question whether error reports may carry detailed diagnostics. Only its two answers
// close it: Escape chooses minimal reports, Return shares detailed diagnostics.
class DetailedDiagnosticsPromptSheet final : public QDialog {
    Q_OBJECT
public:
    DetailedDiagnosticsPromptSheet(MainWindowContext& window, QWidget* parent = nullptr);

    QPushButton* minimalButton() const { return m_minimal; }
    QPushButton* detailedButton() const { return m_detailed; }
    QPushButton* policyButton() const { return m_policy; }

protected:
    void reject() override; // Escape
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindowContext& m_window;
    QPushButton* m_minimal;
    QPushButton* m_detailed;
    QPushButton* m_policy;
};

// Shows the prompt while the view model asks for it, over the given window.
class DetailedDiagnosticsPromptHost final : public QObject {
    Q_OBJECT
public:
    DetailedDiagnosticsPromptHost(MainWindowContext& window, QWidget* parent);
    ~DetailedDiagnosticsPromptHost() override;
    DetailedDiagnosticsPromptSheet* prompt() const { return m_prompt; }

private:
    void sync();

    MainWindowContext& m_window;
    QWidget* m_parent;
    QPointer<DetailedDiagnosticsPromptSheet> m_prompt;
};

} // namespace ombrelo
