/*
 * Builds the same archive content on every call from a few small integers, so tests can compare
 * whole documents and name any part by its number. A session grows in a fixed chain: the
 * transcript comes first, the outcome cites its entries, the review confirms the outcome's items,
 * and the work items are merged from both. What ties these parts together is agreement on
 * identifiers, on transcript revision 3 and on times that rise from step to step. The library
 * function puts sessions, templates and profiles together into one archive.
 */
#pragma once

#include "support/TestSupport.h"

// A library to export: profiles, templates and sessions with a typed outcome, its completed review and
// the work items made from it. Every time carries milliseconds, as the stores keep them. Plain C++ over
// OmbreloCore, so the archive benchmark builds the same library.

#include "OmbreloCore/Archive/AppConfigurationArchive.h"
#include "OmbreloCore/WorkItems/WorkItemConverter.h"

#include <QDateTime>
#include <QUuid>
#include <vector>

namespace ombrelo::test::archive {

// One entity whatever fixture namespace a file opens, so files compiled together agree.
using ombrelo::test::at;

// Distinct per session: the session number in the first group, the item number in the last.
inline QUuid id(int session, int n) {
    // The session is written in hexadecimal and the item in decimal, so id(17, 11) is
    // 00000011-0000-4000-8000-000000000011. Number 0 stands for no session and is used for
    // profiles from 500, templates from 300 and vocabulary from 900. Inside a session the numbers
    // are shared out by hand, so a new kind of item needs a number that is still free.
    return QUuid(QStringLiteral("%1-0000-4000-8000-%2").arg(session, 8, 16, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

// 2023-11-14T22:13:20Z plus the given seconds, to the millisecond.

inline QUuid profileID(int n) { return id(0, 500 + n); }

// The number decides the name, the identifiers and one flag, which is set for even numbers.
// Vocabulary identifiers go in pairs, 900 and 901 for profile 0, then 902 and 903 for profile 1,
// so profiles never share an entry.
inline ConversationProfile profile(int n) {
    ConversationProfile p(profileID(n), QStringLiteral("Profile %1").arg(n), AppLanguage::english(), AppLanguage::vietnamese(),
                          std::nullopt, ConversationSessionMode::translatedVoice, QStringLiteral("Quarterly planning with the vendor"),
                          n % 2 == 0, true, ConversationWorkSessionPurpose::clientMeeting, ConversationSessionOutputType::meetingNotes,
                          ReplySuggestionIntent::confirmUnderstanding, ReplySuggestionTone::warm,
                          ProfileAutomationPreferences{1, OutcomeGenerationTiming::afterStop, OutcomeResultView::actions,
                                                       LocalOutcomeFormat::plainText, WorkReminderPolicy::askWhenDue, at(1.5), at(2.25), std::nullopt},
                          {ConversationVocabularyEntry{id(0, 900 + 2 * n), QStringLiteral("invoice"), QStringLiteral("hóa đơn")},
                           ConversationVocabularyEntry{id(0, 901 + 2 * n), QStringLiteral("deadline"), QStringLiteral("hạn chót")}},
                          at(0.125), at(3.5), at(4.75));
    // Returned in stored form, so a later normalisation has nothing to change; a test that wants
    // untidy text has to set it afterwards.
    return p.normalizedForStorage(std::nullopt);
}

inline std::vector<ConversationProfile> profiles(int count) {
    std::vector<ConversationProfile> out;
    for (int n = 0; n < count; ++n) out.push_back(profile(n));
    return out;
}

inline OutcomeTemplateLibrary templates(int count) {
    OutcomeTemplateLibrary library;
    for (int n = 0; n < count; ++n)
        library.customTemplates.push_back(OutcomeTemplate{id(0, 300 + n), QStringLiteral("Template %1").arg(n),
                                                          {OutcomeTemplateSection::summary, OutcomeTemplateSection::actions},
                                                          {OutcomeTemplateDestination::markdown, OutcomeTemplateDestination::email},
                                                          at(10.5), at(11.75)});
    // With no custom templates there is nothing to select, so the library keeps the selection it
    // starts with.
    if (count > 0) library.selectedTemplateID = library.customTemplates.front().id;
    return library;
}

// Entries follow one another without overlap: entry 0 runs from 0.123 to 4.567 seconds and entry 1
// from 10.123 to 14.567. Its identifier is 100 plus k, which is how the marker finds the first
// entry.
inline ConversationTranscriptEntry transcriptEntry(int s, int k, ConversationParticipant speaker, const QString& text) {
    std::optional<QString> label;
    // Only the partner's entries carry a name; the local speaker's label stays absent.
    if (speaker == ConversationParticipant::partner) label = QStringLiteral("Anna");
    return ConversationTranscriptEntry(id(s, 100 + k), speaker, label, at(k * 10 + 0.123), at(k * 10 + 4.567), AppLanguage::english(), text,
                                       std::nullopt, std::nullopt, AppLanguage::vietnamese(), QStringLiteral("dịch: ") + text,
                                       ConversationTranscriptTranslationStatus::completed, true);
}

// Takes identifier, speaker and times from the entry itself, so a citation cannot drift from the
// transcript. The excerpt is the caller's duty: each one used here is a word-for-word piece of the
// cited entry's text.
inline OutcomeEvidenceReference cite(const ConversationTranscriptEntry& e, const QString& excerpt) {
    return OutcomeEvidenceReference(e.id(), e.speaker(), e.startedAt(), e.endedAt(), excerpt);
}

inline ConversationSessionRecord sessionRecord(int s) {
    ConversationSessionRecord r;
    r.id = id(s, 1);
    // Profile 0 is in any library with at least one profile, so the session's profile exists in
    // the same archive.
    r.profileID = profileID(0);
    r.profileNameSnapshot = QStringLiteral("Profile 0");
    r.title = QStringLiteral("Weekly sync %1").arg(s);
    r.purpose = ConversationWorkSessionPurpose::teamSync;
    r.objective = QStringLiteral("Plan the beta");
    r.participantLabel = QStringLiteral("Anna");
    r.status = ConversationWorkSessionStatus::completed;
    r.startedAt = at(0.042);
    // Lies after the end of the last transcript entry at 24.567 seconds.
    r.endedAt = at(60.5);
    r.createdAt = at(0.042);
    // Later than the review's last time, 300.75, and than the merge of the work items at 301.5, as
    // the record is saved after both.
    r.updatedAt = at(302.5);
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("vi-VN");
    // The same revision appears in the outcome, the artifact and the review. Change it in one
    // place and it has to change in all of them.
    r.transcriptRevision = 3;
    return r;
}

// A bundle that the outcome validator accepts against the session's transcript.
inline WorkOutcomeBundle outcome(int s, const std::vector<ConversationTranscriptEntry>& t) {
    // Reads entries 0, 1 and 2 by index, so the transcript must hold at least three. Item numbers
    // 10 to 14 are repeated in completedReview, and an item added here needs its review there.
    WorkOutcomeBundle b;
    b.schemaVersion = 1;
    b.id = id(s, 3);
    b.requestID = id(s, 2);
    b.sessionID = id(s, 1);
    b.sourceTranscriptRevision = 3;
    // The end of the last entry, 24.567 seconds for the usual transcript, so the outcome covers
    // all of it.
    b.sourceThroughAt = t.back().endedAt();
    b.outputLocale = QStringLiteral("en-US");
    b.templateID = ConversationSessionOutputType::meetingNotes;
    b.summary = QStringLiteral("Beta ships Friday.");
    b.decisions = {WorkOutcomeDecision(id(s, 10), QStringLiteral("Ship the beta on Friday"), WorkOutcomeDecisionKind::decision,
                                       OutcomeEvidenceStrength::explicit_, {cite(t[0], QStringLiteral("ship the beta"))})};
    // The two candidates cover both shapes: one with an owner and a due date without a time, the
    // other with neither. The second is number 14 because 12 and 13 belong to the question and the
    // risk.
    b.actionItems = {WorkOutcomeActionCandidate(id(s, 11), QStringLiteral("Write the release notes"), QStringLiteral("Anna"),
                                                QStringLiteral("next Tuesday"),
                                                {QStringLiteral("2024-03-05"), std::nullopt, QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateOnly},
                                                false, true,
                                                OutcomeEvidenceStrength::explicit_,
                                                {cite(t[1], QStringLiteral("Anna owns the release notes"))}),
                     WorkOutcomeActionCandidate(id(s, 14), QStringLiteral("Check the budget"), std::nullopt, std::nullopt, {}, true, false,
                                                OutcomeEvidenceStrength::explicit_,
                                                {cite(t[2], QStringLiteral("Is the budget approved?"))})};
    b.openQuestions = {WorkOutcomeEvidenceItem(id(s, 12), QStringLiteral("Is the budget approved?"), OutcomeEvidenceStrength::ambiguous,
                                               {cite(t[2], QStringLiteral("Is the budget approved?"))})};
    b.risks = {WorkOutcomeEvidenceItem(id(s, 13), QStringLiteral("Vendor delay"), OutcomeEvidenceStrength::explicit_,
                                       {cite(t[2], QStringLiteral("The vendor may be late."))})};
    b.renderedDocument = QStringLiteral("# Weekly sync\nBeta ships Friday.");
    b.createdAt = at(100.5);
    return b;
}

inline OutcomeReviewRecord completedReview(int s, const WorkOutcomeBundle& bundle) {
    std::vector<OutcomeItemReview> items;
    // One review for each item of the outcome: 10 is the decision, 11 and 14 are the actions, 12
    // is the question and 13 the risk. Confirming both actions is what later yields two work
    // items.
    for (int n : {10, 11, 12, 13, 14})
        items.emplace_back(id(s, n), OutcomeItemReviewResolution::confirmed, std::nullopt, std::nullopt, std::nullopt, WorkItemDue{},
                           at(200.25));
    return OutcomeReviewRecord(id(s, 20), 2, bundle.id, bundle.sessionID, 3, OutcomeReviewStatus::completed,
                               OutcomeSummaryReview(OutcomeItemReviewResolution::confirmed, std::nullopt, at(200.25)), std::move(items),
                               at(150.5), at(300.75), at(300.75));
}

inline std::vector<ConversationTranscriptEntry> transcript(int s) {
    return {transcriptEntry(s, 0, ConversationParticipant::local, QStringLiteral("We will ship the beta on Friday.")),
            transcriptEntry(s, 1, ConversationParticipant::partner, QStringLiteral("Anna owns the release notes, due next Tuesday.")),
            transcriptEntry(s, 2, ConversationParticipant::local, QStringLiteral("Is the budget approved? The vendor may be late."))};
}

// Points at entry 100, the first of the transcript, and its time of 20.5 seconds lies within the
// session.
inline ConversationSessionMarker marker(int s) {
    return ConversationSessionMarker(id(s, 5), id(s, 1), id(s, 100), ConversationSessionMarkerKind::decision, QStringLiteral("Ship date"),
                                     at(20.5));
}

// A saved session with its transcript and a marker, and nothing made from it yet.
inline ConversationWorkSessionSnapshot plainSession(int s) {
    return ConversationWorkSessionSnapshot(sessionRecord(s), transcript(s), {marker(s)}, {}, {}, {});
}

// A saved session with its transcript, a marker, the typed outcome, its review and two work items.
inline ConversationWorkSessionSnapshot session(int s) {
    // The order matters: the outcome reads the transcript and the merge reads the review, so both
    // are moved away only in the return statement.
    std::vector<ConversationTranscriptEntry> t = transcript(s);
    const WorkOutcomeBundle bundle = outcome(s, t);
    ConversationSessionArtifact artifact(id(s, 4), id(s, 1), ConversationSessionOutputType::meetingNotes, QStringLiteral("Meeting notes"),
                                         bundle.renderedDocument, bundle.structuredData(), 3, bundle.sourceThroughAt, at(101.25),
                                         ConversationSessionArtifactStatus::completed, bundle.requestID);
    OutcomeReviewRecord review = completedReview(s, bundle);
    // Hands out 700, 701 and so on as the merge asks for identifiers, which keeps the work items
    // the same on every run where random ones would differ.
    int next = 700;
    std::vector<WorkItem> items =
        WorkItemConverter::mergingConfirmedActions(bundle, review, {}, at(301.5), [&] { return id(s, next++); });
    return ConversationWorkSessionSnapshot(sessionRecord(s), std::move(t), {marker(s)}, {artifact}, std::move(items), {std::move(review)});
}

// Starts at 1 by default because number 0 belongs to profiles and templates. A second batch for
// the same archive needs another first number, or its identifiers repeat.
inline std::vector<ConversationWorkSessionSnapshot> sessions(int count, int first = 1) {
    std::vector<ConversationWorkSessionSnapshot> out;
    // The count must not be negative: the cast would turn it into a huge size and reserve would
    // throw. Zero gives an empty list.
    out.reserve(static_cast<std::size_t>(count));
    for (int s = first; s < first + count; ++s) out.push_back(session(s));
    return out;
}

inline PortableAppSettings settings() {
    return PortableAppSettings{QStringLiteral("vi"), true, true, ConversationOverlayPosition::left, true};
}

// Absent counts leave the sessions or the templates out of the document.
inline AppConfigurationArchive library(int profileCount, std::optional<int> templateCount, std::optional<int> sessionCount) {
    // Stays without a value when no count is given. A count of 0 does assign it an empty list, and
    // the archive treats the two differently.
    std::optional<std::vector<ConversationWorkSessionSnapshot>> sessionList;
    if (sessionCount) sessionList = sessions(*sessionCount);
    std::optional<OutcomeTemplateLibrary> templateLibrary;
    if (templateCount) templateLibrary = templates(*templateCount);
    // The export time is later than every time in the sessions, the latest of which is 302.5.
    // Profile 0 is named as active, so at least one profile is needed for a valid archive.
    return AppConfigurationArchive(at(400.875), settings(), profileID(0), profiles(profileCount), std::move(sessionList),
                                   templateLibrary);
}

} // namespace ombrelo::test::archive
