#pragma once

#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// One transcript line as the archive carries it: the languages are plain locale identifiers.
struct PortableConversationTranscriptEntry {
    QUuid id;
    ConversationParticipant speaker = ConversationParticipant::local;
    std::optional<QString> speakerLabel;
    QDateTime startedAt;
    QDateTime endedAt;
    QString originalLocale;
    QString originalText;
    std::optional<QString> recognitionOriginalText;
    std::optional<QDateTime> originalTextEditedAt;
    QString translatedLocale;
    QString translatedText;
    ConversationTranscriptTranslationStatus translationStatus = ConversationTranscriptTranslationStatus::pending;
    bool translationRequested = false;

    PortableConversationTranscriptEntry() = default;
    explicit PortableConversationTranscriptEntry(const ConversationTranscriptEntry& entry); // copied unchanged
    // Normalised on the way: languages, the partner's label (a local entry has none), an end not before the start.
    ConversationTranscriptEntry conversationTranscriptEntry() const;

    QJsonObject toJson() const;
    static PortableConversationTranscriptEntry fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableConversationTranscriptEntry&, const PortableConversationTranscriptEntry&) = default;
};

// One saved work session whole. The record, markers, saved outputs, work items and reviews keep the
// session store's own JSON form; absent work items and reviews count as none.
struct PortableConversationSession {
    ConversationSessionRecord record;
    std::vector<PortableConversationTranscriptEntry> transcript;
    std::vector<ConversationSessionMarker> markers;
    std::vector<ConversationSessionArtifact> artifacts;
    std::optional<std::vector<WorkItem>> workItems;
    std::optional<std::vector<OutcomeReviewRecord>> outcomeReviews;

    PortableConversationSession() = default;
    // Work items and reviews are always present, possibly empty.
    explicit PortableConversationSession(ConversationWorkSessionSnapshot snapshot);
    ConversationWorkSessionSnapshot conversationWorkSessionSnapshot() const;

    // Whether the session is consistent in itself: its record, the links of markers, outputs, work items
    // and reviews, the transcript, every typed outcome against its transcript and every work item against
    // the review it came from. Throws AppConfigurationArchiveError::invalidSessionData at the first failure.
    void validate() const;
    static bool isValidLocaleIdentifier(const QString& identifier);

    QJsonObject toJson() const;
    // Throws DecodingError; a work item that breaks its own rules is invalid session data.
    static PortableConversationSession fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableConversationSession&, const PortableConversationSession&) = default;
};

} // namespace ombrelo
