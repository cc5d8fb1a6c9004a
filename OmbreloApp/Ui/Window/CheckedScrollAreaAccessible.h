#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace ombrelo {

// Qt's own accessible scroll area answers a screen reader's child request by an index it does
// not check, so a scroll bar that hides between the count and the request (a page shrinking under
// an edit) makes it read freed memory and the program crashes. Scroll areas get an interface that
// checks every index against the children it has now.
QAccessibleInterface* checkedScrollAreaAccessible(const QString& className, QObject* object);

// Installs the factory above for the whole process; call once, before the first window shows.
void installCheckedScrollAreaAccessibility();

} // namespace ombrelo
