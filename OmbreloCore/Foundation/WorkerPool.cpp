#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <mutex>

namespace ombrelo {

namespace {

std::mutex waitGuard;
bool waitsWithApplication = false;

} // namespace

QThreadPool& workerPool() {
    // Never destroyed: work still running as the process exits must not meet a pool already gone.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("ombrelo-workers"));
        return made;
    }();
    const std::lock_guard lock(waitGuard);
    // Once for each application object: the routine runs, and is dropped, as that object goes.
    if (!waitsWithApplication && QCoreApplication::instance()) {
        waitsWithApplication = true;
        qAddPostRoutine([] {
            {
                const std::lock_guard again(waitGuard);
                waitsWithApplication = false;
            }
            pool->waitForDone();
        });
    }
    return *pool;
}

} // namespace ombrelo
