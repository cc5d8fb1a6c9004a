/*
 * Hands out one bus per process, built by the installed factory on first request and dropped when
 * the factory changes or the bus is reset.
 */
#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QMutex>
#include <stdexcept>

namespace ombrelo {

namespace {
QMutex notificationBusMutex;
// Built on first use: a backend may be installed from another file's static initialiser.
NotificationBus::Factory& busFactory() {
    static NotificationBus::Factory installed;
    return installed;
}
std::shared_ptr<NotificationBus> sharedBus;
} // namespace

std::shared_ptr<NotificationBus> NotificationBus::distributed() {
    QMutexLocker lock(&notificationBusMutex);
    if (!sharedBus) {
        if (!busFactory()) throw std::logic_error("no notification bus backend installed");
        // The factory runs with the mutex held, so it must not call these functions itself: QMutex
        // is not recursive and would deadlock.
        sharedBus = busFactory()();
    }
    return sharedBus;
}

void NotificationBus::setFactory(Factory value) {
    QMutexLocker lock(&notificationBusMutex);
    busFactory() = std::move(value);
    sharedBus.reset();
}

void NotificationBus::resetShared() {
    QMutexLocker lock(&notificationBusMutex);
    sharedBus.reset();
}

} // namespace ombrelo
