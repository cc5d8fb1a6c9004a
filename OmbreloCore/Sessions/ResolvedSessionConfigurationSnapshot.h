/*
 * Declares the settings record of a session and the error thrown when such a record breaks a rule.
 * The record is a plain struct with public members, so nothing keeps it valid between changes:
 * whoever fills it, through the constructor, fromJson or direct assignment, calls validate before
 * relying on it. The error is made through its static factories, and its kind tells which of the
 * detail accessors holds something meaningful.
 */
#pragma once

#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"
#include "OmbreloCore/Sessions/SessionConfigurationField.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// A stored resolved configuration that breaks one of its rules.
class ResolvedSessionConfigurationValidationError : public AppError {
public:
    // The integer value of a case becomes the error code, for example 2 for invalidBounds.
    // Inserting or reordering cases would change existing codes, so new ones belong at the end.
    enum class Case { unsupportedSchema, invalidLocale, invalidBounds, duplicateSelectedWorkItemIdentifier, duplicateOverriddenField, unsupportedOutputType };

    static ResolvedSessionConfigurationValidationError unsupportedSchema(qint64 version);
    static ResolvedSessionConfigurationValidationError invalidLocale(SessionConfigurationField field);
    static ResolvedSessionConfigurationValidationError invalidBounds(const QString& name); // "session_brief", "session_context_appendix", "selected_work_item_ids"
    static ResolvedSessionConfigurationValidationError duplicateSelectedWorkItemIdentifier(const QUuid& id);
    static ResolvedSessionConfigurationValidationError duplicateOverriddenField(SessionConfigurationField field);
    static ResolvedSessionConfigurationValidationError unsupportedOutputType();

    Case kind() const noexcept { return m_case; }
    // Set for unsupportedSchema and 0 otherwise. A refused version can itself be 0, so look at
    // kind() first.
    qint64 version() const noexcept { return m_version; }
    // Present for invalidLocale and duplicateOverriddenField, empty for the other cases.
    std::optional<SessionConfigurationField> field() const noexcept { return m_field; }
    // Empty except for invalidBounds.
    const QString& boundName() const noexcept { return m_name; }
    // A null identifier except for duplicateSelectedWorkItemIdentifier.
    const QUuid& workItemID() const noexcept { return m_id; }

    // The message is not compared: it is built from the case and these details, so it adds
    // nothing. A new detail member has to be added here too.
    friend bool operator==(const ResolvedSessionConfigurationValidationError& a, const ResolvedSessionConfigurationValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_field == b.m_field && a.m_name == b.m_name && a.m_id == b.m_id;
    }

private:
    ResolvedSessionConfigurationValidationError(Case kase, const QString& message);
    Case m_case;
    qint64 m_version = 0;
    std::optional<SessionConfigurationField> m_field;
    QString m_name;
    QUuid m_id;
};

// The complete, validated configuration a session runs with: a draft merged over its profile.
struct ResolvedSessionConfigurationSnapshot {
    // validate accepts exactly this version, so raising it makes it refuse every record stored
    // with the earlier number.
    static constexpr int currentSchemaVersion = 1;
    // Counted in user-perceived characters. The constructor cuts to it and validate checks against
    // it, so the two cannot disagree.
    static constexpr qsizetype maximumProfileNameCharacterCount = 80;

    // The result is a blank to fill in, not a valid record: its locales are empty, so validate
    // would throw invalidLocale for sourceLocale.
    ResolvedSessionConfigurationSnapshot() = default;
    // Stores every argument as given, except the profile name, cut to 80 characters.
    ResolvedSessionConfigurationSnapshot(qint64 schemaVersion, QUuid profileID, const QString& profileNameSnapshot,
                                         QDateTime profileUpdatedAtAtResolution, QString sourceLocale, QString targetLocale,
                                         std::optional<QString> transcriptTranslationLocale, ConversationSessionMode sessionMode,
                                         bool fastTranslationResponseEnabled, bool contextualTranscriptCorrectionEnabled,
                                         ConversationWorkSessionPurpose purpose, ConversationSessionOutputType outputType, QString title,
                                         QString objective, QString participantLabel, ReplySuggestionIntent replySuggestionIntent,
                                         ReplySuggestionTone replySuggestionTone, std::optional<QString> sessionContextAppendix,
                                         OutcomeGenerationTiming generationTiming, std::vector<QUuid> selectedWorkItemIDs,
                                         std::vector<SessionConfigurationField> overriddenFields, QDateTime resolvedAt);

    qint64 schemaVersion = currentSchemaVersion;
    QUuid profileID;
    QString profileNameSnapshot;
    QDateTime profileUpdatedAtAtResolution;
    QString sourceLocale;
    QString targetLocale;
    // Empty means that no such locale was set, which is different from an empty string; validate
    // refuses the latter.
    std::optional<QString> transcriptTranslationLocale;
    ConversationSessionMode sessionMode = ConversationSessionMode::translatedVoice;
    bool fastTranslationResponseEnabled = false;
    bool contextualTranscriptCorrectionEnabled = false;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;
    ConversationSessionOutputType outputType = ConversationSessionOutputType::conciseSummary;
    QString title;
    QString objective;
    QString participantLabel;
    ReplySuggestionIntent replySuggestionIntent = ReplySuggestionIntent::answerDirectly;
    ReplySuggestionTone replySuggestionTone = ReplySuggestionTone::professional;
    // When present, 1 to 50 words and at most 4000 characters.
    std::optional<QString> sessionContextAppendix;
    OutcomeGenerationTiming generationTiming = OutcomeGenerationTiming::manual;
    // At most 200 and without repeats once validated.
    std::vector<QUuid> selectedWorkItemIDs;
    // Names the settings listed as overridden. It holds no values; those are already merged into
    // the members above.
    std::vector<SessionConfigurationField> overriddenFields;
    QDateTime resolvedAt;

    // Throws the first ResolvedSessionConfigurationValidationError found.
    void validate() const;

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Applies no bounds: readers call validate() afterwards.
    static ResolvedSessionConfigurationSnapshot fromJson(const QJsonValue& value, const QString& codingPath = {},
                                                         JsonDateForm dates = JsonDateForm::iso8601);

    // Compares every member, including both dates and the order inside the two vectors, so the
    // same work items in another order make a different record.
    friend bool operator==(const ResolvedSessionConfigurationSnapshot&, const ResolvedSessionConfigurationSnapshot&) = default;
};

// The shape a locale identifier must have: 2 to 35 characters, ASCII letters and digits in groups
// joined by single "-" or "_".
bool isWellFormedLocaleIdentifier(const QString& identifier);

} // namespace ombrelo
