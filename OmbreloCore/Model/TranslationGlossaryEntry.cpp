/*
 * Converts a glossary pair to and from a JSON object; both directions spell the same two keys, so
 * a key changed in one must change in the other.
 */
#include "OmbreloCore/Model/TranslationGlossaryEntry.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

QJsonObject TranslationGlossaryEntry::toJson() const {
    return QJsonObject{{QStringLiteral("source_term"), sourceTerm}, {QStringLiteral("target_term"), targetTerm}};
}

TranslationGlossaryEntry TranslationGlossaryEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    return {reader.string(QStringLiteral("source_term")), reader.string(QStringLiteral("target_term"))};
}

} // namespace ombrelo
