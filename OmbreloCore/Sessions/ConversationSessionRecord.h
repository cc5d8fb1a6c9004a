#pragma once

#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"
#include "OmbreloCore/Sessions/ResolvedSessionConfigurationSnapshot.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// The short form of a session record listed in the session index.
struct ConversationSessionIndexEntry {
    ConversationSessionIndexEntry() = default;
    // A negative open count is stored as 0.
    ConversationSessionIndexEntry(QUuid sessionID, QUuid profileID, QString profileNameSnapshot, QString title,
                                  ConversationWorkSessionStatus status, QDateTime startedAt, std::optional<QDateTime> endedAt,
                                  ConversationWorkSessionPurpose purpose, std::optional<QString> participantLabel, bool hasArtifacts,
                                  qint64 openActionItemCount, ConversationTranscriptCoverage transcriptCoverage);

    QUuid sessionID;
    QUuid profileID;
    QString profileNameSnapshot;
    QString title;
    ConversationWorkSessionStatus status = ConversationWorkSessionStatus::active;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;
    std::optional<QString> participantLabel;
    bool hasArtifacts = false;
    qint64 openActionItemCount = 0;
    ConversationTranscriptCoverage transcriptCoverage = ConversationTranscriptCoverage::full;

    const QUuid& id() const noexcept { return sessionID; }

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Reads the values as stored (a negative count stays negative).
    static ConversationSessionIndexEntry fromJson(const QJsonValue& value, const QString& codingPath = {},
                                                  JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const ConversationSessionIndexEntry&, const ConversationSessionIndexEntry&) = default;
};

// The metadata of one saved work session ("metadata.json").
struct ConversationSessionRecord {
    static constexpr int currentSchemaVersion = 3;
    static constexpr qsizetype maximumTitleCharacterCount = 100;
    static constexpr qsizetype maximumObjectiveCharacterCount = 600;
    static constexpr qsizetype maximumParticipantLabelCharacterCount = 100;

    ConversationSessionRecord() = default;
    // Never fails; trims and cuts texts by user-perceived characters, raises an end before the start
    // to the start, fills absent creation and update times with the start and an absent last mode
    // with the initial one, and stores a negative transcript revision as 0.
    ConversationSessionRecord(QUuid id, qint64 schemaVersion, QUuid profileID, const QString& profileNameSnapshot, const QString& title,
                              ConversationWorkSessionPurpose purpose, const QString& objective, const QString& participantLabel,
                              ConversationWorkSessionStatus status, QDateTime startedAt, std::optional<QDateTime> endedAt,
                              std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt, QString sourceLocale,
                              QString targetLocale, std::optional<QString> transcriptTranslationLocale, ConversationSessionMode initialMode,
                              std::optional<ConversationSessionMode> lastMode, std::optional<ConversationSessionOutputType> preferredOutputType,
                              std::optional<ReplySuggestionIntent> replySuggestionIntent,
                              std::optional<ReplySuggestionTone> replySuggestionTone, std::optional<QUuid> continuitySourceSessionID,
                              const std::optional<QString>& continuitySourceTitle, const std::optional<QString>& continuityContextPreview,
                              qint64 transcriptRevision, ConversationTranscriptCoverage transcriptCoverage,
                              std::optional<qint64> legacyImportVersion,
                              std::optional<ResolvedSessionConfigurationSnapshot> resolvedConfiguration);

    QUuid id;
    qint64 schemaVersion = currentSchemaVersion;
    QUuid profileID;
    QString profileNameSnapshot;
    QString title;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;
    QString objective;
    QString participantLabel;
    ConversationWorkSessionStatus status = ConversationWorkSessionStatus::active;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString sourceLocale;
    QString targetLocale;
    std::optional<QString> transcriptTranslationLocale;
    ConversationSessionMode initialMode = ConversationSessionMode::translatedVoice;
    ConversationSessionMode lastMode = ConversationSessionMode::translatedVoice;
    std::optional<ConversationSessionOutputType> preferredOutputType;
    std::optional<ReplySuggestionIntent> replySuggestionIntent;
    std::optional<ReplySuggestionTone> replySuggestionTone;
    std::optional<QUuid> continuitySourceSessionID;
    std::optional<QString> continuitySourceTitle;
    std::optional<QString> continuityContextPreview;
    qint64 transcriptRevision = 0;
    ConversationTranscriptCoverage transcriptCoverage = ConversationTranscriptCoverage::full;
    std::optional<qint64> legacyImportVersion;
    std::optional<ResolvedSessionConfigurationSnapshot> resolvedConfiguration;

    QString displayTitle() const; // the title, or the profile name when the title is empty
    QUuid continuationProfileID() const;
    QString continuationProfileNameSnapshot() const;

    // The record of a session started again under the given configuration.
    ConversationSessionRecord resumed(const ResolvedSessionConfigurationSnapshot& configuration, const QDateTime& at) const;
    ConversationSessionIndexEntry indexEntry(bool hasArtifacts, qint64 openActionItemCount) const;

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Reads the values as stored: no bounds, no migration, any schema version (the store refuses).
    static ConversationSessionRecord fromJson(const QJsonValue& value, const QString& codingPath = {},
                                              JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const ConversationSessionRecord&, const ConversationSessionRecord&) = default;
};

} // namespace ombrelo
