#pragma once

namespace ombrelo::FoundationBackends {

// The Linux backends of paths, user defaults and the distributed notification bus, for a
// program's composition root (and the test main). Logging to the journal is JournalLog::install.
void install();

} // namespace ombrelo::FoundationBackends
