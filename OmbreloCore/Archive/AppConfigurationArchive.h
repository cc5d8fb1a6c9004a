#pragma once

#include "OmbreloCore/Archive/PortableAppSettings.h"
#include "OmbreloCore/Archive/PortableConversationProfile.h"
#include "OmbreloCore/Archive/PortableConversationSession.h"
#include "OmbreloCore/Archive/PortableOutcomeTemplate.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// The portable export document: settings, every profile, and optionally every saved session and the
// outcome template library. A plain value; it builds itself from the application's models, converts
// back and checks itself. The checks throw AppConfigurationArchiveError and never repair.
struct AppConfigurationArchive {
    static constexpr char formatIdentifier[] = "ombriai_configuration";
    static constexpr qint64 configurationSchemaVersion = 2;     // neither sessions nor templates
    static constexpr qint64 legacySessionDataSchemaVersion = 3; // sessions without work items and reviews
    static constexpr qint64 sessionDataSchemaVersion = 4;
    static constexpr qint64 currentSchemaVersion = 4;
    static constexpr qint64 maximumSessionCount = 10'000;

    QString format;
    qint64 schemaVersion = 0;
    QDateTime exportedAt;
    PortableAppSettings settings;
    QUuid activeProfileID;
    std::vector<PortableConversationProfile> profiles;
    std::optional<std::vector<PortableConversationSession>> sessions;
    std::optional<PortableOutcomeTemplateLibrary> outcomeTemplates;

    AppConfigurationArchive() = default;
    // Never fails and checks nothing: version 2 without sessions and templates, else 4; the template
    // library is normalised first. An empty session list counts as present.
    AppConfigurationArchive(QDateTime exportedAt, PortableAppSettings settings, QUuid activeProfileID,
                            const std::vector<ConversationProfile>& profiles,
                            std::optional<std::vector<ConversationWorkSessionSnapshot>> sessions,
                            const std::optional<OutcomeTemplateLibrary>& outcomeTemplates);

    // Version 1, the document's active id and profile order, each profile in stored form.
    ConversationProfileLibrary conversationProfileLibrary() const;
    // Absent when the document has none; otherwise checked, converted and normalised.
    std::optional<OutcomeTemplateLibrary> outcomeTemplateLibrary() const;
    // Validates the whole document first; absent when the document has no sessions.
    std::optional<std::vector<ConversationWorkSessionSnapshot>> conversationSessionSnapshots() const;
    // Profiles, templates, the session list, then each session in turn.
    void validateForTransfer() const;

    // The six required keys always; "sessions" and "outcome_templates" only when present.
    QJsonObject toJson() const;
    // Throws DecodingError naming the key path; unknown keys are ignored.
    static AppConfigurationArchive fromJson(const QJsonValue& value);

    friend bool operator==(const AppConfigurationArchive&, const AppConfigurationArchive&) = default;
};

} // namespace ombrelo
