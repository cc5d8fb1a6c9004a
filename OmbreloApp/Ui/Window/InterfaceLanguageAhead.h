#pragma once

namespace ombrelo {

class InterfaceLanguageManager;

// Reads on a worker what the first window's texts need of the interface language: its strings table,
// and ICU's data for collation, language names, numbers and dates in that language and this system's
// zone. The first use of each reads and parses files, milliseconds the window's thread would otherwise
// spend before its first frame; made here, it waits in the table and in ICU's caches. A window that
// asks first simply does the work itself.
void prepareInterfaceLanguageAhead(const InterfaceLanguageManager& language);

} // namespace ombrelo
