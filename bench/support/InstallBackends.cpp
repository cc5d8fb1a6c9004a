// Every benchmark program runs on the Linux backends, as the application does.
#include "Platform/Foundation/FoundationBackends.h"

namespace {
const bool installed = [] {
    ombrelo::FoundationBackends::install();
    return true;
}();
} // namespace
