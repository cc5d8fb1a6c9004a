// The processes the crash test kills. "serve" reads commands on its standard input and runs each in a
// process forked for it (a fresh process that opens the store anew, without the start-up cost of a new
// program), reporting "ended <how>" when that process is gone:
//  - "run <folder> <seed>": reports its "pid", opens the store under the folder as the application does at
//    start and reports what it holds ("state <json>"), failing if anything is half there; then changes
//    the store in a loop until it is killed, announcing each change before it starts ("begin ...") and
//    after it returns ("done ..."), one line per write(2), so every line written before the kill is read;
//  - "verify <folder>": only opens and reports.

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <random>
#include <unistd.h>

using namespace ombrelo;

namespace {

const QUuid kProfile(QStringLiteral("{00000000-0000-4000-8000-000000000900}"));
const QUuid kOutcome(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));

void say(const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n <= 0) return;
        written += n;
    }
}

QString text(const QUuid& id) { return Json::uuidPathString(id); }

// Work-item ids of one generation of a session, so a later review never reuses them.
QUuid itemID(const QUuid& session, int generation, int index) {
    return QUuid::createUuidV5(session, QStringLiteral("%1/%2").arg(generation).arg(index));
}

std::unique_ptr<ConversationWorkSessionStorage> openStore(const QString& folder) {
    return std::make_unique<ConversationWorkSessionStorage>(
        folder + QStringLiteral("/work-sessions"), WorkSessionFileService::standard(),
        std::make_shared<OutcomePublicationReceiptStorage>(folder + QStringLiteral("/receipts.json")));
}

QDateTime wholeSecondsNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

ConversationSessionRecord newRecord(const QUuid& id, const QString& title) {
    ConversationSessionRecord r;
    r.id = id;
    r.profileID = kProfile;
    r.profileNameSnapshot = QStringLiteral("Crash");
    r.title = title;
    r.status = ConversationWorkSessionStatus::completed;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = QDateTime::currentDateTimeUtc();
    r.endedAt = r.startedAt;
    r.createdAt = r.startedAt;
    r.updatedAt = r.startedAt;
    return r;
}

QByteArray verified(const QString& folder);

int run(const QString& folder, unsigned seed) {
    say(QStringLiteral("state ") + QString::fromUtf8(verified(folder)));
    std::mt19937 random(seed);
    auto store = openStore(folder);
    std::vector<ConversationSessionRecord> sessions;
    for (const auto& e : store->loadIndex()) sessions.push_back(store->loadRecord(e.profileID, e.sessionID));
    int counter = 0;
    for (;;) {
        ++counter;
        int choice = sessions.empty() ? 0 : static_cast<int>(random() % 10);
        if (sessions.size() > 12 && random() % 2 == 0) choice = 9; // keep the library small
        if (choice <= 2 || sessions.size() < 2) {
            const auto r = newRecord(QUuid::createUuid(), QStringLiteral("T%1-%2").arg(seed).arg(counter));
            say(QStringLiteral("begin create %1 %2").arg(text(r.id), r.title));
            store->createSession(r);
            say(QStringLiteral("done create %1 %2").arg(text(r.id), r.title));
            sessions.push_back(r);
            continue;
        }
        const std::size_t pick = random() % sessions.size();
        ConversationSessionRecord& r = sessions[pick];
        if (choice <= 4) {
            r.title = QStringLiteral("T%1-%2").arg(seed).arg(counter);
            say(QStringLiteral("begin update %1 %2").arg(text(r.id), r.title));
            store->updateSession(r);
            say(QStringLiteral("done update %1 %2").arg(text(r.id), r.title));
        } else if (choice <= 6) {
            const int generation = static_cast<int>(seed % 100000) * 1000 + counter;
            const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 5, Qt::UTC);
            std::vector<WorkItem> items;
            for (int i = 0; i < 3; ++i) {
                WorkItem w;
                w.id = itemID(r.id, generation, i);
                w.sessionID = r.id;
                w.sourceOutcomeID = kOutcome;
                w.sourceCandidateID = itemID(kOutcome, generation, i);
                w.title = QStringLiteral("gen %1").arg(generation);
                w.ownerKind = WorkItemOwnerKind::me;
                w.reviewState = WorkItemReviewState::confirmed;
                w.createdAt = now;
                w.updatedAt = now;
                items.push_back(w);
            }
            const OutcomeReviewRecord review(QUuid::createUuid(), 2, kOutcome, r.id, generation, OutcomeReviewStatus::completed,
                                             OutcomeSummaryReview(OutcomeItemReviewResolution::confirmed, std::nullopt, now), {}, now, now, now);
            say(QStringLiteral("begin review %1 %2").arg(text(r.id)).arg(generation));
            store->commitCompletedOutcomeReview(items, {review}, r);
            say(QStringLiteral("done review %1 %2").arg(text(r.id)).arg(generation));
        } else if (choice <= 8) {
            const auto items = store->loadWorkItems(r);
            QSet<QUuid> included;
            for (const auto& w : items)
                if (!w.publishedAt) included.insert(w.id);
            const OutcomePublicationReceipt receipt(2, QUuid::createUuid(), kOutcome, r.id, OutcomePublicationDestination::markdown,
                                                    OutcomePublicationStatus::completed, std::nullopt, included, wholeSecondsNow());
            say(QStringLiteral("begin publish %1 %2").arg(text(r.id), text(receipt.id)));
            store->commitOutcomePublication(receipt, r.profileID);
            say(QStringLiteral("done publish %1 %2").arg(text(r.id), text(receipt.id)));
        } else {
            const QUuid id = r.id;
            say(QStringLiteral("begin delete %1").arg(text(id)));
            store->deleteSession(id, kProfile);
            say(QStringLiteral("done delete %1").arg(text(id)));
            sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }
}

// Opens the store as the application does at start, then checks that every session is whole: it loads,
// its work items and reviews come from one commit, its published items are covered by a stored receipt
// and every stored receipt of its current items has marked them; no journal is left.
QByteArray verified(const QString& folder) {
    auto store = openStore(folder);
    store->recoverInterruptedSessions(QDateTime::currentDateTimeUtc());
    const auto entries = store->loadIndex();
    const auto rebuilt = std::make_unique<ConversationWorkSessionStorage>(folder + QStringLiteral("/work-sessions"), WorkSessionFileService::standard(),
                                                                          nullptr, ConversationWorkSessionStorage::Access::readOnly)
                             ->rebuildIndex();
    if (entries.size() != rebuilt.size()) throw std::runtime_error("the index does not list the session folders");
    const auto receipts = OutcomePublicationReceiptStorage(folder + QStringLiteral("/receipts.json")).load();
    QJsonArray receiptIDs;
    for (const auto& r : receipts) receiptIDs.append(text(r.id));
    QJsonArray sessions;
    for (const auto& e : entries) {
        const auto snapshot = store->loadSession(e.sessionID, e.profileID);
        if (snapshot.record.title != e.title) throw std::runtime_error("an index line differs from its record");
        qint64 generation = -1;
        for (const auto& review : snapshot.outcomeReviews) generation = review.sourceTranscriptRevision;
        if (snapshot.outcomeReviews.size() > 1) throw std::runtime_error("more than one review");
        QSet<QUuid> current;
        for (const auto& w : snapshot.workItems) {
            if (w.title != QStringLiteral("gen %1").arg(generation)) throw std::runtime_error("work items and review from different commits");
            current.insert(w.id);
        }
        for (const auto& w : snapshot.workItems) {
            if (!w.publishedAt) continue;
            const bool covered = std::any_of(receipts.begin(), receipts.end(), [&](const auto& r) {
                return r.sessionID == e.sessionID && r.createdAt == *w.publishedAt &&
                       std::find(r.includedWorkItemIDs.begin(), r.includedWorkItemIDs.end(), w.id) != r.includedWorkItemIDs.end();
            });
            if (!covered) throw std::runtime_error("a published item without its receipt");
        }
        for (const auto& r : receipts) {
            if (r.sessionID != e.sessionID || r.includedWorkItemIDs.empty()) continue;
            const bool ofCurrent = std::all_of(r.includedWorkItemIDs.begin(), r.includedWorkItemIDs.end(), [&](const QUuid& id) { return current.contains(id); });
            if (!ofCurrent) continue;
            for (const auto& w : snapshot.workItems)
                if (std::find(r.includedWorkItemIDs.begin(), r.includedWorkItemIDs.end(), w.id) != r.includedWorkItemIDs.end() &&
                    !w.publishedAt)
                    throw std::runtime_error("a stored receipt whose items are not marked");
        }
        sessions.append(QJsonObject{{QStringLiteral("id"), text(e.sessionID)},
                                    {QStringLiteral("title"), e.title},
                                    {QStringLiteral("generation"), generation}});
    }
    // A kill between a change and the search text it left for later leaves that text stale: a search
    // still finds every session by the title it now has.
    ConversationWorkSessionStorage view(folder + QStringLiteral("/work-sessions"), WorkSessionFileService::standard(), nullptr,
                                        ConversationWorkSessionStorage::Access::readOnly);
    for (const auto& e : entries) {
        const auto found = view.searchSessions(e.title, 1000, 8).results;
        if (std::none_of(found.begin(), found.end(), [&](const auto& r) {
                return r.sessionID == e.sessionID && r.matchKind == ConversationSessionSearchMatchKind::sessionDetails && r.sessionTitle == e.title;
            }))
            throw std::runtime_error("a search does not find a session by its title");
    }
    const QDir journals(folder + QStringLiteral("/work-sessions/.outcome-transactions"));
    // Hidden entries are temporary files of writes the kill cut short, never journals.
    if (!journals.entryList(QDir::Files).isEmpty()) throw std::runtime_error("a journal is left");
    if (!QDir(journals.filePath(QStringLiteral("failed"))).entryList(QDir::Files).isEmpty()) throw std::runtime_error("a journal was set aside");
    return Json::compact(QJsonObject{{QStringLiteral("sessions"), sessions}, {QStringLiteral("receipts"), receiptIDs}});
}

// One command in a forked process; never returns.
[[noreturn]] void runForked(const QStringList& words) {
    try {
        say(QStringLiteral("pid %1").arg(::getpid()));
        if (words.size() == 3 && words[0] == QStringLiteral("run")) run(words[1], words[2].toUInt());
        if (words.size() == 2 && words[0] == QStringLiteral("verify")) {
            say(QStringLiteral("state ") + QString::fromUtf8(verified(words[1])));
            std::_Exit(0);
        }
        std::fprintf(stderr, "unknown command\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    std::_Exit(2);
}

int serve() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid == 0) runForked(words);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        say(WIFSIGNALED(status) ? QStringLiteral("ended signal %1").arg(WTERMSIG(status)) : QStringLiteral("ended exit %1").arg(WEXITSTATUS(status)));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    std::fprintf(stderr, "usage: %s serve (then: run <folder> <seed> | verify <folder>, one per line)\n", argv[0]);
    return 64;
}
