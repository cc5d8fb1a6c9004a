/*
 * Keeps one Boolean in a small text file and reads it back with the file's modification time. Both
 * directions use path() and turn standard exceptions into a plain result: false from write(), no
 * state from read().
 */
#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QFileInfo>

namespace ombrelo::VirtualAudioAvailabilityFile {

QString path() { return Paths::runtimeRoot() + QLatin1Char('/') + QLatin1String(kFileName); }

bool write(bool available) {
    try {
        AtomicFile::write(path(), available ? QByteArrayLiteral("1\n") : QByteArrayLiteral("0\n"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<State> read() {
    try {
        const auto file = AtomicFile::readRegularIfExists(path(), 64);
        if (!file) return std::nullopt;
        const QByteArray value = file->bytes.trimmed();
        // Other content, an empty file included, counts as no flag at all, not as "unavailable".
        if (value != "1" && value != "0") return std::nullopt;
        return State{value == "1", QFileInfo(path()).lastModified().toUTC()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace ombrelo::VirtualAudioAvailabilityFile
