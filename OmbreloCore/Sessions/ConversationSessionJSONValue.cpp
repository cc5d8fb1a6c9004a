/*
 * Converts between JSON and an immutable value tree whose nesting is capped. JSON coming in is
 * first measured without recursion and then built bottom-up through the static makers, which
 * record each container's depth and refuse one past the cap. Because of that bound, the recursive
 * steps (building, json() and comparing) can descend without checks of their own. Arrays and
 * objects sit behind shared pointers to const data, so copies of a value share them.
 */
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace ombrelo {

namespace {

using Value = ConversationSessionJSONValue;

DecodingError tooDeep() {
    return DecodingError::dataCorrupted({}, QStringLiteral("The JSON value is nested deeper than %1 levels.").arg(Value::maximumDepth));
}

// Walks the containers with an explicit stack and stops at the first level past the cap, so a
// hostile value is refused before anything recurses into it.
void requireDepthWithinCap(const QJsonValue& root) {
    struct Frame {
        QJsonValue value;
        int depth;
    };
    // The root starts with 0 containers around it and each container adds one for its items. An
    // array inside 255 others reaches depth 256 and passes; one more level throws.
    std::vector<Frame> pending{{root, 0}};
    while (!pending.empty()) {
        // Moved out before pop_back, which destroys the element; the pushes below may also
        // reallocate the vector.
        Frame frame = std::move(pending.back());
        pending.pop_back();
        if (!frame.value.isArray() && !frame.value.isObject()) continue;
        const int depth = frame.depth + 1;
        if (depth > Value::maximumDepth) throw tooDeep();
        if (frame.value.isArray()) {
            for (const QJsonValue& item : frame.value.toArray()) pending.push_back({item, depth});
        } else {
            const QJsonObject object = frame.value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) pending.push_back({it.value(), depth});
        }
    }
}

// Recursive, so the depth must already have been checked by requireDepthWithinCap. Going through
// Value::array and Value::object is what gives each container its recorded depth.
Value fromCheckedJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool: return Value::boolean(value.toBool());
    case QJsonValue::Double: return Value::number(value.toDouble()); // integers too: one kind of number
    case QJsonValue::String: return Value::string(value.toString());
    case QJsonValue::Array: {
        Value::Array items;
        const QJsonArray array = value.toArray();
        items.reserve(static_cast<std::size_t>(array.size()));
        for (const QJsonValue& item : array) items.push_back(fromCheckedJson(item));
        return Value::array(std::move(items));
    }
    case QJsonValue::Object: {
        Value::Object members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) members.emplace(it.key(), fromCheckedJson(it.value()));
        return Value::object(std::move(members));
    }
    // Undefined has no counterpart here and becomes null, like a real JSON null.
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return {};
}

// The accessors return references, so the fallback for a wrong kind has to outlive the call; a
// local would dangle.
const Value::Array& emptyArray() {
    static const Value::Array empty;
    return empty;
}

const Value::Object& emptyObject() {
    static const Value::Object empty;
    return empty;
}

} // namespace

// The order matters: the check must finish before the recursive conversion starts.
ConversationSessionJSONValue::ConversationSessionJSONValue(const QJsonValue& value) {
    requireDepthWithinCap(value);
    *this = fromCheckedJson(value);
}

Value Value::boolean(bool value) {
    Value out;
    out.m_storage = value;
    return out;
}

Value Value::number(double value) {
    Value out;
    out.m_storage = value;
    return out;
}

Value Value::string(QString value) {
    Value out;
    out.m_storage = std::move(value);
    return out;
}

// Depth comes from the items' recorded depths, so no subtree is walked again. For [[1], 2] the
// inner array is 1 deep and the number 0, which makes the outer one 2. An empty array is 1 deep.
// The depth is read before the items are moved away.
Value Value::array(Array items) {
    int deepest = 0;
    for (const Value& item : items) deepest = std::max(deepest, item.m_depth);
    if (deepest + 1 > maximumDepth) throw tooDeep();
    Value out;
    out.m_depth = deepest + 1;
    out.m_storage = std::make_shared<const Array>(std::move(items));
    return out;
}

Value Value::object(Object members) {
    int deepest = 0;
    for (const auto& [key, member] : members) deepest = std::max(deepest, member.m_depth);
    if (deepest + 1 > maximumDepth) throw tooDeep();
    Value out;
    out.m_depth = deepest + 1;
    out.m_storage = std::make_shared<const Object>(std::move(members));
    return out;
}

// The numbers are positions in the Storage variant, so reordering its alternatives means changing
// this switch too. Index 0, the monostate, falls to null.
Value::Kind Value::kind() const noexcept {
    switch (m_storage.index()) {
    case 1: return Kind::bool_;
    case 2: return Kind::number;
    case 3: return Kind::string;
    case 4: return Kind::array;
    case 5: return Kind::object;
    default: return Kind::null;
    }
}

bool Value::toBool() const {
    const bool* value = std::get_if<bool>(&m_storage);
    return value && *value;
}

double Value::toDouble() const {
    const double* value = std::get_if<double>(&m_storage);
    return value ? *value : 0.0;
}

QString Value::toString() const {
    const QString* value = std::get_if<QString>(&m_storage);
    return value ? *value : QString();
}

// The reference points into the shared block and stays valid only while some value still holds
// that block.
const Value::Array& Value::toArray() const {
    const auto* value = std::get_if<std::shared_ptr<const Array>>(&m_storage);
    return value ? **value : emptyArray();
}

const Value::Object& Value::toObject() const {
    const auto* value = std::get_if<std::shared_ptr<const Object>>(&m_storage);
    return value ? **value : emptyObject();
}

// Recursion below is bounded by the depth every value is built under.
QJsonValue Value::json() const {
    switch (kind()) {
    case Kind::bool_: return QJsonValue(toBool());
    case Kind::number: return QJsonValue(toDouble());
    case Kind::string: return QJsonValue(toString());
    case Kind::array: {
        QJsonArray array;
        for (const Value& item : toArray()) array.append(item.json());
        return array;
    }
    case Kind::object: {
        QJsonObject object;
        for (const auto& [key, member] : toObject()) object.insert(key, member.json());
        return object;
    }
    case Kind::null: break;
    }
    return QJsonValue(QJsonValue::Null);
}

QByteArray Value::encoded() const { return Json::compact(json()); }

// The trimmed copy serves only to look at the first character; the original bytes are what gets
// parsed.
Value Value::decode(const QByteArray& bytes) {
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        // A scalar: parse it inside an array, the only way the JSON reader takes one.
        const QJsonArray items = Json::parse('[' + bytes + ']').array();
        // The wrapping would also let through a list or nothing at all: "5" becomes [5] and is
        // accepted, while "1,2" yields two items and blank input yields none, so both are refused.
        if (items.size() != 1) throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
        return Value(items.at(0));
    }
    const QJsonDocument document = Json::parse(bytes);
    return Value(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

// Equal trees have equal depths, so comparing the recorded depth rejects many unequal containers
// without visiting their members. Numbers compare as doubles, so a NaN is not equal even to
// itself.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind() || a.m_depth != b.m_depth) return false;
    switch (a.kind()) {
    case Value::Kind::bool_: return a.toBool() == b.toBool();
    case Value::Kind::number: return a.toDouble() == b.toDouble();
    case Value::Kind::string: return a.toString() == b.toString();
    case Value::Kind::array: return a.toArray() == b.toArray();
    case Value::Kind::object: return a.toObject() == b.toObject();
    case Value::Kind::null: return true;
    }
    return false;
}

} // namespace ombrelo
