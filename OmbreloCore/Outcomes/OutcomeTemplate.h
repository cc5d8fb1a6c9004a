#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

enum class OutcomeTemplateSection { summary, decisions, actions, openQuestions, risks };
enum class OutcomeTemplateDestination { copy, markdown, email, actionCSV, calendar };

inline constexpr std::array<OutcomeTemplateSection, 5> kAllOutcomeTemplateSections{
    OutcomeTemplateSection::summary, OutcomeTemplateSection::decisions, OutcomeTemplateSection::actions, OutcomeTemplateSection::openQuestions,
    OutcomeTemplateSection::risks};
inline constexpr std::array<OutcomeTemplateDestination, 5> kAllOutcomeTemplateDestinations{
    OutcomeTemplateDestination::copy, OutcomeTemplateDestination::markdown, OutcomeTemplateDestination::email,
    OutcomeTemplateDestination::actionCSV, OutcomeTemplateDestination::calendar};

QString toWire(OutcomeTemplateSection section); // also its id
std::optional<OutcomeTemplateSection> outcomeTemplateSectionFromWire(const QString& raw);
QString toWire(OutcomeTemplateDestination destination);
std::optional<OutcomeTemplateDestination> outcomeTemplateDestinationFromWire(const QString& raw);

// Which sections of an outcome are shown, in which order, and where it may be published.
struct OutcomeTemplate {
    static constexpr qsizetype maximumNameCharacterCount = 60;
    static constexpr qsizetype maximumCustomTemplateCount = 30;

    QUuid id;
    QString name;
    std::vector<OutcomeTemplateSection> sections;
    std::vector<OutcomeTemplateDestination> destinations;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Name trimmed, cut to 60 characters, "Untitled template" when empty; repeats dropped; an empty
    // list becomes the summary section or the copy destination.
    OutcomeTemplate normalizedForStorage() const;

    // camelCase keys, dates in the library file's whole-second form; no repair either way.
    QJsonObject toJson() const;
    static OutcomeTemplate fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const OutcomeTemplate&, const OutcomeTemplate&) = default;
};

// The five templates every installation has, with ids that stored libraries refer to.
namespace BuiltInOutcomeTemplates {

// 2E8D31C0-DCEE-4A86-9CEB-B5B891194D66 and so on, as constants so no static order can see them unset.
inline constexpr QUuid generalID{0x2E8D31C0, 0xDCEE, 0x4A86, 0x9C, 0xEB, 0xB5, 0xB8, 0x91, 0x19, 0x4D, 0x66};
inline constexpr QUuid interviewID{0x80C68128, 0xE89A, 0x4539, 0xA6, 0x0B, 0x4C, 0x59, 0xB3, 0x35, 0xAF, 0xD9};
inline constexpr QUuid supportID{0xAA7162DA, 0x944A, 0x48DD, 0xA3, 0xB1, 0x83, 0x93, 0xF8, 0xF8, 0xDA, 0x57};
inline constexpr QUuid projectStatusID{0xCB9A6956, 0x4D47, 0x48FD, 0xB4, 0x74, 0x97, 0x8A, 0x99, 0x5C, 0xBA, 0x9B};
inline constexpr QUuid salesID{0xE2826144, 0x56F0, 0x42C0, 0x93, 0xC3, 0x56, 0x25, 0xF5, 0x44, 0x24, 0x4D};

// Built once per process on first use; their dates are that moment.
const std::vector<OutcomeTemplate>& all();
std::optional<OutcomeTemplate> templateWithID(const QUuid& id);

} // namespace BuiltInOutcomeTemplates

// The user's own templates and the selected template's id.
struct OutcomeTemplateLibrary {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid selectedTemplateID = BuiltInOutcomeTemplates::generalID;
    std::vector<OutcomeTemplate> customTemplates;

    // Drops custom templates with a built-in or repeated id, keeps at most 30, repairs the rest and
    // points an unknown selection at the general template.
    OutcomeTemplateLibrary normalized() const;
    // The built-ins, then the custom templates as they stand.
    std::vector<OutcomeTemplate> templates() const;
    // Never absent: the general template when nothing matches.
    OutcomeTemplate selectedTemplate() const;

    QJsonObject toJson() const;
    static OutcomeTemplateLibrary fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const OutcomeTemplateLibrary&, const OutcomeTemplateLibrary&) = default;
};

} // namespace ombrelo
