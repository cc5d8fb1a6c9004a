#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

// One saved session's searchable texts, kept beside its documents ("search-text.bin") in the form the
// search matches against: every text normalised (folded, collapsed, UTF-8), with the start of its
// collapsed original for snippets. It has one part per document it comes from, each signed with the
// identity of that document as it was read, so a part whose document changed since is known to be stale
// and is made again from that document alone. The file is derived and written without flushing: a
// damaged or short one reads as missing.
class SessionSearchText {
public:
    enum class Part { record, transcript, markers, artifacts };
    static constexpr int partCount = 4;
    // How many texts each item of a part has: the record's six fields, a transcript line's original
    // and translation, a note, a saved output's title and content. The search relies on these.
    static constexpr std::array<quint8, partCount> textsPerItem{6, 2, 1, 2};
    static const QString fileName; // "search-text.bin"

    // One possible result: its source and its texts (the engine's candidates in order).
    struct Item {
        QUuid sourceID;
        qint64 occurredAt = 0; // ms since 1970
        std::optional<QUuid> transcriptEntryID;
        quint8 speaker = 0; // ConversationParticipant of a transcript entry
        quint32 firstText = 0;
        quint8 textCount = 0;
    };

    struct Section {
        std::optional<FileIdentity> source; // none: the document did not exist
        std::vector<Item> items;
        // Text i of normalised is [start(i), normalisedEnds[i]), each followed by a line feed (which
        // neither form can hold); the same for display.
        QByteArray normalised;
        std::vector<quint32> normalisedEnds;
        QByteArray display;
        std::vector<quint32> displayEnds;
        std::vector<quint8> displayTruncated;

        std::size_t textCount() const { return normalisedEnds.size(); }
        QByteArray normalisedText(std::size_t i) const { return slice(normalised, normalisedEnds, i); }
        QByteArray displayText(std::size_t i) const { return slice(display, displayEnds, i); }
        static QByteArray slice(const QByteArray& blob, const std::vector<quint32>& ends, std::size_t i);
    };

    QUuid sessionID;
    QUuid profileID;
    qint64 startedAt = 0;
    std::array<Section, partCount> sections;
    QByteArray storage; // the file bytes that decoded parts point into

    Section& section(Part part) { return sections[static_cast<std::size_t>(part)]; }
    const Section& section(Part part) const { return sections[static_cast<std::size_t>(part)]; }

    // The parts, as the search reads each document (saved outputs: completed ones, newest first).
    static Section recordSection(const ConversationSessionRecord& record, std::optional<FileIdentity> source);
    static Section transcriptSection(const std::vector<ConversationTranscriptEntry>& entries, std::optional<FileIdentity> source);
    static Section markersSection(const std::vector<ConversationSessionMarker>& markers, std::optional<FileIdentity> source);
    static Section artifactsSection(const std::vector<ConversationSessionArtifact>& artifacts, std::optional<FileIdentity> source);

    // What a freshness check needs, at the start of the file: the session and the parts' sources.
    struct Head {
        QUuid sessionID;
        QUuid profileID;
        std::array<std::optional<FileIdentity>, partCount> sources;
    };
    static constexpr qsizetype headByteCount = 8 + 4 + 4 + 16 + 16 + 8 + partCount * 25 + 8;
    static std::optional<Head> decodeHead(const QByteArray& bytes);

    // The file holds what matching needs first and the display texts after it, so a search reads
    // the first part of every session and the rest only of the sessions it shows.
    QByteArray encode() const;
    // How many bytes from the start hold what matching needs; none when the head is not this format's.
    static std::optional<qsizetype> matchingPartSize(const QByteArray& head);
    // None when the bytes are not a file of this build's format and text folding: the whole file, or
    // (withDisplay false) at least its matching part, whose sections then have no display texts. Also
    // none when a count differs from what the store writes (one record item; textsPerItem texts an
    // item; a speaker the store knows), so a damaged file is made again from the documents.
    static std::optional<SessionSearchText> decode(const QByteArray& bytes, bool withDisplay = true);

    // Normalised texts are valid UTF-8 matched byte by byte; a text that UTF-8 cannot carry as it
    // is (an unpaired surrogate) makes the part unusable, and the session is read from its documents.
    static bool carries(const QString& text);
};

} // namespace ombrelo
