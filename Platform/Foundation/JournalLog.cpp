/*
 * Registers a callback without state that converts each line to UTF-8 once and gives the same
 * bytes to both outputs.
 */
#include "Platform/Foundation/JournalLog.h"

#include "OmbreloCore/Foundation/Log.h"

#include <cstdio>
#include <systemd/sd-journal.h>

namespace ombrelo::JournalLog {

void install() {
    Log::setBackend([](Log::Priority priority, const QString& identifier, const QString& line) {
        const QByteArray utf8 = line.toUtf8();
        const QByteArray id = identifier.toUtf8();
        std::fprintf(stderr, "%s\n", utf8.constData());
        // Text goes in through %s, so a percent sign in a line is not read as a format; the null
        // pointer ends the variadic list.
        sd_journal_send("MESSAGE=%s", utf8.constData(), "SYSLOG_IDENTIFIER=%s", id.constData(), "PRIORITY=%d",
                        static_cast<int>(priority), nullptr);
    });
}

} // namespace ombrelo::JournalLog
