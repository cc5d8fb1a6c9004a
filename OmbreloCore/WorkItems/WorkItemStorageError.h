/*
 * Declares an error that outside code creates through the named factories, since the constructor
 * is private.
 */
#pragma once

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// A stored work-item or review document that cannot be used.
class WorkItemStorageError : public AppError {
public:
    // The order matters: the position of a case is its error code.
    enum class Case { unsupportedSchema, invalidRelationship };

    static WorkItemStorageError unsupportedSchema(qint64 version);
    static WorkItemStorageError invalidRelationship();

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }

    // The message is left out; case and version decide equality.
    friend bool operator==(const WorkItemStorageError& a, const WorkItemStorageError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version;
    }

private:
    WorkItemStorageError(Case kase, qint64 version, const QString& message);
    Case m_case;
    qint64 m_version;
};

} // namespace ombrelo
