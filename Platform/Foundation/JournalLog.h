#pragma once

namespace ombrelo::JournalLog {

// Sends every log line to stderr and to the systemd journal with its priority.
// Quietly stderr only where there is no journal.
void install();

} // namespace ombrelo::JournalLog
