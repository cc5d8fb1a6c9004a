#pragma once

#include "OmbreloApp/Ui/Window/SheetRoute.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// One sheet on screen: a window-modal dialog over the main window (the captions panel stays
// usable). Escape, the window's close button and any other reject ask the route to reset its cell,
// unless the sheet's work makes it refuse; only the host closes the dialog.
class SheetDialog final : public QDialog {
    Q_OBJECT
public:
    SheetDialog(const SheetRoute& route, QWidget* parent);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    const QString& routeName() const { return m_routeName; }
    void reject() override;
    // The host's close, once the cell is reset.
    void finish();

private:
    QString m_routeName;
    std::function<bool()> m_isDismissalBlocked;
    std::function<void()> m_dismiss;
    QWidget* m_content = nullptr;
    bool m_finishing = false;
};

// Presents the window's sheets from their cells: one at a time, in table order; a sheet whose
// cell is reset is closed and its close handler runs after that; a sheet with an identity is
// built anew when the interface language changes it.
class SheetHost final : public QObject {
    Q_OBJECT
public:
    SheetHost(std::vector<SheetRoute> routes, QWidget* window, InterfaceLanguageManager& language);
    ~SheetHost() override;

    SheetDialog* currentSheet() const { return m_dialog; }
    const std::vector<SheetRoute>& routes() const { return m_routes; }
    // Re-reads the cells (also called on every change of a driving cell).
    void sync();
    // Sheets show only over the signed-in interface: while inactive none opens, and one that is
    // open is dismissed.
    void setActive(bool active);
    // The open sheet's content built anew, as for another interface language (a sheet whose content
    // has an identity): the desktop's colours changed, and it took them as it was built.
    void rebuildForPalette();
    bool isActive() const noexcept { return m_active; }

signals:
    void sheetOpened(const QString& routeName);
    void sheetClosed(const QString& routeName);

private:
    void open(std::size_t index);
    void rebuildForLanguage();
    QString currentLanguageRaw() const;

    std::vector<SheetRoute> m_routes;
    QPointer<QWidget> m_window;
    InterfaceLanguageManager& m_language;
    QPointer<SheetDialog> m_dialog;
    std::size_t m_current = 0;
    QString m_identity;
    bool m_active = true;
    bool m_syncing = false;
    bool m_syncAgain = false;
};

} // namespace ombrelo
