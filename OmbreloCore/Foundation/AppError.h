#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ombrelo {

// Base of every failure the system throws: a domain, a code, and a message that is
// safe to show or send (no user content). The source is the lower-level cause, if any.
class AppError : public std::exception {
public:
    AppError(QString domain, int code, QString message, std::exception_ptr source = nullptr);

    const QString& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    const QString& message() const noexcept { return m_message; }
    std::exception_ptr source() const noexcept { return m_source; }

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_message;
    std::exception_ptr m_source;
    std::string m_what;
};

// One error enumeration of the system: the case travels with the exception.
template <typename Case>
class TypedAppError : public AppError {
public:
    TypedAppError(Case kase, QString domain, int code, QString message, std::exception_ptr source = nullptr)
        : AppError(std::move(domain), code, std::move(message), std::move(source)), m_case(kase) {}
    Case kind() const noexcept { return m_case; }

private:
    Case m_case;
};

// Thrown where a cancelled task stops; callers treat it as "no result", never as a failure to show.
class CancellationError : public AppError {
public:
    CancellationError();
};

// The message of any exception, for logs and status lines.
QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);

} // namespace ombrelo
