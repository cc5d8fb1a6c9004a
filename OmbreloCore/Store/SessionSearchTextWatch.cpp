#include "OmbreloCore/Store/SessionSearchTextWatch.h"

#include "OmbreloCore/Foundation/DataRootLock.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/inotify.h>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr uint32_t kSearchTextWatchEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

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

bool SessionSearchTextWatch::openLocked() {
    if (m_fd >= 0) return true;
    if (m_unavailable) return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) m_unavailable = true;
    return m_fd >= 0;
}

std::vector<SessionSearchTextWatch::Folder>::iterator SessionSearchTextWatch::placeOf(int descriptor) {
    return std::lower_bound(m_folders.begin(), m_folders.end(), descriptor, [](const Folder& f, int d) { return f.descriptor < d; });
}

void SessionSearchTextWatch::forgetLocked(int descriptor) {
    const auto at = placeOf(descriptor);
    if (at != m_folders.end() && at->descriptor == descriptor) m_folders.erase(at);
}

SessionSearchTextWatch::Folder* SessionSearchTextWatch::folderLocked(const QString& path) {
    if (!openLocked()) return nullptr;
    // Answers the watch the folder now at the path already has, else makes one: so a path that leads
    // elsewhere since (a folder on the way moved, replaced, a link changed) finds a folder never checked.
    const int descriptor = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), kSearchTextWatchEvents);
    if (descriptor < 0) return nullptr; // gone, or no watch to be had: checked in full each time
    const auto at = placeOf(descriptor);
    if (at != m_folders.end() && at->descriptor == descriptor) return &*at;
    if (qsizetype(m_folders.size()) >= m_budget) {
        ::inotify_rm_watch(m_fd, descriptor);
        return nullptr;
    }
    Folder entry;
    entry.descriptor = descriptor;
    entry.mark = ++m_nextMark;
    return &*m_folders.insert(at, entry);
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
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were lost: every watch goes, and each folder is watched anew at its next check.
                ::close(m_fd);
                m_fd = -1;
                m_folders.clear();
                return;
            }
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder went or moved away; its watch would follow it, and its path may lead to
                // another folder now.
                if (!(event.mask & IN_IGNORED)) ::inotify_rm_watch(m_fd, event.wd);
                forgetLocked(event.wd);
                continue;
            }
            const auto folder = placeOf(event.wd);
            if (folder == m_folders.end() || folder->descriptor != event.wd) continue;
            folder->mark = ++m_nextMark;
            folder->inStep = 0;
        }
    }
}

void SessionSearchTextWatch::catchUp() {
    std::lock_guard guard(m_lock);
    drainLocked();
}

std::optional<quint64> SessionSearchTextWatch::watch(const QString& folderPath) {
    std::lock_guard guard(m_lock);
    drainLocked();
    const Folder* folder = folderLocked(folderPath);
    if (!folder) return std::nullopt;
    return quint64(folder->mark);
}

std::optional<SessionSearchTextWatch::Current> SessionSearchTextWatch::current(const QString& path) {
    std::lock_guard guard(m_lock);
    const Folder* folder = folderLocked(path);
    if (!folder || !folder->inStep) return std::nullopt;
    return Current{qsizetype(folder->matchingSize)};
}

namespace {
// A size beyond the field is not noted: that text's first read finds it.
quint32 notedMatchingSize(qsizetype size) { return size > 0 && size <= std::numeric_limits<quint32>::max() ? quint32(size) : 0; }
} // namespace

void SessionSearchTextWatch::noteMatchingSize(const QString& path, qsizetype size) {
    std::lock_guard guard(m_lock);
    Folder* folder = folderLocked(path);
    if (folder && folder->inStep) folder->matchingSize = notedMatchingSize(size);
}

void SessionSearchTextWatch::setCurrent(const QString& path, quint64 mark, qsizetype matchingSize) {
    std::lock_guard guard(m_lock);
    drainLocked(); // what changed during the check counts against it
    // Asked again of the path: a folder on the way replaced during the check leads to another folder.
    Folder* folder = folderLocked(path);
    if (folder && folder->mark == mark) {
        folder->inStep = 1;
        folder->matchingSize = notedMatchingSize(matchingSize);
    }
}

} // namespace ombrelo
