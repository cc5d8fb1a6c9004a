/*
 * Looks up English texts in one folder's translation table; a key without a usable translation
 * comes back unchanged.
 */
#include "OmbreloApp/Localization/LocalizationBundle.h"

#include "OmbreloApp/Localization/StringsTable.h"

#include <QFileInfo>

namespace ombrelo {

std::shared_ptr<LocalizationBundle> LocalizationBundle::open(const QString& path) {
    const QFileInfo info(path);
    // On Unix a folder also needs execute permission before the files inside it can be opened.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return nullptr;
    return std::shared_ptr<LocalizationBundle>(new LocalizationBundle(path));
}

QString LocalizationBundle::tablePath() const { return m_path + QStringLiteral("/Localizable.strings"); }

const std::optional<QHash<QString, QString>>& LocalizationBundle::table() const {
    // Concurrent first lookups wait for a single read. A failed read is kept too, so the file is
    // not tried again.
    std::call_once(m_loaded, [this] { m_table = StringsTable::read(tablePath()); });
    return m_table;
}

QString LocalizationBundle::localizedString(const QString& key) const {
    const auto& entries = table();
    if (!entries) return key;
    const auto it = entries->constFind(key);
    // A blank entry is an unfinished translation: showing nothing would lose the text.
    if (it == entries->constEnd() || it.value().isEmpty()) return key;
    return it.value();
}

} // namespace ombrelo
