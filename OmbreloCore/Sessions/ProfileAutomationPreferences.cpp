/*
 * Converts a profile's automation preferences to and from JSON, falling back to defaults where
 * content cannot be used. The schema version decides how fromJson treats a record: a newer one is
 * kept whole, the current version or a missing one is read field by field, and anything else
 * yields defaults with just the update date carried over. toJson writes a kept record back as it
 * was. Parsing of the enums compares against toWire, so each wire string is spelled once.
 */
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"

#include "OmbreloCore/Foundation/Json.h"

#include <cmath>
#include <limits>

namespace ombrelo {

namespace {

// These keys are the stored format; after a rename, existing records would read as if the value
// were missing.
const QString kSchemaVersion = QStringLiteral("schema_version");
const QString kTiming = QStringLiteral("outcome_generation_timing");
const QString kResultView = QStringLiteral("default_result_view");
const QString kLocalFormat = QStringLiteral("default_local_format");
const QString kReminderPolicy = QStringLiteral("reminder_policy");
const QString kConsentedAt = QStringLiteral("consented_at");
const QString kUpdatedAt = QStringLiteral("updated_at");

template <typename E, std::size_t N>
std::optional<E> fromWireIn(const std::array<E, N>& cases, const QString& raw) {
    for (E value : cases)
        if (toWire(value) == raw) return value;
    return std::nullopt;
}

template <typename E, std::size_t N>
E readOrFirst(const QJsonObject& object, const QString& key, const std::array<E, N>& cases) {
    // The fallback is the first entry of the array, so array order matters: manual, overview,
    // markdown and off lead their arrays and match the struct's initial values.
    const QJsonValue value = object.value(key);
    if (value.isString())
        if (auto parsed = fromWireIn(cases, value.toString())) return *parsed;
    return cases.front();
}

std::optional<QDateTime> readDate(const QJsonObject& object, const QString& key, const QString& path, JsonDateForm dates) {
    // A missing key and a date that fails to decode look the same to the caller; exceptions other
    // than DecodingError pass through.
    if (!object.contains(key)) return std::nullopt;
    try {
        return decodeDate(object.value(key), path, dates);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// The version of a record from a newer release: an integer above the current one.
std::optional<int> newerSchemaVersion(const QJsonObject& object) {
    const QJsonValue version = object.value(kSchemaVersion);
    if (!version.isDouble()) return std::nullopt;
    const double number = version.toDouble();
    // 2 counts as newer, while 1, 0 and 2.5 do not.
    if (number != std::floor(number) || number <= ProfileAutomationPreferences::currentSchemaVersion) return std::nullopt;
    // Casting a double beyond the range of int is undefined, so 1e12 is reported as the largest
    // int; the kept record still holds the real number.
    return number >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : static_cast<int>(number);
}

bool passesSchemaCheck(const QJsonObject& object) {
    // A record without a version is read as current, but an explicit null is present and not a
    // number, so it fails, as do 0, 1.5 and the string "1".
    if (!object.contains(kSchemaVersion)) return true;
    const QJsonValue version = object.value(kSchemaVersion);
    if (!version.isDouble()) return false;
    const double number = version.toDouble();
    return number == std::floor(number) && number == ProfileAutomationPreferences::currentSchemaVersion;
}

} // namespace

QString toWire(OutcomeGenerationTiming timing) {
    // Anything but manual is written as after_stop, so a third timing would need its own branch.
    return timing == OutcomeGenerationTiming::manual ? QStringLiteral("manual") : QStringLiteral("after_stop");
}

QString toWire(OutcomeResultView view) {
    switch (view) {
    case OutcomeResultView::overview: return QStringLiteral("overview");
    case OutcomeResultView::actions: return QStringLiteral("actions");
    case OutcomeResultView::followUp: return QStringLiteral("follow_up");
    }
    return {};
}

QString toWire(LocalOutcomeFormat format) {
    return format == LocalOutcomeFormat::markdown ? QStringLiteral("markdown") : QStringLiteral("plain_text");
}

QString toWire(WorkReminderPolicy policy) {
    return policy == WorkReminderPolicy::off ? QStringLiteral("off") : QStringLiteral("ask_when_due");
}

std::optional<OutcomeGenerationTiming> outcomeGenerationTimingFromWire(const QString& raw) {
    return fromWireIn(kAllOutcomeGenerationTimings, raw);
}
std::optional<OutcomeResultView> outcomeResultViewFromWire(const QString& raw) { return fromWireIn(kAllOutcomeResultViews, raw); }
std::optional<LocalOutcomeFormat> localOutcomeFormatFromWire(const QString& raw) { return fromWireIn(kAllLocalOutcomeFormats, raw); }
std::optional<WorkReminderPolicy> workReminderPolicyFromWire(const QString& raw) { return fromWireIn(kAllWorkReminderPolicies, raw); }

ProfileAutomationPreferences ProfileAutomationPreferences::defaults(const QDateTime& updatedAt) {
    // The choices come from the struct's member initialisers.
    ProfileAutomationPreferences out;
    out.updatedAt = updatedAt;
    return out;
}

QJsonObject ProfileAutomationPreferences::toJson(JsonDateForm dates) const {
    // While a newer record is kept, changes to the other fields are not written, and its dates
    // keep their form whatever `dates` says.
    if (newerRecord) return *newerRecord;
    const bool current = schemaVersion == currentSchemaVersion;
    // Mixing an object with a temporary makes the conditional yield a temporary in both cases;
    // binding it to the const reference keeps it alive to the end of the function.
    const ProfileAutomationPreferences& written = current ? *this : ProfileAutomationPreferences{};
    QJsonObject object;
    object.insert(kSchemaVersion, currentSchemaVersion);
    object.insert(kTiming, toWire(written.outcomeGenerationTiming));
    object.insert(kResultView, toWire(written.defaultResultView));
    object.insert(kLocalFormat, toWire(written.defaultLocalFormat));
    object.insert(kReminderPolicy, toWire(written.reminderPolicy));
    // Consent is dropped along with the choices of another version, so it is not attached to
    // defaults it was not given for.
    if (current && consentedAt) object.insert(kConsentedAt, encodeDate(*consentedAt, dates));
    // Taken from this object, because the default one has no valid update date.
    object.insert(kUpdatedAt, encodeDate(updatedAt, dates));
    return object;
}

ProfileAutomationPreferences ProfileAutomationPreferences::fromJson(const QJsonValue& value, const QString& codingPath,
                                                                    JsonDateForm dates) {
    if (!value.isObject()) throw DecodingError::typeMismatch(codingPath, QStringLiteral("Expected an object."));
    const QJsonObject object = value.toObject();
    // "profile" and "updated_at" give "profile.updated_at"; an empty path adds no leading dot.
    const auto pathFor = [&](const QString& key) { return codingPath.isEmpty() ? key : codingPath + u'.' + key; };

    // Read before the version is looked at, since all the outcomes below keep it. A missing or
    // unreadable date becomes the Unix epoch.
    const QDateTime updatedAt =
        readDate(object, kUpdatedAt, pathFor(kUpdatedAt), dates).value_or(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    ProfileAutomationPreferences out = defaults(updatedAt);
    // Has to come before the schema check, which rejects newer versions too and would lose the
    // record.
    if (const std::optional<int> newer = newerSchemaVersion(object)) {
        out.schemaVersion = *newer;
        out.newerRecord = object;
        return out;
    }
    // The result carries the current version, so saving it replaces the rejected record with a
    // version 1 record of defaults.
    if (!passesSchemaCheck(object)) return out;

    out.outcomeGenerationTiming = readOrFirst(object, kTiming, kAllOutcomeGenerationTimings);
    out.defaultResultView = readOrFirst(object, kResultView, kAllOutcomeResultViews);
    out.defaultLocalFormat = readOrFirst(object, kLocalFormat, kAllLocalOutcomeFormats);
    out.reminderPolicy = readOrFirst(object, kReminderPolicy, kAllWorkReminderPolicies);
    // A consent date that cannot be read counts as no consent.
    out.consentedAt = readDate(object, kConsentedAt, pathFor(kConsentedAt), dates);
    return out;
}

} // namespace ombrelo
