/*
 * Keeps a session draft as a JSON file and avoids overwriting one it could not read. load()
 * decodes the file and accepts only the current schema version. save() runs load() first just to
 * see whether it throws, and renames a rejected file before writing the new bytes.
 * deleteIfExpired() also goes through load(), so it judges only a draft that decodes. No draft is
 * cached in memory, so each call works from the file as it then stands.
 */
#include "OmbreloCore/Sessions/SessionConfigurationDraftStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cmath>
#include <unistd.h>

namespace ombrelo {

SessionConfigurationDraftStorageError::SessionConfigurationDraftStorageError(qint64 version)
    : AppError(QStringLiteral("OmbreloCore.SessionConfigurationDraftStorageError"), 0,
               QStringLiteral("The Session draft uses unsupported schema version %1.").arg(version)),
      m_version(version) {}

SessionConfigurationDraftStorageError SessionConfigurationDraftStorageError::unsupportedSchema(qint64 version) {
    return SessionConfigurationDraftStorageError(version);
}

QString SessionConfigurationDraftStorage::defaultFileURL() {
    return QDir(ConversationTranscriptStorage::applicationSupportDirectory()).filePath(QStringLiteral("work-session-draft.json"));
}

SessionConfigurationDraftStorage::SessionConfigurationDraftStorage(QString fileURL, std::shared_ptr<Clock> clock)
    : m_fileURL(std::move(fileURL)), m_clock(std::move(clock)) {}

std::optional<SessionConfigurationDraft> SessionConfigurationDraftStorage::load() const {
    const std::optional<FileContents> file = AtomicFile::readRegularIfExists(m_fileURL, Json::kDefaultMaxBytes);
    if (!file) return std::nullopt;
    const QJsonDocument document = Json::parse(file->bytes);
    // A root that is not an object is handed on as an array value, which leaves the verdict on it
    // to fromJson.
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    SessionConfigurationDraft draft = SessionConfigurationDraft::fromJson(root);
    // The version is compared only after decoding, so a file of another version that fails with a
    // DecodingError is labelled "damaged" by save(), not "newer-schema".
    if (draft.schemaVersion != SessionConfigurationDraft::currentSchemaVersion)
        throw SessionConfigurationDraftStorageError::unsupportedSchema(draft.schemaVersion);
    return draft;
}

void SessionConfigurationDraftStorage::save(const SessionConfigurationDraft& draft) {
    AtomicFile::ensurePrivateDirectory(QFileInfo(m_fileURL).absolutePath());
    // Serialised before the old file is touched, so an exception here leaves the previous draft in
    // place.
    const QByteArray bytes = Json::pretty(draft.toJson());
    try {
        (void)load();
    } catch (const SessionConfigurationDraftStorageError& error) {
        // With current version 1, a file of version 2 is labelled "newer-schema" and one of
        // version 0 "unsupported-schema".
        moveAsideUnreadable(error.version() > SessionConfigurationDraft::currentSchemaVersion ? QStringLiteral("newer-schema")
                                                                                               : QStringLiteral("unsupported-schema"));
    } catch (const DecodingError&) {
        moveAsideUnreadable(QStringLiteral("damaged"));
    } catch (const FileError&) {
        moveAsideUnreadable(QStringLiteral("unreadable"));
    }
    // Reached only when the old file was absent, readable or renamed; if the rename throws,
    // nothing is written.
    AtomicFile::write(m_fileURL, bytes);
}

void SessionConfigurationDraftStorage::moveAsideUnreadable(const QString& reason) {
    const QFileInfo info(m_fileURL);
    const QString stamp = m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const QString stem = info.completeBaseName() + u'.' + reason + u'-' + stamp;
    const QByteArray from = QFile::encodeName(m_fileURL);
    // The first try has no number; a name already taken leads to "-2", "-3" and so on, placed
    // before the suffix.
    for (int attempt = 1;; ++attempt) {
        const QString name = stem + (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString()) + u'.' + info.suffix();
        const QString target = info.dir().filePath(name);
        // Never replaces an existing file, so an earlier moved-aside copy survives too.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0) {
            // Syncs the folder so that the rename is on disk before save() goes on to write the
            // new draft.
            AtomicFile::fsyncDirectory(info.absolutePath());
            Log::warning(QStringLiteral("work_session_draft_moved_aside"), {{QStringLiteral("reason"), reason}, {QStringLiteral("file"), name}});
            return;
        }
        // Only a taken name is worth another try; other errors, or a collision on attempt 1000,
        // end the loop.
        if (errno != EEXIST || attempt >= 1000) throw FileError(QStringLiteral("move aside"), m_fileURL, errno);
    }
}

void SessionConfigurationDraftStorage::remove() {
    if (::unlink(QFile::encodeName(m_fileURL).constData()) != 0 && errno != ENOENT)
        throw FileError(QStringLiteral("remove"), m_fileURL, errno);
}

bool SessionConfigurationDraftStorage::deleteIfExpired(const QDateTime& now, double timeToLive) {
    const std::optional<SessionConfigurationDraft> draft = load();
    if (!draft) return false;
    // Negative when updatedAt lies after now, so such a draft is kept.
    const double age = static_cast<double>(draft->updatedAt.msecsTo(now)) / 1000.0;
    // An age equal to the limit is kept: with 60 seconds to live, 60.0 stays and 60.001 goes.
    if (!(age > std::max(0.0, timeToLive))) return false;
    remove();
    return true;
}

} // namespace ombrelo
