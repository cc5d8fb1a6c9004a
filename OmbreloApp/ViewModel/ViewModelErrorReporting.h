#pragma once

#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QString>
#include <exception>

namespace ombrelo {

// Where the view model's failures are reported. Never throws.
class ViewModelErrorReporting {
public:
    virtual ~ViewModelErrorReporting() = default;
    virtual void submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                        bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context) = 0;
};

// The process's error reporter, once the composition root has installed one; until then nothing.
class SharedErrorReporting final : public ViewModelErrorReporting {
public:
    void submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context) override {
        if (AppErrorReporter* reporter = AppErrorReporter::sharedIfInstalled())
            reporter->submit(error, operation, category, severity, includesDetailedDiagnostics, context);
    }
};

} // namespace ombrelo
