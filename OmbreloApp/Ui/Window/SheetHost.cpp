/*
 * Keeps the one open dialog in step with the routes' cells. Cell changes and setActive lead to
 * sync, which closes, dismisses or opens until nothing is left to do. A user's reject only runs
 * the route's dismiss; the cell change that follows brings sync to close the dialog through
 * finish. m_current and m_identity describe the open dialog and count only while there is one.
 */
#include "OmbreloApp/Ui/Window/SheetHost.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloApp/Ui/Window/StateCell.h"

#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace ombrelo {

SheetDialog::SheetDialog(const SheetRoute& route, QWidget* parent)
    : QDialog(parent), m_routeName(route.name), m_isDismissalBlocked(route.isDismissalBlocked), m_dismiss(route.dismiss) {
    setWindowModality(Qt::WindowModal);
    setObjectName(route.name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A larger desktop font asks for a larger sheet, as far as the screen has room.
    const QSize room = (parent ? parent->screen() : screen())->availableGeometry().size();
    // Grows each side with the font up to the screen's room, but never below the route's own size.
    // A width of 600 scaled to 900 becomes 800 where the room is 800, and stays 600 where it is
    // 500.
    const auto forFont = [&room](QSize size) {
        const QSize scaled = FontUnits::size(size.width(), size.height());
        return QSize(std::max(size.width(), std::min(scaled.width(), room.width())),
                     std::max(size.height(), std::min(scaled.height(), room.height())));
    };
    if (!route.minimumSize.isEmpty()) setMinimumSize(forFont(route.minimumSize));
    if (!route.idealSize.isEmpty()) resize(forFont(route.idealSize));
}

void SheetDialog::setContent(QWidget* content) {
    if (m_content) {
        layout()->removeWidget(m_content);
        // Deleted later because a control inside the old content may have set off this call and
        // still be running.
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) layout()->addWidget(m_content);
}

void SheetDialog::reject() {
    if (m_finishing) {
        QDialog::reject();
        return;
    }
    if (m_isDismissalBlocked && m_isDismissalBlocked()) return; // Escape and close wait for the work
    if (m_dismiss) m_dismiss();
}

void SheetDialog::finish() {
    m_finishing = true;
    QDialog::reject();
}

SheetHost::SheetHost(std::vector<SheetRoute> routes, QWidget* window, InterfaceLanguageManager& language)
    : QObject(window), m_routes(std::move(routes)), m_window(window), m_language(language) {
    for (const SheetRoute& route : m_routes)
        for (StateCellSignal* driver : route.drivers) connect(driver, &StateCellSignal::changed, this, &SheetHost::sync);
    connect(&language, &InterfaceLanguageManager::selectionChanged, this, &SheetHost::rebuildForLanguage);
}

// The window owns the dialog too and may have deleted it already; the QPointer is null then. Close
// handlers do not run here.
SheetHost::~SheetHost() {
    if (m_dialog) {
        m_dialog->finish();
        delete m_dialog;
    }
}

QString SheetHost::currentLanguageRaw() const { return toWire(m_language.resolvedLanguage()); }

void SheetHost::sync() {
    // A close handler may set cells again; their changes are taken up by the loop below.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        if (m_dialog && !m_routes[m_current].isPresented()) {
            const std::size_t closed = m_current;
            SheetDialog* dialog = m_dialog;
            // Cleared before the signal and the close handler, so both find no current sheet.
            m_dialog = nullptr;
            dialog->finish();
            dialog->deleteLater();
            emit sheetClosed(m_routes[closed].name);
            if (m_routes[closed].onClose) m_routes[closed].onClose();
            m_syncAgain = true;
            continue;
        }
        if (m_dialog && !m_active) {
            // Goes past the sheet's dismissal block. The dismiss must reset the cell: the next
            // pass closes the dialog on that, and the loop repeats until it does.
            m_routes[m_current].dismiss();
            m_syncAgain = true;
            continue;
        }
        if (!m_dialog && m_active) {
            // The first presented route in the table wins; a later one waits until the open sheet
            // has closed.
            for (std::size_t i = 0; i < m_routes.size(); ++i) {
                if (m_routes[i].isPresented()) {
                    open(i);
                    break;
                }
            }
        }
    } while (m_syncAgain);
    m_syncing = false;
}

void SheetHost::setActive(bool active) {
    m_active = active;
    sync();
}

void SheetHost::open(std::size_t index) {
    const SheetRoute& route = m_routes[index];
    m_current = index;
    m_dialog = new SheetDialog(route, m_window);
    m_dialog->setWindowTitle(m_language.localized(route.title));
    m_dialog->setAccessibleName(m_dialog->windowTitle());
    m_identity = route.identity(currentLanguageRaw());
    m_dialog->setContent(route.build(SheetEnvironment{m_language, route.dismiss}, m_dialog));
    m_dialog->open();
    emit sheetOpened(route.name);
}

void SheetHost::rebuildForLanguage() {
    if (!m_dialog) return;
    const SheetRoute& route = m_routes[m_current];
    m_dialog->setWindowTitle(m_language.localized(route.title));
    m_dialog->setAccessibleName(m_dialog->windowTitle());
    const QString identity = route.identity(currentLanguageRaw());
    // An empty identity means the content stays through a language change; only the title above is
    // renewed.
    if (identity.isEmpty() || identity == m_identity) return;
    // A new identity discards the content and whatever it held.
    m_identity = identity;
    m_dialog->setContent(route.build(SheetEnvironment{m_language, route.dismiss}, m_dialog));
}

void SheetHost::rebuildForPalette() {
    if (!m_dialog) return;
    const SheetRoute& route = m_routes[m_current];
    if (route.identity(currentLanguageRaw()).isEmpty()) return;
    m_dialog->setContent(route.build(SheetEnvironment{m_language, route.dismiss}, m_dialog));
}

} // namespace ombrelo
