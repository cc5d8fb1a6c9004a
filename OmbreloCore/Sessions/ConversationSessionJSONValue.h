#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace ombrelo {

// A free JSON value kept inside a saved output (bool, number, string, array, object or null).
// Every number is a double; objects have no member order.
class ConversationSessionJSONValue {
public:
    ConversationSessionJSONValue() = default; // null
    explicit ConversationSessionJSONValue(QJsonValue value);

    const QJsonValue& json() const noexcept { return m_value; }

    // One JSON value as compact text (no key order promised).
    QByteArray encoded() const;
    // Reads one JSON value; a bare scalar at the top is accepted. Throws DecodingError.
    static ConversationSessionJSONValue decode(const QByteArray& bytes);

    friend bool operator==(const ConversationSessionJSONValue& a, const ConversationSessionJSONValue& b);

private:
    QJsonValue m_value{QJsonValue::Null};
};

} // namespace ombrelo
