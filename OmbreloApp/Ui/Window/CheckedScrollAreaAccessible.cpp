#include "OmbreloApp/Ui/Window/CheckedScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>

namespace ombrelo {

QAccessibleInterface* checkedScrollAreaAccessible(const QString& className, QObject* object) {
    // Item views and text editors have interfaces of their own, found before their base class.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    // The generic widget interface lists the area's child widgets (viewport and scroll bar holders)
    // as they are at each call and answers nothing for an index out of range.
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new QAccessibleWidget(area, QAccessible::Client) : nullptr;
}

void installCheckedScrollAreaAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&checkedScrollAreaAccessible);
}

} // namespace ombrelo
