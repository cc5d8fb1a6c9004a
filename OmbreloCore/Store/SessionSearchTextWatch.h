#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo {

// Which sessions' search texts were found in step with their documents while nothing in their folder
// has changed since. The kernel reports every change made in a watched folder (inotify): a write in
// place, a replacement, a removal, by this process or another. So a search reads such a text without
// checking each document's identity again, while a folder with any change since (the live transcript
// growing, a document rewritten, the text itself) is checked again in full. A watch follows its folder,
// not its path, so each question names the path and the kernel answers which watched folder it leads
// to now: a folder on the way that was moved, replaced or pointed elsewhere leads to another folder,
// which is checked in full. What is kept is a few bytes for each watched folder, by the kernel's
// descriptor. Shared by the store objects over one root in this process; a folder that cannot be
// watched is always checked in full.
class SessionSearchTextWatch {
public:
    static std::shared_ptr<SessionSearchTextWatch> forRoot(const QString& rootURL);
    // The kernel's watches are shared by every program of the user: this takes at most `budget` of
    // them, by default a quarter of the user's limit, so a large library never uses up the watches
    // that file managers or editors need.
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
    // only when nothing in the folder changed since then. `matchingSize` as noteMatchingSize takes it.
    void setCurrent(const QString& folder, quint64 mark, qsizetype matchingSize = 0);

private:
    // One watched folder: 16 bytes, kept in the order of the kernel's descriptors (which it hands out
    // rising), as a library of 10,000 sessions keeps one for each.
    struct Folder {
        int descriptor = -1;
        quint32 matchingSize = 0; // 0 until noted, or when too large to note
        quint64 mark : 63 = 0;    // changes with every change reported; marks start at 1
        quint64 inStep : 1 = 0;   // found in step at `mark`
    };
    // Where the descriptor's folder is in m_folders, or would go.
    std::vector<Folder>::iterator placeOf(int descriptor);
    bool openLocked();
    void drainLocked();
    void forgetLocked(int descriptor);
    // The watched folder the path leads to now, watched from now on when it was not and the budget allows.
    Folder* folderLocked(const QString& path);

    std::mutex m_lock;
    int m_fd = -1;
    bool m_unavailable = false;
    qsizetype m_budget = 0;
    quint64 m_nextMark = 0;
    std::vector<Folder> m_folders; // by descriptor
};

} // namespace ombrelo
