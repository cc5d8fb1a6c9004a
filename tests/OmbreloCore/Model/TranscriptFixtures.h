/*
 * Supplies transcript tests with entries at fixed times, so results don't depend on the clock.
 */
#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include <QDateTime>
#include <QUuid>

namespace ombrelo::test {

// Counts from 09:30:00 UTC, so transcriptTime(2) is 09:30:02.000.
inline QDateTime transcriptTime(int secondsAfterNine, int ms = 0) {
    return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC).addSecs(secondsAfterNine).addMSecs(ms);
}

// A partner utterance with a finished translation; the text says which revision it is.
inline ConversationTranscriptEntry transcriptEntry(const QUuid& id, const QString& text,
                                                   ConversationParticipant speaker = ConversationParticipant::partner,
                                                   std::optional<QString> label = std::nullopt) {
    // The utterance runs from 0.25 s to 2 s. The translation is derived from the text, so entries
    // with different texts differ in both fields.
    return ConversationTranscriptEntry(id, speaker, std::move(label), transcriptTime(0, 250), transcriptTime(2), AppLanguage::english(),
                                       text, std::nullopt, std::nullopt, AppLanguage::vietnamese(),
                                       QStringLiteral("dịch: ") + text, ConversationTranscriptTranslationStatus::completed, true);
}

} // namespace ombrelo::test
