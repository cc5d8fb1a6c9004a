#include "OmbreloApp/Ui/Window/DrawingSurface.h"

#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QBackingStore>
#include <QImage>
#include <QThreadPool>
#include <QWidget>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ombrelo {

void prepareDrawingSurface(QWidget& window) {
    QBackingStore* store = window.isWindow() ? window.backingStore() : nullptr;
    // A window whose first paint already came, or whose size its first paint will change, keeps
    // what Qt does by itself.
    if (!store || !window.isVisible() || !store->size().isEmpty()) return;
    store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const auto start = reinterpret_cast<std::uintptr_t>(image->constBits());
    const auto length = static_cast<std::uintptr_t>(image->sizeInBytes());
    if (start == 0 || length == 0) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t end = start + length;
    // Mapping the pages in changes none of their bytes, so it may run while the window's thread
    // paints. Should the surface go first, the call finds its range unmapped and does nothing;
    // a kernel without the call (before Linux 5.14) leaves the faults to the paint, as before.
    workerPool().start([first, end] {
#ifdef MADV_POPULATE_WRITE
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
    });
}

} // namespace ombrelo
