/*
 * Reads an archive chosen by the user, replaces the live profiles and templates with its contents,
 * adds its sessions, and returns the preferences the caller still has to apply. The work runs in
 * stages that share one ImportRun: read and decode on the worker, confirm, replace what is stored,
 * then apply and refresh the live state. Nothing stored is replaced before the user confirms, and
 * a failure during the replacement puts the earlier profiles and templates back. A stage that
 * fails or is cancelled writes the status line and clears the busy flag itself, so the caller just
 * returns an empty result.
 */
#include "OmbreloApp/DataTransfer/ArchivePasswordPrompt.h"
#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Archive/AppConfigurationArchive.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Archive/PortableArchiveFile.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QFileInfo>

namespace ombrelo {

namespace {

// What the first worker job brings back; the flag decides whether a password is asked for before
// the second job decodes the bytes.
struct ImportedFileBytes {
    QByteArray bytes;
    bool isEnvelope = false;
};

// The archive together with the parts taken out of it. Empty sessions or templates mean the file
// carries none, and the local ones are then left as they are.
struct DecodedImport {
    AppConfigurationArchive archive;
    ConversationProfileLibrary profiles;
    std::optional<std::vector<ConversationWorkSessionSnapshot>> sessions;
    std::optional<OutcomeTemplateLibrary> templates;
};

QString importConfirmationText(const DecodedImport& decoded, const InterfaceLanguageManager& language) {
    QStringList paragraphs;
    paragraphs << language.localized(QStringLiteral(
        "Import replaces portable settings and profiles. Result templates are replaced only when the file includes them. Included sessions are added "
        "without deleting local sessions; matching session IDs are kept unchanged."));
    // Tests for presence, not for size: a file with an empty session list is reported with a count
    // of zero, not as having no session data.
    if (decoded.sessions)
        paragraphs << language.localizedCount(
            static_cast<qint64>(decoded.sessions->size()),
            QStringLiteral("This file includes %lld conversation session with its transcript, saved notes, and generated outputs."),
            QStringLiteral("This file includes %lld conversation sessions with transcripts, saved notes, and generated outputs."));
    else
        paragraphs << language.localized(QStringLiteral("This file does not include conversation session data."));
    if (decoded.templates) paragraphs << language.localized(QStringLiteral("This file also includes the selected result template and custom result templates."));
    return paragraphs.join(QStringLiteral("\n\n"));
}

// What the steps of one import share. The frames keep these, never the transfer itself, so no step
// reaches back into it after an await.
struct ImportRun {
    std::shared_ptr<DataTransferHost> host;
    std::shared_ptr<SerialExecutor> worker;
    // Not null within a run: importAppConfiguration returns before it builds one when there are no
    // dialogs.
    std::shared_ptr<DataTransferDialogs> dialogs;
    OwnerGuard guard;
    const InterfaceLanguageManager& language;
    QString title;
    // A cancel puts back the line that stood before the work began.
    StatusColor previousColor;
    QString previousMessage;

    // Like cancel, this also ends the busy state, so a step that calls either one has only to
    // return afterwards.
    void fail(const QString& description) const {
        host->setStatus(StatusColor::red, title + QStringLiteral(": ") + description);
        host->setBusy(false);
    }
    void cancel() const {
        host->setStatus(previousColor, previousMessage);
        host->setBusy(false);
    }
};

// The file read, opened with its password when it is sealed, and decoded, all on the worker. None
// when it failed or the password was not given (said on the status line).
QCoro::Task<std::optional<DecodedImport>> readImportFile(const ImportRun& run, QString path) {
    ImportedFileBytes file;
    std::optional<QString> failure;
    try {
        const QString source = path;
        // The envelope test runs in the same job as the read, so the main thread knows on
        // resumption whether to ask for a password.
        QFuture<ImportedFileBytes> reading = run.worker->submit([source] {
            ImportedFileBytes read;
            read.bytes = PortableArchiveFile::read(source);
            read.isEnvelope = EncryptedPortableArchiveCodec::isEncryptedEnvelope(read.bytes);
            return read;
        });
        file = co_await run.guard(std::move(reading));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        run.fail(*failure);
        co_return std::nullopt;
    }

    std::optional<QString> password;
    if (file.isEnvelope) {
        // The prompt checks only the form of the entry. Whether the password opens the file shows
        // in the decrypt below, and an exception from there fails the import instead of asking
        // again.
        password = ArchivePasswordPrompt::ask(*run.dialogs, false, run.language);
        if (!password) {
            run.cancel();
            co_return std::nullopt;
        }
    }

    DecodedImport decoded;
    try {
        // A missing password means the bytes are not an envelope, since a cancelled prompt has
        // already returned; they are then decoded as they stand. The bytes are moved into the job,
        // so file.bytes is not to be used after this.
        QFuture<DecodedImport> decoding = run.worker->submit([bytes = std::move(file.bytes), password]() {
            const QByteArray inner = password ? EncryptedPortableArchiveCodec::decrypt(bytes, *password) : bytes;
            DecodedImport d;
            d.archive = AppConfigurationArchiveCodec::decode(inner);
            // The parts are extracted here, not when they are needed, so an exception from any of
            // them ends the import before live data is touched.
            d.profiles = d.archive.conversationProfileLibrary();
            d.sessions = d.archive.conversationSessionSnapshots();
            d.templates = d.archive.outcomeTemplateLibrary();
            return d;
        });
        decoded = co_await run.guard(std::move(decoding));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        run.fail(*failure);
        co_return std::nullopt;
    }
    co_return std::move(decoded);
}

// After a failed replacement: the profiles and templates that stood before are put back. The
// session store adds its sessions as one unit, so a failed session import has left none behind, or
// its error says which remain. A restore that fails is said, not hidden.
QCoro::Task<> restoreAfterFailedImport(const ImportRun& run, const ConversationProfileLibrary& restorePoint,
                                       std::optional<OutcomeTemplateLibrary> previousTemplates, QString failure) {
    // Errors are collected so that profiles that cannot be restored do not keep the templates from
    // being tried. With errors A and B the message ends in "A; B", after the failure that started
    // the restore.
    QStringList restoreFailures;
    try {
        run.host->saveProfiles(restorePoint);
    } catch (const std::exception& error) {
        restoreFailures << describeError(error);
    }
    // Empty when the file brought no templates: the stored ones were then not replaced and need no
    // restore.
    if (previousTemplates) {
        try {
            QCoro::Task<> restoringTemplates = run.host->saveTemplates(*previousTemplates);
            co_await run.guard(std::move(restoringTemplates));
        } catch (const std::exception& error) {
            restoreFailures << describeError(error);
        }
    }
    QString message = failure;
    if (!restoreFailures.isEmpty())
        message += QStringLiteral(" ") + run.language.localizedFormat(QStringLiteral("The previous profiles or templates could not be restored: %@"),
                                                                     {restoreFailures.join(QStringLiteral("; "))});
    run.fail(message);
}

// The live profiles, templates and sessions replaced by the file's (sessions added). False when it
// failed; what was replaced is then put back. `counts`: what the session import added and kept.
QCoro::Task<bool> replaceWithImport(const ImportRun& run, const DecodedImport& decoded, const OutcomeTemplateLibrary& currentOutcomeTemplates,
                                    std::optional<ConversationWorkSessionImportResult>& counts) {
    // Taken before the first save; later it could already hold the imported profiles, and the
    // restore would bring those back.
    const DataTransferSnapshot live = run.host->snapshot();
    ConversationProfileLibrary restorePoint;
    restorePoint.schemaVersion = 1;
    restorePoint.activeProfileID = live.activeProfileID;
    restorePoint.profiles = live.profiles;
    const OutcomeTemplateLibrary previousTemplates = currentOutcomeTemplates.normalized();

    std::optional<QString> failure;
    run.host->cancelConversationTranscriptLoad();
    try {
        QCoro::Task<> flushing = run.host->flushTranscript();
        co_await run.guard(std::move(flushing));
        // Saved after the flush, so a failed flush leaves the stored profiles untouched. A failure
        // in this first part ends without a restore, with templates and sessions not yet reached.
        run.host->saveProfiles(decoded.profiles);
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        run.fail(*failure);
        co_return false;
    }

    // The profiles are already replaced from here on, so a failure has to go through the restore.
    // Sessions come last because the restore puts back only profiles and templates: a step added
    // after them that failed would leave the imported sessions in place.
    try {
        if (decoded.templates) {
            QCoro::Task<> savingTemplates = run.host->saveTemplates(*decoded.templates);
            co_await run.guard(std::move(savingTemplates));
        }
        if (decoded.sessions) {
            QCoro::Task<ConversationWorkSessionImportResult> importing = run.host->importSessions(*decoded.sessions);
            counts = co_await run.guard(std::move(importing));
        }
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        // Awaited here and not in the handler above, because C++ allows no co_await inside a catch
        // block. The earlier templates are passed on whenever the file has templates, even if
        // saving those was itself what failed. The restore also writes the status line and clears
        // the busy flag.
        QCoro::Task<> restoring = restoreAfterFailedImport(run, restorePoint, decoded.templates ? std::optional(previousTemplates) : std::nullopt, *failure);
        co_await run.guard(std::move(restoring));
        co_return false;
    }
    co_return true;
}

// Empty when the library's active ID matches none of its profiles, which a decoded file is not
// assumed to rule out.
std::optional<ConversationProfile> activeProfileOf(const ConversationProfileLibrary& library) {
    for (const ConversationProfile& profile : library.profiles)
        if (profile.id == library.activeProfileID) return profile;
    return std::nullopt;
}

// The status line after an import whose sessions were refreshed: what came in, and from which file.
QString importSummary(const DecodedImport& decoded, const std::optional<ConversationWorkSessionImportResult>& counts, const QString& fileName,
                      const InterfaceLanguageManager& language) {
    const QString profiles = language.localizedCount(static_cast<qint64>(decoded.profiles.profiles.size()), QStringLiteral("%lld profile"),
                                                     QStringLiteral("%lld profiles"));
    const qint64 imported = counts ? counts->importedCount : 0;
    const qint64 kept = counts ? counts->skippedExistingCount : 0;
    // With 3 profiles, 2 sessions added, 1 kept and the file backup.json, the English line reads
    // "Imported 3 profiles and 2 sessions. 1 matching local session was kept. backup.json".
    const QString summary =
        decoded.sessions
            ? language.localizedFormat(QStringLiteral("Imported %@ and %@. %@"),
                                       {profiles, language.localizedCount(imported, QStringLiteral("%lld session"), QStringLiteral("%lld sessions")),
                                        language.localizedCount(kept, QStringLiteral("%lld matching local session was kept."),
                                                                QStringLiteral("%lld matching local sessions were kept."))})
            : language.localizedFormat(QStringLiteral("Imported %@. No conversation sessions were included."), {profiles});
    return summary + QStringLiteral(" ") + fileName;
}

// The imported state applied to the live one and the saved sessions refreshed; the status line
// says how it went.
QCoro::Task<> applyImport(const ImportRun& run, const DecodedImport& decoded, const ConversationProfile& active,
                          const std::optional<ConversationWorkSessionImportResult>& counts, QString path) {
    // Runs after the stores were replaced, so a failure of the refresh below undoes nothing. It is
    // shown in orange and not thrown on, and importAppConfiguration still returns the imported
    // preferences.
    run.host->applyImportedState(decoded.profiles, active, decoded.archive.settings);
    bool refreshed = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<> refreshing = run.host->refreshAfterImport(decoded.profiles.profiles, decoded.profiles.activeProfileID);
        co_await run.guard(std::move(refreshing));
        refreshed = true;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    const QString fileName = QFileInfo(path).fileName();
    if (!refreshed)
        run.host->setStatus(StatusColor::orange, QStringLiteral("Settings were imported, but saved sessions could not be refreshed: ") + failure.value_or(QString()));
    else
        run.host->setStatus(StatusColor::green, importSummary(decoded, counts, fileName, run.language));
}

} // namespace

// The current templates serve only as the restore point for a failed replacement. A filled result
// means the file's data was stored and applied, even if the session refresh failed; an empty one
// covers refusal, cancel and failure.
QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> ConfigurationTransfer::importAppConfiguration(OutcomeTemplateLibrary currentOutcomeTemplates) {
    const std::shared_ptr<DataTransferHost> host = m_deps.host;
    const std::shared_ptr<SerialExecutor> worker = m_worker;
    const std::shared_ptr<DataTransferDialogs> dialogs = m_deps.dialogs;
    const OwnerGuard guard = host->guard();
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    const QString refusal = language.localized(QStringLiteral("Stop the current Session before transferring settings."));
    using Result = std::optional<ImportedAppConfigurationPreferences>;

    if (!host->canEditConversationProfiles()) {
        host->setStatus(StatusColor::orange, refusal);
        co_return Result{};
    }
    const std::optional<QString> path = m_deps.panel ? m_deps.panel->chooseFileToOpen(OpenPanelRequest::forFileType(QStringLiteral("json"))) : std::nullopt;
    if (!path || path->isEmpty() || !dialogs) co_return Result{};
    QCoro::Task<bool> flushingReviews = host->flushOutcomeReviewPersistence();
    if (!co_await guard(std::move(flushingReviews))) co_return Result{};
    // Asked again because the file panel and the flush both gave a Session time to start since the
    // first check.
    if (!host->canEditConversationProfiles()) {
        host->setStatus(StatusColor::orange, refusal);
        co_return Result{};
    }

    // Built before "Preparing..." is shown: it records the status line that stood until now, which
    // cancel puts back. The steps take the run by reference, so it has to stay in this frame until
    // each of them has been awaited.
    const ImportRun run{host, worker, dialogs, guard, language, language.localized(QStringLiteral("Import OmbriAI data")), host->statusColor(),
                        host->statusMessage()};
    host->setBusy(true);
    host->setStatus(StatusColor::secondary, language.localized(QStringLiteral("Preparing...")));

    QCoro::Task<std::optional<DecodedImport>> reading = readImportFile(run, *path);
    const std::optional<DecodedImport> decoded = co_await guard(std::move(reading));
    // The step has already said why on the status line and cleared the busy flag.
    if (!decoded) co_return Result{};

    // The last point at which the user can back out; up to here the file has only been read and
    // decoded.
    if (!dialogs->confirmImport(language.localized(QStringLiteral("Import OmbriAI data?")), importConfirmationText(*decoded, language),
                                language.localized(QStringLiteral("Import")), language.localized(QStringLiteral("Cancel")))) {
        run.cancel();
        co_return Result{};
    }

    // Filled by replaceWithImport through the reference, and left empty when the file has no
    // sessions; the summary then counts zero.
    std::optional<ConversationWorkSessionImportResult> counts;
    QCoro::Task<bool> replacing = replaceWithImport(run, *decoded, currentOutcomeTemplates, counts);
    if (!co_await guard(std::move(replacing))) co_return Result{};

    const std::optional<ConversationProfile> active = activeProfileOf(decoded->profiles);
    if (!active) {
        host->setStatus(StatusColor::red, run.title);
        host->setBusy(false);
        co_return Result{};
    }
    QCoro::Task<> applying = applyImport(run, *decoded, *active, counts, *path);
    co_await guard(std::move(applying));

    ImportedAppConfigurationPreferences result;
    result.interfaceLanguage = decoded->archive.settings.interfaceLanguage;
    // Empty when the file brought no templates, in which case the stored ones were not replaced
    // either.
    result.outcomeTemplates = decoded->templates;
    // Cleared here because applyImport sets only the status line, unlike the steps that end
    // through fail or cancel.
    host->setBusy(false);
    co_return result;
}

} // namespace ombrelo
