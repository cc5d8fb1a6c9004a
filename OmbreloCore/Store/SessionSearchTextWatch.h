#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrelo {

// Which sessions' search texts were found in step with their documents while nothing in their folder
// has changed since. The kernel reports every change made in a watched folder (inotify): a write in
// place, a replacement, a removal, by this process or another. So a search reads such a text without
// checking each document's identity again, while a folder with any change since (the live transcript
// growing, a document rewritten, the text itself) is checked again in full. A watch follows its folder
// wherever it moves, so every folder above a watched one is watched too: a folder on the way that is
// moved, replaced or removed (the session folder's parent moved away and another put in its place)
// ends what was vouched for beneath it, and the folder now at that path is checked in full. Shared by
// the store objects over one root in this process; a folder that cannot be watched (nor every folder
// above it) is always checked in full.
class SessionSearchTextWatch {
public:
    static std::shared_ptr<SessionSearchTextWatch> forRoot(const QString& rootURL);
    // The kernel's watches are shared by every program of the user: this takes at most `budget` of
    // them for session folders, by default a quarter of the user's limit, so a large library never uses
    // up the watches that file managers or editors need (and one more for each folder above them).
    explicit SessionSearchTextWatch(std::optional<qsizetype> budget = std::nullopt);
    ~SessionSearchTextWatch();
    SessionSearchTextWatch(const SessionSearchTextWatch&) = delete;
    SessionSearchTextWatch& operator=(const SessionSearchTextWatch&) = delete;

    // Applies the changes reported so far.
    void catchUp();
    // Watches the session's folder from now on and answers its change mark, to be handed to
    // setCurrent after a full check; none when the folder cannot be watched.
    std::optional<quint64> watch(const QString& folder);
    // Whether the session's text was found in step and its folder has not changed since (as of the last
    // catchUp): none when not, else how many bytes of the text matching reads (0 until noted).
    struct Current {
        qsizetype matchingSize = 0;
    };
    std::optional<Current> current(const QString& folder);
    void noteMatchingSize(const QString& folder, qsizetype size);
    // The session's text was found in step by a check that began after watch() answered `mark`; kept
    // only when nothing in the folder changed since then.
    void setCurrent(const QString& folder, quint64 mark);

private:
    // A session folder's path as its 128-bit digest: a library of 10,000 sessions keeps one per
    // session, and the path itself took eight times the room.
    struct Key {
        quint64 high = 0;
        quint64 low = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) noexcept { return qHashMulti(seed, key.high, key.low); }
    };
    static Key keyOf(const QByteArray& path);
    struct Folder {
        quint64 mark = 0;
        quint64 current = 0; // the mark it was found in step at; marks start at 1
        qint64 matchingSize = 0;
        int descriptor = -1;
        int parent = -1; // the watch on the folder holding it, none for a folder without one
    };
    bool openLocked();
    void drainLocked();
    void forgetLocked(int descriptor);
    bool watchAncestorsLocked(const QByteArray& folder);
    void forgetBeneathLocked(const QByteArray& path);

    std::mutex m_lock;
    int m_fd = -1;
    bool m_unavailable = false;
    qsizetype m_budget = 0;
    quint64 m_nextMark = 0;
    QHash<Key, Folder> m_folders; // by its path's digest
    QHash<int, Key> m_folderByDescriptor;
    // The folders above watched ones, few and shared, by path as the kernel takes it: path to descriptor.
    QHash<QByteArray, int> m_ancestors;
    QHash<int, QByteArray> m_ancestorByDescriptor;
};

} // namespace ombrelo
