/*
 * Reads and writes JSON under tighter rules than Qt's parser alone: a size cap, no escape for half
 * a surrogate pair and, in the strict parse, no key twice in one object. Bytes pass through a
 * parse function into a document or object, and JsonReader then takes typed members out of it,
 * carrying a dotted path for its errors. Failures surface as DecodingError. On the way out, text
 * made by Qt is repaired where it holds a lone surrogate escape, while OrderedValue writes members
 * in the order they were inserted, which a QJsonObject does not keep.
 */
#include "OmbreloCore/Foundation/Json.h"

#include "OmbreloCore/Foundation/DateCoding.h"

#include <QJsonParseError>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ombrelo {

// The base class is built first, so it reads the path and the description before the members below
// move them away. The error code is the kind plus one, and the message reads like "items[2].id:
// Expected a string.", or just the description when the path is empty.
DecodingError::DecodingError(Kind kind, QString codingPath, QString description)
    : AppError(QStringLiteral("dev.ombrelo.decoding"), static_cast<int>(kind) + 1,
               codingPath.isEmpty() ? description : codingPath + QStringLiteral(": ") + description),
      m_kind(kind), m_codingPath(std::move(codingPath)), m_description(std::move(description)) {}

DecodingError DecodingError::typeMismatch(const QString& path, const QString& description) {
    return DecodingError(Kind::typeMismatch, path, description);
}
DecodingError DecodingError::valueNotFound(const QString& path, const QString& description) {
    return DecodingError(Kind::valueNotFound, path, description);
}
DecodingError DecodingError::keyNotFound(const QString& path, const QString& key) {
    return DecodingError(Kind::keyNotFound, path, QStringLiteral("No value associated with key \"%1\".").arg(key));
}
DecodingError DecodingError::dataCorrupted(const QString& path, const QString& description) {
    return DecodingError(Kind::dataCorrupted, path, description);
}

namespace Json {

namespace {

[[noreturn]] void invalidJson() { throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON.")); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" escape starting at p, or -1 when there is none.
int escapedUnit(const char* p, const char* end) {
    // An escape takes six bytes, so a start at or near the end simply counts as no escape. Callers
    // rely on this when they look six bytes ahead for the second half of a pair.
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Qt reads "\ud800" alone as half a character; a text holding one is no Unicode text. Backslashes
// stand only inside strings in valid JSON, and no UTF-8 sequence holds the byte of one, so the
// escapes can be walked without following the strings.
void refuseUnpairedSurrogateEscapes(const QByteArray& bytes) {
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    // At the end of the text the length is 0, memchr finds nothing and the loop stops.
    while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        const int unit = escapedUnit(p, end);
        if (unit < 0) {
            p += std::min<std::ptrdiff_t>(2, end - p); // another escape; the parser judges it
            continue;
        }
        // A low half met here stands alone, because a proper pair is stepped over as a whole
        // below.
        if (unit >= 0xDC00 && unit <= 0xDFFF) invalidJson();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapedUnit(p + 6, end);
            if (low < 0xDC00 || low > 0xDFFF) invalidJson();
            p += 12;
            continue;
        }
        p += 6;
    }
}

} // namespace

// Counts nested containers: a scalar is 0, [] is 1 and {"a":[1]} is 2. It recurses once per level,
// so its stack use grows with the nesting of the value.
int depthOf(const QJsonValue& value) {
    int deepest = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) deepest = std::max(deepest, depthOf(it.value()));
        return deepest + 1;
    }
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) deepest = std::max(deepest, depthOf(item));
        return deepest + 1;
    }
    return 0;
}

QJsonDocument parse(const QByteArray& bytes, qsizetype maxBytes) {
    // Checked before parsing, so oversized input costs no parsing time or memory.
    if (bytes.size() > maxBytes)
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is too large."));
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) invalidJson();
    // Has to follow the successful parse, because the walk takes it for granted that backslashes
    // stand only inside strings.
    refuseUnpairedSurrogateEscapes(bytes);
    // A parsed document has an object or an array at its root, so what is not an object is taken
    // as an array.
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (depthOf(root) > kMaxDepth)
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is nested too deeply."));
    return document;
}

QJsonObject parseObject(const QByteArray& bytes, qsizetype maxBytes) {
    const QJsonDocument document = parse(bytes, maxBytes);
    if (!document.isObject()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
    return document.object();
}

QJsonObject parseObjectWithinDepth(const QByteArray& bytes, qsizetype maxBytes) {
    if (bytes.size() > maxBytes)
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is too large."));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) invalidJson();
    // Runs on the original bytes, since the escapes can no longer be told apart once Qt has
    // decoded the strings.
    refuseUnpairedSurrogateEscapes(bytes);
    if (!document.isObject()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
    return document.object();
}

static QJsonDocument asDocument(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject());
    if (value.isArray()) return QJsonDocument(value.toArray());
    // Scalars have no document form; wrap and strip.
    return QJsonDocument(QJsonArray{value});
}

void replaceLoneSurrogateEscapes(QByteArray& written) {
    // The search resumes at the updated position, so text already handled is not looked at again.
    for (qsizetype at = written.indexOf('\\'); at >= 0; at = written.indexOf('\\', at)) {
        // The pointers are taken afresh each round, because the replacement below may move the
        // buffer.
        const char* const p = written.constData() + at;
        const char* const end = written.constData() + written.size();
        const int unit = escapedUnit(p, end);
        if (unit < 0) {
            at += 2; // another escape, a backslash itself among them
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Only a high half followed directly by a low half is kept. A high half with another
            // partner falls through and is replaced alone, and the partner is judged in the next
            // round.
            const int low = escapedUnit(p + 6, end);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 12;
                continue;
            }
        }
        // The replacement is six bytes long like the escape it covers, so the text keeps its
        // length and the step below lands right behind it.
        if (unit >= 0xD800 && unit <= 0xDFFF) written.replace(at, 6, "\\ufffd", 6);
        at += 6;
    }
}

QByteArray compact(const QJsonValue& value) {
    QByteArray out = asDocument(value).toJson(QJsonDocument::Compact);
    // The number 5 was written as [5]; dropping the first and last byte leaves 5.
    if (!value.isObject() && !value.isArray()) out = out.mid(1, out.size() - 2);
    replaceLoneSurrogateEscapes(out);
    return out;
}

QByteArray pretty(const QJsonValue& value) {
    // A scalar has nothing to indent. It also comes without the line break that Qt puts after an
    // indented object or array.
    if (!value.isObject() && !value.isArray()) return compact(value);
    QByteArray out = asDocument(value).toJson(QJsonDocument::Indented);
    replaceLoneSurrogateEscapes(out);
    return out;
}

// The value is held as it is. A QJsonObject wrapped this way is written by Qt in its own key
// order, so members whose order matters have to be inserted one by one into object().
OrderedValue::OrderedValue(const QJsonValue& value) : m_scalar(value) {}

OrderedValue OrderedValue::object() {
    OrderedValue out;
    out.m_kind = Kind::object;
    return out;
}

OrderedValue OrderedValue::array() {
    OrderedValue out;
    out.m_kind = Kind::array;
    return out;
}

OrderedValue& OrderedValue::insert(const QString& key, OrderedValue value) {
    // The assertion is gone in release builds, so callers must not insert into a scalar or an
    // array: write() would leave the member out.
    Q_ASSERT(m_kind == Kind::object);
    // A repeated key replaces the value but keeps its first place: inserting a, b and a again
    // writes a with the new value, then b. This also keeps a key from being written twice. The
    // search is linear, so building a very large object this way is slow.
    for (auto& member : m_members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    m_members.emplace_back(key, std::move(value));
    return *this;
}

OrderedValue& OrderedValue::append(OrderedValue value) {
    Q_ASSERT(m_kind == Kind::array);
    m_items.push_back(std::move(value));
    return *this;
}

// Appends to one shared buffer through the whole tree, so nested values are not built as separate
// texts and copied upwards.
void OrderedValue::write(QByteArray& out) const {
    switch (m_kind) {
    case Kind::scalar: out += Json::compact(m_scalar); return;
    case Kind::object:
        out += '{';
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            if (i > 0) out += ',';
            // The key goes through the same writer as a string value, which gives it quotes,
            // escapes and the surrogate repair.
            out += Json::compact(QJsonValue(m_members[i].first));
            out += ':';
            m_members[i].second.write(out);
        }
        out += '}';
        return;
    case Kind::array:
        out += '[';
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (i > 0) out += ',';
            m_items[i].write(out);
        }
        out += ']';
        return;
    }
}

QByteArray OrderedValue::compact() const {
    QByteArray out;
    write(out);
    return out;
}

// The insertion order is lost here, as QJsonObject sorts its keys; use compact() where the order
// matters.
QJsonValue OrderedValue::toJsonValue() const {
    switch (m_kind) {
    case Kind::scalar: return m_scalar;
    case Kind::object: {
        QJsonObject out;
        for (const auto& [key, value] : m_members) out.insert(key, value.toJsonValue());
        return out;
    }
    case Kind::array: {
        QJsonArray out;
        for (const OrderedValue& item : m_items) out.append(item.toJsonValue());
        return out;
    }
    }
    return {};
}

// Two spellings of one id, upper case here and lower case for paths. They differ as text, so
// compare ids as QUuid; parseUuid() reads both.
QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
QString uuidPathString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

namespace {

// The plain 36-character form only: no braces, no other spellings. Read digit by digit (hex in either
// case, dashes in their four places): QUuid's own reading went through a copy of the text, a sixth of
// reading the library's index.
template <typename Unit>
std::optional<QUuid> uuidFromUnits(const Unit* text, qsizetype size) {
    // With the size fixed at 36 and four places held by dashes, exactly 32 digits remain, which
    // fill the 16 bytes without running over.
    if (size != 36) return std::nullopt;
    std::array<char, 16> bytes{};
    int nibble = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        const auto c = static_cast<char16_t>(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return std::nullopt;
            continue;
        }
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Two digits share a byte, the high one first: for 3f the 3 is stored as 0x30, and the f
        // is then added to make 0x3f.
        bytes[static_cast<std::size_t>(nibble / 2)] = static_cast<char>(bytes[static_cast<std::size_t>(nibble / 2)] | (nibble % 2 ? digit : digit << 4));
        ++nibble;
    }
    // The bytes are in the order in which the text shows them, which is the order RFC 4122 uses.
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text) { return uuidFromUnits(text.utf16(), text.size()); }

std::optional<QUuid> parseUuid(QByteArrayView text) {
    // Read as unsigned so that a byte such as 0xC3 widens to 0x00C3 and not to 0xFFC3; either way
    // it is no digit.
    return uuidFromUnits(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace Json

// Throws unless the value is an object, so a reader that exists has an object behind it, even if
// an empty one.
JsonReader::JsonReader(const QJsonValue& value, QString path) : m_path(std::move(path)) {
    if (!value.isObject()) throw DecodingError::typeMismatch(m_path, QStringLiteral("Expected an object."));
    m_object = value.toObject();
}

JsonReader JsonReader::fromObject(const QJsonObject& object, QString path) { return JsonReader(QJsonValue(object), std::move(path)); }

// Under the path items[2], the key id gives items[2].id; at the root the key stands alone without
// a leading dot.
QString JsonReader::pathFor(const QString& key) const { return m_path.isEmpty() ? key : m_path + u'.' + key; }

QString JsonReader::elementPath(const QString& key, qsizetype index) const {
    return pathFor(key) + u'[' + QString::number(index) + u']';
}

// A null counts as absent, so the optional readers return nothing for it, just as for a missing
// key. A value of the wrong type counts as present, and those readers still throw for it.
bool JsonReader::has(const QString& key) const {
    auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it.value().isNull() && !it.value().isUndefined();
}

QJsonValue JsonReader::required(const QString& key) const {
    auto it = m_object.constFind(key);
    // A missing key is reported at the path of the object that lacks it, with the key in the
    // message. A null is reported at the member's own path.
    if (it == m_object.constEnd()) throw DecodingError::keyNotFound(m_path, key);
    if (it.value().isNull()) throw DecodingError::valueNotFound(pathFor(key), QStringLiteral("Expected a value but found null."));
    return it.value();
}

QJsonValue JsonReader::value(const QString& key) const { return required(key); }

QString decodeString(const QJsonValue& value, const QString& path) {
    if (!value.isString()) throw DecodingError::typeMismatch(path, QStringLiteral("Expected a string."));
    return value.toString();
}

QString JsonReader::string(const QString& key) const { return decodeString(required(key), pathFor(key)); }

std::optional<QString> JsonReader::optionalString(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return string(key);
}

bool JsonReader::boolean(const QString& key) const {
    const QJsonValue v = required(key);
    if (!v.isBool()) throw DecodingError::typeMismatch(pathFor(key), QStringLiteral("Expected a Boolean."));
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return boolean(key);
}

double JsonReader::number(const QString& key) const {
    const QJsonValue v = required(key);
    if (!v.isDouble()) throw DecodingError::typeMismatch(pathFor(key), QStringLiteral("Expected a number."));
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return number(key);
}

// JSON numbers arrive as doubles, so 3.0 is accepted as 3 while 3.5 is refused. The bound is 2 to
// the power of 53, up to which a double holds every whole number exactly; the bound itself still
// passes. It also keeps the cast within the range of qint64.
qint64 JsonReader::integer(const QString& key) const {
    const double d = number(key);
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.007199254740992e15)
        throw DecodingError::dataCorrupted(pathFor(key), QStringLiteral("Expected an integer."));
    return static_cast<qint64>(d);
}

std::optional<qint64> JsonReader::optionalInteger(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return integer(key);
}

QUuid JsonReader::uuid(const QString& key) const {
    const QString text = string(key);
    // Tells a wrong type from wrong content: a number has already failed in string() as a type
    // mismatch, and a malformed text becomes corrupted data below.
    if (auto id = Json::parseUuid(text)) return *id;
    throw DecodingError::dataCorrupted(pathFor(key), QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

std::optional<QUuid> JsonReader::optionalUuid(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return uuid(key);
}

// Takes dates stored as text, while referenceDate() takes numbers; a value in the other form
// throws a type mismatch.
QDateTime JsonReader::isoDate(const QString& key) const { return OmbriISO8601::decode(required(key), pathFor(key)); }

std::optional<QDateTime> JsonReader::optionalIsoDate(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return isoDate(key);
}

QDateTime JsonReader::referenceDate(const QString& key) const { return ReferenceDateCoding::decode(required(key), pathFor(key)); }

std::optional<QDateTime> JsonReader::optionalReferenceDate(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return referenceDate(key);
}

// Hands the extended path on, so errors from deep inside still name the full way from the root.
JsonReader JsonReader::child(const QString& key) const { return JsonReader(required(key), pathFor(key)); }

std::optional<JsonReader> JsonReader::optionalChild(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return child(key);
}

QJsonArray JsonReader::array(const QString& key) const {
    const QJsonValue v = required(key);
    if (!v.isArray()) throw DecodingError::typeMismatch(pathFor(key), QStringLiteral("Expected an array."));
    return v.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) const {
    if (!has(key)) return std::nullopt;
    return array(key);
}

} // namespace ombrelo

namespace ombrelo::Json {

namespace {

// A syntax pass that sees what QJsonDocument hides: the same key twice in one object.
// Recursion is bounded by maxDepth, so hostile nesting cannot exhaust the stack.
class StrictScanner {
    // Where the scanner stands, kept as a chain of frames; the text is only built for an error.
    struct PathNode {
        // Frames live on the stack of the object() and array() calls that are still running, and
        // each points to its caller's frame. They must not be kept after those calls return.
        const PathNode* parent;
        const QString* key; // null for an array element
        qsizetype index;
    };

    // Renders the parents first, so the frames for items, 2 and id give items[2].id. The root has
    // no frame and gives an empty text.
    static QString render(const PathNode* node) {
        if (!node) return {};
        QString head = render(node->parent);
        if (node->key) return head.isEmpty() ? *node->key : head + u'.' + *node->key;
        return head + u'[' + QString::number(node->index) + u']';
    }

public:
    // Keeps plain pointers into the bytes, which must stay alive and unchanged until run() is
    // done.
    StrictScanner(const QByteArray& bytes, int maxDepth)
        : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()), m_maxDepth(maxDepth) {}

    void run() {
        skipSpace();
        // A bare scalar at the root is refused, even though JSON itself allows one.
        if (m_p == m_end || (*m_p != '{' && *m_p != '[')) invalid();
        value(0, nullptr);
        skipSpace();
        // Refuses a second value or stray text after the first, as in {} {}.
        if (m_p != m_end) invalid();
    }

private:
    [[noreturn]] static void invalid() {
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }

    void expect(char c) {
        skipSpace();
        if (m_p == m_end || *m_p != c) invalid();
        ++m_p;
    }

    // The depth is the number of containers open around this value; only a further bracket adds
    // one. With a limit of 1, [1] passes, while the inner array of [[1]] gets depth 2 and is
    // refused.
    void value(int depth, const PathNode* path) {
        skipSpace();
        if (m_p == m_end) invalid();
        switch (*m_p) {
        case '{': object(depth + 1, path); return;
        case '[': array(depth + 1, path); return;
        case '"': string(nullptr); return;
        case 't': literal("true"); return;
        case 'f': literal("false"); return;
        case 'n': literal("null"); return;
        // Whatever starts no other kind of value ends up here, and number() refuses it unless it
        // begins with a digit or a minus.
        default: number(); return;
        }
    }

    // Checks just the letters of the word. For truex the x is left standing and is refused by
    // whoever looks for the next comma or bracket.
    void literal(const char* word) {
        for (const char* w = word; *w; ++w, ++m_p)
            if (m_p == m_end || *m_p != *w) invalid();
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void number() {
        if (m_p != m_end && *m_p == '-') ++m_p;
        if (m_p == m_end) invalid();
        // Nothing more is taken after a leading zero, so in 01 the 1 is left over and refused by
        // the caller.
        if (*m_p == '0') {
            ++m_p;
        } else if (digit(*m_p)) {
            while (m_p != m_end && digit(*m_p)) ++m_p;
        } else {
            invalid();
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            // At least one digit must follow the point, so 1. is refused; the exponent below has
            // the same rule.
            if (m_p == m_end || !digit(*m_p)) invalid();
            while (m_p != m_end && digit(*m_p)) ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p == m_end || !digit(*m_p)) invalid();
            while (m_p != m_end && digit(*m_p)) ++m_p;
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Walks a string; when out is given, decodes it (keys only: values are skipped unread).
    void string(QString* out) {
        ++m_p; // opening quote
        const char* start = m_p;
        bool escaped = false;
        while (true) {
            if (m_p == m_end) invalid();
            // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and do not fall under
            // the control character test below.
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') break;
            if (c < 0x20) invalid();
            if (c == '\\') {
                escaped = true;
                ++m_p;
                if (m_p == m_end) invalid();
                const char e = *m_p;
                if (e == 'u') {
                    // Ends on the last hex digit, not behind it; the common step at the end of the
                    // loop moves past it.
                    for (int i = 0; i < 4; ++i) {
                        ++m_p;
                        if (m_p == m_end || hex(*m_p) < 0) invalid();
                    }
                } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                    // strchr also matches the null that ends its list, so a null byte in the data
                    // needs the test of its own.
                    invalid();
                }
            }
            ++m_p;
        }
        const char* stop = m_p;
        ++m_p; // closing quote
        if (!out) return;
        // Without escapes the bytes are the text, and one conversion does.
        if (!escaped) {
            *out = QString::fromUtf8(start, stop - start);
            return;
        }
        QString decoded;
        for (const char* q = start; q < stop;) {
            if (*q != '\\') {
                const char* run = q;
                while (q < stop && *q != '\\') ++q;
                decoded += QString::fromUtf8(run, q - run);
                continue;
            }
            ++q;
            switch (*q) {
            case 'b': decoded += QChar(0x08); break;
            case 'f': decoded += QChar(0x0C); break;
            case 'n': decoded += QChar(0x0A); break;
            case 'r': decoded += QChar(0x0D); break;
            case 't': decoded += QChar(0x09); break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 1; i <= 4; ++i) unit = static_cast<char16_t>(unit * 16 + hex(q[i]));
                // Units are added one at a time, so the two halves of a pair end up side by side
                // and form one character.
                decoded += QChar(unit);
                q += 4;
                break;
            }
            // The quote, the backslash and the slash stand for themselves.
            default: decoded += QLatin1Char(*q); break;
            }
            ++q;
        }
        *out = decoded;
    }

    // Steps past an opening bracket; false when the object or array is empty.
    bool enterContainer(char close, int depth, const PathNode* path) {
        // Refused before anything inside is read, so the recursion goes no deeper than the limit.
        // The path names the container that is one level too deep.
        if (depth > m_maxDepth) throw DecodingError::dataCorrupted(render(path), QStringLiteral("The given data is nested too deeply."));
        ++m_p;
        skipSpace();
        // Only here may a closing bracket follow directly. After a comma a member or element is
        // required, so [] passes and [1,] does not.
        if (m_p != m_end && *m_p == close) {
            ++m_p;
            return false;
        }
        return true;
    }

    // After a member or element: true when a comma brings another, false past the closing bracket.
    bool moreItems(char close) {
        skipSpace();
        if (m_p == m_end) invalid();
        if (*m_p == ',') {
            ++m_p;
            return true;
        }
        if (*m_p == close) {
            ++m_p;
            return false;
        }
        invalid();
    }

    void object(int depth, const PathNode* path) {
        if (!enterContainer('}', depth, path)) return;
        // Our documents have a few keys per object; a hash set takes over for large hostile ones.
        std::vector<QString> few;
        // The first 16 different keys are searched in the vector. The 17th finds it full, copies
        // them into the set, and from then on only the set is used, which keeps the cost per key
        // low.
        QSet<QString> many;
        while (true) {
            skipSpace();
            if (m_p == m_end || *m_p != '"') invalid();
            QString key;
            string(&key);
            // Points to the local key, which therefore has to stay unchanged until value() below
            // has returned.
            const PathNode here{path, &key, 0};
            bool seen;
            if (many.isEmpty() && few.size() < 16) {
                seen = std::find(few.begin(), few.end(), key) != few.end();
                if (!seen) few.push_back(key);
            } else {
                if (many.isEmpty()) many = QSet<QString>(few.begin(), few.end());
                seen = many.contains(key);
                if (!seen) many.insert(key);
            }
            // Thrown before the second value is read, with the path of the repeated member.
            if (seen) throw DecodingError::dataCorrupted(render(&here), QStringLiteral("Duplicate key \"%1\".").arg(key));
            expect(':');
            // The depth is passed on unchanged; value() adds one if the member opens another
            // container.
            value(depth, &here);
            if (!moreItems('}')) return;
        }
    }

    void array(int depth, const PathNode* path) {
        if (!enterContainer(']', depth, path)) return;
        for (qsizetype index = 0;; ++index) {
            const PathNode here{path, nullptr, index};
            // A closing bracket after a comma lands in number(), which refuses it.
            value(depth, &here);
            if (!moreItems(']')) return;
        }
    }

    // Moves only forward, and is compared with m_end before a byte is read through it.
    const char* m_p;
    const char* m_end;
    int m_maxDepth;
};

} // namespace

QJsonDocument parseStrict(const QByteArray& bytes, qsizetype maxBytes, int maxDepth) {
    if (bytes.size() > maxBytes) throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is too large."));
    // The scan comes before Qt's parse because the document would no longer show a repeated key.
    // It also makes sure that the surrogate check below sees valid syntax.
    StrictScanner(bytes, maxDepth).run();
    refuseUnpairedSurrogateEscapes(bytes);
    QJsonParseError error{};
    // Qt must accept the same bytes as well, which covers what the scan leaves aside, such as
    // broken UTF-8.
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    return document;
}

} // namespace ombrelo::Json
