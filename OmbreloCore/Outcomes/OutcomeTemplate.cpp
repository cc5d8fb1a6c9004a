/*
 * Turns outcome templates into JSON and back, repairs them for storage, and supplies the built-in
 * ones. Reading and repairing are separate steps: fromJson takes the values as stored, and
 * normalized() then enforces unique identifiers, the size limit and a selection that exists.
 * Built-in templates live only in code and are joined with the custom ones on lookup, so the JSON
 * holds just the custom templates and the selected identifier. Identifiers tie the two groups
 * together, which is why built-in ones are reserved.
 */
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/WholeSecondISO8601.h"

#include <QSet>
#include <algorithm>

namespace ombrelo {

namespace {

// Indexed by the enum's numeric value, so the order must match OutcomeTemplateSection:
// openQuestions is 3 and gives "open_questions". These names end up in stored files, so changing
// one makes older files unreadable for that section.
constexpr std::array<const char16_t*, 5> kSectionNames{u"summary", u"decisions", u"actions", u"open_questions", u"risks"};
// Follows the order of OutcomeTemplateDestination in the same way.
constexpr std::array<const char16_t*, 5> kTemplateDestinationNames{u"copy", u"markdown", u"email", u"action_csv", u"calendar"};

// Keeps the first occurrence of each value and the order of the rest, since order is part of a
// template: actions, summary, actions becomes actions, summary. The fallback is added only when
// the input was empty, so the result has at least one entry.
template <typename T>
std::vector<T> withoutRepeats(const std::vector<T>& values, T fallback) {
    std::vector<T> out;
    for (T v : values)
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    if (out.empty()) out.push_back(fallback);
    return out;
}

OutcomeTemplate builtIn(QUuid id, const char16_t* name, std::vector<OutcomeTemplateSection> sections,
                        std::vector<OutcomeTemplateDestination> destinations, const QDateTime& now) {
    return {id, QString::fromUtf16(name), std::move(sections), std::move(destinations), now, now};
}

} // namespace

QString toWire(OutcomeTemplateSection section) { return QString::fromUtf16(kSectionNames[static_cast<std::size_t>(section)]); }
std::optional<OutcomeTemplateSection> outcomeTemplateSectionFromWire(const QString& raw) { return enumFromWire(kAllOutcomeTemplateSections, raw); }
QString toWire(OutcomeTemplateDestination destination) { return QString::fromUtf16(kTemplateDestinationNames[static_cast<std::size_t>(destination)]); }
std::optional<OutcomeTemplateDestination> outcomeTemplateDestinationFromWire(const QString& raw) {
    return enumFromWire(kAllOutcomeTemplateDestinations, raw);
}

// MARK: template

OutcomeTemplate OutcomeTemplate::normalizedForStorage() const {
    OutcomeTemplate out = *this;
    // Trimming comes before the cut so that leading spaces do not use up the 60 characters, and
    // the empty check follows both, so a name made only of spaces gets the placeholder.
    out.name = Text::graphemePrefix(Text::trimmed(name), maximumNameCharacterCount);
    if (out.name.isEmpty()) out.name = QStringLiteral("Untitled template");
    out.sections = withoutRepeats(sections, OutcomeTemplateSection::summary);
    out.destinations = withoutRepeats(destinations, OutcomeTemplateDestination::copy);
    return out;
}

QJsonObject OutcomeTemplate::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), Json::uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("sections"), toWireArray(sections)},
        {QStringLiteral("destinations"), toWireArray(destinations)},
        {QStringLiteral("createdAt"), WholeSecondISO8601::encode(createdAt)},
        {QStringLiteral("updatedAt"), WholeSecondISO8601::encode(updatedAt)},
    };
}

OutcomeTemplate OutcomeTemplate::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    OutcomeTemplate t;
    t.id = r.uuid(QStringLiteral("id"));
    t.name = r.string(QStringLiteral("name"));
    t.sections = r.enumerationList<OutcomeTemplateSection>(QStringLiteral("sections"), outcomeTemplateSectionFromWire);
    t.destinations =
        r.enumerationList<OutcomeTemplateDestination>(QStringLiteral("destinations"), outcomeTemplateDestinationFromWire);
    // The raw value is handed over with its own path, so that the date decoder can name the field
    // it was reading.
    t.createdAt = WholeSecondISO8601::decode(r.value(QStringLiteral("createdAt")), r.pathFor(QStringLiteral("createdAt")));
    t.updatedAt = WholeSecondISO8601::decode(r.value(QStringLiteral("updatedAt")), r.pathFor(QStringLiteral("updatedAt")));
    return t;
}

// MARK: built-ins

const std::vector<OutcomeTemplate>& BuiltInOutcomeTemplates::all() {
    using S = OutcomeTemplateSection;
    using D = OutcomeTemplateDestination;
    // Initialisation of a function-local static runs once, even with several threads calling. The
    // dates are taken at that moment and differ between processes, so recognise a built-in by its
    // id: operator== compares the dates too. The general template must stay first, because
    // selectedTemplate() falls back to the front entry.
    static const std::vector<OutcomeTemplate> templates = [] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return std::vector<OutcomeTemplate>{
            builtIn(generalID, u"General follow-up", {S::summary, S::decisions, S::actions, S::openQuestions, S::risks},
                    {D::copy, D::markdown, D::email, D::actionCSV, D::calendar}, now),
            builtIn(interviewID, u"Interview feedback", {S::summary, S::decisions, S::actions, S::openQuestions},
                    {D::copy, D::markdown, D::email}, now),
            builtIn(supportID, u"Support recap", {S::summary, S::actions, S::openQuestions, S::risks},
                    {D::copy, D::markdown, D::email, D::actionCSV}, now),
            builtIn(projectStatusID, u"Project status", {S::summary, S::decisions, S::actions, S::risks},
                    {D::copy, D::markdown, D::email, D::actionCSV, D::calendar}, now),
            builtIn(salesID, u"Sales next steps", {S::summary, S::decisions, S::actions, S::openQuestions},
                    {D::copy, D::markdown, D::email, D::actionCSV, D::calendar}, now),
        };
    }();
    return templates;
}

std::optional<OutcomeTemplate> BuiltInOutcomeTemplates::templateWithID(const QUuid& id) {
    for (const auto& t : all())
        if (t.id == id) return t;
    return std::nullopt;
}

// MARK: library

OutcomeTemplateLibrary OutcomeTemplateLibrary::normalized() const {
    // Starts with the built-in identifiers, so a custom template that reuses one is dropped like
    // any other repeat.
    QSet<QUuid> taken;
    for (const auto& t : BuiltInOutcomeTemplates::all()) taken.insert(t.id);
    OutcomeTemplateLibrary out;
    for (const auto& t : customTemplates) {
        // The limit counts templates kept, not entries read: of 32 entries with two repeated
        // identifiers among the first 31, the other 30 all survive. Earlier entries win, both
        // against the limit and against later repeats.
        if (static_cast<qsizetype>(out.customTemplates.size()) >= OutcomeTemplate::maximumCustomTemplateCount) break;
        if (taken.contains(t.id)) continue;
        taken.insert(t.id);
        out.customTemplates.push_back(t.normalizedForStorage());
    }
    // Has to follow the loop, when the set holds exactly the built-in and the kept identifiers. A
    // selected template that was cut by the limit therefore falls back to the general one too.
    out.selectedTemplateID = taken.contains(selectedTemplateID) ? selectedTemplateID : BuiltInOutcomeTemplates::generalID;
    // Overwrites whatever version was read, so a caller that must refuse newer data has to check
    // the version before normalising.
    out.schemaVersion = currentSchemaVersion;
    return out;
}

std::vector<OutcomeTemplate> OutcomeTemplateLibrary::templates() const {
    std::vector<OutcomeTemplate> out = BuiltInOutcomeTemplates::all();
    out.insert(out.end(), customTemplates.begin(), customTemplates.end());
    return out;
}

// Built-ins are searched first, so in a library that was not normalised a custom template sharing
// a built-in identifier is not the one selected.
OutcomeTemplate OutcomeTemplateLibrary::selectedTemplate() const {
    for (const auto& t : BuiltInOutcomeTemplates::all())
        if (t.id == selectedTemplateID) return t;
    for (const auto& t : customTemplates)
        if (t.id == selectedTemplateID) return t;
    return BuiltInOutcomeTemplates::all().front();
}

QJsonObject OutcomeTemplateLibrary::toJson() const {
    QJsonArray templates;
    for (const auto& t : customTemplates) templates.append(t.toJson());
    return QJsonObject{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("selectedTemplateID"), Json::uuidString(selectedTemplateID)},
        {QStringLiteral("customTemplates"), templates},
    };
}

// Accepts any integer as schema version and leaves limits and repeats alone;
// OutcomeTemplateStorage::load() applies both checks afterwards.
OutcomeTemplateLibrary OutcomeTemplateLibrary::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    OutcomeTemplateLibrary library;
    library.schemaVersion = r.integer(QStringLiteral("schemaVersion"));
    library.selectedTemplateID = r.uuid(QStringLiteral("selectedTemplateID"));
    library.customTemplates = r.list(QStringLiteral("customTemplates"), OutcomeTemplate::fromJson);
    return library;
}

} // namespace ombrelo
