/*
 * Carries named notifications without payload, between processes through files or within one
 * process through a list. A post to the file bus writes a fresh stamp into the file of that name,
 * and each observation watches the folder and compares the stamp with the last one it saw. File
 * handlers therefore need a running Qt event loop, while the in-memory bus calls its handlers
 * directly inside post. In both, an observation lasts as long as the object that observe returns.
 */
#include "Platform/Foundation/FileNotificationBus.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QUuid>

namespace ombrelo {

namespace {

// A stamp is a UUID; anything much larger is not one of ours.
constexpr qsizetype kMaximumStampBytes = 4096;

// The name becomes a file name inside the folder. Without slashes or a leading dot it cannot lead
// elsewhere: "a/b" and ".." are refused, "a.b-c" passes.
bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > 200 || name.startsWith(u'.')) return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_')) return false;
    return true;
}

class FileObservation final : public NotificationBus::Observation {
public:
    FileObservation(const QString& folder, const QString& name, std::function<void()> handler)
        : m_file(folder + u'/' + name), m_handler(std::move(handler)) {
        // The starting point: a stamp left by an earlier post is not reported as new.
        m_last = currentStamp();
        // The folder is watched, not the file, because the file need not exist before the first
        // post.
        m_watcher.addPath(folder);
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, [this](const QString&) {
            const QByteArray stamp = currentStamp();
            // The signal comes for any entry of the folder, so posts of other names end here.
            if (stamp == m_last) return;
            m_last = stamp;
            // A stamp that vanished or cannot be read is remembered but is not a post.
            if (!stamp.isEmpty()) m_handler();
        });
    }

private:
    QByteArray currentStamp() const {
        try {
            const auto stamp = AtomicFile::readRegularIfExists(m_file, kMaximumStampBytes);
            return stamp ? stamp->bytes : QByteArray();
        } catch (const std::exception&) {
            return {};
        }
    }

    QString m_file;
    std::function<void()> m_handler;
    QByteArray m_last;
    QFileSystemWatcher m_watcher;
};

} // namespace

void FileNotificationBus::install() {
    NotificationBus::setFactory(
        [] { return std::make_shared<FileNotificationBus>(Paths::defaultsDirectory() + QStringLiteral("/notifications")); });
}

FileNotificationBus::FileNotificationBus(QString folder) : m_folder(std::move(folder)) {}

void FileNotificationBus::post(const QString& name) {
    if (!isSafeName(name)) return;
    try {
        // Each post writes a new stamp; watchers compare stamps, so every post is seen once.
        AtomicFile::write(m_folder + u'/' + name, QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    } catch (const std::exception& e) {
        Log::warning(QStringLiteral("notification_post_failed"), {{QStringLiteral("name"), name}, {QStringLiteral("error"), describeError(e)}});
    }
}

std::unique_ptr<NotificationBus::Observation> FileNotificationBus::observe(const QString& name, std::function<void()> handler) {
    // An unusable name gets an observation that never calls its handler.
    if (!isSafeName(name)) return std::make_unique<Observation>();
    try {
        AtomicFile::ensurePrivateDirectory(m_folder);
    } catch (const std::exception& e) {
        // Watched all the same: a folder made later by a post is not seen, so this observer hears nothing.
        Log::warning(QStringLiteral("notification_folder_not_created"), {{QStringLiteral("name"), name}, {QStringLiteral("error"), describeError(e)}});
    }
    return std::make_unique<FileObservation>(m_folder, name, std::move(handler));
}

struct InMemoryNotificationBus::Entry {
    QString name;
    std::function<void()> handler;
};

void InMemoryNotificationBus::post(const QString& name) {
    // Counted even when nobody observes the name.
    m_posts[name] += 1;
    const auto entries = *m_entries; // a handler may observe or stop observing
    for (const auto& entry : entries)
        if (entry->name == name) entry->handler();
}

std::unique_ptr<NotificationBus::Observation> InMemoryNotificationBus::observe(const QString& name, std::function<void()> handler) {
    auto entry = std::make_shared<Entry>(Entry{name, std::move(handler)});
    m_entries->push_back(entry);
    struct Removal final : Observation {
        // Weak, so an observation may outlive the bus; its destructor then finds no list and does
        // nothing.
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries;
        std::shared_ptr<Entry> entry;
        ~Removal() override {
            // Compares pointers, so a second observer of the same name keeps its entry.
            if (auto list = entries.lock()) std::erase(*list, entry);
        }
    };
    auto removal = std::make_unique<Removal>();
    removal->entries = m_entries;
    removal->entry = entry;
    return removal;
}

int InMemoryNotificationBus::postCount(const QString& name) const { return m_posts.value(name); }

} // namespace ombrelo
