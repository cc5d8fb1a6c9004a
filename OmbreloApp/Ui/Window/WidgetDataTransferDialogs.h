#pragma once

#include "OmbreloApp/DataTransfer/DataTransferDialogs.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ombrelo {

// One showing of the archive password prompt: secure fields, the default and the cancel button.
class ArchivePasswordDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ArchivePasswordDialog(const ArchivePasswordPromptView& view, QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmationField() const { return m_confirmation; }
    QPushButton* defaultButton() const { return m_default; }
    QLabel* informativeLabel() const { return m_informative; }
    ArchivePasswordEntry entry() const;

private:
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QPushButton* m_default;
    QLabel* m_informative;
    bool m_confirming;
};

// The program's questions of the export and the import, window-modal over the active window.
class WidgetDataTransferDialogs final : public DataTransferDialogs {
public:
    std::optional<ArchivePasswordEntry> askPassword(const ArchivePasswordPromptView& view) override;
    bool confirmImport(const QString& message, const QString& informativeText, const QString& importTitle, const QString& cancelTitle) override;
};

} // namespace ombrelo
