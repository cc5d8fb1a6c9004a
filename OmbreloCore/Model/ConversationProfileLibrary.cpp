/*
 * Keeps the profiles and the id of the active one in a single JSON file. Loading refuses a newer
 * schema, decodes, normalises, and saves again if that changed something; a missing file is
 * created from the default profile. The normalised library has between 1 and 30 profiles with
 * distinct ids, and its active id belongs to one of them. File errors and decoding errors are not
 * caught here, so they reach the caller of loadOrCreate.
 */
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace ombrelo {

namespace {

// Shared by writing and reading; changing it would make dates in existing files be read in the
// wrong form.
constexpr JsonDateForm kDates = JsonDateForm::secondsSinceReferenceDate;
const QString kSchemaVersionKey = QStringLiteral("schemaVersion");

void setMode(const QString& path, unsigned mode, const QString& operation) {
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0) throw FileError(operation, path, errno);
}

} // namespace

ConversationProfileLibrary ConversationProfileLibrary::normalized(const ConversationProfile& fallback) const {
    ConversationProfileLibrary out;
    QSet<QUuid> ids;
    for (const ConversationProfile& profile : profiles) {
        if (out.profiles.size() >= static_cast<std::size_t>(ConversationProfile::maximumProfileCount)) break;
        // A later profile with a repeated id is dropped whole, because activeProfileID must point
        // to a single profile. Vocabulary entries differ: there a repeated id is replaced.
        if (ids.contains(profile.id)) continue;
        ids.insert(profile.id);
        out.profiles.push_back(profile.normalizedForStorage(std::nullopt));
    }
    // Guarantees one profile, which front() below needs when the active id matches none.
    if (out.profiles.empty()) out.profiles.push_back(fallback.normalizedForStorage(std::nullopt));
    const bool activeExists = std::any_of(out.profiles.begin(), out.profiles.end(), [&](const auto& p) { return p.id == activeProfileID; });
    out.activeProfileID = activeExists ? activeProfileID : out.profiles.front().id;
    out.schemaVersion = currentSchemaVersion;
    return out;
}

QJsonObject ConversationProfileLibrary::toJson() const {
    QJsonArray list;
    for (const auto& profile : profiles) list.append(profile.toJson(kDates));
    return QJsonObject{{QStringLiteral("activeProfileID"), Json::uuidString(activeProfileID)},
                       {QStringLiteral("profiles"), list},
                       {kSchemaVersionKey, schemaVersion}};
}

ConversationProfileLibrary ConversationProfileLibrary::fromJson(const QJsonValue& value) {
    const JsonReader reader(value);
    ConversationProfileLibrary library;
    // Clamping before the cast keeps an oversized version large: 5000000000 becomes INT_MAX
    // instead of some unrelated smaller number.
    library.schemaVersion = static_cast<int>(std::clamp<qint64>(reader.integer(kSchemaVersionKey), INT_MIN, INT_MAX));
    library.activeProfileID = reader.uuid(QStringLiteral("activeProfileID"));
    library.profiles = reader.list(QStringLiteral("profiles"), [](const QJsonValue& item, const QString& path) {
        return ConversationProfile::fromJson(item, path, kDates);
    });
    return library;
}

ConversationProfileStorageError::ConversationProfileStorageError(qint64 version)
    : AppError(QStringLiteral("dev.ombrelo.conversation-profiles"), 1,
               QStringLiteral("Conversation profiles were created by a newer app version (schema %1). Update the app before editing them.")
                   .arg(version)),
      m_version(version) {}

ConversationProfileStorageError ConversationProfileStorageError::unsupportedSchemaVersion(qint64 version) {
    return ConversationProfileStorageError(version);
}

ConversationProfileStorage::ConversationProfileStorage(QString fileURL) : m_fileURL(std::move(fileURL)) {}

// The data root shared with the transcript store.
QString ConversationProfileStorage::dataDirectory() { return ConversationTranscriptStorage::applicationSupportDirectory(); }

QString ConversationProfileStorage::defaultFileURL() { return dataDirectory() + QStringLiteral("/conversation-profiles.json"); }

ConversationProfileLibrary ConversationProfileStorage::loadOrCreate(const ConversationProfile& defaultProfile) const {
    const std::optional<FileContents> file = AtomicFile::readRegularIfExists(m_fileURL, Json::kDefaultMaxBytes);
    if (!file) {
        const ConversationProfileLibrary created =
            ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, defaultProfile.id, {defaultProfile}}.normalized(
                defaultProfile);
        save(created);
        return created;
    }

    const QJsonObject root = Json::parseObject(file->bytes);
    // A newer layout may not decode as this one; its version is what the user needs to hear.
    const QJsonValue version = root.value(kSchemaVersionKey);
    // A version that is not a number reads as 0 here. Text or a fraction such as 2.5 does not
    // count as a newer schema and goes on to fromJson. The cap of 9.0e15 keeps the cast within
    // qint64, so 1e300 is reported as 9000000000000000.
    const double number = version.toDouble();
    if (version.isDouble() && number == std::floor(number) && number > ConversationProfileLibrary::currentSchemaVersion)
        throw ConversationProfileStorageError::unsupportedSchemaVersion(static_cast<qint64>(std::min(number, 9.0e15)));
    const ConversationProfileLibrary decoded = ConversationProfileLibrary::fromJson(root);

    const ConversationProfileLibrary normalized = decoded.normalized(defaultProfile);
    // An unchanged library is not rewritten, but its permissions are set again. A load can
    // therefore write to disk, and can fail when the permissions cannot be set.
    if (normalized == decoded) applyPrivatePermissions();
    else save(normalized);
    return normalized;
}

// Writes the library as given; limits and the active id are settled by normalized, so a caller has
// to run that first.
void ConversationProfileStorage::save(const ConversationProfileLibrary& library) const {
    const QString folder = QFileInfo(m_fileURL).absolutePath();
    AtomicFile::ensurePrivateDirectory(folder);
    const QJsonObject json = library.toJson();
    AtomicFile::writeJson(m_fileURL, json);
    // Follows the write because chmod needs an existing file.
    setMode(m_fileURL, AtomicFile::kPrivateFileMode, QStringLiteral("protect"));
    // Backup exclusion has no counterpart here.
}

void ConversationProfileStorage::applyPrivatePermissions() const {
    setMode(QFileInfo(m_fileURL).absolutePath(), AtomicFile::kPrivateDirectoryMode, QStringLiteral("protect folder"));
    setMode(m_fileURL, AtomicFile::kPrivateFileMode, QStringLiteral("protect"));
}

} // namespace ombrelo
