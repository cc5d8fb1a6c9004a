/*
 * Converts outcome templates and the library that holds them to their archive structs and JSON,
 * and back. The library's conversions hand each template to the matching PortableOutcomeTemplate
 * method and keep the list order. Export runs from the constructor to toJson(), import from
 * fromJson() to outcomeTemplateLibrary(). The fields are not checked against one another on either
 * path, for example the selected ID against the templates in the list.
 */
#include "OmbreloCore/Archive/PortableOutcomeTemplate.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>

namespace ombrelo {

namespace {

// Used by both toJson() and fromJson() of the library, so the two sides cannot drift apart. The
// template's own keys are spelled out in each method and have to be changed in pairs.
const QString kTemplateSchemaVersion = QStringLiteral("schema_version");
const QString kSelectedTemplateID = QStringLiteral("selected_template_id");
const QString kCustomTemplates = QStringLiteral("custom_templates");

} // namespace

PortableOutcomeTemplate::PortableOutcomeTemplate(const OutcomeTemplate& source)
    : id(source.id), name(source.name), sections(source.sections), destinations(source.destinations), createdAt(source.createdAt),
      updatedAt(source.updatedAt) {}

OutcomeTemplate PortableOutcomeTemplate::outcomeTemplate() const {
    // Filled by position, so this order must follow the field order of OutcomeTemplate. The two
    // dates share a type, and swapping them would still build.
    return OutcomeTemplate{id, name, sections, destinations, createdAt, updatedAt};
}

QJsonObject PortableOutcomeTemplate::toJson() const {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("sections"), toWireArray(sections)},
                       {QStringLiteral("destinations"), toWireArray(destinations)},
                       {QStringLiteral("created_at"), OmbriISO8601::encode(createdAt)},
                       {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)}};
}

PortableOutcomeTemplate PortableOutcomeTemplate::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    PortableOutcomeTemplate out;
    out.id = reader.uuid(QStringLiteral("id"));
    out.name = reader.string(QStringLiteral("name"));
    // Reads back the wire names that toWireArray() writes, in the order of the file.
    out.sections = reader.enumerationList<OutcomeTemplateSection>(QStringLiteral("sections"), outcomeTemplateSectionFromWire);
    out.destinations =
        reader.enumerationList<OutcomeTemplateDestination>(QStringLiteral("destinations"), outcomeTemplateDestinationFromWire);
    out.createdAt = reader.isoDate(QStringLiteral("created_at"));
    out.updatedAt = reader.isoDate(QStringLiteral("updated_at"));
    return out;
}

PortableOutcomeTemplateLibrary::PortableOutcomeTemplateLibrary(const OutcomeTemplateLibrary& library)
    : schemaVersion(library.schemaVersion), selectedTemplateID(library.selectedTemplateID) {
    customTemplates.reserve(library.customTemplates.size());
    // emplace_back calls the explicit converting constructor directly; push_back with an
    // OutcomeTemplate would not build.
    for (const OutcomeTemplate& item : library.customTemplates) customTemplates.emplace_back(item);
}

OutcomeTemplateLibrary PortableOutcomeTemplateLibrary::outcomeTemplateLibrary() const {
    OutcomeTemplateLibrary out;
    // The version is handed on as read and not raised to the current one, so a library from an
    // older archive stays marked with its own version.
    out.schemaVersion = schemaVersion;
    out.selectedTemplateID = selectedTemplateID;
    out.customTemplates.reserve(customTemplates.size());
    for (const PortableOutcomeTemplate& item : customTemplates) out.customTemplates.push_back(item.outcomeTemplate());
    return out;
}

// All three keys are written in every case, and an empty library gives an empty array, because
// fromJson() asks for each of them without testing for presence first.
QJsonObject PortableOutcomeTemplateLibrary::toJson() const {
    QJsonArray templates;
    for (const PortableOutcomeTemplate& item : customTemplates) templates.append(item.toJson());
    return QJsonObject{{kTemplateSchemaVersion, schemaVersion},
                       {kSelectedTemplateID, Json::uuidString(selectedTemplateID)},
                       {kCustomTemplates, templates}};
}

PortableOutcomeTemplateLibrary PortableOutcomeTemplateLibrary::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    PortableOutcomeTemplateLibrary out;
    out.schemaVersion = reader.integer(kTemplateSchemaVersion);
    out.selectedTemplateID = reader.uuid(kSelectedTemplateID);
    out.customTemplates = reader.list(kCustomTemplates, PortableOutcomeTemplate::fromJson);
    return out;
}

} // namespace ombrelo
