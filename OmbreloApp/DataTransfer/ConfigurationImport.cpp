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

struct ImportedFileBytes {
    QByteArray bytes;
    bool isEnvelope = false;
};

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

} // namespace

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
    if (!host->canEditConversationProfiles()) {
        host->setStatus(StatusColor::orange, refusal);
        co_return Result{};
    }

    // A cancel puts back the line that stood before the work began.
    const StatusColor previousColor = host->statusColor();
    const QString previousMessage = host->statusMessage();
    host->setBusy(true);
    host->setStatus(StatusColor::secondary, language.localized(QStringLiteral("Preparing...")));
    const QString title = language.localized(QStringLiteral("Import OmbriAI data"));
    const auto fail = [&](const QString& description) {
        host->setStatus(StatusColor::red, title + QStringLiteral(": ") + description);
        host->setBusy(false);
    };
    const auto cancel = [&] {
        host->setStatus(previousColor, previousMessage);
        host->setBusy(false);
    };

    ImportedFileBytes file;
    std::optional<QString> failure;
    try {
        const QString source = *path;
        QFuture<ImportedFileBytes> reading = worker->submit([source] {
            ImportedFileBytes read;
            read.bytes = PortableArchiveFile::read(source);
            read.isEnvelope = EncryptedPortableArchiveCodec::isEncryptedEnvelope(read.bytes);
            return read;
        });
        file = co_await guard(std::move(reading));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        fail(*failure);
        co_return Result{};
    }

    std::optional<QString> password;
    if (file.isEnvelope) {
        password = ArchivePasswordPrompt::ask(*dialogs, false, language);
        if (!password) {
            cancel();
            co_return Result{};
        }
    }

    DecodedImport decoded;
    try {
        QFuture<DecodedImport> decoding = worker->submit([bytes = std::move(file.bytes), password]() {
            const QByteArray inner = password ? EncryptedPortableArchiveCodec::decrypt(bytes, *password) : bytes;
            DecodedImport d;
            d.archive = AppConfigurationArchiveCodec::decode(inner);
            d.profiles = d.archive.conversationProfileLibrary();
            d.sessions = d.archive.conversationSessionSnapshots();
            d.templates = d.archive.outcomeTemplateLibrary();
            return d;
        });
        decoded = co_await guard(std::move(decoding));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        fail(*failure);
        co_return Result{};
    }

    if (!dialogs->confirmImport(language.localized(QStringLiteral("Import OmbriAI data?")), importConfirmationText(decoded, language),
                                language.localized(QStringLiteral("Import")), language.localized(QStringLiteral("Cancel")))) {
        cancel();
        co_return Result{};
    }

    const DataTransferSnapshot live = host->snapshot();
    ConversationProfileLibrary restorePoint;
    restorePoint.schemaVersion = 1;
    restorePoint.activeProfileID = live.activeProfileID;
    restorePoint.profiles = live.profiles;
    const OutcomeTemplateLibrary previousTemplates = currentOutcomeTemplates.normalized();

    host->cancelConversationTranscriptLoad();
    try {
        QCoro::Task<> flushing = host->flushTranscript();
        co_await guard(std::move(flushing));
        host->saveProfiles(decoded.profiles);
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        fail(*failure);
        co_return Result{};
    }

    std::optional<ConversationWorkSessionImportResult> counts;
    try {
        if (decoded.templates) {
            QCoro::Task<> savingTemplates = host->saveTemplates(*decoded.templates);
            co_await guard(std::move(savingTemplates));
        }
        if (decoded.sessions) {
            QCoro::Task<ConversationWorkSessionImportResult> importing = host->importSessions(*decoded.sessions);
            counts = co_await guard(std::move(importing));
        }
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        // Put back what was replaced. The session store adds its sessions as one unit, so a failed
        // session import has left none behind, or its error says which remain. A restore that fails
        // is said, not hidden.
        QStringList restoreFailures;
        try {
            host->saveProfiles(restorePoint);
        } catch (const std::exception& error) {
            restoreFailures << describeError(error);
        }
        if (decoded.templates) {
            try {
                QCoro::Task<> restoringTemplates = host->saveTemplates(previousTemplates);
                co_await guard(std::move(restoringTemplates));
            } catch (const std::exception& error) {
                restoreFailures << describeError(error);
            }
        }
        QString message = *failure;
        if (!restoreFailures.isEmpty())
            message += QStringLiteral(" ") + language.localizedFormat(QStringLiteral("The previous profiles or templates could not be restored: %@"),
                                                                     {restoreFailures.join(QStringLiteral("; "))});
        fail(message);
        co_return Result{};
    }

    std::optional<ConversationProfile> active;
    for (const ConversationProfile& profile : decoded.profiles.profiles)
        if (profile.id == decoded.profiles.activeProfileID) {
            active = profile;
            break;
        }
    if (!active) {
        host->setStatus(StatusColor::red, title);
        host->setBusy(false);
        co_return Result{};
    }

    host->applyImportedState(decoded.profiles, *active, decoded.archive.settings);
    bool refreshed = false;
    try {
        QCoro::Task<> refreshing = host->refreshAfterImport(decoded.profiles.profiles, decoded.profiles.activeProfileID);
        co_await guard(std::move(refreshing));
        refreshed = true;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    const QString fileName = QFileInfo(*path).fileName();
    if (!refreshed) {
        host->setStatus(StatusColor::orange, QStringLiteral("Settings were imported, but saved sessions could not be refreshed: ") + failure.value_or(QString()));
    } else {
        const QString profiles = language.localizedCount(static_cast<qint64>(decoded.profiles.profiles.size()), QStringLiteral("%lld profile"),
                                                         QStringLiteral("%lld profiles"));
        const qint64 imported = counts ? counts->importedCount : 0;
        const qint64 kept = counts ? counts->skippedExistingCount : 0;
        const QString summary =
            decoded.sessions
                ? language.localizedFormat(QStringLiteral("Imported %@ and %@. %@"),
                                           {profiles, language.localizedCount(imported, QStringLiteral("%lld session"), QStringLiteral("%lld sessions")),
                                            language.localizedCount(kept, QStringLiteral("%lld matching local session was kept."),
                                                                    QStringLiteral("%lld matching local sessions were kept."))})
                : language.localizedFormat(QStringLiteral("Imported %@. No conversation sessions were included."), {profiles});
        host->setStatus(StatusColor::green, summary + QStringLiteral(" ") + fileName);
    }
    ImportedAppConfigurationPreferences result;
    result.interfaceLanguage = decoded.archive.settings.interfaceLanguage;
    result.outcomeTemplates = decoded.templates;
    host->setBusy(false);
    co_return result;
}

} // namespace ombrelo
