#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

namespace ombrelo {

// Connects the two recognisers to the live conversation engine. Each callback, on whatever thread
// the recogniser calls it, only posts main-thread work on the view model's guard (dropped once the
// view model has gone); the work tests the lifecycle token and the flags when it runs.
namespace RecogniserCallbacks {

void install(ViewModelContext& context);

} // namespace RecogniserCallbacks

} // namespace ombrelo
