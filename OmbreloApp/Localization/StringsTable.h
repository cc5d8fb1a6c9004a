#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace ombrelo {

// A "Localizable.strings" translation table: `"English text" = "translation";` entries with
// C-style escapes and /* */ or // comments, optionally wrapped in { }. Values that are not texts
// (arrays, dictionaries, data) are accepted and left out.
class StringsTable {
public:
    static constexpr qsizetype kMaxFileSize = 16 * 1024 * 1024;

    // None when the bytes are not a table: bad syntax or encoding, or too large.
    static std::optional<QHash<QString, QString>> parse(const QByteArray& bytes);
    // None when the file is missing, unreadable or not a table.
    static std::optional<QHash<QString, QString>> read(const QString& path);
};

} // namespace ombrelo
