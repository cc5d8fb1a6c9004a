#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>

namespace ombrelo::TimeZones {

// Whether an identifier from outside names a zone of the time-zone database. The identifier is only
// looked up in the list of zone names, never used to reach a file, so "../x" or "/etc/x" are unknown.
bool isKnown(const QString& identifier);

// The zone of a known identifier; std::nullopt for any other text.
std::optional<QTimeZone> zone(const QString& identifier);

// The system's current zone, as it is at the call.
QTimeZone system();

} // namespace ombrelo::TimeZones
