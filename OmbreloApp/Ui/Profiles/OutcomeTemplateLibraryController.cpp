/*
 * Keeps one outcome template library in memory, publishes changes to it and writes them to storage
 * on a worker thread. A save changes the published library first, then takes a number and queues a
 * copy with the writer; the answer comes back through a coroutine that updates the error message.
 * The writer refuses numbers it has already passed, while a separate save generation tells the
 * controller whether an answer still belongs to its newest save. What the load in the constructor
 * met decides whether later writes are allowed, blocked, or must first move the old file aside.
 */
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"

#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/ViewModelServices.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// One worker for every writer of the process; it outlives them all.
SerialExecutor& templateWriterQueue() {
    static SerialExecutor queue(QStringLiteral("outcome-templates"));
    return queue;
}

// A QPointer clears itself when the controller is destroyed, so the destructor has nothing to
// reset.
QPointer<OutcomeTemplateLibraryController>& currentTemplateController() {
    static QPointer<OutcomeTemplateLibraryController> current;
    return current;
}

// A free name beside the unreadable file, kept for the user to recover by hand.
QString templateAsideName(const QString& path) {
    // The stamp is exact to the second, so two files set aside within one second would collide;
    // the second then ends in -2, the next in -3.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(candidate); ++n) candidate = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return candidate;
}

} // namespace

OutcomeTemplateLibraryWriter::OutcomeTemplateLibraryWriter(std::shared_ptr<OutcomeTemplateStorage> storage) : m_storage(std::move(storage)) {}

quint64 OutcomeTemplateLibraryWriter::latestNumber() const {
    const std::lock_guard lock(m_mutex);
    return m_latest;
}

// Takes the same mutex as writeNow, so the flag cannot change in the middle of a write.
void OutcomeTemplateLibraryWriter::setMovesFileAsideBeforeWriting() {
    const std::lock_guard lock(m_mutex);
    m_movesAside = true;
}

QFuture<OutcomeTemplateLibraryWriter::Outcome> OutcomeTemplateLibraryWriter::write(OutcomeTemplateLibrary library, quint64 number) {
    // The queued task holds a shared reference, which keeps the writer and its storage alive until
    // the write has run. The writer must therefore be owned by a shared_ptr, or shared_from_this
    // throws.
    std::shared_ptr<OutcomeTemplateLibraryWriter> self = shared_from_this();
    return templateWriterQueue().submit([self, library = std::move(library), number] { return self->writeNow(library, number); });
}

OutcomeTemplateLibraryWriter::Outcome OutcomeTemplateLibraryWriter::writeNow(const OutcomeTemplateLibrary& library, quint64 number) {
    // Held through the whole file operation, so latestNumber also waits for a running write.
    const std::lock_guard lock(m_mutex);
    // After 5 was accepted, both 4 and a second 5 are refused. Since m_latest starts at 0, the
    // first usable number is 1.
    if (number <= m_latest) return {Result::refused, {}};
    // Taken before the file is touched, so a failed write still keeps every older one out.
    m_latest = number;
    try {
        if (m_movesAside) {
            const QString path = m_storage->fileURL();
            if (QFileInfo::exists(path)) {
                const QString aside = templateAsideName(path);
                // On failure the flag stays set, so the next write tries the rename again before
                // it touches anything.
                if (!QFile::rename(path, aside))
                    return {Result::failed, QStringLiteral("The unreadable outcome templates file could not be moved aside; nothing was written.")};
                Log::event("outcome_templates_set_aside", {{"file", aside}});
            }
            // Cleared before the save: the old file is already out of the way, and a later write
            // must not set aside a file that this writer produced.
            m_movesAside = false;
        }
        m_storage->save(library);
        return {Result::written, {}};
    } catch (const std::exception& error) {
        // Exceptions end here and become a failed outcome, so the caller reads the error from the
        // result.
        return {Result::failed, describeError(error)};
    }
}

// The writer is built from m_storage, which works because m_storage is declared before m_writer
// and so is initialised first.
OutcomeTemplateLibraryController::OutcomeTemplateLibraryController(std::shared_ptr<OutcomeTemplateStorage> storage, QObject* parent)
    : QObject(parent), m_storage(std::move(storage)), m_writer(std::make_shared<OutcomeTemplateLibraryWriter>(m_storage)) {
    try {
        m_library = m_storage->load();
    } catch (const OutcomeTemplateStorageError& error) {
        m_library = OutcomeTemplateLibrary{};
        m_lastErrorMessage = describeError(error);
        m_loadFailed = true;
        m_isReadOnly = true;
    } catch (const std::exception& error) {
        m_library = OutcomeTemplateLibrary{};
        m_lastErrorMessage = describeError(error);
        m_loadFailed = true;
        m_writer->setMovesFileAsideBeforeWriting();
        Log::warning("outcome_templates_unreadable", {{"error", describeError(error)}});
    }
    currentTemplateController() = this;
}

OutcomeTemplateLibraryController::~OutcomeTemplateLibraryController() = default;

OutcomeTemplateLibraryController* OutcomeTemplateLibraryController::current() { return currentTemplateController().data(); }

OutcomeTemplateLibraryController& OutcomeTemplateLibraryController::forWindow(MainWindowContext& window) {
    if (!window.outcomeTemplates) {
        std::shared_ptr<OutcomeTemplateStorage> storage = window.viewModel.services().outcomeTemplateStorage;
        if (!storage) storage = std::make_shared<OutcomeTemplateStorage>(OutcomeTemplateStorage::defaultFileURL());
        // Created without a QObject parent, because the window's shared_ptr owns it; a parent
        // would delete it a second time.
        window.outcomeTemplates = std::make_shared<OutcomeTemplateLibraryController>(std::move(storage));
    }
    return *window.outcomeTemplates;
}

void OutcomeTemplateLibraryController::setLibrary(OutcomeTemplateLibrary library) {
    // An equal library emits nothing, which also ends a loop where a view assigns back what it was
    // just told.
    if (m_isReadOnly || library == m_library) return;
    m_library = std::move(library);
    emit libraryChanged();
}

void OutcomeTemplateLibraryController::setLastErrorMessage(std::optional<QString> message) {
    if (message == m_lastErrorMessage) return;
    m_lastErrorMessage = std::move(message);
    emit lastErrorMessageChanged();
}

// Publishes first and writes second, so views show the change without waiting for the disk. The
// write is queued even when the normalised library equals the current one, which lets a repeated
// save retry after a failure.
void OutcomeTemplateLibraryController::save(OutcomeTemplateLibrary library) {
    if (m_isReadOnly) return;
    OutcomeTemplateLibrary normalized = library.normalized();
    if (!(normalized == m_library)) {
        m_library = normalized;
        emit libraryChanged();
    }
    // From here on flush may write, even if the load had failed.
    m_savedSinceLoad = true;
    // The generation counts saves, while the write number also counts flushes. A flush therefore
    // gets a fresh number without making a pending save's answer look outdated.
    const quint64 generation = ++m_saveGeneration;
    const quint64 number = ++m_writeNumber;
    const std::shared_ptr<OutcomeTemplateLibraryWriter> writer = m_writer;
    // The write is handed over now: it is done even when the controller goes before it answers.
    QFuture<OutcomeTemplateLibraryWriter::Outcome> writing = writer->write(normalized, number);
    const OwnerGuard guard = OwnerGuard::of(this);
    startAsyncAction(guard, [guard, self = this, writing, generation]() -> QCoro::Task<> {
        const OutcomeTemplateLibraryWriter::Outcome outcome = co_await guard(writing);
        // A newer save has begun, and its answer decides the message. With saves 1 and 2 pending,
        // the answer to 1 is dropped here.
        if (generation != self->m_saveGeneration) co_return;
        // A refused write leaves the message as it was.
        if (outcome.result == OutcomeTemplateLibraryWriter::Result::written) self->setLastErrorMessage(std::nullopt);
        else if (outcome.result == OutcomeTemplateLibraryWriter::Result::failed) self->setLastErrorMessage(outcome.errorMessage);
    });
}

QCoro::Task<> OutcomeTemplateLibraryController::flush() {
    // After a failed load the library in memory is just the empty substitute, so writing it would
    // replace the user's file with nothing.
    if (m_isReadOnly || (m_loadFailed && !m_savedSinceLoad)) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    OutcomeTemplateLibraryController* self = this;
    const std::shared_ptr<OutcomeTemplateLibraryWriter> writer = m_writer;
    for (;;) {
        const quint64 generation = self->m_saveGeneration;
        const quint64 number = ++self->m_writeNumber;
        // Reads m_library anew on each round, so a repeat writes what the overtaking save
        // published.
        QFuture<OutcomeTemplateLibraryWriter::Outcome> writing = writer->write(self->m_library.normalized(), number);
        const OutcomeTemplateLibraryWriter::Outcome outcome = co_await guard(std::move(writing));
        // A save arrived during the wait, so this result describes an older library; go round
        // again with a higher number.
        if (self->m_saveGeneration != generation) continue;
        self->setLastErrorMessage(outcome.result == OutcomeTemplateLibraryWriter::Result::failed ? std::optional<QString>(outcome.errorMessage)
                                                                                                : std::nullopt);
        co_return;
    }
}

} // namespace ombrelo
