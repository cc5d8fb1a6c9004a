#pragma once

#include "cleanup/CleanupContext.h"

namespace ombrelo::cleanup {

// Watches the folder that holds the application folder and runs the removal once the
// application is really gone. Returns the exit status: 0 after a finished removal or a
// termination signal, 1 when the watch cannot be set up or waiting fails, or the removal stopped.
int runDaemon(CleanupContext& context);

} // namespace ombrelo::cleanup
