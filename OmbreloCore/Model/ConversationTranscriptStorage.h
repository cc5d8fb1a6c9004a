#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// One transcript file in JSON Lines form: one entry per line, new revisions appended, the
// latest revision of each id wins on load. No lock: every call on one file comes from one
// serial context (a persistence coordinator's queue or the session store's).
class ConversationTranscriptStorage {
public:
    enum class LegacyHistoryMigrationResult { noLegacyHistory, migrated, profileHistoryAlreadyExists };

    explicit ConversationTranscriptStorage(QString fileURL); // no file access
    virtual ~ConversationTranscriptStorage() = default;

    ConversationTranscriptStorage(const ConversationTranscriptStorage&) = delete;
    ConversationTranscriptStorage& operator=(const ConversationTranscriptStorage&) = delete;

    const QString& fileURL() const noexcept { return m_fileURL; }

    // Latest revision of every entry, in the order each id first occurs. Damaged lines are
    // skipped (a damaged latest revision gives way to the one before it); only a damaged legacy
    // whole-array file throws. Each line's id is read first without decoding it, and only the
    // revision that wins is decoded.
    virtual std::vector<ConversationTranscriptEntry> load();
    // Atomic rewrite of the whole file; an empty list removes it.
    virtual void save(const std::vector<ConversationTranscriptEntry>& entries);
    // Adds one line per entry at the end of the file.
    virtual void append(const std::vector<ConversationTranscriptEntry>& entries);
    void append(const ConversationTranscriptEntry& entry);
    virtual void clear();
    // Flushes the file's data to the device, if the file exists.
    virtual void synchronize();

    // The application's data root: Ombrelo in the user's data folder (the temporary folder
    // when there is none). Not created here.
    static QString applicationSupportDirectory();
    static QString defaultFileURL(); // the legacy single history file
    static QString profileFileURL(const QUuid& profileID);

    static LegacyHistoryMigrationResult migrateLegacyHistoryIfNeeded(const QUuid& profileID);
    static LegacyHistoryMigrationResult migrateLegacyHistoryIfNeeded(const QString& legacyFileURL,
                                                                     const QString& profileFileURL);
    static void removeProfileHistory(const QUuid& profileID);

    // The bytes of a JSON Lines file holding these entries, one line feed after each.
    static QByteArray encodeLines(const std::vector<ConversationTranscriptEntry>& entries);

private:
    void prepareDirectory();

    // One line of the file as the first pass found it.
    struct LineRecord {
        qint64 offset;
        qint32 length;
        qint32 previous; // the line before it with the same id, or -1
    };
    struct LineIndex;
    // The first pass: m_lines and the index filled. The whole load's answer instead when the file
    // is empty or in the legacy whole-array form.
    std::optional<std::vector<ConversationTranscriptEntry>> indexLines(int fd, LineIndex& index);
    void indexLine(const char* data, qsizetype length, qint64 offset, LineIndex& index);
    // The second pass: the newest readable revision of each id.
    std::vector<ConversationTranscriptEntry> readLatestEntries(int fd, const LineIndex& index);

    QString m_fileURL;
    bool m_hasPreparedDirectory = false;
    bool m_hasPreparedFile = false;
    // Kept from one load to the next, so a load reuses memory instead of touching fresh pages.
    QByteArray m_readBuffer;
    std::vector<LineRecord> m_lines;
};

} // namespace ombrelo
