#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace ombrelo {

// A free JSON value kept inside a saved output: bool, number, string, array, object or null.
// Every number is a double; objects have no member order. Values come from the backend and from
// imported archives, so nesting is capped: no value deeper than maximumDepth can exist, which
// keeps decoding, encoding, comparing and destroying one within a bounded stack.
class ConversationSessionJSONValue {
public:
    enum class Kind { bool_, number, string, array, object, null };
    using Array = std::vector<ConversationSessionJSONValue>;
    using Object = std::map<QString, ConversationSessionJSONValue>;

    // A scalar is 0 deep; an array or object one more than its deepest member.
    static constexpr int maximumDepth = 256;

    ConversationSessionJSONValue() = default; // null
    // Throws DecodingError (data corrupted) when the value is nested deeper than maximumDepth.
    explicit ConversationSessionJSONValue(const QJsonValue& value);

    static ConversationSessionJSONValue boolean(bool value);
    static ConversationSessionJSONValue number(double value);
    static ConversationSessionJSONValue string(QString value);
    // Throw DecodingError (data corrupted) when the result would be deeper than maximumDepth.
    static ConversationSessionJSONValue array(Array items);
    static ConversationSessionJSONValue object(Object members);
    static ConversationSessionJSONValue null() { return {}; }

    Kind kind() const noexcept;
    int depth() const noexcept { return m_depth; }
    bool isNull() const noexcept { return kind() == Kind::null; }
    bool toBool() const;      // false unless a bool
    double toDouble() const;  // 0 unless a number
    QString toString() const; // empty unless a string
    const Array& toArray() const;   // empty unless an array
    const Object& toObject() const; // empty unless an object

    QJsonValue json() const;
    // One JSON value as compact text, keys sorted.
    QByteArray encoded() const;
    // Reads one JSON value; a bare scalar at the top is accepted. Throws DecodingError.
    static ConversationSessionJSONValue decode(const QByteArray& bytes);

    friend bool operator==(const ConversationSessionJSONValue& a, const ConversationSessionJSONValue& b);
    friend bool operator!=(const ConversationSessionJSONValue& a, const ConversationSessionJSONValue& b) { return !(a == b); }

private:
    using Storage = std::variant<std::monostate, bool, double, QString, std::shared_ptr<const Array>, std::shared_ptr<const Object>>;
    Storage m_storage;
    int m_depth = 0;
};

} // namespace ombrelo
