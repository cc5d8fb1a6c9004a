#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QUuid>

namespace ombrelo::bench {

// Distinct identifiers by kind and number: "0000000K-0000-4000-8000-00000000000N".
inline QUuid id(int kind, int n) {
    return QUuid(QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

inline const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000LL, Qt::UTC);

// A template for QTemporaryDir on tmpfs where there is one, so file figures are the store's and not the disk's.
inline QString scratchTemplate() {
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/ombrelo-bench-XXXXXX") : QString();
}

} // namespace ombrelo::bench
