#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorageInternal.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QJsonObject>
#include <cerrno>

namespace ombrelo {

using namespace sessionstore;

namespace {

// Whether the transcript file reads back as the entries written to it: each of them, once.
bool transcriptReadsBack(const QString& path, const std::vector<ConversationTranscriptEntry>& written) {
    const auto read = ConversationTranscriptStorage(path).load();
    if (read.size() != written.size()) return false;
    QSet<QUuid> ids;
    for (const auto& e : written) ids.insert(e.id());
    for (const auto& e : read)
        if (!ids.remove(e.id())) return false;
    return true;
}

} // namespace

// MARK: interrupted sessions

std::vector<ConversationSessionRecord> ConversationWorkSessionStorage::recoverInterruptedSessions(const QDateTime& now) {
    requireWritable();
    auto guard = lockRoot();
    removeAbandonedFolders();
    std::vector<ConversationSessionRecord> closed;
    // The status is all it needs: the counts need not be read from every session's work items.
    for (const auto& entry : loadListedIndex()) {
        if (entry.status != ConversationWorkSessionStatus::active) continue;
        // One session that cannot be closed must not keep the others open.
        try {
            ConversationSessionRecord record = loadRecord(entry.profileID, entry.sessionID);
            const auto transcript = ConversationTranscriptStorage(transcriptFileURL(entry.profileID, entry.sessionID)).load();
            record.status = ConversationWorkSessionStatus::interrupted;
            if (!transcript.empty()) record.endedAt = transcript.back().endedAt();
            else if (!record.endedAt) record.endedAt = now;
            record.updatedAt = now;
            record.transcriptRevision = static_cast<qint64>(transcript.size());
            updateSession(record);
            closed.push_back(std::move(record));
        } catch (const std::exception& e) {
            Log::warning(QStringLiteral("work_session_recovery_skipped"),
                         {{QStringLiteral("session"), lower(entry.sessionID)}, {QStringLiteral("error"), describeError(e)}});
        }
    }
    return closed;
}

// MARK: export and import

std::vector<ConversationWorkSessionSnapshot> ConversationWorkSessionStorage::loadAllSessions() {
    std::vector<ConversationWorkSessionSnapshot> out;
    for (const auto& entry : loadIndex()) out.push_back(loadSession(entry.sessionID, entry.profileID));
    return out;
}

ConversationWorkSessionImportResult ConversationWorkSessionStorage::importSessions(const std::vector<ConversationWorkSessionSnapshot>& snapshots) {
    requireWritable();
    auto guard = lockRoot();
    const auto relationship = [] { return storageError(StorageError::Case::invalidSessionRelationship); };
    {
        std::vector<QUuid> ids;
        for (const auto& s : snapshots) ids.push_back(s.record.id);
        if (!hasDistinctIDs(ids, [](const QUuid& id) { return id; })) throw relationship();
    }
    for (const auto& s : snapshots) {
        validate(s.record);
        const QUuid& id = s.record.id;
        if (!allBelongTo(s.markers, id) || !allBelongTo(s.artifacts, id) || !allBelongTo(s.workItems, id) || !allBelongTo(s.outcomeReviews, id))
            throw relationship();
        if (!hasDistinctIDs(s.transcript, [](const ConversationTranscriptEntry& e) { return e.id(); }) || !hasDistinctIDs(s.markers, idOf) ||
            !hasDistinctIDs(s.artifacts, idOf) || !hasDistinctIDs(s.workItems, idOf) || !hasDistinctIDs(s.outcomeReviews, idOf))
            throw relationship();
    }

    QSet<QUuid> existing;
    for (const auto& entry : loadIndex()) existing.insert(entry.sessionID);
    std::vector<std::pair<QUuid, QUuid>> created;
    qint64 skipped = 0;
    try {
        for (const auto& s : snapshots) {
            if (existing.contains(s.record.id)) {
                ++skipped;
                continue;
            }
            ConversationSessionRecord record = s.record;
            if (record.status == ConversationWorkSessionStatus::active) {
                QDateTime end;
                for (const auto& e : s.transcript)
                    if (!end.isValid() || e.endedAt() > end) end = e.endedAt();
                if (!end.isValid()) end = record.endedAt.value_or(record.startedAt);
                record.status = ConversationWorkSessionStatus::interrupted;
                record.endedAt = end;
                if (end >= record.updatedAt) record.updatedAt = end;
            }
            auto markers = s.markers;
            sortOldestFirst(markers);
            auto artifacts = s.artifacts;
            sortNewestFirst(artifacts);
            // The transcript, marks and saved outputs go in with the folder, in one move.
            createSessionFolder(record, s.transcript, markers, artifacts);
            created.emplace_back(record.id, record.profileID);
            // Never reported imported while its transcript reads back short.
            if (!transcriptReadsBack(transcriptFileURL(record.profileID, record.id), s.transcript))
                throw storageError(StorageError::Case::couldNotCreateSession);
            m_workItemStorage->saveReviews(s.outcomeReviews, record);
            recoverPendingOutcomeTransactions(record);
            m_workItemStorage->saveWorkItems(s.workItems, record);
        }
    } catch (...) {
        // Every session this call wrote goes again; one that cannot is reported with the failure, as the
        // user would otherwise find sessions of an import that said it failed.
        std::vector<ConversationWorkSessionImportRollbackError::Remaining> remaining;
        QStringList reasons;
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            try {
                deleteSession(it->first, it->second);
            } catch (const std::exception& e) {
                remaining.push_back({it->first, it->second});
                reasons.append(describeError(e));
            }
        }
        if (remaining.empty()) throw;
        const std::exception_ptr failure = std::current_exception();
        QStringList ids;
        for (const auto& r : remaining) ids.append(lower(r.sessionID));
        Log::error(QStringLiteral("work_session_import_rollback_incomplete"),
                   {{QStringLiteral("remaining"), ids.join(u',')},
                    {QStringLiteral("count"), QString::number(remaining.size())},
                    {QStringLiteral("error"), describeError(failure)},
                    {QStringLiteral("removal_error"), reasons.join(QStringLiteral("; "))}});
        throw ConversationWorkSessionImportRollbackError(failure, std::move(remaining));
    }
    return ConversationWorkSessionImportResult(static_cast<qint64>(created.size()), skipped);
}

// MARK: legacy history

void ConversationWorkSessionStorage::writeMigrationMarker(const QUuid& profileID, const std::optional<QUuid>& sessionID) {
    QJsonObject marker{{QStringLiteral("version"), 1},
                       {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                       {QStringLiteral("completed_at"), OmbriISO8601::formatFractional(now())}};
    if (sessionID) marker.insert(QStringLiteral("session_id"), Json::uuidString(*sessionID));
    write(marker, migrationMarkerURL(profileID));
}

std::optional<ConversationSessionRecord> ConversationWorkSessionStorage::migrateLegacyProfileHistoryIfNeeded(
    const QUuid& profileID, const QString& profileName, const QString& sourceLocale, const QString& targetLocale,
    const std::optional<QString>& transcriptTranslationLocale, ConversationSessionMode initialMode, const std::optional<QString>& legacyFileURL) {
    requireWritable();
    auto guard = lockRoot();
    prepareDirectory(m_rootURL);
    if (m_files->exists(migrationMarkerURL(profileID))) return std::nullopt;
    for (const auto& entry : loadIndex()) {
        if (entry.profileID != profileID) continue;
        std::optional<ConversationSessionRecord> earlier;
        try {
            earlier = loadRecord(metadataPath(entry.profileID, entry.sessionID));
        } catch (const std::exception&) {
            continue;
        }
        if (earlier->legacyImportVersion == legacyImportVersion) {
            writeMigrationMarker(profileID, earlier->id);
            return std::nullopt;
        }
    }
    const QString historyURL = legacyFileURL.value_or(ConversationTranscriptStorage::profileFileURL(profileID));
    const auto entries = ConversationTranscriptStorage(historyURL).load();
    if (entries.empty()) {
        writeMigrationMarker(profileID, std::nullopt);
        return std::nullopt;
    }
    QDateTime start = entries.front().startedAt(), end = entries.front().endedAt();
    for (const auto& e : entries) {
        start = std::min(start, e.startedAt());
        end = std::max(end, e.endedAt());
    }
    const QDateTime stamp = now();
    ConversationSessionRecord record(QUuid::createUuid(), ConversationSessionRecord::currentSchemaVersion, profileID,
                                     profileName, QStringLiteral("Previous conversation"),
                                     ConversationWorkSessionPurpose::other, QString(), QString(), ConversationWorkSessionStatus::completed, start,
                                     std::max(start, end), stamp, stamp, sourceLocale, targetLocale, transcriptTranslationLocale, initialMode,
                                     initialMode, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     static_cast<qint64>(entries.size()), ConversationTranscriptCoverage::full, legacyImportVersion, std::nullopt);
    validate(record);
    // The history goes into the new folder before it is moved into place, so a session of this
    // profile marked as migrated always holds it.
    createSessionFolder(record, entries, {}, {});
    try {
        if (!transcriptReadsBack(transcriptFileURL(profileID, record.id), entries)) throw storageError(StorageError::Case::couldNotCreateSession);
        writeMigrationMarker(profileID, record.id);
    } catch (...) {
        try {
            deleteSession(record.id, profileID);
            // The marker folder, if this call made it, holds nothing.
            const QString markers = m_rootURL + u'/' + migrationFolderName;
            if (m_files->exists(markers) && m_files->listDirectory(markers).isEmpty()) m_files->remove(markers);
        } catch (const std::exception& e) {
            logRollbackFailure("migration_remove_session", record.id, e);
        }
        throw;
    }
    return record;
}

} // namespace ombrelo
