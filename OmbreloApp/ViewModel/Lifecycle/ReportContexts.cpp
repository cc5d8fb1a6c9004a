/*
 * Copies the state of the conversation and the audio set-up into the two kinds of report, which
 * share one template and differ in when they name the devices. It also reads the version text and
 * picks the server's error code out of an exception.
 */
#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

namespace ombrelo {

// Both detail types must have every field set here under the same name, so a field added for one
// report is needed in the other as well.
template <typename Details>
Details ReportContexts::fill(bool namesDevices) const {
    Details details;
    details.isRunning = m_state.live.isRunning();
    details.isOutgoingMuted = m_state.routing.isOutgoingMuted();
    details.queuedPhraseCount = m_state.live.queuedPhraseCount();
    details.historyEnabled = m_state.setup.isConversationHistoryEnabled();
    details.audioBackend = toWire(m_services.runtimeConfiguration.backend);
    if (namesDevices) {
        // Without a chosen device the name keeps its default, even when names are allowed.
        if (m_state.routing.physicalInputDevice) details.inputDeviceName = m_state.routing.physicalInputDevice->name;
        if (m_state.routing.physicalOutputDevice) details.outputDeviceName = m_state.routing.physicalOutputDevice->name;
    }
    return details;
}

AppErrorReport::ContextDetails ReportContexts::appErrorReportContext() const {
    return fill<AppErrorReport::ContextDetails>(m_state.setup.isDetailedDiagnosticsEnabled());
}

AppUserReport::ContextDetails ReportContexts::appUserReportContext() const { return fill<AppUserReport::ContextDetails>(true); }

QString ReportContexts::currentAppShortVersion(const BundleInfo& bundle) {
    return bundle.string(QStringLiteral("OMRVersion")).value_or(QStringLiteral("unknown"));
}

std::optional<QString> ReportContexts::serverErrorCode(std::exception_ptr error) {
    try {
        // Rethrowing is how the type behind an exception_ptr is found. A null pointer skips it,
        // and the last handler swallows other types, so each of these cases ends in no code.
        if (error) std::rethrow_exception(error);
    } catch (const ServerAPIError& serverError) {
        if (serverError.kind() == ServerAPIError::Case::rejected) return serverError.errorCode();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace ombrelo
