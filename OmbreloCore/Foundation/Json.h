#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// A document that could not be read: what went wrong and where (a key path like "entries[3].date").
class DecodingError : public AppError {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, QString codingPath, QString description);

    Kind kind() const noexcept { return m_kind; }
    const QString& codingPath() const noexcept { return m_codingPath; }
    const QString& description() const noexcept { return m_description; }

    static DecodingError typeMismatch(const QString& path, const QString& description);
    static DecodingError valueNotFound(const QString& path, const QString& description);
    static DecodingError keyNotFound(const QString& path, const QString& key);
    static DecodingError dataCorrupted(const QString& path, const QString& description);

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
};

namespace Json {

constexpr int kMaxDepth = 256;
constexpr qsizetype kDefaultMaxBytes = 64 * 1024 * 1024;

// Parses bytes from outside: refuses invalid JSON, nesting deeper than kMaxDepth and oversized input.
QJsonDocument parse(const QByteArray& bytes, qsizetype maxBytes = kDefaultMaxBytes);
QJsonObject parseObject(const QByteArray& bytes, qsizetype maxBytes = kDefaultMaxBytes);
// As parseObject, for bytes a reader has already walked and found nested no deeper than
// kMaxDepth: the parsed value is not walked a second time for its depth.
QJsonObject parseObjectWithinDepth(const QByteArray& bytes, qsizetype maxBytes = kDefaultMaxBytes);
// As parse, but also refuses an object that names a key twice (QJsonDocument keeps only one of them
// silently); the error names the key path. The top level must be an object or an array.
QJsonDocument parseStrict(const QByteArray& bytes, qsizetype maxBytes = kDefaultMaxBytes, int maxDepth = kMaxDepth);
// Depth of a value: a scalar is 0, an object or array one more than its deepest child.
int depthOf(const QJsonValue& value);

// Keys come out sorted: QJsonObject keeps them in order. A text holding an unpaired UTF-16 surrogate
// is written with U+FFFD in its place, so every reader (ours refuses "\ud800" alone) reads it back.
QByteArray compact(const QJsonValue& value);
QByteArray pretty(const QJsonValue& value);
// For bytes QJsonDocument wrote itself: each "\uXXXX" escape of an unpaired surrogate becomes
// "\ufffd" in place (same length).
void replaceLoneSurrogateEscapes(QByteArray& written);

// A JSON value whose object members are written in the order they were inserted, for a body whose
// key order is fixed. Scalars (and any QJsonValue given whole) are written as compact() writes them.
class OrderedValue {
public:
    OrderedValue(const QJsonValue& value = QJsonValue()); // a scalar, or a whole value written sorted
    OrderedValue(const QString& text) : OrderedValue(QJsonValue(text)) {}
    OrderedValue(const char* text) : OrderedValue(QJsonValue(QString::fromUtf8(text))) {}
    OrderedValue(bool value) : OrderedValue(QJsonValue(value)) {}
    OrderedValue(int value) : OrderedValue(QJsonValue(value)) {}
    OrderedValue(qint64 value) : OrderedValue(QJsonValue(value)) {}
    OrderedValue(double value) : OrderedValue(QJsonValue(value)) {}

    static OrderedValue object();
    static OrderedValue array();

    // On an object: appends the member, or replaces the value of a key already there in its place.
    OrderedValue& insert(const QString& key, OrderedValue value);
    // On an array: appends the element.
    OrderedValue& append(OrderedValue value);

    bool isObject() const noexcept { return m_kind == Kind::object; }
    bool isArray() const noexcept { return m_kind == Kind::array; }

    QByteArray compact() const;
    QJsonValue toJsonValue() const; // the same value, its keys then sorted

private:
    enum class Kind { scalar, object, array };
    void write(QByteArray& out) const;
    Kind m_kind = Kind::scalar;
    QJsonValue m_scalar;
    std::vector<std::pair<QString, OrderedValue>> m_members;
    std::vector<OrderedValue> m_items;
};

QString uuidString(const QUuid& id);      // upper-case, no braces
QString uuidPathString(const QUuid& id);  // lower-case, no braces, for paths
std::optional<QUuid> parseUuid(QStringView text);
// The same from the bytes of ASCII text (a file's bytes, read without decoding them first).
std::optional<QUuid> parseUuid(QByteArrayView text);

} // namespace Json

QString decodeString(const QJsonValue& value, const QString& path);

// Reads one JSON object with typed accessors that throw DecodingError naming the key path.
// Absent keys and null values are "not present" for the optional accessors.
class JsonReader {
public:
    JsonReader(const QJsonValue& value, QString path = {});
    static JsonReader fromObject(const QJsonObject& object, QString path = {});

    const QJsonObject& object() const noexcept { return m_object; }
    const QString& path() const noexcept { return m_path; }
    QString pathFor(const QString& key) const;

    bool has(const QString& key) const; // present and not null
    QJsonValue value(const QString& key) const; // required, any type

    QString string(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    bool boolean(const QString& key) const;
    std::optional<bool> optionalBoolean(const QString& key) const;
    double number(const QString& key) const;
    std::optional<double> optionalNumber(const QString& key) const;
    qint64 integer(const QString& key) const; // a number without fraction
    std::optional<qint64> optionalInteger(const QString& key) const;
    QUuid uuid(const QString& key) const;
    std::optional<QUuid> optionalUuid(const QString& key) const;
    QDateTime isoDate(const QString& key) const;
    std::optional<QDateTime> optionalIsoDate(const QString& key) const;
    QDateTime referenceDate(const QString& key) const;
    std::optional<QDateTime> optionalReferenceDate(const QString& key) const;
    JsonReader child(const QString& key) const;
    std::optional<JsonReader> optionalChild(const QString& key) const;
    QJsonArray array(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;

    // Decodes every element of an array with decode(value, path).
    template <typename F>
    auto list(const QString& key, F decode) const {
        using T = decltype(decode(QJsonValue(), QString()));
        std::vector<T> out;
        const QJsonArray items = array(key);
        out.reserve(static_cast<std::size_t>(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) out.push_back(decode(items.at(i), elementPath(key, i)));
        return out;
    }
    QString elementPath(const QString& key, qsizetype index) const;

    // Enumerations stored as their raw text: fromWire returns std::nullopt for an unknown text.
    template <typename E, typename F>
    E enumeration(const QString& key, F fromWire) const {
        const QString raw = string(key);
        if (auto parsed = fromWire(raw)) return *parsed;
        throw DecodingError::dataCorrupted(pathFor(key), QStringLiteral("Cannot initialize from invalid value ") + raw);
    }
    template <typename E, typename F>
    std::vector<E> enumerationList(const QString& key, F fromWire) const {
        return list(key, [&](const QJsonValue& value, const QString& path) {
            const QString raw = decodeString(value, path);
            if (auto parsed = fromWire(raw)) return E(*parsed);
            throw DecodingError::dataCorrupted(path, QStringLiteral("Cannot initialize from invalid value ") + raw);
        });
    }
    template <typename E, typename F>
    std::optional<E> optionalEnumeration(const QString& key, F fromWire) const {
        if (!has(key)) return std::nullopt;
        return enumeration<E>(key, fromWire);
    }

private:
    QJsonValue required(const QString& key) const;
    QJsonObject m_object;
    QString m_path;
};

// Reads a scalar array element or top-level value the same way.
QString decodeString(const QJsonValue& value, const QString& path);

} // namespace ombrelo
