#pragma once

#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"
#include "OmbreloCore/Sessions/SessionConfigurationField.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// What the user says about the coming session.
struct SessionBrief {
    static constexpr qsizetype maximumTitleCharacterCount = 100;
    static constexpr qsizetype maximumObjectiveCharacterCount = 600;
    static constexpr qsizetype maximumParticipantLabelCharacterCount = 100;
    static constexpr std::size_t maximumSelectedWorkItemCount = 200;

    SessionBrief() = default;
    // Texts trimmed, then cut (by user-perceived characters); work items without repeats, first 200.
    SessionBrief(const QString& title, const QString& objective, const QString& participantLabel,
                 const std::vector<QUuid>& selectedWorkItemIDs);

    QString title;
    QString objective;
    QString participantLabel;
    std::vector<QUuid> selectedWorkItemIDs;

    QJsonObject toJson() const;
    // Takes the stored texts and identifiers as they are.
    static SessionBrief fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const SessionBrief&, const SessionBrief&) = default;
};

// How a session treats one setting of its profile: keep it, drop it, or use a value of its own.
template <typename T>
class SessionConfigurationOverride {
public:
    enum class State { inherit, clear, value };

    SessionConfigurationOverride() = default; // inherit
    // Through the same constructor as the others: for a defaulted one GCC 12 at -O3 warns that
    // its empty value may be read uninitialized.
    static SessionConfigurationOverride inherit() { return SessionConfigurationOverride(State::inherit, std::nullopt); }
    static SessionConfigurationOverride clear() { return SessionConfigurationOverride(State::clear, std::nullopt); }
    static SessionConfigurationOverride value(T v) { return SessionConfigurationOverride(State::value, std::move(v)); }

    State state() const noexcept { return m_state; }
    bool isInherit() const noexcept { return m_state == State::inherit; }
    bool isClear() const noexcept { return m_state == State::clear; }
    const std::optional<T>& payload() const noexcept { return m_value; } // present only for value

    // The override coded by itself: {"state": "inherit" | "clear" | "value", "value": v}.
    QJsonObject toJson() const;
    static SessionConfigurationOverride fromJson(const QJsonValue& json, const QString& codingPath);

    friend bool operator==(const SessionConfigurationOverride&, const SessionConfigurationOverride&) = default;

private:
    SessionConfigurationOverride(State state, std::optional<T> value) : m_state(state), m_value(std::move(value)) {}
    State m_state = State::inherit;
    std::optional<T> m_value;
};

// One override per overridable setting; in JSON the sparse form: inherit absent, clear null, value itself.
struct SessionConfigurationOverrides {
    SessionConfigurationOverride<QString> sourceLocale;
    SessionConfigurationOverride<QString> targetLocale;
    SessionConfigurationOverride<QString> transcriptTranslationLocale;
    SessionConfigurationOverride<ConversationSessionMode> sessionMode;
    SessionConfigurationOverride<bool> fastTranslationResponseEnabled;
    SessionConfigurationOverride<bool> contextualTranscriptCorrectionEnabled;
    SessionConfigurationOverride<ConversationWorkSessionPurpose> purpose;
    SessionConfigurationOverride<ConversationSessionOutputType> outputType;
    SessionConfigurationOverride<ReplySuggestionIntent> replySuggestionIntent;
    SessionConfigurationOverride<ReplySuggestionTone> replySuggestionTone;
    SessionConfigurationOverride<QString> sessionContextAppendix;
    SessionConfigurationOverride<OutcomeGenerationTiming> generationTiming;

    // Fields not inherited (clear counts), in field order.
    std::vector<SessionConfigurationField> overriddenFields() const;

    QJsonObject toJson() const;
    // Unknown keys ignored; a wrong type or unknown enumeration text fails the whole object.
    static SessionConfigurationOverrides fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const SessionConfigurationOverrides&, const SessionConfigurationOverrides&) = default;
};

// What the user prepares for the next session under one profile; the content of the draft file.
struct SessionConfigurationDraft {
    static constexpr int currentSchemaVersion = 1;

    SessionConfigurationDraft() = default;
    // Without updatedAt the draft was last changed when it was made.
    SessionConfigurationDraft(QUuid id, int schemaVersion, QUuid profileID, SessionBrief brief, SessionConfigurationOverrides overrides,
                              QDateTime createdAt, std::optional<QDateTime> updatedAt = std::nullopt);

    QUuid id;
    qint64 schemaVersion = currentSchemaVersion;
    QUuid profileID;
    SessionBrief brief;
    SessionConfigurationOverrides overrides;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The same draft under another profile, changed at the later of its creation and the given time.
    SessionConfigurationDraft rebased(const QUuid& profileID, const QDateTime& updatedAt) const;

    QJsonObject toJson() const;
    // Every key required; any schema version accepted here (the store and the resolver refuse).
    static SessionConfigurationDraft fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const SessionConfigurationDraft&, const SessionConfigurationDraft&) = default;
};

// The JSON form of one override value, shared by the standalone and the sparse coding.
namespace SessionOverrideValueCoding {
QJsonValue encode(const QString& value);
QJsonValue encode(bool value);
QJsonValue encode(ConversationSessionMode value);
QJsonValue encode(ConversationWorkSessionPurpose value);
QJsonValue encode(ConversationSessionOutputType value);
QJsonValue encode(ReplySuggestionIntent value);
QJsonValue encode(ReplySuggestionTone value);
QJsonValue encode(OutcomeGenerationTiming value);
// Throw DecodingError: type mismatch for another JSON type, data corrupted for an unknown raw value.
void decode(const QJsonValue& json, const QString& path, QString& out);
void decode(const QJsonValue& json, const QString& path, bool& out);
void decode(const QJsonValue& json, const QString& path, ConversationSessionMode& out);
void decode(const QJsonValue& json, const QString& path, ConversationWorkSessionPurpose& out);
void decode(const QJsonValue& json, const QString& path, ConversationSessionOutputType& out);
void decode(const QJsonValue& json, const QString& path, ReplySuggestionIntent& out);
void decode(const QJsonValue& json, const QString& path, ReplySuggestionTone& out);
void decode(const QJsonValue& json, const QString& path, OutcomeGenerationTiming& out);
} // namespace SessionOverrideValueCoding

template <typename T>
QJsonObject SessionConfigurationOverride<T>::toJson() const {
    switch (m_state) {
    case State::inherit: return QJsonObject{{QStringLiteral("state"), QStringLiteral("inherit")}};
    case State::clear: return QJsonObject{{QStringLiteral("state"), QStringLiteral("clear")}};
    case State::value: break;
    }
    return QJsonObject{{QStringLiteral("state"), QStringLiteral("value")},
                       {QStringLiteral("value"), SessionOverrideValueCoding::encode(*m_value)}};
}

template <typename T>
SessionConfigurationOverride<T> SessionConfigurationOverride<T>::fromJson(const QJsonValue& json, const QString& codingPath) {
    const JsonReader reader(json, codingPath);
    const QString state = reader.string(QStringLiteral("state"));
    if (state == u"inherit") return inherit();
    if (state == u"clear") return clear();
    if (state != u"value")
        throw DecodingError::dataCorrupted(reader.pathFor(QStringLiteral("state")), QStringLiteral("Cannot initialize from invalid value ") + state);
    T decoded{};
    SessionOverrideValueCoding::decode(reader.value(QStringLiteral("value")), reader.pathFor(QStringLiteral("value")), decoded);
    return value(std::move(decoded));
}

} // namespace ombrelo
