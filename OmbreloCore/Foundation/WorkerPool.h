#pragma once

class QThreadPool;

namespace ombrelo {

// The program's own background work runs here, not on Qt's global pool: Qt splits large fills and
// image conversions across that pool while the painting thread waits for every part, so a session
// load or a search queued there held a paint back until it ended. Its work is waited for when the
// application object goes, as the global pool's is.
QThreadPool& workerPool();

} // namespace ombrelo
