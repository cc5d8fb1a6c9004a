#pragma once

#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/ViewModel/ViewModelState.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Resumes once `holds()` is true (at once when it already is). A change is announced before it is
// stored, and a family often sets several cells in a row, so the condition is looked at on the
// turn after a change, never in the middle of one. Throws OwnerGone when the owner goes first.
QCoro::Task<> untilStateHolds(OwnerGuard guard, ViewModelState& state, std::function<bool()> holds);

} // namespace ombrelo
