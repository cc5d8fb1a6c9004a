#pragma once

#include <QObject>

namespace ombrelo {

// The computer woke from sleep (suspend or hibernation). What waits on time re-checks then, in case
// a timer did not count the time asleep. The tests' fake is this class itself: a test emits `woke`.
// Main thread.
class SleepWakeNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void woke();
};

} // namespace ombrelo
