#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The window's one way for a button to start asynchronous work: one unstructured main-thread task
// per press, not kept and not cancelled. A second press starts a second task, so every surface
// guards against repeats with its own busy state. What the work throws is logged and dropped.
void startAsyncAction(std::function<QCoro::Task<>()> operation);

} // namespace ombrelo
