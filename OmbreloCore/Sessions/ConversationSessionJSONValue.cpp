#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ombrelo {

namespace {

QJsonValue normalised(const QJsonValue& value) {
    // Integers held by Qt become doubles, so equality and hashing see one kind of number.
    if (value.isDouble()) return QJsonValue(value.toDouble());
    if (value.isUndefined()) return QJsonValue(QJsonValue::Null);
    return value;
}

bool equal(const QJsonValue& a, const QJsonValue& b) {
    if (a.type() != b.type()) return a.isNull() && b.isUndefined() ? true : (a.isUndefined() && b.isNull());
    switch (a.type()) {
    case QJsonValue::Double: return a.toDouble() == b.toDouble();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!equal(x.at(i), y.at(i))) return false;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.size() != y.size()) return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            auto other = y.constFind(it.key());
            if (other == y.constEnd() || !equal(it.value(), other.value())) return false;
        }
        return true;
    }
    default: return a == b;
    }
}

} // namespace

ConversationSessionJSONValue::ConversationSessionJSONValue(QJsonValue value) : m_value(normalised(value)) {}

QByteArray ConversationSessionJSONValue::encoded() const { return Json::compact(m_value); }

ConversationSessionJSONValue ConversationSessionJSONValue::decode(const QByteArray& bytes) {
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        // A scalar: parse it inside an array, the only way QJsonDocument reads one.
        const QJsonDocument wrapped = Json::parse('[' + bytes + ']');
        const QJsonArray items = wrapped.array();
        if (items.size() != 1) throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
        return ConversationSessionJSONValue(items.at(0));
    }
    const QJsonDocument document = Json::parse(bytes);
    return ConversationSessionJSONValue(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

bool operator==(const ConversationSessionJSONValue& a, const ConversationSessionJSONValue& b) {
    return equal(a.m_value, b.m_value);
}

} // namespace ombrelo
