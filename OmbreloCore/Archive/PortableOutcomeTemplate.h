/*
 * Declares plain value structs for an outcome template and its library as an archive stores them,
 * each built from its in-memory counterpart, written to and read from JSON, and converted back.
 * Neither struct points into the object it was built from.
 */
#pragma once

#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <vector>

namespace ombrelo {

// One custom outcome template as the archive carries it.
struct PortableOutcomeTemplate {
    QUuid id;
    QString name;
    std::vector<OutcomeTemplateSection> sections;
    std::vector<OutcomeTemplateDestination> destinations;
    QDateTime createdAt;
    QDateTime updatedAt;

    PortableOutcomeTemplate() = default;
    explicit PortableOutcomeTemplate(const OutcomeTemplate& source); // field for field
    OutcomeTemplate outcomeTemplate() const;

    QJsonObject toJson() const;
    static PortableOutcomeTemplate fromJson(const QJsonValue& value, const QString& codingPath);

    // Compares all fields, dates included. The lists compare in order, so the same sections
    // arranged differently make two templates unequal.
    friend bool operator==(const PortableOutcomeTemplate&, const PortableOutcomeTemplate&) = default;
};

// The template library as the archive carries it. The conversions copy; they never normalise.
struct PortableOutcomeTemplateLibrary {
    // A library made by default starts at the current version; fromJson() and the converting
    // constructor replace it with the version of their source.
    qint64 schemaVersion = OutcomeTemplateLibrary::currentSchemaVersion;
    QUuid selectedTemplateID;
    std::vector<PortableOutcomeTemplate> customTemplates;

    PortableOutcomeTemplateLibrary() = default;
    explicit PortableOutcomeTemplateLibrary(const OutcomeTemplateLibrary& library);
    OutcomeTemplateLibrary outcomeTemplateLibrary() const;

    QJsonObject toJson() const;
    static PortableOutcomeTemplateLibrary fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableOutcomeTemplateLibrary&, const PortableOutcomeTemplateLibrary&) = default;
};

} // namespace ombrelo
