/*
 * Gives storage tests a folder of their own, with helpers to fill it and look inside. Files lie
 * under root, profile id and session id, and seeding writes a session's metadata before saving its
 * items through a store. Ids are computed from small numbers, so tests can predict them.
 */
#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"
#include "WorkItemFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ombrelo::test::workitems {

// A fresh work-sessions folder per test, so every test has its own projection cache.
class WorkItemStorageTest : public ::testing::Test {
public:
    // QTemporaryDir deletes the folder and its contents when the test object is destroyed.
    QTemporaryDir dir;
    QString rootName = QStringLiteral("work-sessions");
    // Builds the path without creating the folder, so a test can also start from a root that does
    // not exist yet.
    QString root() const { return dir.path() + u'/' + rootName; }

    ConversationSessionRecord session(int n, QUuid profile = uuid(2)) const {
        ConversationSessionRecord r = sessionRecord(uuid(n), profile);
        r.title = QStringLiteral("Session %1").arg(n);
        return r;
    }

    QString folder(const ConversationSessionRecord& r) const {
        return root() + u'/' + Json::uuidPathString(r.profileID) + u'/' + Json::uuidPathString(r.id);
    }
    QString file(const ConversationSessionRecord& r, const QString& name) const { return folder(r) + u'/' + name; }

    void writeMetadata(const ConversationSessionRecord& r) const { AtomicFile::writeJson(file(r, QStringLiteral("metadata.json")), r.toJson()); }

    // A session with its record on disk and `count` saved items.
    ConversationSessionRecord seeded(ConversationWorkItemStorage& store, int n, int count, QUuid profile = uuid(2)) const {
        const ConversationSessionRecord r = session(n, profile);
        writeMetadata(r);
        store.saveWorkItems(itemsOf(r, count), r);
        return r;
    }

    static std::vector<WorkItem> itemsOf(const ConversationSessionRecord& r, int count, int first = 0) {
        std::vector<WorkItem> out;
        for (int i = 0; i < count; ++i) {
            WorkItem w = item(i, r.id);
            // The fourth group is the session id's last byte in hex and the last group is first +
            // i in decimal. A last byte of 3 and index 2 give
            // 00000000-0000-4000-0003-000000000002, so sessions with different last bytes never
            // share item ids.
            w.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-%1-%2")
                                         .arg(r.id.data4[7], 4, 16, QLatin1Char('0'))
                                         .arg(first + i, 12, 10, QLatin1Char('0')));
            out.push_back(w);
        }
        return out;
    }

    static OutcomeReviewRecord reviewOf(const ConversationSessionRecord& r, int n, int outcome) {
        // The update time grows with n, so a higher n is the newer review.
        return OutcomeReviewRecord(uuid(3000 + n), 2, uuid(4000 + outcome), r.id, 3, OutcomeReviewStatus::inProgress,
                                   OutcomeSummaryReview(OutcomeItemReviewResolution::needsReview, std::nullopt, at(10)), {}, at(0), at(10 + n));
    }

    // Empties the shared cache, as a new process would start.
    static void forgetCache(ConversationWorkItemStorage& store) {
        auto& cache = store.projectionCache();
        // Held across all three resets, so that another thread taking the lock cannot find the
        // cache half emptied.
        std::lock_guard guard(cache.lock);
        cache.index.reset();
        cache.openItemCounts.reset();
        cache.pendingReviews.reset();
    }

    static QJsonObject readJson(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as an empty object, so the test fails on its missing
        // keys.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return Json::parseObject(f.readAll());
    }

    static std::vector<QString> titles(const std::vector<WorkItemIndexEntry>& rows) {
        std::vector<QString> out;
        for (const auto& r : rows) out.push_back(r.title);
        return out;
    }
};

} // namespace ombrelo::test::workitems
