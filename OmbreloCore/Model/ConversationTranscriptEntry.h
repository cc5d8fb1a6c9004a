#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationParticipant.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

namespace ombrelo {

enum class ConversationTranscriptTranslationStatus { pending, completed, failed };

inline constexpr std::array<ConversationTranscriptTranslationStatus, 3> kAllConversationTranscriptTranslationStatuses{
    ConversationTranscriptTranslationStatus::pending, ConversationTranscriptTranslationStatus::completed,
    ConversationTranscriptTranslationStatus::failed};

QString toWire(ConversationTranscriptTranslationStatus status);
std::optional<ConversationTranscriptTranslationStatus> conversationTranscriptTranslationStatusFromWire(const QString& raw);

// One recognised utterance. Immutable: every change yields a new entry with the same id, and
// transcript files keep the latest revision of each id.
class ConversationTranscriptEntry {
public:
    // Never fails: the label is kept (normalised) only for partner entries, and the end is
    // raised to the start when earlier. Times are kept to the millisecond, in UTC.
    ConversationTranscriptEntry(QUuid id, ConversationParticipant speaker, std::optional<QString> speakerLabel,
                                const QDateTime& startedAt, const QDateTime& endedAt, AppLanguage originalLanguage,
                                QString originalText, std::optional<QString> recognitionOriginalText,
                                std::optional<QDateTime> originalTextEditedAt, AppLanguage translatedLanguage,
                                QString translatedText, ConversationTranscriptTranslationStatus translationStatus,
                                bool translationRequested);

    const QUuid& id() const noexcept { return m_id; }
    ConversationParticipant speaker() const noexcept { return m_speaker; }
    const std::optional<QString>& speakerLabel() const noexcept { return m_speakerLabel; }
    const QDateTime& startedAt() const noexcept { return m_startedAt; }
    const QDateTime& endedAt() const noexcept { return m_endedAt; }
    const AppLanguage& originalLanguage() const noexcept { return m_originalLanguage; }
    const QString& originalText() const noexcept { return m_originalText; }
    const std::optional<QString>& recognitionOriginalText() const noexcept { return m_recognitionOriginalText; }
    const std::optional<QDateTime>& originalTextEditedAt() const noexcept { return m_originalTextEditedAt; }
    const AppLanguage& translatedLanguage() const noexcept { return m_translatedLanguage; }
    const QString& translatedText() const noexcept { return m_translatedText; }
    ConversationTranscriptTranslationStatus translationStatus() const noexcept { return m_translationStatus; }
    bool translationRequested() const noexcept { return m_translationRequested; }

    double duration() const; // seconds, never negative
    bool hasCorrectedOriginalText() const noexcept { return m_recognitionOriginalText.has_value(); }

    // The user's correction; the recogniser's text is kept as the baseline until the user
    // goes back to it. A blank or unchanged text returns the entry as it is.
    ConversationTranscriptEntry correctingOriginalText(const QString& text, const QDateTime& editedAt) const;
    // A new partner label; none (or blank) removes it. Local entries never carry one.
    ConversationTranscriptEntry labelingSpeaker(const std::optional<QString>& label) const;

    // Trimmed, cut to 100 user-perceived characters; blank becomes none.
    static std::optional<QString> normalizedSpeakerLabel(const std::optional<QString>& label);

    QJsonObject toJson() const;
    // One transcript line without its line feed: compact, keys sorted, "/" written as "\/".
    QByteArray toJsonLine() const;
    // Throws DecodingError for a missing required key, a wrong type or an unknown value.
    static ConversationTranscriptEntry fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const ConversationTranscriptEntry& a, const ConversationTranscriptEntry& b);
    friend bool operator!=(const ConversationTranscriptEntry& a, const ConversationTranscriptEntry& b) { return !(a == b); }

private:
    QUuid m_id;
    ConversationParticipant m_speaker;
    std::optional<QString> m_speakerLabel;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
    AppLanguage m_originalLanguage;
    QString m_originalText;
    std::optional<QString> m_recognitionOriginalText;
    std::optional<QDateTime> m_originalTextEditedAt;
    AppLanguage m_translatedLanguage;
    QString m_translatedText;
    ConversationTranscriptTranslationStatus m_translationStatus;
    bool m_translationRequested;
};

} // namespace ombrelo
