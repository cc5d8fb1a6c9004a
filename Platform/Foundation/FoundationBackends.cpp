/*
 * Installs three backends in order, path roots first, because the factory of the defaults store
 * builds its file names from Paths.
 */
#include "Platform/Foundation/FoundationBackends.h"

#include "Platform/Foundation/FileNotificationBus.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/XdgPaths.h"

namespace ombrelo::FoundationBackends {

void install() {
    XdgPaths::install();
    JsonFileDefaultsStore::install();
    FileNotificationBus::install();
}

} // namespace ombrelo::FoundationBackends
