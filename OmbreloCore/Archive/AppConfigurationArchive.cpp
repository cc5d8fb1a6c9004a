/*
 * Converts between the application's models, the portable export document and its JSON, and checks
 * the document on the way back. Export goes through the constructor and toJson(); import goes
 * through fromJson(), which checks only the JSON's shape, and then through the converting methods,
 * which apply the rules on versions, counts and identifiers. validateForTransfer() runs the
 * profile and template conversions purely for their checks before it looks at the sessions. The
 * schema version ties these together, because it decides which optional parts a document may
 * carry.
 */
#include "OmbreloCore/Archive/AppConfigurationArchive.h"

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QSet>

namespace ombrelo {

namespace {

using Case = AppConfigurationArchiveError::Case;

// These names are the keys of the export format, used for both writing and reading. Changing one
// makes existing exports unreadable.
const QString kFormat = QStringLiteral("format");
const QString kSchemaVersion = QStringLiteral("schema_version");
const QString kExportedAt = QStringLiteral("exported_at");
const QString kSettings = QStringLiteral("settings");
const QString kActiveProfileID = QStringLiteral("active_profile_id");
const QString kProfiles = QStringLiteral("profiles");
const QString kSessions = QStringLiteral("sessions");
const QString kOutcomeTemplates = QStringLiteral("outcome_templates");

// Accepts 1 to 4. A default-constructed archive has version 0 and is therefore refused until it is
// filled in.
bool isSupportedSchemaVersion(qint64 version) { return version >= 1 && version <= AppConfigurationArchive::currentSchemaVersion; }

template <typename T>
QJsonArray jsonArray(const std::vector<T>& items) {
    QJsonArray out;
    for (const T& item : items) out.append(item.toJson());
    return out;
}

} // namespace

// The sessions come by value so that each snapshot can be moved out instead of copied. The version
// depends only on whether the optionals are present, which moving their elements doesn't change.
AppConfigurationArchive::AppConfigurationArchive(QDateTime exportedAt_, PortableAppSettings settings_, QUuid activeProfileID_,
                                                 const std::vector<ConversationProfile>& profiles_,
                                                 std::optional<std::vector<ConversationWorkSessionSnapshot>> sessions_,
                                                 const std::optional<OutcomeTemplateLibrary>& outcomeTemplates_)
    : format(QString::fromLatin1(formatIdentifier)),
      schemaVersion(sessions_ || outcomeTemplates_ ? currentSchemaVersion : configurationSchemaVersion),
      exportedAt(std::move(exportedAt_)), settings(std::move(settings_)), activeProfileID(activeProfileID_) {
    profiles.reserve(profiles_.size());
    for (const ConversationProfile& profile : profiles_) profiles.emplace_back(profile);
    if (sessions_) {
        // Created even for an empty list, so toJson() still writes the "sessions" key and the
        // document matches its version 4.
        sessions.emplace();
        sessions->reserve(sessions_->size());
        for (ConversationWorkSessionSnapshot& snapshot : *sessions_) sessions->emplace_back(std::move(snapshot));
    }
    if (outcomeTemplates_) outcomeTemplates = PortableOutcomeTemplateLibrary(outcomeTemplates_->normalized());
}

// Checks run from cheap to costly: format, version and count come before any profile is converted.
// The first failure throws, so no partial library is ever returned.
ConversationProfileLibrary AppConfigurationArchive::conversationProfileLibrary() const {
    if (format != QLatin1String(formatIdentifier)) throw AppConfigurationArchiveError::of(Case::invalidFormat);
    if (!isSupportedSchemaVersion(schemaVersion)) throw AppConfigurationArchiveError::unsupportedSchemaVersion(schemaVersion);
    if (profiles.empty()) throw AppConfigurationArchiveError::of(Case::noProfiles);
    if (profiles.size() > static_cast<std::size_t>(ConversationProfile::maximumProfileCount))
        throw AppConfigurationArchiveError::tooManyProfiles(static_cast<qint64>(profiles.size()));

    ConversationProfileLibrary library;
    library.schemaVersion = ConversationProfileLibrary::currentSchemaVersion;
    library.activeProfileID = activeProfileID;
    library.profiles.reserve(profiles.size());
    QSet<QUuid> ids;
    bool hasActive = false;
    for (const PortableConversationProfile& portable : profiles) {
        ConversationProfile profile = portable.conversationProfile();
        // Identifiers must be unique, or the active identifier could match two profiles.
        if (ids.contains(profile.id)) throw AppConfigurationArchiveError::of(Case::duplicateProfileIdentifiers);
        ids.insert(profile.id);
        hasActive = hasActive || profile.id == activeProfileID;
        library.profiles.push_back(std::move(profile));
    }
    // Can only be decided after the loop, since the active profile may be the last in the list.
    if (!hasActive) throw AppConfigurationArchiveError::of(Case::invalidActiveProfileIdentifier);
    // Done after the checks, so those judge the identifiers that the conversion produced and not
    // the stored form.
    for (ConversationProfile& profile : library.profiles) profile = profile.normalizedForStorage(std::nullopt);
    return library;
}

// Checks the version itself because it can be called without conversationProfileLibrary(). An
// unsupported version throws even when the document has no templates.
std::optional<OutcomeTemplateLibrary> AppConfigurationArchive::outcomeTemplateLibrary() const {
    if (!isSupportedSchemaVersion(schemaVersion)) throw AppConfigurationArchiveError::unsupportedSchemaVersion(schemaVersion);
    if (!outcomeTemplates) return std::nullopt;
    // Templates need version 4: a version 2 or 3 document that carries them is refused, not read
    // without them.
    if (schemaVersion < sessionDataSchemaVersion) throw AppConfigurationArchiveError::of(Case::invalidOutcomeTemplateData);
    // The template library has its own schema number, separate from the document's, and only the
    // current one is accepted.
    if (outcomeTemplates->schemaVersion != OutcomeTemplateLibrary::currentSchemaVersion)
        throw AppConfigurationArchiveError::unsupportedOutcomeTemplateSchemaVersion(outcomeTemplates->schemaVersion);
    const auto& custom = outcomeTemplates->customTemplates;
    if (custom.size() > static_cast<std::size_t>(OutcomeTemplate::maximumCustomTemplateCount))
        throw AppConfigurationArchiveError::tooManyOutcomeTemplates(static_cast<qint64>(custom.size()));
    QSet<QUuid> builtIn;
    for (const OutcomeTemplate& item : BuiltInOutcomeTemplates::all()) builtIn.insert(item.id);
    QSet<QUuid> customIDs;
    for (const PortableOutcomeTemplate& item : custom) {
        // A custom template may neither repeat another custom identifier nor take that of a
        // built-in one, so every identifier names exactly one template.
        if (builtIn.contains(item.id) || customIDs.contains(item.id)) throw AppConfigurationArchiveError::of(Case::invalidOutcomeTemplateData);
        customIDs.insert(item.id);
    }
    const QUuid& selected = outcomeTemplates->selectedTemplateID;
    // The selection may point to a built-in template, which the document does not list, or to one
    // of its custom ones.
    if (!builtIn.contains(selected) && !customIDs.contains(selected))
        throw AppConfigurationArchiveError::of(Case::invalidOutcomeTemplateData);
    return outcomeTemplates->outcomeTemplateLibrary().normalized();
}

void AppConfigurationArchive::validateForTransfer() const {
    // Both results are dropped; the calls are made for what they throw.
    conversationProfileLibrary();
    outcomeTemplateLibrary();
    if (!sessions) return;
    // Applies to an empty list too: a version 2 document with "sessions": [] is refused, while one
    // without the key has already returned above.
    if (schemaVersion < legacySessionDataSchemaVersion) throw AppConfigurationArchiveError::of(Case::invalidSessionData);
    if (sessions->size() > static_cast<std::size_t>(maximumSessionCount))
        throw AppConfigurationArchiveError::tooManySessions(static_cast<qint64>(sessions->size()));
    // Duplicates are looked for in a pass of their own, so they are reported before any single
    // session's contents are validated.
    QSet<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(sessions->size()));
    for (const PortableConversationSession& session : *sessions) {
        if (ids.contains(session.record.id)) throw AppConfigurationArchiveError::of(Case::duplicateSessionIdentifiers);
        ids.insert(session.record.id);
    }
    for (const PortableConversationSession& session : *sessions) {
        session.validate();
        // Only non-empty lists count as work. A version 3 session with an empty work item list
        // passes, but one item in it makes the whole document invalid.
        const bool carriesWork = (session.workItems && !session.workItems->empty()) ||
                                 (session.outcomeReviews && !session.outcomeReviews->empty());
        if (schemaVersion == legacySessionDataSchemaVersion && carriesWork)
            throw AppConfigurationArchiveError::of(Case::invalidSessionData);
    }
}

std::optional<std::vector<ConversationWorkSessionSnapshot>> AppConfigurationArchive::conversationSessionSnapshots() const {
    // Covers the profiles and templates as well, so a bad profile also keeps the sessions from
    // being returned.
    validateForTransfer();
    if (!sessions) return std::nullopt;
    std::vector<ConversationWorkSessionSnapshot> out;
    out.reserve(sessions->size());
    for (const PortableConversationSession& session : *sessions) out.push_back(session.conversationWorkSessionSnapshot());
    return out;
}

QJsonObject AppConfigurationArchive::toJson() const {
    QJsonObject out{{kFormat, format},
                    {kSchemaVersion, schemaVersion},
                    {kExportedAt, OmbriISO8601::encode(exportedAt)},
                    {kSettings, settings.toJson()},
                    {kActiveProfileID, Json::uuidString(activeProfileID)},
                    {kProfiles, jsonArray(profiles)}};
    // An absent part leaves its key out instead of writing null, which lets fromJson() restore the
    // same absence through has().
    if (sessions) out.insert(kSessions, jsonArray(*sessions));
    if (outcomeTemplates) out.insert(kOutcomeTemplates, outcomeTemplates->toJson());
    return out;
}

// Reads without judging: a document of version 99 or with no profiles decodes here and fails only
// when it is validated or converted.
AppConfigurationArchive AppConfigurationArchive::fromJson(const QJsonValue& value) {
    const JsonReader reader(value);
    AppConfigurationArchive out;
    out.format = reader.string(kFormat);
    out.schemaVersion = reader.integer(kSchemaVersion);
    out.exportedAt = reader.isoDate(kExportedAt);
    // The nested readers are handed their key path, so that a decoding error inside them can name
    // its place in the whole document.
    out.settings = PortableAppSettings::fromJson(reader.value(kSettings), reader.pathFor(kSettings));
    out.activeProfileID = reader.uuid(kActiveProfileID);
    out.profiles = reader.list(kProfiles, PortableConversationProfile::fromJson);
    if (reader.has(kSessions)) out.sessions = reader.list(kSessions, PortableConversationSession::fromJson);
    if (reader.has(kOutcomeTemplates))
        out.outcomeTemplates = PortableOutcomeTemplateLibrary::fromJson(reader.value(kOutcomeTemplates), reader.pathFor(kOutcomeTemplates));
    return out;
}

} // namespace ombrelo
