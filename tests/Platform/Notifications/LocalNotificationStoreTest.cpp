// The reminder file's reader: it reads only a regular file of a sane size, refuses what its writer
// never writes and cannot be made sense of, and reads the rest as the writer would have left it.
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "Platform/Notifications/LocalNotificationStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

QByteArray requestJson(const QString& identifier, const QString& fireAt, const QString& body = QStringLiteral("Send the report")) {
    return QStringLiteral(R"({"identifier": "%1", "title": "Work item due", "body": "%3", "plays_default_sound": true,
                              "user_info": {"work_item_id": "%1"}, "fire_at": "%2", "late_title": "Overdue work item"})")
        .arg(identifier, fireAt, body)
        .toUtf8();
}

class LocalNotificationStoreReading : public ::testing::Test {
protected:
    QString file() const { return folder.filePath(QStringLiteral("local-notifications.json")); }
    QStringList setAside() const {
        return QDir(folder.path()).entryList({QStringLiteral("local-notifications.unreadable-*.json")}, QDir::Files | QDir::System);
    }
    LocalNotificationRequest plain(const QString& identifier) const {
        LocalNotificationRequest r;
        r.identifier = identifier;
        r.title = QStringLiteral("Work item due");
        r.fireAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        return r;
    }

    QTemporaryDir folder;
    LocalNotificationStore store{file()};
};

// Each file is one the writer would never write. Those that cannot be made sense of are set aside
// whole, the store starting empty; the others read as the writer would have left them.
TEST_F(LocalNotificationStoreReading, WhatTheWriterNeverWritesIsRefusedOrReadAsTheWriterWouldHaveLeftIt) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
        QStringList pendingBodies; // when read
    };
    const QByteArray a = requestJson(QStringLiteral("ombri.work-item.a"), QStringLiteral("2027-01-15T08:00:00Z"), QStringLiteral("first"));
    const QByteArray aAgain = requestJson(QStringLiteral("ombri.work-item.a"), QStringLiteral("2027-01-16T08:00:00Z"), QStringLiteral("second"));
    const QByteArray b = requestJson(QStringLiteral("ombri.work-item.b"), QStringLiteral("2027-01-15T09:00:00Z"), QStringLiteral("other"));
    const auto document = [](const QByteArray& members) { return "{\"schema_version\": 1, " + members + "}"; };
    const auto delivered = [&](const QByteArray& serverID) {
        return document("\"pending\": [], \"delivered\": [{\"request\": " + a + ", \"server_id\": " + serverID + "}]");
    };
    const Case cases[] = {
        {"a second, empty pending list", document("\"pending\": [" + a + "], \"delivered\": [], \"pending\": []"), true, {}},
        {"a key twice inside a request", document("\"pending\": [" + a.chopped(1) + ", \"body\": \"x\"}], \"delivered\": []"), true, {}},
        {"a negative server id", delivered("-1"), true, {}},
        {"a server id beyond 32 bits", delivered("4294967296"), true, {}},
        {"two pending requests with one identifier: the later, newer one is kept",
         document("\"pending\": [" + a + ", " + b + ", " + aAgain + "], \"delivered\": []"), false, {"other", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(folder.filePath(name));
        AtomicFile::write(file(), c.bytes);
        QStringList bodies;
        for (const LocalNotificationRequest& request : store.pending()) bodies << request.body;
        EXPECT_EQ(bodies, c.pendingBodies);
        EXPECT_EQ(setAside().size(), c.refused ? 1 : 0);
        EXPECT_EQ(QFile::exists(file()), !c.refused);
    }
    AtomicFile::write(file(), delivered("4294967295"));
    ASSERT_EQ(store.delivered().size(), 1u);
    EXPECT_EQ(store.delivered().front().serverID, 4294967295u);
}

// The writer keeps whole seconds. A time with a fraction, read as is, would be cut by the next
// write, and the request shown would then no longer match the one recorded as shown.
TEST_F(LocalNotificationStoreReading, AReminderTimeWithAFractionOfASecondIsStillTheSameRequestAfterAWrite) {
    AtomicFile::write(file(), "{\"schema_version\": 1, \"delivered\": [], \"pending\": [" +
                                  requestJson(QStringLiteral("ombri.work-item.a"), QStringLiteral("2027-01-15T08:00:00.750Z")) + "]}");
    const LocalNotificationRequest read = store.pending().front();
    EXPECT_EQ(read.fireAt, QDateTime(QDate(2027, 1, 15), QTime(8, 0), Qt::UTC));
    store.addPending(plain(QStringLiteral("ombri.work-item.b")));
    EXPECT_TRUE(store.markDelivered(read, 3, {QStringLiteral("bus"), QStringLiteral(":1.7")}));
    EXPECT_EQ(store.delivered().front().request, read);
}

// What this process has read through read() and its kin so far (/proc/self/io's "rchar").
qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Only a regular file of at most maximumFileBytes is read, through no link, and whatever lies at the
// name the reader returns at once and lets go of the file's lock: it is set aside and the store
// starts empty. A pipe would otherwise block the reader for good, a link lead anywhere (/dev/zero),
// and a large sparse file be read whole before its size was looked at.
TEST_F(LocalNotificationStoreReading, WhatLiesAtTheNameIsReadOnlyWhenItIsASmallRegularFile) {
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.json"));
    AtomicFile::write(elsewhere, "{\"schema_version\": 1, \"delivered\": [], \"pending\": [" +
                                     requestJson(QStringLiteral("ombri.work-item.a"), QStringLiteral("2027-01-15T08:00:00Z")) + "]}");
    struct Case {
        const char* name;
        std::function<void()> place;
        const char* logged;
    };
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0); }, "Invalid argument"},
        {"a link to a good store", [&] { ASSERT_TRUE(QFile::link(elsewhere, file())); }, "Too many levels of symbolic links"},
        {"a sparse file of 256 MiB",
         [&] {
             const int fd = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(256) << 20), 0);
             ::close(fd);
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden))
            if (name != QStringLiteral("elsewhere.json")) QFile::remove(folder.filePath(name));
        c.place();
        test::LogCapture log;
        const qint64 readBefore = bytesReadByThisProcess();
        LocalNotificationStore::Contents contents;
        if (!test::returnsWithoutWaitingOnAPipe(file(), [&] { contents = store.read(); })) {
            ADD_FAILURE() << "the reader waited on what lies at the name";
            continue;
        }
        EXPECT_TRUE(contents.pending.empty());
        // Refused before reading, on what the descriptor says.
        EXPECT_LT(bytesReadByThisProcess() - readBefore, LocalNotificationStore::maximumFileBytes);
        EXPECT_TRUE(log.contains(QStringLiteral("event=local_notification_store_unreadable"))) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(setAside().size(), 1);

        const int lock = ::open(QFile::encodeName(file() + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        ::close(lock);
        store.addPending(plain(QStringLiteral("ombri.work-item.b")));
        EXPECT_EQ(store.pending().size(), 1u);
    }
    // The link's target was never touched.
    EXPECT_EQ(LocalNotificationStore(elsewhere).pending().size(), 1u);
}

} // namespace

} // namespace ombrelo
