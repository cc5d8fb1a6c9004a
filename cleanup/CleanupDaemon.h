#pragma once

#include "cleanup/CleanupContext.h"

namespace ombrelo::cleanup {

// Watches the folder that holds the application folder and runs the removal once the
// application is really gone; a removal that finds it installed again goes back to watching.
// Returns the exit status: 0 after a finished removal or a termination signal, 1 when the watch
// cannot be set up or waiting fails, or the removal failed. Every failure is logged with its cause.
int runDaemon(CleanupContext& context);

} // namespace ombrelo::cleanup
