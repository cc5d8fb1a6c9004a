#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

namespace ombrelo {

// Connects the two recognisers to the live conversation engine. Each callback, on whatever thread
// the recogniser calls it, only posts a main-thread task that holds the view model weakly; the
// task tests the lifecycle token and the flags when it runs.
namespace RecogniserCallbacks {

void install(ViewModelContext& context);

} // namespace RecogniserCallbacks

} // namespace ombrelo
