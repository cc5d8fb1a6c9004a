#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ombrelo {

// One term pair that a translation is to respect: the term as written in the phrase's
// language, and the term the translation is to use.
struct TranslationGlossaryEntry {
    QString sourceTerm;
    QString targetTerm;

    // {"source_term": ..., "target_term": ...}
    QJsonObject toJson() const;
    // Both keys required; throws DecodingError naming the path.
    static TranslationGlossaryEntry fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const TranslationGlossaryEntry&, const TranslationGlossaryEntry&) = default;
};

} // namespace ombrelo
