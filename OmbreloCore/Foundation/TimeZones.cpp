#include "OmbreloCore/Foundation/TimeZones.h"

#include <QFile>
#include <QSet>

namespace ombrelo::TimeZones {

namespace {

// The system's own list of zones, widened by the database's link names (Asia/Calcutta, Etc/UTC,
// US/Pacific ...), which QTimeZone resolves but does not list. Built once per process.
const QSet<QByteArray>& knownIdentifiers() {
    static const QSet<QByteArray> known = [] {
        QSet<QByteArray> out;
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) out.insert(id);
        QFile database(QStringLiteral("/usr/share/zoneinfo/tzdata.zi"));
        if (database.open(QIODevice::ReadOnly)) {
            while (!database.atEnd()) {
                const QByteArray line = database.readLine().trimmed();
                // "Z <name> ..." defines a zone; "L <target> <name>" adds a link name.
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() >= 2 && parts[0] == "Z") out.insert(parts[1]);
                if (parts.size() >= 3 && parts[0] == "L") out.insert(parts[2]);
            }
        }
        return out;
    }();
    return known;
}

} // namespace

bool isKnown(const QString& identifier) {
    if (identifier.isEmpty() || identifier.size() > 256) return false;
    return knownIdentifiers().contains(identifier.toUtf8());
}

std::optional<QTimeZone> zone(const QString& identifier) {
    if (!isKnown(identifier)) return std::nullopt;
    QTimeZone z(identifier.toUtf8());
    if (!z.isValid()) return std::nullopt;
    return z;
}

QTimeZone system() { return QTimeZone::systemTimeZone(); }

} // namespace ombrelo::TimeZones
