#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Backend/AppUserReport.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <exception>
#include <optional>

namespace ombrelo {

// The snapshot of the live conversation and the audio set-up that every report carries, taken
// afresh at each call. Main thread.
class ReportContexts {
public:
    ReportContexts(const ViewModelState& state, const ViewModelServices& services) : m_state(state), m_services(services) {}

    // Names the devices only while detailed diagnostics is on.
    AppErrorReport::ContextDetails appErrorReportContext() const;
    // Always names the devices in use.
    AppUserReport::ContextDetails appUserReportContext() const;

    // The bundle's short version text, "unknown" when it has none.
    static QString currentAppShortVersion(const BundleInfo& bundle = BundleInfo::main());
    // The backend's error code of a rejection; none for anything else.
    static std::optional<QString> serverErrorCode(std::exception_ptr error);

private:
    template <typename Details>
    Details fill(bool namesDevices) const;

    const ViewModelState& m_state;
    const ViewModelServices& m_services;
};

} // namespace ombrelo
