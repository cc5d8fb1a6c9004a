#include "Platform/Workspace/DesktopWorkspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeDatabase>

namespace ombrelo {

bool DesktopWorkspace::openURL(const QUrl& url) {
    if (!Workspace::isOpenable(url)) return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::setPasteboardString(const QString& text) {
    // A program without a window system (a QCoreApplication) has no clipboard to take it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(text);
    // The window system may refuse ownership; what it holds now is the answer.
    return clipboard->text() == text;
}

std::optional<QString> FileDialogSavePanel::chooseSaveLocation(const SavePanelRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setMimeTypeFilters({request.contentType});
    dialog.setDefaultSuffix(request.fileExtension);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

std::optional<QString> FileDialogSavePanel::chooseFileToOpen(const OpenPanelRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setMimeTypeFilters({request.contentType});
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

} // namespace ombrelo
