#pragma once

#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace ombrelo::test::store {

// One entity whatever fixture namespace a file opens, so files compiled together agree.
using ombrelo::test::at;
using ombrelo::test::uuid;

inline const QUuid& profileA() {
    static const QUuid id = uuid(900);
    return id;
}

// A completed session n of the profile, started at second n.
inline ConversationSessionRecord record(int n, QUuid profile = profileA()) {
    ConversationSessionRecord r;
    r.id = uuid(n);
    r.profileID = profile;
    r.profileNameSnapshot = QStringLiteral("Sales");
    r.title = QStringLiteral("Session %1").arg(n);
    r.status = ConversationWorkSessionStatus::completed;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = at(n);
    r.endedAt = at(n + 60);
    r.createdAt = at(n);
    r.updatedAt = at(n);
    return r;
}

inline ConversationTranscriptEntry entry(int n, const QString& original, const QString& translated = QString(), double start = 0,
                                         ConversationParticipant speaker = ConversationParticipant::local) {
    return ConversationTranscriptEntry(uuid(20000 + n), speaker, std::nullopt, at(start), at(start + 2), AppLanguage::english(), original,
                                       std::nullopt, std::nullopt, AppLanguage(QStringLiteral("de-DE")), translated,
                                       ConversationTranscriptTranslationStatus::completed, true);
}

inline ConversationSessionMarker marker(int n, const ConversationSessionRecord& r, const QString& note, double createdAt = 0) {
    return ConversationSessionMarker(uuid(30000 + n), r.id, std::nullopt, ConversationSessionMarkerKind::note, note, at(createdAt));
}

inline ConversationSessionArtifact artifact(int n, const ConversationSessionRecord& r, ConversationSessionArtifactStatus status,
                                            const QString& title = QStringLiteral("Summary"), const QString& content = QStringLiteral("# Notes"),
                                            double createdAt = 0) {
    return ConversationSessionArtifact(uuid(40000 + n), r.id, ConversationSessionOutputType::meetingNotes, title, content, std::nullopt, 0,
                                       std::nullopt, at(createdAt), status, std::nullopt);
}

// A confirmed, open item of the session, from outcome 7.
inline WorkItem item(int n, const ConversationSessionRecord& r, double updatedAt = 0) {
    WorkItem w;
    w.id = uuid(50000 + n);
    w.sessionID = r.id;
    w.sourceOutcomeID = uuid(7);
    w.sourceCandidateID = uuid(60000 + n);
    w.title = QStringLiteral("Task %1").arg(n);
    w.ownerKind = WorkItemOwnerKind::me;
    w.status = WorkItemStatus::open;
    w.reviewState = WorkItemReviewState::confirmed;
    w.createdAt = at(0);
    w.updatedAt = at(updatedAt);
    return w;
}

inline OutcomeReviewRecord review(int n, const ConversationSessionRecord& r, OutcomeReviewStatus status = OutcomeReviewStatus::completed) {
    const bool done = status == OutcomeReviewStatus::completed;
    return OutcomeReviewRecord(uuid(70000 + n), 2, uuid(7), r.id, 3, status,
                               OutcomeSummaryReview(done ? OutcomeItemReviewResolution::confirmed : OutcomeItemReviewResolution::needsReview,
                                                    std::nullopt, at(200)),
                               {}, at(150), at(300), done ? std::optional<QDateTime>(at(300)) : std::nullopt);
}

inline OutcomePublicationReceipt receipt(int n, const ConversationSessionRecord& r, QSet<QUuid> items = {}, double createdAt = 1000,
                                         std::optional<QString> key = std::nullopt) {
    return OutcomePublicationReceipt(2, uuid(80000 + n), uuid(7), r.id, OutcomePublicationDestination::markdown,
                                     OutcomePublicationStatus::completed, std::move(key), items, at(createdAt));
}

// The real file service, with every step that changes the tree counted and named, one of them made to
// fail on request, and a hook before each read.
class ScriptedFileService : public WorkSessionFileService {
public:
    int failAtChange = 0; // 1-based; 0 never
    int failErrno = EIO;
    std::function<void(const QString& path)> beforeRead;
    std::function<void(const QString& step, const QString& path)> beforeChange;
    std::function<bool(const QString& path)> failRead; // EIO when it answers true
    std::function<void(const QString& path)> beforeLeadingRead; // readLeading, readPrefix and readKnownPrefix; may throw
    std::function<QByteArray(const QString& path, const QByteArray& bytes)> alterStaged; // what a staged file holds instead
    // Each wait for the device: the names of the files and of the folders it takes there.
    std::function<void(const QStringList& files, const QStringList& folders)> onFlush;

    int changeCount() const { return m_changes.load(); }
    QStringList steps() const {
        std::lock_guard guard(m_mutex);
        return m_steps;
    }
    void resetCounts() {
        std::lock_guard guard(m_mutex);
        m_steps.clear();
        m_changes = 0;
    }

    void createDirectory(const QString& path) override {
        change(QStringLiteral("createDirectory"), path);
        WorkSessionFileService::createDirectory(path);
    }
    void setPrivateDirectoryMode(const QString& path) override {
        change(QStringLiteral("setPrivateDirectoryMode"), path);
        WorkSessionFileService::setPrivateDirectoryMode(path);
    }
    void writeAtomically(const QString& path, const QByteArray& bytes) override {
        change(QStringLiteral("write"), path);
        WorkSessionFileService::writeAtomically(path, bytes);
    }
    void writeUnsynchronized(const QString& path, const QByteArray& bytes) override {
        change(QStringLiteral("writeUnsynchronized"), path);
        WorkSessionFileService::writeUnsynchronized(path, bytes);
    }
    StagedFile stage(const QString& path, const QByteArray& bytes) override {
        change(QStringLiteral("write"), path);
        return WorkSessionFileService::stage(path, alterStaged ? alterStaged(path, bytes) : bytes);
    }
    void flush(const std::vector<const StagedFile*>& files, const QStringList& folders) override {
        if (onFlush) {
            QStringList names, folderNames;
            for (const StagedFile* f : files) names.append(QFileInfo(f->path()).fileName());
            for (const QString& folder : folders) folderNames.append(QFileInfo(folder).fileName());
            onFlush(names, folderNames);
        }
        if (!files.empty()) change(QStringLiteral("flush"), files.front()->path());
        WorkSessionFileService::flush(files, folders);
    }
    void place(StagedFile& file) override {
        change(QStringLiteral("place"), file.path());
        WorkSessionFileService::place(file);
    }
    void moveWithoutReplacing(const QString& from, const QString& to) override {
        change(QStringLiteral("move"), from);
        WorkSessionFileService::moveWithoutReplacing(from, to);
    }
    bool remove(const QString& path) override {
        change(QStringLiteral("remove"), path);
        return WorkSessionFileService::remove(path);
    }
    QByteArray read(const QString& path) override {
        if (beforeRead) beforeRead(path);
        if (failRead && failRead(path)) throw FileError(QStringLiteral("read"), path, EIO);
        return WorkSessionFileService::read(path);
    }
    QByteArray readLeading(const QString& path, qsizetype headBytes, const std::function<qsizetype(const QByteArray&)>& lengthOf,
                           QByteArray reuse) override {
        if (beforeLeadingRead) beforeLeadingRead(path);
        return WorkSessionFileService::readLeading(path, headBytes, lengthOf, std::move(reuse));
    }
    QByteArray readKnownPrefix(const QString& path, qsizetype size, QByteArray reuse) override {
        if (beforeLeadingRead) beforeLeadingRead(path);
        return WorkSessionFileService::readKnownPrefix(path, size, std::move(reuse));
    }

private:
    void change(const QString& step, const QString& path) {
        if (beforeChange) beforeChange(step, path);
        int n = 0;
        {
            std::lock_guard guard(m_mutex);
            n = ++m_changes;
            m_steps.append(step + u' ' + QFileInfo(path).fileName());
        }
        if (n == failAtChange) throw FileError(QStringLiteral("inject into"), path, failErrno);
    }

    mutable std::mutex m_mutex;
    std::atomic<int> m_changes{0};
    QStringList m_steps;
};

// Every folder and file under a folder (hidden ones too), files with their bytes.
inline std::map<QString, QByteArray> treeOf(const QString& folder) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree[relative + u'/'] = QByteArray();
        } else {
            QFile f(path);
            tree[relative] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

inline void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) QDir().mkpath(target);
        else QFile::copy(path, target);
    }
}

inline QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return Json::parseObject(f.readAll());
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline std::vector<QUuid> sessionIDs(const std::vector<ConversationSessionIndexEntry>& entries) {
    std::vector<QUuid> out;
    for (const auto& e : entries) out.push_back(e.sessionID);
    return out;
}

// A fresh work-sessions folder per test (so each test has its own work-item cache), the receipts
// file beside it, and the scripted file service.
class StoreTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    std::shared_ptr<ScriptedFileService> files = std::make_shared<ScriptedFileService>();

    QString root() const { return dir.path() + QStringLiteral("/work-sessions"); }
    QString receiptsPath() const { return dir.path() + QStringLiteral("/outcome-publication-receipts.json"); }
    std::shared_ptr<OutcomePublicationReceiptStorage> receipts() const {
        return std::make_shared<OutcomePublicationReceiptStorage>(receiptsPath());
    }

    std::unique_ptr<ConversationWorkSessionStorage> open(ConversationWorkSessionStorage::Access access =
                                                             ConversationWorkSessionStorage::Access::readWrite) const {
        return std::make_unique<ConversationWorkSessionStorage>(root(), files, receipts(), access);
    }
    ConversationWorkSessionStorage& store() {
        if (!m_store) m_store = open();
        return *m_store;
    }

    QString folder(const ConversationSessionRecord& r) const {
        return root() + u'/' + Json::uuidPathString(r.profileID) + u'/' + Json::uuidPathString(r.id);
    }
    QString file(const ConversationSessionRecord& r, const QString& name) const { return folder(r) + u'/' + name; }
    QString journal(const QString& kind, const ConversationSessionRecord& r) const {
        return root() + QStringLiteral("/.outcome-transactions/") + kind + u'-' + Json::uuidPathString(r.profileID) + u'-' +
               Json::uuidPathString(r.id) + QStringLiteral(".json");
    }
    QString indexPath() const { return root() + QStringLiteral("/index.json"); }

    ConversationSessionRecord created(int n, QUuid profile = profileA()) {
        const ConversationSessionRecord r = record(n, profile);
        store().createSession(r);
        return r;
    }

    // A store's end still takes its index to the device, after the test's own frame is gone: the hooks,
    // which may reach into that frame, are dropped first.
    void TearDown() override {
        files->beforeChange = nullptr;
        files->beforeRead = nullptr;
        files->failRead = nullptr;
        files->beforeLeadingRead = nullptr;
        files->alterStaged = nullptr;
        files->onFlush = nullptr;
        files->failAtChange = 0;
    }

private:
    std::unique_ptr<ConversationWorkSessionStorage> m_store;
};

} // namespace ombrelo::test::store
