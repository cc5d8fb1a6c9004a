// Writes one finished work session into a data folder through the session store, as an import
// would, so the end-to-end test starts with an earlier conversation in the library:
//   e2e-seed-session <data folder> <title> <local line> <partner line> [<local line> <partner line> ...]
// The session belongs to the default profile and started an hour ago.

#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace ombrelo;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 5 || (arguments.size() - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: e2e-seed-session <data folder> <title> <local line> <partner line> [...]\n");
        return 2;
    }
    const QString dataFolder = arguments[1];
    QDir().mkpath(dataFolder);

    const QDateTime startedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    ConversationSessionRecord record;
    record.id = QUuid::createUuid();
    record.profileID = ConversationProfile::defaultProfileID();
    record.profileNameSnapshot = QStringLiteral("General");
    record.title = arguments[2];
    record.status = ConversationWorkSessionStatus::completed;
    record.sourceLocale = AppLanguage::english().localeIdentifier();
    record.targetLocale = AppLanguage::vietnamese().localeIdentifier();
    record.startedAt = startedAt;
    record.createdAt = startedAt;

    std::vector<ConversationTranscriptEntry> transcript;
    for (int i = 3; i < arguments.size(); ++i) {
        const bool local = (i - 3) % 2 == 0;
        const QDateTime at = startedAt.addSecs((i - 3) * 20);
        transcript.emplace_back(QUuid::createUuid(), local ? ConversationParticipant::local : ConversationParticipant::partner, std::nullopt, at,
                                at.addSecs(6), local ? AppLanguage::english() : AppLanguage::vietnamese(), arguments[i], std::nullopt,
                                std::nullopt, local ? AppLanguage::vietnamese() : AppLanguage::english(), QString(),
                                ConversationTranscriptTranslationStatus::completed, false);
    }
    record.endedAt = startedAt.addSecs(static_cast<qint64>(transcript.size()) * 20 + 10);
    record.updatedAt = *record.endedAt;
    record.transcriptRevision = static_cast<int>(transcript.size());

    try {
        ConversationWorkSessionStorage store(dataFolder + QStringLiteral("/work-sessions"));
        const ConversationWorkSessionSnapshot snapshot(record, transcript, {}, {}, {}, {});
        store.importSessions({snapshot});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "e2e-seed-session: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(record.id.toString(QUuid::WithoutBraces)));
    return 0;
}
