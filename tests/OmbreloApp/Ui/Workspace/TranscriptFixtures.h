/*
 * Builds the transcript entries that the transcript tests compare, list and lay out. One function
 * makes a single entry from a fixed base time plus an offset, another copies an entry with a
 * different translation, and the third makes a whole list out of calls to the first. An entry made
 * without an explicit id gets a fresh random one, while the copy keeps the id it was given, so
 * tests can tell a changed entry from a different one.
 */
#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include <QDateTime>
#include <QUuid>
#include <vector>

namespace ombrelo::test {

// A transcript entry of the tests: the partner speaks English, translated to German.
inline ConversationTranscriptEntry transcriptEntry(const QString& text, ConversationParticipant speaker = ConversationParticipant::partner,
                                                   ConversationTranscriptTranslationStatus status = ConversationTranscriptTranslationStatus::completed,
                                                   int second = 0, QUuid id = QUuid::createUuid()) {
    const QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(15, 41), Qt::UTC).addSecs(second);
    // A local speaker swaps the language pair: de-DE is spoken and en-US is the translation.
    const bool local = speaker == ConversationParticipant::local;
    // Pending and failed entries carry an empty translated text, so whatever a view shows for them
    // comes from the status.
    return ConversationTranscriptEntry(id, speaker, std::nullopt, start, start.addSecs(2),
                                       AppLanguage(local ? QStringLiteral("de-DE") : QStringLiteral("en-US")), text, std::nullopt, std::nullopt,
                                       AppLanguage(local ? QStringLiteral("en-US") : QStringLiteral("de-DE")),
                                       status == ConversationTranscriptTranslationStatus::completed ? QStringLiteral("Übersetzt: ") + text : QString(),
                                       status, true);
}

// The same entry with a new translation state.
inline ConversationTranscriptEntry withTranslation(const ConversationTranscriptEntry& e, const QString& text,
                                                   ConversationTranscriptTranslationStatus status) {
    return ConversationTranscriptEntry(e.id(), e.speaker(), e.speakerLabel(), e.startedAt(), e.endedAt(), e.originalLanguage(), e.originalText(),
                                       e.recognitionOriginalText(), e.originalTextEditedAt(), e.translatedLanguage(), text, status,
                                       e.translationRequested());
}

// Even places are the partner and odd ones the local speaker. Entry i starts i seconds after the
// base time, which keeps the list in start order although neighbours overlap: entry 0 runs from
// 15:41:00 to 15:41:02 and entry 1 starts at 15:41:01. The count must not be negative, because the
// cast for reserve would turn it into a huge size.
inline std::vector<ConversationTranscriptEntry> transcriptOf(int count) {
    std::vector<ConversationTranscriptEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back(transcriptEntry(QStringLiteral("Phrase number %1 of the conversation").arg(i),
                                          i % 2 ? ConversationParticipant::local : ConversationParticipant::partner,
                                          ConversationTranscriptTranslationStatus::completed, i));
    return entries;
}

} // namespace ombrelo::test
