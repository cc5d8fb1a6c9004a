/*
 * Builds the errors of audio routing, each as a case, a numeric code and an English sentence. A
 * case given alone gets its sentence from userFacingMessage, while the factories with more detail
 * pass their own text and keep the case. Code, identity, equality and report suppression follow
 * the case and never the text, so a detailed message counts as the same error as the general one.
 * The second error type carries two failures, the switch and the failed way back, and quotes both
 * in its text.
 */
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"

#include <cerrno>
#include <cstring>
#include <atomic>

namespace ombrelo {
namespace {
// Read each time the sentence for installedDevicesUnavailable is made. An error keeps the sentence
// it was built with, so set this before the first routing error is created.
std::atomic<bool> routingErrorsRunFromBuildFolder{false};
} // namespace

void TranslationRoutingError::setRunsFromBuildFolder(bool runsFromBuildFolder) { routingErrorsRunFromBuildFolder = runsFromBuildFolder; }

// The sentences say what is true on Linux: a restart of the computer, the sound server.
QString TranslationRoutingError::userFacingMessage(TranslationRoutingErrorCase kase) {
    using C = TranslationRoutingErrorCase;
    // Without a default label a compiler can warn when a new case has no sentence here.
    switch (kase) {
    case C::virtualAudioDevicesUnavailable:
        return QStringLiteral("OmbriAI Mic and OmbriAI Speaker are not available yet. This build must include and activate the "
                              "bundled virtual audio driver before translation can start.");
    case C::virtualAudioDriverRequiresReboot:
        return QStringLiteral("The system accepted OmbriAI Virtual Audio, but it will finish after a restart. Restart the computer, "
                              "then press Start again.");
    case C::virtualAudioDriverDownloadStarted:
        return QStringLiteral("Opened the OmbriAI Virtual Audio download. Install it, then press Start again.");
    case C::installedDevicesUnavailable:
        // The only case with two sentences: the script exists for a run from the build folder,
        // whereas an installed copy is told to reinstall the package.
        if (routingErrorsRunFromBuildFolder)
            return QStringLiteral("OmbriAI audio is not available yet. Run scripts/virtual-audio up in the source folder (scripts/run "
                                  "does it) or restart the sound server, then choose OmbriAI Mic/Speaker in the chat app.");
        return QStringLiteral("OmbriAI audio is not available yet. Reinstall the package or restart the sound server, then choose "
                              "OmbriAI Mic/Speaker in the chat app.");
    case C::virtualMicrophoneUnavailable:
        return QStringLiteral("Virtual audio routing is not ready. Choose OmbriAI Mic/Speaker after the driver is installed.");
    case C::physicalMicrophoneUnavailable: return QStringLiteral("Select a physical microphone in the app, then press Start again.");
    case C::physicalSpeakerUnavailable: return QStringLiteral("Select physical speakers in the app, then press Start again.");
    case C::audioOwnershipUnavailable:
        return QStringLiteral("OmbriAI could not take audio control from its background service. Quit any other copy of OmbriAI and "
                              "try again. If the issue continues, restart the computer.");
    case C::passThroughLifecycleConflict:
        return QStringLiteral("Original-audio pass-through cannot be changed because another audio lifecycle operation currently "
                              "owns the route.");
    }
    // Reached only with a value outside the enum, which gets an empty message.
    return {};
}

TranslationRoutingError::TranslationRoutingError(TranslationRoutingErrorCase kase)
    : TranslationRoutingError(kase, userFacingMessage(kase)) {}

// The code comes from the position in the enum: installedDevicesUnavailable is at position 3 and
// gets 1001 + 3 = 1004, audioOwnershipUnavailable at 7 gets 1008. A case inserted in the middle
// would shift the codes after it, so new ones belong at the end.
TranslationRoutingError::TranslationRoutingError(TranslationRoutingErrorCase kase, QString message)
    : TypedAppError(kase, QString::fromUtf8(kDomain), kBaseCode + int(kase), std::move(message)) {}

// Differs from physicalMicrophoneUnavailable() in its text alone: both have code 1006, compare
// equal and are left out of error reports.
TranslationRoutingError TranslationRoutingError::noPhysicalMicrophoneFound() {
    return {TranslationRoutingErrorCase::physicalMicrophoneUnavailable,
            QStringLiteral("No physical microphone found. Connect a microphone or headset, then press Start again.")};
}

TranslationRoutingError TranslationRoutingError::noPhysicalSpeakerFound() {
    return {TranslationRoutingErrorCase::physicalSpeakerUnavailable,
            QStringLiteral("No physical speaker found. Connect speakers or headphones, then press Start again.")};
}

TranslationRoutingError TranslationRoutingError::audioOwnershipLockUnavailable(const QString& path, int posixError) {
    // strerror may reuse its buffer and answers in the locale's encoding, so the text is converted
    // and copied at once.
    const QString cause = QString::fromLocal8Bit(std::strerror(posixError));
    QString text;
    switch (posixError) {
    // ENOENT means the file or a folder above it does not exist, ENOTDIR that a part of the path
    // is not a folder. Both call for setting the path up anew.
    case ENOENT:
    case ENOTDIR:
        // A machine set up without the installer's shared folder.
        text = QStringLiteral("OmbriAI cannot take the audio devices: its shared lock file %1 is missing (%2). Run scripts/setup from "
                              "the OmbriAI source folder, or reinstall OmbriAI, then press Start again.");
        break;
    case EACCES:
    case EPERM:
        text = QStringLiteral("OmbriAI cannot take the audio devices: it may not open its shared lock file %1 (%2). An administrator "
                              "must make the file readable by every user (mode 0644), then press Start again.");
        break;
    // Also takes 0, the value BackgroundAudioHelperClient stores when the lock could not be opened
    // and no POSIX error is known.
    default:
        text = QStringLiteral("OmbriAI cannot take the audio devices: its shared lock file %1 cannot be opened (%2). An administrator "
                              "must replace it with an empty file readable by every user (scripts/setup or a reinstall does so), "
                              "then press Start again.");
        break;
    }
    // Each text above must hold both %1 and %2. The two values go in with one arg call, so a
    // percent sequence inside the path is not taken for a placeholder, as it could be with chained
    // calls.
    return {TranslationRoutingErrorCase::audioOwnershipUnavailable, text.arg(path, cause)};
}

// Only a missing holder selects the general sentence. A present one is inserted unchanged, even
// when it is an empty string.
TranslationRoutingError TranslationRoutingError::audioOwnershipHeldElsewhere(const std::optional<QString>& holder) {
    if (!holder)
        return {TranslationRoutingErrorCase::audioOwnershipUnavailable,
                QStringLiteral("OmbriAI cannot take the audio devices: another program holds them. Quit any other copy of OmbriAI, then "
                               "press Start again.")};
    return {TranslationRoutingErrorCase::audioOwnershipUnavailable,
            QStringLiteral("OmbriAI cannot take the audio devices: %1 holds them. Quit that program (or ask its user to), then press "
                           "Start again.")
                .arg(*holder)};
}

bool TranslationRoutingError::suppressesErrorReport() const {
    // Decided by the case alone, so noPhysicalMicrophoneFound() and noPhysicalSpeakerFound() are
    // suppressed as well. All cases are listed, which lets a compiler point out a new one that
    // still needs a decision.
    switch (kind()) {
    case TranslationRoutingErrorCase::virtualAudioDriverRequiresReboot:
    case TranslationRoutingErrorCase::virtualAudioDriverDownloadStarted:
    case TranslationRoutingErrorCase::physicalMicrophoneUnavailable:
    case TranslationRoutingErrorCase::physicalSpeakerUnavailable:
        return true;
    case TranslationRoutingErrorCase::virtualAudioDevicesUnavailable:
    case TranslationRoutingErrorCase::installedDevicesUnavailable:
    case TranslationRoutingErrorCase::virtualMicrophoneUnavailable:
    case TranslationRoutingErrorCase::audioOwnershipUnavailable:
    case TranslationRoutingErrorCase::passThroughLifecycleConflict:
        return false;
    }
    // A value outside the enum is reported rather than dropped.
    return false;
}

// Ownership failures with different paths or holders share one identity, the domain with code
// 1008, because the message has no part in it.
std::optional<std::pair<QString, qint64>> TranslationRoutingError::appErrorIdentity() const {
    return std::make_pair(domain(), qint64(code()));
}

// No base is added here, unlike in TranslationRoutingError: the microphone case has code 0 and the
// speaker case code 1.
PhysicalAudioDeviceSwitchError::PhysicalAudioDeviceSwitchError(PhysicalAudioDeviceSwitchErrorCase kase, QString description,
                                                               AppErrorReport::SourceError switchError,
                                                               AppErrorReport::SourceError rollbackError)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase), std::move(description)), m_switchError(std::move(switchError)),
      m_rollbackError(std::move(rollbackError)) {}

PhysicalAudioDeviceSwitchError PhysicalAudioDeviceSwitchError::microphoneRollbackFailed(AppErrorReport::SourceError switchError,
                                                                                       AppErrorReport::SourceError rollbackError) {
    // The text has to be finished before the return statement moves both errors away, since it
    // reads their messages.
    QString text = QStringLiteral("The physical microphone could not be switched (%1), and the previous microphone could not be restored (%2).")
                       .arg(switchError.message(), rollbackError.message());
    return {PhysicalAudioDeviceSwitchErrorCase::microphoneRollbackFailed, std::move(text), std::move(switchError), std::move(rollbackError)};
}

PhysicalAudioDeviceSwitchError PhysicalAudioDeviceSwitchError::speakerRollbackFailed(AppErrorReport::SourceError switchError,
                                                                                    AppErrorReport::SourceError rollbackError) {
    // Same order as for the microphone: read both messages first, then move the errors into the
    // result.
    QString text = QStringLiteral("The audio devices could not be applied (%1), and the previous speaker could not be restored (%2).")
                       .arg(switchError.message(), rollbackError.message());
    return {PhysicalAudioDeviceSwitchErrorCase::speakerRollbackFailed, std::move(text), std::move(switchError), std::move(rollbackError)};
}

} // namespace ombrelo
