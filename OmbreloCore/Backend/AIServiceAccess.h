#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>

namespace ombrelo {

// The lock state of an account's AI features as the backend reports it (inside error bodies).
struct AIServiceAccess {
    enum class Status { available, temporarilyLocked, permanentlyLocked };

    static constexpr double kMaximumRefreshDelaySeconds = 86'400.0;

    Status status = Status::available;
    std::optional<QString> lockedUntil; // ISO-8601 text as sent, kept unparsed

    bool isRestricted() const { return status != Status::available; }
    bool isPermanentlyLocked() const { return status == Status::permanentlyLocked; }
    // The end of a temporary lock, when its text is an internet date-time.
    std::optional<QDateTime> lockedUntilDate() const;

    // How long after `now` the account is to be checked again: for a temporary lock with a readable
    // end, one second after it, at least one second and at most a day; otherwise none.
    std::optional<std::chrono::nanoseconds> refreshDelay(const QDateTime& now) const;

    QJsonObject toJson() const;
    // Throws DecodingError: a missing or unknown "status", or a "locked_until" that is not text.
    static AIServiceAccess fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const AIServiceAccess&, const AIServiceAccess&) = default;
};

QString toWire(AIServiceAccess::Status status);
std::optional<AIServiceAccess::Status> aiServiceAccessStatusFromWire(const QString& raw);

} // namespace ombrelo
