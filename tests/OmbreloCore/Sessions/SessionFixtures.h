#pragma once

#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>

namespace ombrelo::test::sessions {

// One entity whatever fixture namespace a file opens, so files compiled together agree.
using ombrelo::test::at;
using ombrelo::test::uuid;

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
