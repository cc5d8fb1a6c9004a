#pragma once

#include "OmbreloCore/Foundation/DateCoding.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace ombrelo {

// How the document that embeds a value writes its dates: most files use ISO-8601 text,
// a few use numbers of seconds since 2001-01-01.
enum class JsonDateForm { iso8601, secondsSinceReferenceDate };

inline QJsonValue encodeDate(const QDateTime& date, JsonDateForm form) {
    return form == JsonDateForm::iso8601 ? OmbriISO8601::encode(date) : QJsonValue(ReferenceDateCoding::encode(date));
}

// Throws DecodingError naming the path.
inline QDateTime decodeDate(const QJsonValue& value, const QString& codingPath, JsonDateForm form) {
    return form == JsonDateForm::iso8601 ? OmbriISO8601::decode(value, codingPath) : ReferenceDateCoding::decode(value, codingPath);
}

} // namespace ombrelo
