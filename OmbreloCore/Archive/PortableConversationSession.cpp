/*
 * Carries a conversation session between its in-memory snapshot and the JSON object an archive
 * holds. On the way out the constructors turn a snapshot into the portable structs and toJson()
 * writes them; on the way in fromJson() reads them and conversationWorkSessionSnapshot() rebuilds
 * the snapshot. Transcript lines get their JSON form here, while the record, markers, artifacts,
 * work items and reviews go through their own toJson and fromJson with ISO 8601 dates. Reading
 * does not call validate(), so a decoded session can still be inconsistent until the caller runs
 * it.
 */
#include "OmbreloCore/Archive/PortableConversationSession.h"

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"

#include <QHash>
#include <QJsonArray>

namespace ombrelo {

namespace {

// The writer and the reader share these keys. Changing a string changes both at once, and archives
// written with the old key no longer match it.
const QString kRecord = QStringLiteral("record");
const QString kTranscript = QStringLiteral("transcript");
const QString kMarkers = QStringLiteral("markers");
const QString kArtifacts = QStringLiteral("artifacts");
const QString kWorkItems = QStringLiteral("work_items");
const QString kOutcomeReviews = QStringLiteral("outcome_reviews");

const QString kSessionKeyID = QStringLiteral("id");
const QString kSpeaker = QStringLiteral("speaker");
const QString kSpeakerLabel = QStringLiteral("speaker_label");
const QString kStartedAt = QStringLiteral("started_at");
const QString kEndedAt = QStringLiteral("ended_at");
const QString kOriginalLocale = QStringLiteral("original_locale");
const QString kOriginalText = QStringLiteral("original_text");
const QString kRecognitionOriginalText = QStringLiteral("recognition_original_text");
const QString kOriginalTextEditedAt = QStringLiteral("original_text_edited_at");
const QString kTranslatedLocale = QStringLiteral("translated_locale");
const QString kTranslatedText = QStringLiteral("translated_text");
const QString kTranslationStatus = QStringLiteral("translation_status");
const QString kTranslationRequested = QStringLiteral("translation_requested");

// A transcript names the same few languages on every line, and normalising one goes through ICU.
AppLanguage language(const QString& identifier) {
    // One table per thread, so lookups need no lock.
    thread_local QHash<QString, AppLanguage> recent;
    const auto found = recent.constFind(identifier);
    if (found != recent.constEnd()) return found.value();
    AppLanguage out(identifier);
    // Bounds the table: with 32 spellings stored, the next new one empties it and is then stored
    // alone.
    if (recent.size() >= 32) recent.clear();
    // The key is the spelling as given, before normalising, so two spellings of one language take
    // two slots.
    recent.insert(identifier, out);
    return out;
}

// Fixes the date form in one place for the list members. An empty vector gives an empty array, not
// a missing key.
template <typename T>
QJsonArray sessionJsonArray(const std::vector<T>& items) {
    QJsonArray out;
    for (const T& item : items) out.append(item.toJson(JsonDateForm::iso8601));
    return out;
}

// Binds the date form so that a three-argument fromJson fits the (value, path) reader that
// JsonReader::list takes.
template <typename T>
auto storeForm(const QJsonValue& value, const QString& path) {
    return T::fromJson(value, path, JsonDateForm::iso8601);
}

} // namespace

PortableConversationTranscriptEntry::PortableConversationTranscriptEntry(const ConversationTranscriptEntry& e)
    : id(e.id()), speaker(e.speaker()), speakerLabel(e.speakerLabel()), startedAt(e.startedAt()), endedAt(e.endedAt()),
      originalLocale(e.originalLanguage().localeIdentifier()), originalText(e.originalText()),
      recognitionOriginalText(e.recognitionOriginalText()), originalTextEditedAt(e.originalTextEditedAt()),
      translatedLocale(e.translatedLanguage().localeIdentifier()), translatedText(e.translatedText()),
      translationStatus(e.translationStatus()), translationRequested(e.translationRequested()) {}

// For an entry that has passed validate(), no early end or local speaker's label is left to
// correct, so what can still change is the spelling of the languages and the label. An entry that
// was not validated can come back with a later end or without its label.
ConversationTranscriptEntry PortableConversationTranscriptEntry::conversationTranscriptEntry() const {
    // The entry's constructor keeps a label only for the partner, normalised, and raises an early end.
    return ConversationTranscriptEntry(id, speaker, speakerLabel, startedAt, endedAt, language(originalLocale), originalText,
                                       recognitionOriginalText, originalTextEditedAt, language(translatedLocale), translatedText,
                                       translationStatus, translationRequested);
}

QJsonObject PortableConversationTranscriptEntry::toJson() const {
    QJsonObject out{{kSessionKeyID, Json::uuidString(id)},
                    {kSpeaker, toWire(speaker)},
                    {kStartedAt, OmbriISO8601::encode(startedAt)},
                    {kEndedAt, OmbriISO8601::encode(endedAt)},
                    {kOriginalLocale, originalLocale},
                    {kOriginalText, originalText},
                    {kTranslatedLocale, translatedLocale},
                    {kTranslatedText, translatedText},
                    {kTranslationStatus, toWire(translationStatus)},
                    {kTranslationRequested, translationRequested}};
    // A missing optional leaves its key out, which keeps it distinct from an empty string: an
    // empty label is written as "", a missing one not at all.
    if (speakerLabel) out.insert(kSpeakerLabel, *speakerLabel);
    if (recognitionOriginalText) out.insert(kRecognitionOriginalText, *recognitionOriginalText);
    if (originalTextEditedAt) out.insert(kOriginalTextEditedAt, OmbriISO8601::encode(*originalTextEditedAt));
    return out;
}

// Values are stored as read. An end before the start, a malformed locale or a label on the local
// speaker gets through here and is refused later by validate().
PortableConversationTranscriptEntry PortableConversationTranscriptEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    PortableConversationTranscriptEntry out;
    out.id = r.uuid(kSessionKeyID);
    out.speaker = r.enumeration<ConversationParticipant>(kSpeaker, conversationParticipantFromWire);
    out.speakerLabel = r.optionalString(kSpeakerLabel);
    out.startedAt = r.isoDate(kStartedAt);
    out.endedAt = r.isoDate(kEndedAt);
    out.originalLocale = r.string(kOriginalLocale);
    out.originalText = r.string(kOriginalText);
    out.recognitionOriginalText = r.optionalString(kRecognitionOriginalText);
    out.originalTextEditedAt = r.optionalIsoDate(kOriginalTextEditedAt);
    out.translatedLocale = r.string(kTranslatedLocale);
    out.translatedText = r.string(kTranslatedText);
    out.translationStatus =
        r.enumeration<ConversationTranscriptTranslationStatus>(kTranslationStatus, conversationTranscriptTranslationStatusFromWire);
    out.translationRequested = r.boolean(kTranslationRequested);
    return out;
}

// The snapshot is taken by value so its lists can be moved out. The transcript is not moved, as
// its entries change type, so it is still intact when the body converts it. Moving a list into an
// optional sets the optional even when the list is empty, so a session built here writes
// work_items and outcome_reviews as [] at the least.
PortableConversationSession::PortableConversationSession(ConversationWorkSessionSnapshot snapshot)
    : record(std::move(snapshot.record)), markers(std::move(snapshot.markers)), artifacts(std::move(snapshot.artifacts)),
      workItems(std::move(snapshot.workItems)), outcomeReviews(std::move(snapshot.outcomeReviews)) {
    transcript.reserve(snapshot.transcript.size());
    for (const ConversationTranscriptEntry& entry : snapshot.transcript) transcript.emplace_back(entry);
}

ConversationWorkSessionSnapshot PortableConversationSession::conversationWorkSessionSnapshot() const {
    std::vector<ConversationTranscriptEntry> entries;
    entries.reserve(transcript.size());
    for (const PortableConversationTranscriptEntry& entry : transcript) entries.push_back(entry.conversationTranscriptEntry());
    // Absent and empty lists become the same thing here. A session read without work_items, turned
    // into a snapshot and back, holds an empty list and no longer compares equal to the one that
    // was read.
    return ConversationWorkSessionSnapshot(record, std::move(entries), markers, artifacts, workItems.value_or(std::vector<WorkItem>{}),
                                           outcomeReviews.value_or(std::vector<OutcomeReviewRecord>{}));
}

QJsonObject PortableConversationSession::toJson() const {
    QJsonArray entries;
    for (const PortableConversationTranscriptEntry& entry : transcript) entries.append(entry.toJson());
    QJsonObject out{{kRecord, record.toJson(JsonDateForm::iso8601)},
                    {kTranscript, entries},
                    {kMarkers, sessionJsonArray(markers)},
                    {kArtifacts, sessionJsonArray(artifacts)}};
    // The test is for presence, not for content, so an empty list is written as [] and an absent
    // one leaves the key out, and reading gives back the same state.
    if (workItems) out.insert(kWorkItems, sessionJsonArray(*workItems));
    if (outcomeReviews) out.insert(kOutcomeReviews, sessionJsonArray(*outcomeReviews));
    return out;
}

PortableConversationSession PortableConversationSession::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    PortableConversationSession out;
    out.record = ConversationSessionRecord::fromJson(r.value(kRecord), r.pathFor(kRecord), JsonDateForm::iso8601);
    out.transcript = r.list(kTranscript, PortableConversationTranscriptEntry::fromJson);
    out.markers = r.list(kMarkers, storeForm<ConversationSessionMarker>);
    out.artifacts = r.list(kArtifacts, storeForm<ConversationSessionArtifact>);
    // The try covers the work items alone. Errors of other types, from here or from the other
    // members, reach the caller unchanged.
    try {
        if (r.has(kWorkItems)) out.workItems = r.list(kWorkItems, storeForm<WorkItem>);
    } catch (const WorkItemValidationError&) {
        // The work-item reader checks its rules as it reads; here that is the session check failing.
        throw AppConfigurationArchiveError::of(AppConfigurationArchiveError::Case::invalidSessionData);
    }
    if (r.has(kOutcomeReviews)) out.outcomeReviews = r.list(kOutcomeReviews, storeForm<OutcomeReviewRecord>);
    return out;
}

} // namespace ombrelo
