#pragma once

#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QString>
#include <exception>

namespace ombrelo {

// Where the view model's failures are reported (the process's error reporter). Never throws.
class ViewModelErrorReporting {
public:
    virtual ~ViewModelErrorReporting() = default;
    // category and severity are the report's wire texts ("speech", "error").
    virtual void submit(std::exception_ptr error, const QString& operation, const QString& category, const QString& severity,
                        bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context) = 0;
};

} // namespace ombrelo
