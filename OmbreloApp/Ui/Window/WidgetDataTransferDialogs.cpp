/*
 * Asks the export's and import's questions in modal dialogs that block in exec() until the user
 * answers. askPassword() shows an ArchivePasswordDialog and reads its fields once accepted;
 * confirmImport() builds a message box and reports whether its import button was clicked. Both
 * dialogs live on the stack, so the answer is taken out before they go.
 */
#include "OmbreloApp/Ui/Window/WidgetDataTransferDialogs.h"

#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/FrontmostDialog.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/PlainText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

ArchivePasswordDialog::ArchivePasswordDialog(const ArchivePasswordPromptView& view, QWidget* parent) : QDialog(parent), m_confirming(view.confirming) {
    setWindowTitle(view.title);
    setAccessibleName(view.title);
    // Window modality needs a parent to block; without one the dialog blocks the whole
    // application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    QLabel* title = makePlainLabel(view.title, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAccessibleName(QStringLiteral("Password prompt title"));
    column->addWidget(title);
    m_informative = makePlainLabel(view.informativeText, this);
    m_informative->setAccessibleName(QStringLiteral("Password prompt explanation"));
    m_informative->setAccessibleDescription(view.informativeText);
    column->addWidget(m_informative);

    // Both fields hide what is typed. The placeholder doubles as the accessible name, as the
    // fields have no label of their own.
    const auto makeField = [this](const QString& placeholder) {
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(placeholder);
        field->setFixedWidth(FontUnits::px(360));
        return field;
    };
    m_password = makeField(view.passwordPlaceholder);
    m_confirmation = makeField(view.confirmationPlaceholder);
    column->addWidget(m_password);
    column->addWidget(m_confirmation);
    // The confirmation field is created even when it is not asked for, so confirmationField() is
    // never null; it is only hidden.
    m_confirmation->setVisible(view.confirming);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(view.cancelButtonTitle, this);
    cancel->setAccessibleName(view.cancelButtonTitle);
    m_default = new QPushButton(view.defaultButtonTitle, this);
    m_default->setAccessibleName(view.defaultButtonTitle);
    // Return in a password field presses this button.
    m_default->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_default);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting compares nothing: the dialog closes whatever the fields hold, and the caller
    // receives both texts to judge.
    connect(m_default, &QPushButton::clicked, this, &QDialog::accept);
    m_password->setFocus();
}

// Without confirming, the second text is empty, whatever the hidden field holds.
ArchivePasswordEntry ArchivePasswordDialog::entry() const {
    return {m_password->text(), m_confirming ? m_confirmation->text() : QString()};
}

std::optional<ArchivePasswordEntry> WidgetDataTransferDialogs::askPassword(const ArchivePasswordPromptView& view) {
    // With no active window the parent is null, and the dialog becomes application-modal.
    ArchivePasswordDialog dialog(view, QApplication::activeWindow());
    keepAboveStayOnTopWindows(&dialog);
    // Cancel, Escape and closing the window all end here as nullopt, which differs from an
    // accepted entry with an empty password.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    ArchivePasswordEntry entry = dialog.entry();
    if (!view.confirming) entry.confirmation.clear();
    return entry;
}

bool WidgetDataTransferDialogs::confirmImport(const QString& message, const QString& informativeText, const QString& importTitle,
                                              const QString& cancelTitle) {
    QMessageBox box(QApplication::activeWindow());
    keepAboveStayOnTopWindows(&box);
    box.setIcon(QMessageBox::Warning);
    // Plain text keeps markup characters in the message from being read as formatting.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(message);
    box.setAccessibleName(message);
    box.setText(message);
    setPlainInformativeText(box, informativeText);
    QPushButton* import = box.addButton(literalMnemonicText(importTitle), QMessageBox::AcceptRole);
    import->setAccessibleName(importTitle);
    // As the box's only reject button, it is also what Escape or closing the window counts as.
    QPushButton* cancel = box.addButton(literalMnemonicText(cancelTitle), QMessageBox::RejectRole);
    cancel->setAccessibleName(cancelTitle);
    box.setDefaultButton(import);
    box.exec();
    // Compared by button, because exec()'s return value is opaque for buttons added with custom
    // text.
    return box.clickedButton() == import;
}

} // namespace ombrelo
