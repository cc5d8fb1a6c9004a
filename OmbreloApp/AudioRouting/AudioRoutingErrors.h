#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"
#include "OmbreloCore/Reporting/AppErrorReportSuppressing.h"

#include <array>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo {

// Why audio routing cannot start or change. The order fixes the code: 1001 plus the position.
enum class TranslationRoutingErrorCase {
    virtualAudioDevicesUnavailable,
    virtualAudioDriverRequiresReboot,
    virtualAudioDriverDownloadStarted,
    installedDevicesUnavailable,
    virtualMicrophoneUnavailable,
    physicalMicrophoneUnavailable,
    physicalSpeakerUnavailable,
    audioOwnershipUnavailable,
    passThroughLifecycleConflict,
};

inline constexpr std::array<TranslationRoutingErrorCase, 9> kAllTranslationRoutingErrorCases = {
    TranslationRoutingErrorCase::virtualAudioDevicesUnavailable, TranslationRoutingErrorCase::virtualAudioDriverRequiresReboot,
    TranslationRoutingErrorCase::virtualAudioDriverDownloadStarted, TranslationRoutingErrorCase::installedDevicesUnavailable,
    TranslationRoutingErrorCase::virtualMicrophoneUnavailable, TranslationRoutingErrorCase::physicalMicrophoneUnavailable,
    TranslationRoutingErrorCase::physicalSpeakerUnavailable, TranslationRoutingErrorCase::audioOwnershipUnavailable,
    TranslationRoutingErrorCase::passThroughLifecycleConflict,
};

// The one error of the view model's audio routing. Its message is the English sentence the user
// reads (localised when shown) and also what error reports carry.
class TranslationRoutingError : public TypedAppError<TranslationRoutingErrorCase>,
                                public AppErrorIdentityProviding,
                                public PrivacySafeErrorMessageProviding,
                                public AppErrorReportSuppressing {
public:
    static constexpr const char* kDomain = "dev.ombrelo.audio-routing";
    static constexpr int kBaseCode = 1001;

    explicit TranslationRoutingError(TranslationRoutingErrorCase kase);

    static TranslationRoutingError virtualAudioDevicesUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::virtualAudioDevicesUnavailable); }
    static TranslationRoutingError virtualAudioDriverRequiresReboot() { return TranslationRoutingError(TranslationRoutingErrorCase::virtualAudioDriverRequiresReboot); }
    static TranslationRoutingError virtualAudioDriverDownloadStarted() { return TranslationRoutingError(TranslationRoutingErrorCase::virtualAudioDriverDownloadStarted); }
    static TranslationRoutingError installedDevicesUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::installedDevicesUnavailable); }
    static TranslationRoutingError virtualMicrophoneUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::virtualMicrophoneUnavailable); }
    static TranslationRoutingError physicalMicrophoneUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::physicalMicrophoneUnavailable); }
    static TranslationRoutingError physicalSpeakerUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::physicalSpeakerUnavailable); }
    // The two "unavailable" cases when no physical device of that kind is listed at all (only
    // devices made by software, as in a virtual machine): the message says what to connect.
    static TranslationRoutingError noPhysicalMicrophoneFound();
    static TranslationRoutingError noPhysicalSpeakerFound();
    static TranslationRoutingError audioOwnershipUnavailable() { return TranslationRoutingError(TranslationRoutingErrorCase::audioOwnershipUnavailable); }
    static TranslationRoutingError passThroughLifecycleConflict() { return TranslationRoutingError(TranslationRoutingErrorCase::passThroughLifecycleConflict); }
    // The audio could not be taken because the ownership lock at `path` could not be opened (the
    // POSIX error `posixError`): the message names the cause and the way out.
    static TranslationRoutingError audioOwnershipLockUnavailable(const QString& path, int posixError);
    // Another process holds the ownership lock: `holder` says which ("ombriai (process 42 of user
    // alice)"), or nothing when the kernel did not list it.
    static TranslationRoutingError audioOwnershipHeldElsewhere(const std::optional<QString>& holder);

    static QString userFacingMessage(TranslationRoutingErrorCase kase);
    // Set by the program when it runs from a build folder, where the virtual devices come from
    // scripts/virtual-audio rather than from an installed package: the advice names the script.
    static void setRunsFromBuildFolder(bool runsFromBuildFolder);

    QString errorDescription() const { return message(); }
    // A message with details of this machine (a path, a process, a user) is reported as its case's
    // general sentence.
    QString privacySafeErrorMessage() const override { return userFacingMessage(kind()); }
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const override;
    // States the user resolves (a restart, a download, a missing device) are not reported.
    bool suppressesErrorReport() const override;

    friend bool operator==(const TranslationRoutingError& a, const TranslationRoutingError& b) { return a.kind() == b.kind(); }

private:
    TranslationRoutingError(TranslationRoutingErrorCase kase, QString message);
};

enum class PhysicalAudioDeviceSwitchErrorCase { microphoneRollbackFailed, speakerRollbackFailed };

// A live device or route switch failed and what ran before could not be restored either. It has
// no identity of its own; reports carry the switch error, then the rollback error.
class PhysicalAudioDeviceSwitchError : public TypedAppError<PhysicalAudioDeviceSwitchErrorCase>, public AppErrorSourceProviding {
public:
    static constexpr const char* kDomain = "dev.ombrelo.physical-audio-device-switch";

    static PhysicalAudioDeviceSwitchError microphoneRollbackFailed(AppErrorReport::SourceError switchError,
                                                                   AppErrorReport::SourceError rollbackError);
    static PhysicalAudioDeviceSwitchError speakerRollbackFailed(AppErrorReport::SourceError switchError,
                                                                AppErrorReport::SourceError rollbackError);

    const AppErrorReport::SourceError& switchError() const noexcept { return m_switchError; }
    const AppErrorReport::SourceError& rollbackError() const noexcept { return m_rollbackError; }

    QString errorDescription() const { return message(); }
    std::vector<AppErrorReport::SourceError> appErrorSources() const override { return {m_switchError, m_rollbackError}; }

private:
    PhysicalAudioDeviceSwitchError(PhysicalAudioDeviceSwitchErrorCase kase, QString description, AppErrorReport::SourceError switchError,
                                   AppErrorReport::SourceError rollbackError);
    AppErrorReport::SourceError m_switchError;
    AppErrorReport::SourceError m_rollbackError;
};

} // namespace ombrelo
