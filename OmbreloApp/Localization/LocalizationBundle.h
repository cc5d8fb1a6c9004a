#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrelo {

// One translation folder ("de") shipped beside the program. Its "Localizable.strings"
// table is read once, on first use.
class LocalizationBundle {
public:
    // None when the path is not a folder that can be read.
    static std::shared_ptr<LocalizationBundle> open(const QString& path);

    const QString& path() const noexcept { return m_path; }
    QString tablePath() const; // path()/Localizable.strings
    // The table's entries; none when it is missing, unreadable or malformed.
    const std::optional<QHash<QString, QString>>& table() const;
    // The entry for the key, or the key itself when the table has none (or only a blank one).
    QString localizedString(const QString& key) const;

private:
    explicit LocalizationBundle(QString path) : m_path(std::move(path)) {}

    QString m_path;
    mutable std::once_flag m_loaded;
    mutable std::optional<QHash<QString, QString>> m_table;
};

} // namespace ombrelo
