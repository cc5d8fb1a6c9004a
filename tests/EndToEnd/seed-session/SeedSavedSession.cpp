// Writes one finished work session into a data folder through the session store, as an import
// would, so the end-to-end test starts with an earlier conversation in the library:
//   e2e-seed-session <data folder> <title> <local line> <partner line> [<local line> <partner line> ...]
// The session belongs to the default profile and started an hour ago.

#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "tests/support/SavedSessionSeed.h"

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
    std::vector<test::SeededTurn> turns;
    for (int i = 3; i < arguments.size(); ++i) turns.push_back({arguments[i], QString()});
    const ConversationWorkSessionSnapshot snapshot = test::finishedSeededSession(arguments[2], startedAt, turns);

    try {
        ConversationWorkSessionStorage store(dataFolder + QStringLiteral("/work-sessions"));
        store.importSessions({snapshot});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "e2e-seed-session: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(snapshot.record.id.toString(QUuid::WithoutBraces)));
    return 0;
}
