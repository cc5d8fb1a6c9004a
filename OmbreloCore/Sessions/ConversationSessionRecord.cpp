/*
 * Builds session records and their shorter index entries, and converts both to and from JSON.
 * Bounds are applied in the constructors only: fromJson fills a default-made object, so a record
 * read back may hold values that a built one would have cut or raised. indexEntry derives the
 * listed form from a record, and resumed lays a new configuration over a copy. Optional fields
 * that are unset are left out of the JSON, and the reading side asks for them as optional, so each
 * toJson and its fromJson must change together.
 */
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

// Trims first, so that surrounding whitespace does not use up the limit. The cut counts graphemes,
// which keeps a letter and its combining marks together.
QString trimmedPrefix(const QString& text, qsizetype limit) { return Text::graphemePrefix(Text::trimmed(text), limit); }

// Trimmed; beyond 30 words, the first 30 joined by single spaces.
QString boundedPreview(const QString& text) {
    const QString trimmed = Text::trimmed(text);
    const QStringList words = Text::words(trimmed);
    // A text of 30 words keeps its inner spacing and line breaks; one of 31 loses its last word,
    // and the rest are rejoined with single spaces.
    return words.size() > 30 ? words.mid(0, 30).join(u' ') : trimmed;
}

// T appears only in the result, so callers must name it, as in mapped<QString>. An absent text
// stays absent and f is not called; a text that f shortens to nothing is still present, as an
// empty string.
template <typename T, typename F>
std::optional<T> mapped(const std::optional<QString>& text, F f) {
    if (!text) return std::nullopt;
    return f(*text);
}

// Asks for the key before decoding, so a missing one gives no date. Required dates such as
// "started_at" go straight to decodeDate and have no such way out.
std::optional<QDateTime> optionalDate(const JsonReader& r, const QString& key, JsonDateForm dates) {
    if (!r.has(key)) return std::nullopt;
    return decodeDate(r.value(key), r.pathFor(key), dates);
}

} // namespace

// Only the count is bounded here. Texts are not trimmed or cut and dates keep the precision they
// come with, so an entry is only as tidy as the values its caller passes.
ConversationSessionIndexEntry::ConversationSessionIndexEntry(QUuid sessionID_, QUuid profileID_, QString profileNameSnapshot_,
                                                             QString title_, ConversationWorkSessionStatus status_, QDateTime startedAt_,
                                                             std::optional<QDateTime> endedAt_, ConversationWorkSessionPurpose purpose_,
                                                             std::optional<QString> participantLabel_, bool hasArtifacts_,
                                                             qint64 openActionItemCount_, ConversationTranscriptCoverage transcriptCoverage_)
    : sessionID(sessionID_), profileID(profileID_), profileNameSnapshot(std::move(profileNameSnapshot_)), title(std::move(title_)),
      status(status_), startedAt(std::move(startedAt_)), endedAt(std::move(endedAt_)), purpose(purpose_),
      participantLabel(std::move(participantLabel_)), hasArtifacts(hasArtifacts_),
      openActionItemCount(std::max<qint64>(0, openActionItemCount_)), transcriptCoverage(transcriptCoverage_) {}

QJsonObject ConversationSessionIndexEntry::toJson(JsonDateForm dates) const {
    QJsonObject out{{QStringLiteral("session_id"), Json::uuidString(sessionID)},
                    {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                    {QStringLiteral("profile_name_snapshot"), profileNameSnapshot},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("status"), toWire(status)},
                    {QStringLiteral("started_at"), encodeDate(startedAt, dates)},
                    {QStringLiteral("purpose"), toWire(purpose)},
                    {QStringLiteral("has_artifacts"), hasArtifacts},
                    {QStringLiteral("open_action_item_count"), openActionItemCount},
                    {QStringLiteral("transcript_coverage"), toWire(transcriptCoverage)}};
    // The end and the partner's label are added only when set; fromJson turns a missing key back
    // into an unset optional.
    if (endedAt) out.insert(QStringLiteral("ended_at"), encodeDate(*endedAt, dates));
    if (participantLabel) out.insert(QStringLiteral("participant_label"), *participantLabel);
    return out;
}

ConversationSessionIndexEntry ConversationSessionIndexEntry::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    ConversationSessionIndexEntry e;
    e.sessionID = r.uuid(QStringLiteral("session_id"));
    e.profileID = r.uuid(QStringLiteral("profile_id"));
    e.profileNameSnapshot = r.string(QStringLiteral("profile_name_snapshot"));
    e.title = r.string(QStringLiteral("title"));
    e.status = r.enumeration<ConversationWorkSessionStatus>(QStringLiteral("status"), conversationWorkSessionStatusFromWire);
    e.startedAt = decodeDate(r.value(QStringLiteral("started_at")), r.pathFor(QStringLiteral("started_at")), dates);
    e.endedAt = optionalDate(r, QStringLiteral("ended_at"), dates);
    e.purpose = r.enumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire);
    e.participantLabel = r.optionalString(QStringLiteral("participant_label"));
    e.hasArtifacts = r.boolean(QStringLiteral("has_artifacts"));
    e.openActionItemCount = r.integer(QStringLiteral("open_action_item_count"));
    e.transcriptCoverage = r.enumeration<ConversationTranscriptCoverage>(QStringLiteral("transcript_coverage"),
                                                                         conversationTranscriptCoverageFromWire);
    return e;
}

// The profile name is cut to 80 characters but not trimmed, unlike the title, the objective and
// the partner's label. The end, creation and update times are set in the body, because they are
// compared with or fall back on startedAt, which by then is already cut to milliseconds.
ConversationSessionRecord::ConversationSessionRecord(
    QUuid id_, qint64 schemaVersion_, QUuid profileID_, const QString& profileNameSnapshot_, const QString& title_,
    ConversationWorkSessionPurpose purpose_, const QString& objective_, const QString& participantLabel_,
    ConversationWorkSessionStatus status_, QDateTime startedAt_, std::optional<QDateTime> endedAt_, std::optional<QDateTime> createdAt_,
    std::optional<QDateTime> updatedAt_, QString sourceLocale_, QString targetLocale_, std::optional<QString> transcriptTranslationLocale_,
    ConversationSessionMode initialMode_, std::optional<ConversationSessionMode> lastMode_,
    std::optional<ConversationSessionOutputType> preferredOutputType_, std::optional<ReplySuggestionIntent> replySuggestionIntent_,
    std::optional<ReplySuggestionTone> replySuggestionTone_, std::optional<QUuid> continuitySourceSessionID_,
    const std::optional<QString>& continuitySourceTitle_, const std::optional<QString>& continuityContextPreview_,
    qint64 transcriptRevision_, ConversationTranscriptCoverage transcriptCoverage_, std::optional<qint64> legacyImportVersion_,
    std::optional<ResolvedSessionConfigurationSnapshot> resolvedConfiguration_)
    : id(id_), schemaVersion(schemaVersion_), profileID(profileID_), profileNameSnapshot(Text::graphemePrefix(profileNameSnapshot_, 80)),
      title(trimmedPrefix(title_, maximumTitleCharacterCount)), purpose(purpose_),
      objective(trimmedPrefix(objective_, maximumObjectiveCharacterCount)),
      participantLabel(trimmedPrefix(participantLabel_, maximumParticipantLabelCharacterCount)), status(status_),
      startedAt(truncatedToMilliseconds(startedAt_)), sourceLocale(std::move(sourceLocale_)), targetLocale(std::move(targetLocale_)),
      transcriptTranslationLocale(std::move(transcriptTranslationLocale_)), initialMode(initialMode_),
      lastMode(lastMode_.value_or(initialMode_)), preferredOutputType(preferredOutputType_), replySuggestionIntent(replySuggestionIntent_),
      replySuggestionTone(replySuggestionTone_), continuitySourceSessionID(continuitySourceSessionID_),
      continuitySourceTitle(mapped<QString>(continuitySourceTitle_, [](const QString& t) { return trimmedPrefix(t, 100); })),
      continuityContextPreview(mapped<QString>(continuityContextPreview_, boundedPreview)),
      transcriptRevision(std::max<qint64>(0, transcriptRevision_)), transcriptCoverage(transcriptCoverage_),
      legacyImportVersion(legacyImportVersion_), resolvedConfiguration(std::move(resolvedConfiguration_)) {
    // Both sides are in whole milliseconds when compared. A start at 10:00:00.500 with an end at
    // 10:00:00.200 stores 10:00:00.500 as the end, a session of zero length; an absent end stays
    // absent.
    if (endedAt_) endedAt = std::max(truncatedToMilliseconds(*endedAt_), startedAt);
    createdAt = createdAt_ ? truncatedToMilliseconds(*createdAt_) : startedAt;
    // An absent update time takes the start even when a creation time was given.
    updatedAt = updatedAt_ ? truncatedToMilliseconds(*updatedAt_) : startedAt;
}

// A title of spaces given to the constructor was trimmed to empty, so it falls back on the profile
// name too. One read by fromJson is not trimmed and would be shown as it is.
QString ConversationSessionRecord::displayTitle() const { return title.isEmpty() ? profileNameSnapshot : title; }

// After a session is resumed under another profile, profileID still names the first one and the
// configuration names the later one, which is preferred here. The name below is chosen by the same
// test, so the identifier and the name come from the same source.
QUuid ConversationSessionRecord::continuationProfileID() const {
    return resolvedConfiguration ? resolvedConfiguration->profileID : profileID;
}

QString ConversationSessionRecord::continuationProfileNameSnapshot() const {
    return resolvedConfiguration ? resolvedConfiguration->profileNameSnapshot : profileNameSnapshot;
}

// Works on a copy and leaves this record as it was. What is not assigned below carries over, among
// it the identifier, profileID, the start, the creation time, the initial mode and the transcript
// revision.
ConversationSessionRecord ConversationSessionRecord::resumed(const ResolvedSessionConfigurationSnapshot& c, const QDateTime& at) const {
    ConversationSessionRecord r = *this;
    r.status = ConversationWorkSessionStatus::active;
    // The copied end belongs to the earlier run and would otherwise stand beside an active status.
    r.endedAt.reset();
    // The update time never moves back: with 12:05 stored, resuming at 12:00 keeps 12:05.
    r.updatedAt = std::max(truncatedToMilliseconds(at), updatedAt);
    r.sourceLocale = c.sourceLocale;
    r.targetLocale = c.targetLocale;
    r.transcriptTranslationLocale = c.transcriptTranslationLocale;
    // Only the last mode follows the configuration; initialMode goes on telling how the session
    // first began.
    r.lastMode = c.sessionMode;
    // The configuration's texts are taken as they are. The constructor does not run here, so its
    // trimming and its limits are not applied again.
    r.title = c.title;
    r.purpose = c.purpose;
    r.objective = c.objective;
    r.participantLabel = c.participantLabel;
    r.preferredOutputType = c.outputType;
    r.replySuggestionIntent = c.replySuggestionIntent;
    r.replySuggestionTone = c.replySuggestionTone;
    r.resolvedConfiguration = c;
    // The record's name snapshot belongs to profileID, which does not change here, so it is
    // refreshed only when the configuration is for that same profile. Copying it regardless would
    // pair one profile's identifier with another's name; the other profile is reached through
    // continuationProfileID and continuationProfileNameSnapshot.
    if (c.profileID == profileID) r.profileNameSnapshot = c.profileNameSnapshot;
    return r;
}

// The two arguments are not held by the record, so the caller must supply them. The title goes in
// as stored, possibly empty, and not as displayTitle gives it. The label is a plain string here
// and becomes a set optional even when empty, so an entry made this way writes "participant_label"
// in every case.
ConversationSessionIndexEntry ConversationSessionRecord::indexEntry(bool hasArtifacts, qint64 openActionItemCount) const {
    return ConversationSessionIndexEntry(id, profileID, profileNameSnapshot, title, status, startedAt, endedAt, purpose, participantLabel,
                                         hasArtifacts, openActionItemCount, transcriptCoverage);
}

// Writes the schema version the record holds, not currentSchemaVersion, so a record read with
// version 2 is written with version 2 unless the caller changes it.
QJsonObject ConversationSessionRecord::toJson(JsonDateForm dates) const {
    QJsonObject out{{QStringLiteral("id"), Json::uuidString(id)},
                    {QStringLiteral("schema_version"), schemaVersion},
                    {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                    {QStringLiteral("profile_name_snapshot"), profileNameSnapshot},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("purpose"), toWire(purpose)},
                    {QStringLiteral("objective"), objective},
                    {QStringLiteral("participant_label"), participantLabel},
                    {QStringLiteral("status"), toWire(status)},
                    {QStringLiteral("started_at"), encodeDate(startedAt, dates)},
                    {QStringLiteral("created_at"), encodeDate(createdAt, dates)},
                    {QStringLiteral("updated_at"), encodeDate(updatedAt, dates)},
                    {QStringLiteral("source_locale"), sourceLocale},
                    {QStringLiteral("target_locale"), targetLocale},
                    {QStringLiteral("initial_mode"), toWire(initialMode)},
                    {QStringLiteral("last_mode"), toWire(lastMode)},
                    {QStringLiteral("transcript_revision"), transcriptRevision},
                    {QStringLiteral("transcript_coverage"), toWire(transcriptCoverage)}};
    if (endedAt) out.insert(QStringLiteral("ended_at"), encodeDate(*endedAt, dates));
    if (transcriptTranslationLocale) out.insert(QStringLiteral("transcript_translation_locale"), *transcriptTranslationLocale);
    if (preferredOutputType) out.insert(QStringLiteral("preferred_output_type"), toWire(*preferredOutputType));
    if (replySuggestionIntent) out.insert(QStringLiteral("reply_suggestion_intent"), toWire(*replySuggestionIntent));
    if (replySuggestionTone) out.insert(QStringLiteral("reply_suggestion_tone"), toWire(*replySuggestionTone));
    if (continuitySourceSessionID) out.insert(QStringLiteral("continuity_source_session_id"), Json::uuidString(*continuitySourceSessionID));
    if (continuitySourceTitle) out.insert(QStringLiteral("continuity_source_title"), *continuitySourceTitle);
    if (continuityContextPreview) out.insert(QStringLiteral("continuity_context_preview"), *continuityContextPreview);
    if (legacyImportVersion) out.insert(QStringLiteral("legacy_import_version"), *legacyImportVersion);
    // The nested configuration gets the same date form, so that one form is enough to read the
    // whole document back.
    if (resolvedConfiguration) out.insert(QStringLiteral("resolved_configuration"), resolvedConfiguration->toJson(dates));
    return out;
}

ConversationSessionRecord ConversationSessionRecord::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    // For the dates that must be there; "ended_at" goes through optionalDate instead.
    const auto date = [&](const QString& key) { return decodeDate(r.value(key), r.pathFor(key), dates); };
    ConversationSessionRecord s;
    s.id = r.uuid(QStringLiteral("id"));
    s.schemaVersion = r.integer(QStringLiteral("schema_version"));
    s.profileID = r.uuid(QStringLiteral("profile_id"));
    s.profileNameSnapshot = r.string(QStringLiteral("profile_name_snapshot"));
    s.title = r.string(QStringLiteral("title"));
    s.purpose = r.enumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire);
    s.objective = r.string(QStringLiteral("objective"));
    s.participantLabel = r.string(QStringLiteral("participant_label"));
    s.status = r.enumeration<ConversationWorkSessionStatus>(QStringLiteral("status"), conversationWorkSessionStatusFromWire);
    s.startedAt = date(QStringLiteral("started_at"));
    s.endedAt = optionalDate(r, QStringLiteral("ended_at"), dates);
    // The constructor's fallbacks do not apply on this path: the creation and update times, and
    // the last mode further down, are read as required keys and are not filled from the start or
    // the initial mode.
    s.createdAt = date(QStringLiteral("created_at"));
    s.updatedAt = date(QStringLiteral("updated_at"));
    s.sourceLocale = r.string(QStringLiteral("source_locale"));
    s.targetLocale = r.string(QStringLiteral("target_locale"));
    s.transcriptTranslationLocale = r.optionalString(QStringLiteral("transcript_translation_locale"));
    s.initialMode = r.enumeration<ConversationSessionMode>(QStringLiteral("initial_mode"), conversationSessionModeFromWire);
    s.lastMode = r.enumeration<ConversationSessionMode>(QStringLiteral("last_mode"), conversationSessionModeFromWire);
    s.preferredOutputType =
        r.optionalEnumeration<ConversationSessionOutputType>(QStringLiteral("preferred_output_type"), conversationSessionOutputTypeFromWire);
    s.replySuggestionIntent = r.optionalEnumeration<ReplySuggestionIntent>(QStringLiteral("reply_suggestion_intent"), replySuggestionIntentFromWire);
    s.replySuggestionTone = r.optionalEnumeration<ReplySuggestionTone>(QStringLiteral("reply_suggestion_tone"), replySuggestionToneFromWire);
    s.continuitySourceSessionID = r.optionalUuid(QStringLiteral("continuity_source_session_id"));
    // Neither the title's 100 characters nor the preview's 30 words are enforced on reading.
    s.continuitySourceTitle = r.optionalString(QStringLiteral("continuity_source_title"));
    s.continuityContextPreview = r.optionalString(QStringLiteral("continuity_context_preview"));
    s.transcriptRevision = r.integer(QStringLiteral("transcript_revision"));
    s.transcriptCoverage =
        r.enumeration<ConversationTranscriptCoverage>(QStringLiteral("transcript_coverage"), conversationTranscriptCoverageFromWire);
    s.legacyImportVersion = r.optionalInteger(QStringLiteral("legacy_import_version"));
    // Without this key the configuration stays unset, and the continuation methods then answer
    // with the record's own profile.
    if (r.has(QStringLiteral("resolved_configuration")))
        s.resolvedConfiguration = ResolvedSessionConfigurationSnapshot::fromJson(
            r.value(QStringLiteral("resolved_configuration")), r.pathFor(QStringLiteral("resolved_configuration")), dates);
    return s;
}

} // namespace ombrelo
