#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class OwnerGuard;

// The window's one way for a button to start asynchronous work: one unstructured main-thread task
// per press, not kept and not cancelled. A second press starts a second task, so every surface
// guards against repeats with its own busy state. What the work throws is logged and dropped.
// The owner is whoever the work belongs to (the widget it comes back to, the view model, the
// account): the task starts only while the owner lives, and ends quietly when it has gone.
void startAsyncAction(const OwnerGuard& owner, std::function<QCoro::Task<>()> operation);

} // namespace ombrelo
