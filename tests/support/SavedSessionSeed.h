#pragma once

// A finished work session for a library seeded before a program starts (the end-to-end test's
// earlier conversation, the cold-start benchmark's thousand sessions): written through the store's
// own import, as a restored archive would be.

#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <vector>

namespace ombrelo::test {

struct SeededTurn {
    QString text;
    QString translation; // empty: none was made
};

// The default profile's session, English with Vietnamese: turns 20 s apart from `startedAt`, the
// user first and the partner next in turn, each heard for 6 s; it ended 10 s after the last turn.
inline ConversationWorkSessionSnapshot finishedSeededSession(const QString& title, const QDateTime& startedAt,
                                                            const std::vector<SeededTurn>& turns, const QString& participantLabel = {}) {
    ConversationSessionRecord record;
    record.id = QUuid::createUuid();
    record.profileID = ConversationProfile::defaultProfileID();
    record.profileNameSnapshot = QStringLiteral("General");
    record.title = title;
    record.participantLabel = participantLabel;
    record.status = ConversationWorkSessionStatus::completed;
    record.sourceLocale = AppLanguage::english().localeIdentifier();
    record.targetLocale = AppLanguage::vietnamese().localeIdentifier();
    record.startedAt = startedAt;
    record.createdAt = startedAt;
    std::vector<ConversationTranscriptEntry> transcript;
    transcript.reserve(turns.size());
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
        const bool local = turn % 2 == 0;
        const QDateTime at = startedAt.addSecs(static_cast<qint64>(turn) * 20);
        transcript.emplace_back(QUuid::createUuid(), local ? ConversationParticipant::local : ConversationParticipant::partner, std::nullopt, at,
                                at.addSecs(6), local ? AppLanguage::english() : AppLanguage::vietnamese(), turns[turn].text, std::nullopt,
                                std::nullopt, local ? AppLanguage::vietnamese() : AppLanguage::english(), turns[turn].translation,
                                ConversationTranscriptTranslationStatus::completed, false);
    }
    record.endedAt = startedAt.addSecs(static_cast<qint64>(turns.size()) * 20 + 10);
    record.updatedAt = *record.endedAt;
    record.transcriptRevision = static_cast<int>(turns.size());
    return ConversationWorkSessionSnapshot(std::move(record), std::move(transcript), {}, {}, {}, {});
}

} // namespace ombrelo::test
