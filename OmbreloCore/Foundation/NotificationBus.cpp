#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QMutex>
#include <stdexcept>

namespace ombrelo {

namespace {
QMutex sharedMutex;
// Built on first use: a backend may be installed from another file's static initialiser.
NotificationBus::Factory& busFactory() {
    static NotificationBus::Factory installed;
    return installed;
}
std::shared_ptr<NotificationBus> sharedBus;
} // namespace

std::shared_ptr<NotificationBus> NotificationBus::distributed() {
    QMutexLocker lock(&sharedMutex);
    if (!sharedBus) {
        if (!busFactory()) throw std::logic_error("no notification bus backend installed");
        sharedBus = busFactory()();
    }
    return sharedBus;
}

void NotificationBus::setFactory(Factory value) {
    QMutexLocker lock(&sharedMutex);
    busFactory() = std::move(value);
    sharedBus.reset();
}

void NotificationBus::resetShared() {
    QMutexLocker lock(&sharedMutex);
    sharedBus.reset();
}

} // namespace ombrelo
