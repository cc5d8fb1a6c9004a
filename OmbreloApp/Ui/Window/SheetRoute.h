#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace ombrelo {

class StateCellSignal;
struct SheetEnvironment;

// One sheet of the main window: the cell that drives it, what it shows, its identity and size,
// whether the user may dismiss it now, and what runs once it has closed.
struct SheetRoute {
    QString name;                                // stable, for logs and tests
    QString title;                               // English; the sheet window's title, localised
    std::vector<StateCellSignal*> drivers;       // the cells whose change may open or close it
    std::function<bool()> isPresented;
    std::function<void()> dismiss;               // resets the driving cell
    QString identityPrefix;                      // empty: the content has no identity
    QSize minimumSize;                           // empty: none set here
    QSize idealSize;                             // empty: none set here
    std::function<QWidget*(const SheetEnvironment&, QWidget* parent)> build;
    std::function<bool()> isDismissalBlocked;    // empty: never blocked
    std::function<void()> onClose;               // runs after the cell has been reset

    // The content's identity: the prefix and the interface language's raw value; empty without a prefix.
    QString identity(const QString& languageRawValue) const {
        return identityPrefix.isEmpty() ? QString() : identityPrefix + languageRawValue;
    }
};

} // namespace ombrelo
