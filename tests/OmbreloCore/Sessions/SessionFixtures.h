#pragma once

#include "OmbreloCore/Foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>

namespace ombrelo::test::sessions {

inline QUuid uuid(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

inline QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + static_cast<qint64>(seconds * 1000), Qt::UTC);
}

inline QJsonObject object(const char* json) { return Json::parseObject(QByteArray(json)); }

// The decoding error a call throws; fails the test when it throws nothing.
inline DecodingError decodingError(const std::function<void()>& f) {
    try {
        f();
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a decoding error";
    return DecodingError::dataCorrupted({}, {});
}

inline QString repeated(const QString& unit, int count) { return unit.repeated(count); }

} // namespace ombrelo::test::sessions
