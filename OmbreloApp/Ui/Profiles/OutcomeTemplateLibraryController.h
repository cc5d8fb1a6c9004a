#pragma once

#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

struct MainWindowContext;

// Writes template libraries one at a time, off the main thread. Every request carries a number
// taken on the main thread; a number not above the newest accepted one is refused, so an older
// state never lands after a newer one. Shared by the controller and its pending writes, so a
// write still happens after the controller has gone.
class OutcomeTemplateLibraryWriter : public std::enable_shared_from_this<OutcomeTemplateLibraryWriter> {
public:
    enum class Result { written, refused, failed };
    struct Outcome {
        Result result = Result::refused;
        QString errorMessage;
    };

    explicit OutcomeTemplateLibraryWriter(std::shared_ptr<OutcomeTemplateStorage> storage);

    // Queued on the writers' worker thread.
    QFuture<Outcome> write(OutcomeTemplateLibrary library, quint64 number);
    // The same, on the calling thread.
    Outcome writeNow(const OutcomeTemplateLibrary& library, quint64 number);
    quint64 latestNumber() const;
    // The file could not be read: before the first write it is renamed beside itself, and nothing
    // is written while that fails.
    void setMovesFileAsideBeforeWriting();

private:
    std::shared_ptr<OutcomeTemplateStorage> m_storage;
    mutable std::mutex m_mutex;
    quint64 m_latest = 0;
    bool m_movesAside = false;
};

// The one owner of the outcome template library while the window runs: publishes every change
// at once and writes it through the writer. After a failed load it writes nothing until the
// user saves; a newer version's file is never written (the library is read-only then). Main thread.
class OutcomeTemplateLibraryController final : public QObject {
    Q_OBJECT
public:
    explicit OutcomeTemplateLibraryController(std::shared_ptr<OutcomeTemplateStorage> storage, QObject* parent = nullptr);
    ~OutcomeTemplateLibraryController() override;

    // The most recently created controller that still lives; null before the first.
    static OutcomeTemplateLibraryController* current();
    // The window's controller, created on first use over the view model's storage.
    static OutcomeTemplateLibraryController& forWindow(MainWindowContext& window);

    const OutcomeTemplateLibrary& library() const noexcept { return m_library; }
    // A view's direct assignment: published at once, never written. Ignored while read-only.
    void setLibrary(OutcomeTemplateLibrary library);
    const std::optional<QString>& lastErrorMessage() const noexcept { return m_lastErrorMessage; }
    // The file was written by a newer version: nothing may change it.
    bool isReadOnly() const noexcept { return m_isReadOnly; }
    quint64 saveGeneration() const noexcept { return m_saveGeneration; }
    // The number of the newest write asked of the writer (saves and flushes).
    quint64 lastWriteNumber() const noexcept { return m_writeNumber; }

    // Publishes the normalised library and writes it; refused while read-only.
    void save(OutcomeTemplateLibrary library);
    // Writes the published library, again while saves overtake it; nothing after a failed load
    // that no save has followed.
    QCoro::Task<> flush();

    const std::shared_ptr<OutcomeTemplateLibraryWriter>& writer() const noexcept { return m_writer; }

signals:
    void libraryChanged();
    void lastErrorMessageChanged();

private:
    void setLastErrorMessage(std::optional<QString> message);

    std::shared_ptr<OutcomeTemplateStorage> m_storage;
    std::shared_ptr<OutcomeTemplateLibraryWriter> m_writer;
    OutcomeTemplateLibrary m_library;
    std::optional<QString> m_lastErrorMessage;
    quint64 m_saveGeneration = 0;
    quint64 m_writeNumber = 0;
    bool m_isReadOnly = false;
    bool m_loadFailed = false;
    bool m_savedSinceLoad = false;
};

} // namespace ombrelo
