/*
 * Creates, copies, deletes and saves conversation profiles as edits to the full list. Each
 * operation checks that editing is allowed, changes a local copy of the published list, has
 * persistConversationProfiles() write it, and publishes it only once that succeeded, so a failed
 * save leaves the published list as it was. None of them changes which profile is active, but
 * saving the active one also carries settings into the current setup.
 */
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"

#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QSet>

namespace ombrelo {

ConversationProfiles::ConversationProfiles(ViewModelContext& context, SessionDraft& draft, ConversationProfileHooks hooks)
    : m_context(context), m_draft(draft), m_hooks(std::move(hooks)) {}

// Compares names without regard to case and cuts them to kNameLimit graphemes. A blank proposal
// becomes "New profile"; if that is taken, "New profile 2", "New profile 3" and so on are tried.
QString ConversationProfiles::uniqueConversationProfileName(const QString& proposed) const {
    QSet<QString> taken;
    for (const ConversationProfile& profile : m_context.state.profiles.conversationProfiles()) taken.insert(profile.name.toLower());
    QString base = Text::graphemePrefix(Text::trimmed(proposed), kNameLimit);
    if (base.isEmpty()) base = QStringLiteral("New profile");
    if (!taken.contains(base.toLower())) return base;
    for (int n = 2; n <= 30; ++n) {
        const QString suffix = u' ' + QString::number(n);
        // Shortens the base to make room for the suffix: with a base of 40 characters, " 2" keeps
        // 38 of them and " 10" keeps 37, so the result is 40 again.
        const QString candidate = Text::graphemePrefix(base, std::max<qsizetype>(kNameLimit - suffix.size(), 1)) + suffix;
        if (!taken.contains(candidate.toLower())) return candidate;
    }
    // Creating and duplicating stop at 30 profiles, so at most 29 names are taken then, while the
    // base and the numbers 2 to 30 give 30 different ones. Only a longer list gets here.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

// The new profile takes its values from the current setup and draft, not from the active profile,
// and does not become active.
std::optional<ConversationProfile> ConversationProfiles::createConversationProfile() {
    ViewModelState& s = m_context.state;
    if (!canEditConversationProfiles() || s.profiles.conversationProfiles().size() >= kProfileLimit) return std::nullopt;
    const QDateTime now = m_context.services.clock->now();
    const ConversationProfile profile =
        ConversationProfile(QUuid::createUuid(), uniqueConversationProfileName(QStringLiteral("New profile")), s.setup.sourceLanguage(),
                            s.setup.targetLanguage(), s.setup.transcriptTranslationLanguage(), s.setup.conversationSessionMode(),
                            s.setup.conversationContextNote(), s.setup.isFastTranslationResponseEnabled(),
                            s.setup.isContextualTranscriptCorrectionEnabled(), s.draft.workSessionPurpose(),
                            s.draft.workSessionPreferredOutputType(), s.draft.replySuggestionIntent(), s.draft.replySuggestionTone(),
                            std::nullopt, {}, now, now, now)
            .normalizedForStorage(std::nullopt);
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    profiles.push_back(profile);
    if (!persistConversationProfiles(profiles, s.profiles.activeConversationProfileID())) return std::nullopt;
    s.profiles.conversationProfiles = std::move(profiles);
    return profile;
}

std::optional<ConversationProfile> ConversationProfiles::duplicateConversationProfile(const QUuid& profileID) {
    ViewModelState& s = m_context.state;
    if (!canEditConversationProfiles() || s.profiles.conversationProfiles().size() >= kProfileLimit) return std::nullopt;
    std::optional<ConversationProfile> source;
    for (const ConversationProfile& profile : s.profiles.conversationProfiles())
        if (profile.id == profileID) {
            source = profile;
            break;
        }
    if (!source) return std::nullopt;
    const QDateTime now = m_context.services.clock->now();
    ConversationProfile copy = *source;
    copy.id = QUuid::createUuid();
    // A source name of 40 characters loses " copy" in the cut and then counts as taken, so the
    // copy gets a number instead.
    copy.name = uniqueConversationProfileName(source->name + QStringLiteral(" copy"));
    // Vocabulary entries get new IDs too, so that none shares its identity with an entry of the
    // source.
    for (ConversationVocabularyEntry& entry : copy.vocabulary) entry.id = QUuid::createUuid();
    copy.createdAt = now;
    copy.updatedAt = now;
    copy.lastUsedAt = now;
    copy = copy.normalizedForStorage(std::nullopt);
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    profiles.push_back(copy);
    if (!persistConversationProfiles(profiles, s.profiles.activeConversationProfileID())) return std::nullopt;
    s.profiles.conversationProfiles = std::move(profiles);
    return copy;
}

// Refuses the active profile, the last remaining one and an unknown ID, all before anything is
// written.
bool ConversationProfiles::deleteConversationProfile(const QUuid& profileID) {
    ViewModelState& s = m_context.state;
    if (!canEditConversationProfiles() || profileID == s.profiles.activeConversationProfileID() ||
        s.profiles.conversationProfiles().size() < 2)
        return false;
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    if (std::erase_if(profiles, [&](const ConversationProfile& profile) { return profile.id == profileID; }) == 0) return false;
    if (!persistConversationProfiles(profiles, s.profiles.activeConversationProfileID())) return false;
    s.profiles.conversationProfiles = std::move(profiles);
    // Comes after the save, because removing the file first would lose the history if the save
    // then failed. An error here only sets a status: the profile is already gone, so the result
    // stays true.
    try {
        if (m_hooks.removeProfileHistory) m_hooks.removeProfileHistory(profileID);
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::orange,
                    QStringLiteral("The profile was deleted, but its local history file could not be removed: ") + describeError(error));
    }
    return true;
}

bool ConversationProfiles::saveConversationProfile(const ConversationProfile& edited, bool showsConfirmation) {
    ViewModelState& s = m_context.state;
    if (!canEditConversationProfiles()) return false;
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    const auto at = std::find_if(profiles.begin(), profiles.end(), [&](const ConversationProfile& profile) { return profile.id == edited.id; });
    if (at == profiles.end()) return false;
    const bool isActive = edited.id == s.profiles.activeConversationProfileID();
    const bool hasSelection = s.library.selectedConversationSession().has_value();
    const QDateTime now = m_context.services.clock->now();
    // Which fields the user had overridden, measured against the profile as it was.
    std::optional<SessionConfigurationDraft> captured;
    if (isActive && !hasSelection) captured = m_draft.makeSessionConfigurationDraft(*at, now);

    const ConversationProfile normalized = edited.normalizedForStorage(now);
    *at = normalized;
    if (!persistConversationProfiles(profiles, s.profiles.activeConversationProfileID())) return false;
    s.profiles.conversationProfiles = std::move(profiles);

    // With no session selected, the captured draft is rebased onto the saved profile and applied.
    // With one selected, the setup is left alone except for the context note, and that changes
    // only if the session continues this profile.
    if (isActive) {
        if (!hasSelection && captured)
            (void)m_draft.applySessionConfigurationDraft(captured->rebased(normalized.id, now), normalized, true);
        else if (!hasSelection)
            applyConversationProfileSettings(normalized);
        else if (s.library.selectedConversationSession()->continuationProfileID() == normalized.id)
            s.setup.conversationContextNote = normalized.conversationContextNote;
    }
    if (showsConfirmation) s.setStatus(StatusColor::green, QStringLiteral("Profile saved."));
    return true;
}

// Writes the whole library, active ID included, and sets the status on failure, so callers only
// need to return. Publishing the list is left to them.
bool ConversationProfiles::persistConversationProfiles(const std::vector<ConversationProfile>& profiles, const QUuid& activeID) {
    ViewModelState& s = m_context.state;
    // Saving in this state would replace stored profile data that could not be loaded.
    if (!s.profiles.isConversationProfileStorageAvailable) {
        s.setStatus(StatusColor::orange, QStringLiteral("Profiles are read-only until the saved profile data can be loaded by this app version."));
        return false;
    }
    try {
        m_context.services.profileStorage->save(ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, activeID, profiles});
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::red, QStringLiteral("Profiles could not be saved: ") + describeError(error));
        return false;
    }
    return true;
}

} // namespace ombrelo
