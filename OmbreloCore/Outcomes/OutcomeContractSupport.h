#pragma once

#include "OmbreloCore/Foundation/Text.h"

#include <QDateTime>
#include <QString>
#include <cstdlib>
#include <optional>

// Small rules every outcome record shares: bounded texts and the 0.01-second time tolerance.
namespace ombrelo::OutcomeContractSupport {

// Trimmed, then cut to the first limit scalars; absent when nothing is left.
inline std::optional<QString> bounded(const std::optional<QString>& value, qsizetype limit) {
    if (!value) return std::nullopt;
    QString text = Text::scalarPrefix(Text::trimmed(*value), limit);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

inline bool exceeds(const std::optional<QString>& value, qsizetype limit) {
    // Cheap first: UTF-16 length bounds the scalar count from above.
    return value && value->size() > limit && Text::scalarCount(*value) > limit;
}
inline bool exceeds(const QString& value, qsizetype limit) { return value.size() > limit && Text::scalarCount(value) > limit; }

// At most 0.01 s apart; instants are kept to the millisecond.
inline bool withinTolerance(const QDateTime& a, const QDateTime& b) {
    return std::llabs(a.toMSecsSinceEpoch() - b.toMSecsSinceEpoch()) <= 10;
}

} // namespace ombrelo::OutcomeContractSupport
