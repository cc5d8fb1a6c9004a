#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace ombrelo {

// The date form of the template library and the publication receipts: UTC with whole seconds
// ("2024-03-05T14:07:09Z"), written and read in exactly that form.
namespace WholeSecondISO8601 {

QJsonValue encode(const QDateTime& date);
// Throws DecodingError: typeMismatch when not a string, dataCorrupted for any other form.
QDateTime decode(const QJsonValue& value, const QString& codingPath);
QDateTime truncated(const QDateTime& date);

} // namespace WholeSecondISO8601

} // namespace ombrelo
