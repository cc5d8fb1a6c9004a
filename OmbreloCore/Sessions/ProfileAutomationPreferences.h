#pragma once

#include "OmbreloCore/Foundation/JsonDateForm.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

enum class OutcomeGenerationTiming { manual, afterStop };
enum class OutcomeResultView { overview, actions, followUp };
enum class LocalOutcomeFormat { markdown, plainText };
enum class WorkReminderPolicy { off, askWhenDue };

inline constexpr std::array<OutcomeGenerationTiming, 2> kAllOutcomeGenerationTimings{OutcomeGenerationTiming::manual,
                                                                                     OutcomeGenerationTiming::afterStop};
inline constexpr std::array<OutcomeResultView, 3> kAllOutcomeResultViews{OutcomeResultView::overview, OutcomeResultView::actions,
                                                                         OutcomeResultView::followUp};
inline constexpr std::array<LocalOutcomeFormat, 2> kAllLocalOutcomeFormats{LocalOutcomeFormat::markdown, LocalOutcomeFormat::plainText};
inline constexpr std::array<WorkReminderPolicy, 2> kAllWorkReminderPolicies{WorkReminderPolicy::off, WorkReminderPolicy::askWhenDue};

QString toWire(OutcomeGenerationTiming timing);
QString toWire(OutcomeResultView view);
QString toWire(LocalOutcomeFormat format);
QString toWire(WorkReminderPolicy policy);
// Exact matches only.
std::optional<OutcomeGenerationTiming> outcomeGenerationTimingFromWire(const QString& raw);
std::optional<OutcomeResultView> outcomeResultViewFromWire(const QString& raw);
std::optional<LocalOutcomeFormat> localOutcomeFormatFromWire(const QString& raw);
std::optional<WorkReminderPolicy> workReminderPolicyFromWire(const QString& raw);

// What the application does on its own around a work session run under a profile.
struct ProfileAutomationPreferences {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    OutcomeGenerationTiming outcomeGenerationTiming = OutcomeGenerationTiming::manual;
    OutcomeResultView defaultResultView = OutcomeResultView::overview;
    LocalOutcomeFormat defaultLocalFormat = LocalOutcomeFormat::markdown;
    WorkReminderPolicy reminderPolicy = WorkReminderPolicy::off;
    std::optional<QDateTime> consentedAt;
    QDateTime updatedAt;
    // A record written by a newer version, kept as read so that saving the profile again does not
    // lose it; the fields above then hold the defaults and its schema version.
    std::optional<QJsonObject> newerRecord;

    // Version 1, manual, overview, markdown, off, no consent.
    static ProfileAutomationPreferences defaults(const QDateTime& updatedAt);

    // A kept newer record is written back unchanged; otherwise version 1, and a record of another
    // version is written as the default choices.
    QJsonObject toJson(JsonDateForm dates) const;
    // Never fails on content: unknown or missing values fall back field by field, another schema
    // version gives the defaults. A newer integer version is kept whole (`newerRecord`) with its
    // version number. Only a value that is not an object throws DecodingError.
    static ProfileAutomationPreferences fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates);

    friend bool operator==(const ProfileAutomationPreferences&, const ProfileAutomationPreferences&) = default;
};

} // namespace ombrelo
