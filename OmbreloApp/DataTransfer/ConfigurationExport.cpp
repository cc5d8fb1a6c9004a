/*
 * Gathers settings, profiles and, on request, sessions and result templates, then encodes,
 * optionally encrypts and writes them to the chosen file. The questions come first, while nothing
 * is marked busy: the password, then the save location. Only then is the host marked busy, its
 * pending edits flushed, the sessions loaded, and a single worker job started that builds and
 * writes the file. Each await goes through the host's guard, so when the owner has gone the
 * coroutine ends with OwnerGone before the next host call.
 */
#include "OmbreloApp/DataTransfer/ArchivePasswordPrompt.h"
#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Archive/AppConfigurationArchive.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/ExportFileWriter.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QFileInfo>

namespace ombrelo {

// Gives true only once the file is written; a refusal, a cancel and a failure all give false.
QCoro::Task<bool> ConfigurationTransfer::exportAppConfiguration(QString interfaceLanguage, bool includeConversationSessions, bool encryptWithPassword,
                                                                std::optional<OutcomeTemplateLibrary> outcomeTemplates) {
    // The frame keeps what it uses, so it never reaches back into this object after an await.
    const std::shared_ptr<DataTransferHost> host = m_deps.host;
    const std::shared_ptr<SerialExecutor> worker = m_worker;
    const std::shared_ptr<Clock> clock = m_deps.clock;
    const OwnerGuard guard = host->guard();
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    const QString refusal = language.localized(QStringLiteral("Stop the current Session before transferring settings."));

    if (!host->canEditConversationProfiles()) {
        host->setStatus(StatusColor::orange, refusal);
        co_return false;
    }
    std::optional<QString> password;
    if (encryptWithPassword) {
        // With no dialogs to ask for the password, the export stops rather than write the file
        // unencrypted.
        if (!m_deps.dialogs) co_return false;
        password = ArchivePasswordPrompt::ask(*m_deps.dialogs, true, language);
        if (!password) co_return false;
    }
    // Profiles and overlay settings are fixed here, before the save panel opens; sessions are read
    // later, after the flushes.
    const DataTransferSnapshot snapshot = host->snapshot();
    if (outcomeTemplates) outcomeTemplates = outcomeTemplates->normalized();

    const QString proposed = proposedExportFileName(clock->now(), includeConversationSessions, encryptWithPassword);
    const std::optional<QString> path =
        m_deps.panel ? m_deps.panel->chooseSaveLocation(SavePanelRequest::forFile(proposed, QStringLiteral("json"))) : std::nullopt;
    // A missing panel counts as a cancel: both leave the path empty and end without a status line.
    if (!path || path->isEmpty()) co_return false;
    // The modal questions ran their own event loops: something may have started meanwhile.
    if (!host->canEditConversationProfiles()) {
        host->setStatus(StatusColor::orange, refusal);
        co_return false;
    }

    // Each co_return below clears this flag first, so a new early exit has to do the same.
    host->setBusy(true);
    const QString title = language.localized(includeConversationSessions ? QStringLiteral("Export settings, profiles, and sessions")
                                                                         : QStringLiteral("Export settings and profiles"));
    const QString preparing = language.localized(QStringLiteral("Preparing..."));
    host->setStatus(StatusColor::secondary, preparing);

    // Review edits waiting for their delayed save belong in the file; without them the export stops.
    QCoro::Task<bool> flushingReviews = host->flushOutcomeReviewPersistence();
    if (!co_await guard(std::move(flushingReviews))) {
        // The general message is written only while "Preparing..." still stands, so a more
        // specific one set during the flush is kept.
        if (host->statusMessage() == preparing)
            host->setStatus(StatusColor::red, title + QStringLiteral(": ") + language.localized(QStringLiteral("Review edits could not be saved.")));
        host->setBusy(false);
        co_return false;
    }

    std::optional<QString> failure;
    try {
        QCoro::Task<> flushing = host->flushTranscript();
        co_await guard(std::move(flushing));
        // Stays nullopt when sessions were not asked for, which is distinct from a present but
        // empty list.
        std::optional<std::vector<ConversationWorkSessionSnapshot>> sessions;
        if (includeConversationSessions) {
            QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loading = host->loadAllSessions();
            sessions = co_await guard(std::move(loading));
        }
        PortableAppSettings settings;
        settings.interfaceLanguage = interfaceLanguage;
        settings.isConversationHistoryEnabled = true;
        settings.isConversationOverlayEnabled = snapshot.isConversationOverlayEnabled;
        settings.conversationOverlayPosition = snapshot.conversationOverlayPosition;
        settings.isReplySuggestionsEnabled = snapshot.isReplySuggestionsEnabled;
        const QString target = *path;
        // The job runs on the worker with everything captured by value, so it reads neither this
        // frame nor the host. It is mutable so that the captured sessions can be moved into the
        // archive.
        auto build = [clock, settings, snapshot, sessions = std::move(sessions), outcomeTemplates, password, target]() mutable {
            const AppConfigurationArchive archive(clock->now(), settings, snapshot.activeProfileID, snapshot.profiles, std::move(sessions),
                                                  outcomeTemplates);
            QByteArray bytes = AppConfigurationArchiveCodec::encode(archive);
            if (password) bytes = EncryptedPortableArchiveCodec::encrypt(bytes, *password);
            ExportFileWriter::write(target, bytes, ExportFileWriter::Access::ownerOnly);
        };
        QFuture<void> writing = worker->submit(std::move(build));
        co_await guard(std::move(writing));
    } catch (const std::exception& error) {
        // OwnerGone is no std::exception and passes this handler, so the status lines below are
        // not reached once the owner has gone.
        failure = describeError(error);
    }
    if (failure) {
        host->setStatus(StatusColor::red, title + QStringLiteral(": ") + *failure);
        host->setBusy(false);
        co_return false;
    }
    // Saving to /tmp/backup.json without sessions reads, in English, "Export settings and
    // profiles: backup.json".
    host->setStatus(StatusColor::green, title + QStringLiteral(": ") + QFileInfo(*path).fileName());
    host->setBusy(false);
    co_return true;
}

} // namespace ombrelo
