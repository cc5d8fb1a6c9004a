#pragma once

namespace ombrelo {

// An error that may ask the error reporter to leave it out (an expected state, not a fault).
class AppErrorReportSuppressing {
public:
    virtual ~AppErrorReportSuppressing() = default;
    virtual bool suppressesErrorReport() const = 0;
};

} // namespace ombrelo
