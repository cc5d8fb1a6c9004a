#include "OmbreloCore/Store/SessionSearchTextWatch.h"

#include "OmbreloCore/Foundation/DataRootLock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr uint32_t kSearchTextWatchEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// A folder above a watched one: only what changes the folder a path through it leads to (an entry moved
// or removed, the folder itself moved or removed). Its path may pass through a link, so it is followed.
// Added to anything else watched on that folder.
constexpr uint32_t kSearchTextAncestorEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// The folder holding the path ("/" for "/a"); none for "/" and for a name without a folder.
QByteArray searchTextWatchParent(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path.size() == 1) return {};
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

qsizetype defaultSearchTextWatchBudget() {
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    bool ok = false;
    const qsizetype watches = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong(&ok) : 0;
    return ok && watches > 0 ? watches / 4 : 2048;
}

} // namespace

SessionSearchTextWatch::SessionSearchTextWatch(std::optional<qsizetype> budget) : m_budget(budget.value_or(defaultSearchTextWatchBudget())) {}

std::shared_ptr<SessionSearchTextWatch> SessionSearchTextWatch::forRoot(const QString& rootURL) {
    return DataRootLock::sharedPerPath<SessionSearchTextWatch>(rootURL, [](const QString&) { return std::make_shared<SessionSearchTextWatch>(); });
}

SessionSearchTextWatch::~SessionSearchTextWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

SessionSearchTextWatch::Key SessionSearchTextWatch::keyOf(const QByteArray& path) {
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Blake2s_128);
    Key key;
    std::memcpy(&key.high, digest.constData(), sizeof key.high);
    std::memcpy(&key.low, digest.constData() + sizeof key.high, sizeof key.low);
    return key;
}

bool SessionSearchTextWatch::openLocked() {
    if (m_fd >= 0) return true;
    if (m_unavailable) return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) m_unavailable = true;
    return m_fd >= 0;
}

void SessionSearchTextWatch::forgetLocked(int descriptor) {
    const auto known = m_folderByDescriptor.constFind(descriptor);
    if (known == m_folderByDescriptor.constEnd()) return;
    m_folders.remove(*known);
    m_folderByDescriptor.erase(known);
}

void SessionSearchTextWatch::forgetBeneathLocked(const QByteArray& path) {
    // The watches there follow folders that are no longer at their paths: they go, and each path is
    // watched anew at its next check.
    const QByteArray prefix = path.endsWith('/') ? path : path + '/';
    const auto beneath = [&](const QByteArray& p) { return p == path || p.startsWith(prefix); };
    // A session folder beneath the path is held by a folder above it that is the path or beneath it.
    QSet<int> parents;
    for (auto it = m_ancestors.cbegin(); it != m_ancestors.cend(); ++it)
        if (beneath(it.key())) parents.insert(it.value());
    const Key self = keyOf(path);
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (!parents.contains(it->parent) && it.key() != self) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it->descriptor);
        m_folderByDescriptor.remove(it->descriptor);
        it = m_folders.erase(it);
    }
    for (auto it = m_ancestors.begin(); it != m_ancestors.end();) {
        if (!beneath(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it.value());
        m_ancestorByDescriptor.remove(it.value());
        it = m_ancestors.erase(it);
    }
}

bool SessionSearchTextWatch::watchAncestorsLocked(const QByteArray& folder) {
    QList<QByteArray> chain;
    for (QByteArray path = searchTextWatchParent(folder); !path.isEmpty(); path = searchTextWatchParent(path)) chain.prepend(path);
    // From the top down: each one is found through folders already watched, so a change after its
    // watch came is reported by one of them.
    for (const QByteArray& path : chain) {
        if (m_ancestors.contains(path)) continue;
        const int descriptor = ::inotify_add_watch(m_fd, path.constData(), kSearchTextAncestorEvents);
        if (descriptor < 0) return false;
        // The same folder under another path (through a link) or a session folder: not vouched for.
        if (m_ancestorByDescriptor.contains(descriptor) || m_folderByDescriptor.contains(descriptor)) return false;
        m_ancestors.insert(path, descriptor);
        m_ancestorByDescriptor.insert(descriptor, path);
    }
    return true;
}

void SessionSearchTextWatch::drainLocked() {
    if (m_fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // EAGAIN: nothing more reported
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were lost, a folder above one among them perhaps: every watch goes, and each
                // folder is watched anew at its next check.
                ::close(m_fd);
                m_fd = -1;
                m_folders.clear();
                m_folderByDescriptor.clear();
                m_ancestors.clear();
                m_ancestorByDescriptor.clear();
                return;
            }
            if (const auto above = m_ancestorByDescriptor.constFind(event.wd); above != m_ancestorByDescriptor.constEnd()) {
                const QByteArray path = *above;
                if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    forgetBeneathLocked(path);
                } else if (event.len > 0) {
                    const QByteArray entryName(name, qsizetype(::strnlen(name, event.len)));
                    const QByteArray entry = (path.endsWith('/') ? path : path + '/') + entryName;
                    if (m_ancestors.contains(entry) || m_folders.contains(keyOf(entry))) forgetBeneathLocked(entry);
                }
                continue;
            }
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went or moved away; a watch follows the folder, not its place.
                if (!(event.mask & IN_IGNORED)) ::inotify_rm_watch(m_fd, event.wd);
                forgetLocked(event.wd);
                continue;
            }
            const auto path = m_folderByDescriptor.constFind(event.wd);
            if (path == m_folderByDescriptor.constEnd()) continue;
            const auto folder = m_folders.find(*path);
            if (folder != m_folders.end()) folder->mark = ++m_nextMark;
        }
    }
}

void SessionSearchTextWatch::catchUp() {
    std::lock_guard guard(m_lock);
    drainLocked();
}

std::optional<quint64> SessionSearchTextWatch::watch(const QString& folderPath) {
    const QByteArray folder = QFile::encodeName(folderPath);
    const Key key = keyOf(folder);
    std::lock_guard guard(m_lock);
    drainLocked(); // a folder above that changed is let go first, so the path's folder is watched now
    if (const auto known = m_folders.constFind(key); known != m_folders.constEnd()) return known->mark;
    if (m_folders.size() >= m_budget || !openLocked()) return std::nullopt;
    if (!watchAncestorsLocked(folder)) return std::nullopt;
    const int descriptor = ::inotify_add_watch(m_fd, folder.constData(), kSearchTextWatchEvents);
    if (descriptor < 0) return std::nullopt; // gone, or no watch to be had: checked in full each time
    if (m_ancestorByDescriptor.contains(descriptor)) return std::nullopt; // the folder is also above another
    // The same folder known under another path (moved here): the older path no longer holds it.
    if (const auto other = m_folderByDescriptor.constFind(descriptor); other != m_folderByDescriptor.constEnd()) m_folders.remove(*other);
    Folder entry;
    entry.descriptor = descriptor;
    entry.parent = m_ancestors.value(searchTextWatchParent(folder), -1);
    entry.mark = ++m_nextMark;
    m_folders.insert(key, entry);
    m_folderByDescriptor.insert(descriptor, key);
    return entry.mark;
}

std::optional<SessionSearchTextWatch::Current> SessionSearchTextWatch::current(const QString& folder) {
    const Key key = keyOf(QFile::encodeName(folder));
    std::lock_guard guard(m_lock);
    const auto known = m_folders.constFind(key);
    if (known == m_folders.constEnd() || known->current != known->mark) return std::nullopt;
    return Current{known->matchingSize};
}

void SessionSearchTextWatch::noteMatchingSize(const QString& folder, qsizetype size) {
    const Key key = keyOf(QFile::encodeName(folder));
    std::lock_guard guard(m_lock);
    const auto known = m_folders.find(key);
    if (known == m_folders.end() || known->current != known->mark) return;
    known->matchingSize = size;
}

void SessionSearchTextWatch::setCurrent(const QString& folder, quint64 mark) {
    const Key key = keyOf(QFile::encodeName(folder));
    std::lock_guard guard(m_lock);
    drainLocked(); // what changed during the check counts against it
    const auto known = m_folders.find(key);
    if (known != m_folders.end() && known->mark == mark) {
        known->current = mark;
        known->matchingSize = 0;
    }
}

} // namespace ombrelo
