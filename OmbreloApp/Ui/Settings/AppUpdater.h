#pragma once

// The settings pages reach the window's updater through this header.
#include "OmbreloApp/Updates/AppUpdater.h"

namespace ombrelo {
using SoftwareUpdateControl = SoftwareUpdater; // the settings tests' older name for the framework
} // namespace ombrelo
