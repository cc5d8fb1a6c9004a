/*
 * Reads and writes the access state of the AI service and works out how long to wait before asking
 * again during a temporary lock. fromJson() keeps the lock's end as text, lockedUntilDate() parses
 * it on demand, and refreshDelay() turns it into a bounded wait.
 */
#include "OmbreloCore/Backend/AIServiceAccess.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <cmath>

namespace ombrelo {

QString toWire(AIServiceAccess::Status status) {
    switch (status) {
    case AIServiceAccess::Status::available: return QStringLiteral("available");
    case AIServiceAccess::Status::temporarilyLocked: return QStringLiteral("temporarily_locked");
    case AIServiceAccess::Status::permanentlyLocked: return QStringLiteral("permanently_locked");
    }
    return {};
}

// Matches exactly, case included, and must be kept in step with toWire().
std::optional<AIServiceAccess::Status> aiServiceAccessStatusFromWire(const QString& raw) {
    if (raw == u"available") return AIServiceAccess::Status::available;
    if (raw == u"temporarily_locked") return AIServiceAccess::Status::temporarilyLocked;
    if (raw == u"permanently_locked") return AIServiceAccess::Status::permanentlyLocked;
    return std::nullopt;
}

std::optional<QDateTime> AIServiceAccess::lockedUntilDate() const {
    if (!lockedUntil) return std::nullopt;
    // Full date, "T", full time, then "Z" or an offset with a colon; fractional seconds optional.
    return OmbriISO8601::parse(*lockedUntil);
}

std::optional<std::chrono::nanoseconds> AIServiceAccess::refreshDelay(const QDateTime& now) const {
    if (status != Status::temporarilyLocked) return std::nullopt;
    // A lock without an end, or with one that does not parse, gives no delay.
    const auto until = lockedUntilDate();
    if (!until) return std::nullopt;
    // The extra second puts the refresh after the lock's end: 30 seconds left give 31. A lock that
    // ended 5 seconds ago gives -4, which is raised to 1.
    const double seconds = static_cast<double>(now.msecsTo(*until)) / 1000.0 + 1.0;
    const double delay = seconds < 1.0 ? 1.0 : std::min(seconds, kMaximumRefreshDelaySeconds);
    // Limiting the wait first matters for the cast, as 64 bits of nanoseconds hold only about 292
    // years.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(delay * 1'000'000'000.0));
}

QJsonObject AIServiceAccess::toJson() const {
    QJsonObject out{{QStringLiteral("status"), toWire(status)}};
    if (lockedUntil) out.insert(QStringLiteral("locked_until"), *lockedUntil);
    return out;
}

AIServiceAccess AIServiceAccess::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    AIServiceAccess access;
    access.status = reader.enumeration<Status>(QStringLiteral("status"), aiServiceAccessStatusFromWire);
    access.lockedUntil = reader.optionalString(QStringLiteral("locked_until"));
    return access;
}

} // namespace ombrelo
