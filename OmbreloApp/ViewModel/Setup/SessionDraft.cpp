/*
 * Turns the published setup and draft fields into a session draft, and a draft back into those
 * fields. A draft holds only what differs from the active profile, as overrides, together with the
 * session's brief. Edits schedule a delayed save that newer edits replace;
 * persistSessionConfigurationDraft writes at once and cancels a waiting one. While a draft is
 * being applied, a flag keeps the changing fields from scheduling a save of their own. Nothing is
 * saved from here while a stored session is selected or a conversation runs, except by
 * applySessionConfigurationDraft when its caller asks for it.
 */
#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Sessions/SessionConfigurationResolver.h"

#include <QSet>
#include <algorithm>

namespace ombrelo {

namespace {

// A value equal to the profile's is recorded as inherited, so the draft carries no copy of it.
// Only a real difference is stored as an override.
template <typename T>
SessionConfigurationOverride<T> overrideFor(const T& published, const T& profileDefault) {
    return published == profileDefault ? SessionConfigurationOverride<T>::inherit() : SessionConfigurationOverride<T>::value(published);
}

// The same word limit as for the context note. Comparing two texts in this form ignores whatever
// lies beyond the limit.
QString boundedAppendix(const QString& text) {
    return ConversationContext::boundedUserContext(text, ConversationContext::userContextWordLimit);
}

} // namespace

SessionConfigurationDraft SessionDraft::makeSessionConfigurationDraft(const ConversationProfile& storedProfile, const QDateTime& now) const {
    const ViewModelState& s = m_context.state;
    // Counted against what the program itself prepares for the profile: a language the recognisers
    // lack, replaced by one they hear, is no change of the user's.
    const ConversationProfile profile = ConversationSetup::profileWithinCatalogue(storedProfile, s.setup.speechCatalogue);
    std::optional<SessionConfigurationDraft> previous = s.draft.sessionConfigurationDraft;
    // A draft made for another profile is not continued: the new one gets its own id and creation
    // time.
    if (previous && previous->profileID != profile.id) previous.reset();

    SessionConfigurationOverrides o;
    // The locales are compared as identifiers, the form in which the draft stores them.
    o.sourceLocale = overrideFor(s.setup.sourceLanguage().localeIdentifier(), profile.sourceLanguage.localeIdentifier());
    o.targetLocale = overrideFor(s.setup.targetLanguage().localeIdentifier(), profile.targetLanguage.localeIdentifier());
    const std::optional<AppLanguage>& published = s.setup.transcriptTranslationLanguage();
    const std::optional<AppLanguage>& inherited = profile.transcriptTranslationLanguage;
    // No published language has two meanings. If the profile has French, the user removed it, and
    // that is recorded as clear; if the profile has none either, it is inherited. With French in
    // the profile and Italian published, the override is Italian.
    if (!published) {
        o.transcriptTranslationLocale = inherited ? SessionConfigurationOverride<QString>::clear() : SessionConfigurationOverride<QString>::inherit();
    } else {
        o.transcriptTranslationLocale = inherited && *inherited == *published
                                            ? SessionConfigurationOverride<QString>::inherit()
                                            : SessionConfigurationOverride<QString>::value(published->localeIdentifier());
    }
    o.sessionMode = overrideFor(s.setup.conversationSessionMode(), profile.sessionMode);
    o.fastTranslationResponseEnabled = overrideFor(s.setup.isFastTranslationResponseEnabled(), profile.isFastTranslationResponseEnabled);
    o.contextualTranscriptCorrectionEnabled =
        overrideFor(s.setup.isContextualTranscriptCorrectionEnabled(), profile.isContextualTranscriptCorrectionEnabled);
    o.purpose = overrideFor(s.draft.workSessionPurpose(), profile.resolvedDefaultSessionPurpose());
    o.outputType = overrideFor(s.draft.workSessionPreferredOutputType(), profile.resolvedPreferredSessionOutputType());
    o.replySuggestionIntent = overrideFor(s.draft.replySuggestionIntent(), profile.resolvedDefaultReplySuggestionIntent());
    o.replySuggestionTone = overrideFor(s.draft.replySuggestionTone(), profile.resolvedDefaultReplySuggestionTone());
    const QString appendix = boundedAppendix(s.draft.workSessionContextAppendix());
    // The profile takes no part in this field, so an empty appendix simply means no override.
    o.sessionContextAppendix =
        appendix.isEmpty() ? SessionConfigurationOverride<QString>::inherit() : SessionConfigurationOverride<QString>::value(appendix);
    o.generationTiming =
        overrideFor(s.draft.workSessionGenerationTiming(), profile.resolvedAutomationPreferences().outcomeGenerationTiming);

    // Id and creation time carry over from the previous draft of the same profile, while the
    // update time is the moment of the call. Two drafts with the same content therefore differ in
    // that time, which storedDraftIfUnchanged allows for.
    return SessionConfigurationDraft(previous ? previous->id : QUuid::createUuid(), SessionConfigurationDraft::currentSchemaVersion,
                                     profile.id,
                                     SessionBrief(s.draft.workSessionTitle(), s.draft.workSessionObjective(),
                                                  s.draft.workSessionParticipantLabel(), s.draft.workSessionSelectedWorkItemIDs()),
                                     std::move(o), previous ? previous->createdAt : now, now);
}

void SessionDraft::keepLanguagesSelectable() {
    ConversationSetupState& setup = m_context.state.setup;
    // Works on a copy, so the published list changes once, at the end, and not with every language
    // added.
    std::vector<AppLanguage> languages = setup.supportedLanguages();
    languages.push_back(setup.sourceLanguage());
    languages.push_back(setup.targetLanguage());
    if (setup.transcriptTranslationLanguage()) languages.push_back(*setup.transcriptTranslationLanguage());
    std::vector<AppLanguage> distinct;
    // Repeats are dropped, keeping the first: with source and target both English, and English
    // already in the list, it appears once.
    for (const AppLanguage& language : languages)
        if (std::find(distinct.begin(), distinct.end(), language) == distinct.end()) distinct.push_back(language);
    std::stable_sort(distinct.begin(), distinct.end(), AppLanguage::displayOrderLess);
    setup.supportedLanguages = std::move(distinct);
}

bool SessionDraft::applySessionConfigurationDraft(const SessionConfigurationDraft& draft, const ConversationProfile& profile,
                                                  bool persistsDraft) {
    ViewModelState& s = m_context.state;
    ResolvedSessionConfigurationSnapshot resolved;
    try {
        // Resolved before anything is published, so a draft that cannot be resolved leaves the
        // state as it was, apart from the status message.
        resolved = SessionConfigurationResolver::resolve(draft, profile, m_context.services.clock->now());
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::orange, QStringLiteral("Session settings could not be applied: ") + describeError(error));
        return false;
    }
    // Stops scheduleSessionConfigurationDraftPersistence while the fields below change one by one;
    // otherwise a half-applied draft could be scheduled for saving. Both ways out after this point
    // lower it again.
    s.draft.isApplyingSessionConfigurationDraft = true;
    s.draft.sessionConfigurationDraft = draft;

    // The draft and the profile keep their languages; what is prepared can start.
    const ConversationLanguagePolicy::ConversationLanguages languages = s.setup.prepared(
        {AppLanguage(resolved.sourceLocale), AppLanguage(resolved.targetLocale),
         resolved.transcriptTranslationLocale ? std::optional<AppLanguage>(AppLanguage(*resolved.transcriptTranslationLocale)) : std::nullopt,
         resolved.sessionMode});
    // Assigned directly, not through the ConversationSetup setters: their refusals do not apply,
    // no audio update is started and the mode option is not stored.
    s.setup.sourceLanguage = languages.source;
    s.setup.targetLanguage = languages.partner;
    s.setup.transcriptTranslationLanguage = languages.transcriptTranslation;
    s.setup.conversationSessionMode = languages.mode;
    // The note comes from the profile, not from the draft; the session's own additions are in the
    // appendix.
    s.setup.conversationContextNote = profile.conversationContextNote;
    s.setup.isFastTranslationResponseEnabled = resolved.fastTranslationResponseEnabled;
    s.setup.isContextualTranscriptCorrectionEnabled = resolved.contextualTranscriptCorrectionEnabled;
    s.draft.workSessionTitle = resolved.title;
    s.draft.workSessionObjective = resolved.objective;
    s.draft.workSessionParticipantLabel = resolved.participantLabel;
    s.draft.workSessionPurpose = resolved.purpose;
    s.draft.workSessionPreferredOutputType = resolved.outputType;
    s.draft.replySuggestionIntent = resolved.replySuggestionIntent;
    s.draft.replySuggestionTone = resolved.replySuggestionTone;
    s.draft.workSessionContextAppendix = resolved.sessionContextAppendix.value_or(QString());
    s.draft.workSessionGenerationTiming = resolved.generationTiming;
    s.draft.workSessionSelectedWorkItemIDs = resolved.selectedWorkItemIDs;
    // The summary starts with the output type the session prefers.
    s.outcome.summaryOutputType = resolved.outputType;

    // Until a catalogue is known, the draft's languages stay selectable.
    if (s.setup.speechCatalogue.empty()) keepLanguagesSelectable();

    if (persistsDraft) {
        try {
            m_context.services.sessionConfigurationDraftStorage->save(draft);
        } catch (const std::exception& error) {
            // The fields stay as applied when the save fails. False here means the draft was not
            // stored, while false from the resolve step above means nothing was applied.
            s.draft.isApplyingSessionConfigurationDraft = false;
            s.setStatus(StatusColor::orange, QStringLiteral("Session settings could not be applied: ") + describeError(error));
            return false;
        }
    }
    s.draft.isApplyingSessionConfigurationDraft = false;
    return true;
}

void SessionDraft::scheduleSessionConfigurationDraftPersistence() {
    ViewModelState& s = m_context.state;
    // The save is also skipped while the program quits, because a delayed one might not get to
    // run. persistSessionConfigurationDraft has no such check and can still be called then.
    if (s.draft.isApplyingSessionConfigurationDraft || s.library.selectedConversationSession() || s.live.isRunning() ||
        s.lifecycle.isTerminating)
        return;
    // Each new edit restarts the wait: three quick edits within kSaveDelay of one another lead to
    // one save, made after the last.
    if (s.draft.sessionConfigurationDraftSaveTask) s.draft.sessionConfigurationDraftSaveTask->cancel();
    const OwnerGuard guard = m_context.guard;
    const auto clock = m_context.services.clock;
    SessionDraft* self = this;
    s.draft.sessionConfigurationDraftSaveTask = m_context.guard.startTask([guard, clock, self](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<bool> sleeping = sleepUnlessCancelled(clock, kSaveDelay, token);
        const bool elapsed = co_await guard(std::move(sleeping));
        // The token is checked again after the wait, as it may have been cancelled between the end
        // of the sleep and this point.
        if (!elapsed || token.isCancelled()) co_return;
        self->persistSessionConfigurationDraft();
    });
}

void SessionDraft::persistSessionConfigurationDraft() {
    ViewModelState& s = m_context.state;
    const std::optional<ConversationProfile> profile = s.profiles.activeConversationProfile();
    // Without an active profile there is nothing to measure overrides against. With a stored
    // session selected or a conversation running, the draft on disk is left alone.
    if (s.library.selectedConversationSession() || s.live.isRunning() || !profile) return;
    // This save covers what the waiting one would have written. When the waiting task is itself
    // the caller, it has already made its last check of the token, so the cancel does not stop
    // this save.
    if (s.draft.sessionConfigurationDraftSaveTask) {
        s.draft.sessionConfigurationDraftSaveTask->cancel();
        s.draft.sessionConfigurationDraftSaveTask.reset();
    }
    const SessionConfigurationDraft draft = makeSessionConfigurationDraft(*profile, m_context.services.clock->now());
    try {
        // Every launch and every quit ask for a save: a draft the file already holds is not
        // written again (a write waits for the disk), and it keeps the time it last changed.
        if (std::optional<SessionConfigurationDraft> stored = storedDraftIfUnchanged(draft)) {
            // The stored copy is published, not the new one, so that memory and file agree on the
            // update time.
            s.draft.sessionConfigurationDraft = std::move(stored);
            return;
        }
        m_context.services.sessionConfigurationDraftStorage->save(draft);
        // Published only after the save has succeeded. On an error, the earlier draft stays and
        // the status tells the user.
        s.draft.sessionConfigurationDraft = draft;
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::orange, QStringLiteral("Session settings could not be saved: ") + describeError(error));
    }
}

std::optional<SessionConfigurationDraft> SessionDraft::storedDraftIfUnchanged(const SessionConfigurationDraft& draft) const {
    std::optional<SessionConfigurationDraft> stored;
    try {
        stored = m_context.services.sessionConfigurationDraftStorage->load();
    } catch (const std::exception&) {
        return std::nullopt; // the save moves what it cannot read aside
    }
    // No stored draft counts as changed, so the caller writes the first one.
    if (!stored) return std::nullopt;
    SessionConfigurationDraft unchanged = draft;
    // Takes the update time out of the comparison. A draft made at 10:05 that otherwise equals one
    // stored at 10:00 is unchanged, and the 10:00 one is returned.
    unchanged.updatedAt = stored->updatedAt;
    if (!(unchanged == *stored)) return std::nullopt;
    return stored;
}

std::set<SessionConfigurationField> SessionDraft::sessionConfigurationOverriddenFields() const {
    const std::optional<ConversationProfile> profile = m_context.state.profiles.activeConversationProfile();
    if (!profile) return {};
    // Builds a draft just to read its overrides; it is neither published nor saved. Without an
    // active profile the set is empty.
    const std::vector<SessionConfigurationField> fields =
        makeSessionConfigurationDraft(*profile, m_context.services.clock->now()).overrides.overriddenFields();
    return {fields.begin(), fields.end()};
}

void SessionDraft::clearWorkSessionFollowUpItems() {
    SessionDraftState& d = m_context.state.draft;
    // The appendix is emptied only if it still is the text taken over from the earlier session;
    // once the user has changed it within the word limit, it stays. Both sides are cut to the
    // limit, since the appendix may have been shortened already. This must run before the preview
    // is cleared below.
    if (d.workSessionContinuityContextPreview() &&
        boundedAppendix(d.workSessionContextAppendix()) == boundedAppendix(*d.workSessionContinuityContextPreview()))
        d.workSessionContextAppendix = QString();
    d.workSessionSelectedWorkItemIDs = {};
    clearWorkSessionContinuityContext();
    scheduleSessionConfigurationDraftPersistence();
}

void SessionDraft::clearWorkSessionContinuityContext() {
    SessionDraftState& d = m_context.state.draft;
    // Resets these three fields and nothing else; a caller that wants the draft saved schedules
    // that itself.
    d.workSessionContinuitySourceSessionID = std::nullopt;
    d.workSessionContinuitySourceTitle = std::nullopt;
    d.workSessionContinuityContextPreview = std::nullopt;
}

bool SessionDraft::applyCalendarMeetingToSessionDraft(const CalendarMeeting& meeting) {
    ViewModelState& s = m_context.state;
    // A running conversation or a selected stored session refuses the meeting before any field
    // changes.
    if (s.live.isRunning() || s.library.selectedConversationSession()) return false;
    const SessionBrief brief = meeting.sessionBrief({});
    s.draft.workSessionTitle = brief.title;
    s.draft.workSessionParticipantLabel = brief.participantLabel;
    // Title and participants are replaced by the meeting's, but an objective the user has written
    // is kept. One made of spaces counts as empty.
    if (s.draft.workSessionObjective().trimmed().isEmpty()) s.draft.workSessionObjective = brief.objective;
    // Saved at once, without the delay used for typing. True tells the caller that the fields were
    // filled; a failed save shows up only in the status.
    persistSessionConfigurationDraft();
    return true;
}

void SessionDraft::restoreSessionConfigurationField(SessionConfigurationField field) {
    ViewModelState& s = m_context.state;
    const std::optional<ConversationProfile> active = s.profiles.activeConversationProfile();
    if (!active || s.library.selectedConversationSession() || s.live.isRunning()) return;
    const ConversationProfile& profile = *active;
    // Setup fields go back through the setters, so their refusals and follow-up work apply, such
    // as the audio update after a mode change. The draft's own fields have no such rules here and
    // are assigned directly.
    ConversationSetupControls& setup = *m_context.links.setup;
    switch (field) {
    case SessionConfigurationField::sourceLocale: setup.setSourceLanguage(profile.sourceLanguage); break;
    case SessionConfigurationField::targetLocale: setup.setTargetLanguage(profile.targetLanguage); break;
    case SessionConfigurationField::transcriptTranslationLocale:
        // The setter keeps this language only while source and target are the same; otherwise it
        // clears the field.
        setup.setTranscriptTranslationLanguage(profile.transcriptTranslationLanguage);
        break;
    case SessionConfigurationField::sessionMode: setup.selectConversationSessionMode(profile.sessionMode); break;
    case SessionConfigurationField::fastTranslationResponseEnabled:
        setup.setFastTranslationResponseEnabled(profile.isFastTranslationResponseEnabled);
        break;
    case SessionConfigurationField::contextualTranscriptCorrectionEnabled:
        setup.setContextualTranscriptCorrectionEnabled(profile.isContextualTranscriptCorrectionEnabled);
        break;
    case SessionConfigurationField::purpose: s.draft.workSessionPurpose = profile.resolvedDefaultSessionPurpose(); break;
    case SessionConfigurationField::outputType: s.draft.workSessionPreferredOutputType = profile.resolvedPreferredSessionOutputType(); break;
    case SessionConfigurationField::replySuggestionIntent:
        s.draft.replySuggestionIntent = profile.resolvedDefaultReplySuggestionIntent();
        break;
    case SessionConfigurationField::replySuggestionTone: s.draft.replySuggestionTone = profile.resolvedDefaultReplySuggestionTone(); break;
    // The profile supplies no appendix, so restoring it means emptying it.
    case SessionConfigurationField::sessionContextAppendix: s.draft.workSessionContextAppendix = QString(); break;
    case SessionConfigurationField::generationTiming:
        s.draft.workSessionGenerationTiming = profile.resolvedAutomationPreferences().outcomeGenerationTiming;
        break;
    }
    // Scheduled even if a setter refused the change. The draft is built from the published values
    // when the delay ends, so it records what is set and not what was asked for.
    scheduleSessionConfigurationDraftPersistence();
}

void SessionDraft::restoreSavedDraft(const ConversationProfile& activeProfile) {
    std::optional<SessionConfigurationDraft> saved;
    try {
        saved = m_context.services.sessionConfigurationDraftStorage->load();
    } catch (const std::exception& error) {
        // The next save moves the unreadable file aside rather than over it; say so.
        m_context.state.setStatus(StatusColor::orange,
                                  QStringLiteral("The saved session draft could not be read and is kept beside the new one: ") +
                                      describeError(error));
        // The published draft and fields are left as they were when the file cannot be read.
        return;
    }
    // A draft saved under another profile is ignored, since its overrides were measured against
    // different defaults. It is not written back, having just been read from the file. The result
    // can be dropped because a failure has already set the status.
    if (saved && saved->profileID == activeProfile.id) (void)applySessionConfigurationDraft(*saved, activeProfile, false);
}

} // namespace ombrelo
