/*
 * Keeps one conversation profile open for editing as a draft and writes it back through the view
 * model after a short pause. A setter changes the draft, the draft and the stored version go into
 * m_waiting as a pair, and when the delay ends finishAutoSave() saves the first and pushes the
 * second on the undo stack. After a successful save or undo the draft is read back from the store,
 * so the stored form wins. Moving to another profile drops the waiting save and the undo history
 * first. Listeners get changed(), which carries no data, and read the state again.
 */
#include "OmbreloApp/Ui/Profiles/ConversationProfilesSheetModel.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

#include <algorithm>

namespace ombrelo {

namespace {

bool profilesSheetContains(const std::vector<AppLanguage>& languages, const AppLanguage& language) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

} // namespace

// Sets no signal off: the caller reads the state itself after construction. The active profile's
// ID is noted first, so that the first viewModelChanged() does not take the profile already shown
// for a new one and reload it.
ConversationProfilesSheetModel::ConversationProfilesSheetModel(TranslatorViewModel& viewModel, std::vector<AppLanguage> languages,
                                                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_languages(std::move(languages)), m_clock(std::move(clock)) {
    m_observedActiveID = activeProfileID();
    selectFallbackProfile();
}

// Cancels the pending save without running it. An owner that wants the waiting change kept calls
// saveWaitingChangeNow() before the model is destroyed.
ConversationProfilesSheetModel::~ConversationProfilesSheetModel() { cancelAutoSave(); }

std::vector<ConversationProfile> ConversationProfilesSheetModel::profiles() const { return m_viewModel.state().profiles.conversationProfiles(); }

QUuid ConversationProfilesSheetModel::activeProfileID() const { return m_viewModel.state().profiles.activeConversationProfileID(); }

// Looks the selection up in the view model's current state, not in the draft. It is empty when the
// selected profile has been removed there, which viewModelChanged() uses to detect the loss.
std::optional<ConversationProfile> ConversationProfilesSheetModel::storedProfile() const {
    for (const ConversationProfile& profile : m_viewModel.state().profiles.conversationProfiles())
        if (profile.id == m_selectedProfileID) return profile;
    return std::nullopt;
}

bool ConversationProfilesSheetModel::hasUnsavedProfileChanges() const {
    const std::optional<ConversationProfile> stored = storedProfile();
    // Without a stored version there is nothing to differ from, so a removed profile counts as
    // having no unsaved changes and does not hold the sheet open.
    return stored && !(*stored == m_draft);
}

bool ConversationProfilesSheetModel::hasIncompleteVocabularyEntry() const {
    return std::any_of(m_draft.vocabulary.begin(), m_draft.vocabulary.end(), [](const ConversationVocabularyEntry& e) { return !e.isComplete(); });
}

bool ConversationProfilesSheetModel::canEditProfiles() const { return m_viewModel.profiles().canEditConversationProfiles(); }
bool ConversationProfilesSheetModel::canSwitchProfile() const { return m_viewModel.profiles().canSwitchConversationProfile(); }

// The gate for a save: the draft differs from the store, its name is more than white space, its
// vocabulary rows are complete and editing is allowed. One incomplete row therefore holds back the
// other edits too, until the row is completed or removed.
bool ConversationProfilesSheetModel::canAutoSave() const {
    return hasUnsavedProfileChanges() && !Text::trimmed(m_draft.name).isEmpty() && !hasIncompleteVocabularyEntry() && canEditProfiles();
}

int ConversationProfilesSheetModel::contextWordCount() const { return static_cast<int>(Text::words(Text::trimmed(m_draft.conversationContextNote)).size()); }

bool ConversationProfilesSheetModel::isAutomationRecordNewer() const {
    // A draft with no record is not newer, and neither is one at exactly the current schema
    // version; the comparison is strict.
    return m_draft.automationPreferences && m_draft.automationPreferences->schemaVersion > ProfileAutomationPreferences::currentSchemaVersion;
}

// Loading ------------------------------------------------------------------------------------------

void ConversationProfilesSheetModel::replaceDraft(const ConversationProfile& profile) {
    // Loading never runs the language normalisation: only an edit may change the languages.
    m_draft = profile;
    m_saveError = std::nullopt;
    // The language memory has two halves, and a load fills the one that fits the profile. A
    // two-language profile sets partner and mode and leaves the remembered transcript language
    // alone; a same-language profile does the reverse. setMonolingual() reads the half that
    // belongs to the other state.
    if (!profile.isSameLanguage()) {
        m_lastBilingualPartner = profile.targetLanguage;
        m_lastBilingualMode = profile.sessionMode;
    } else {
        m_lastMonolingualTranscript = profile.transcriptTranslationLanguage;
    }
}

// Drops the timer and the waiting pair together. If the pair outlived the timer,
// saveWaitingChangeNow() could still write a change that had been given up. The m_isAutoSaving
// flag is left to the caller, which knows whether a new save follows.
void ConversationProfilesSheetModel::cancelAutoSave() {
    if (m_autoSaveTask) m_autoSaveTask->cancel();
    m_autoSaveTask.reset();
    m_waiting.reset();
}

// Undo entries are whole profiles with their own IDs, and undo then reloads the selected profile.
// Entries from another profile would change one that is not on screen, so the stack is emptied
// whenever the selection or the active profile changes.
void ConversationProfilesSheetModel::resetProfileUndoHistory() {
    cancelAutoSave();
    m_undoStack.clear();
    m_isAutoSaving = false;
    m_saveError = std::nullopt;
}

// Prefers the active profile, then the first in the list. With an empty list the selection and the
// draft stay as they are. It emits nothing, so callers send changed() when their own work is
// complete.
void ConversationProfilesSheetModel::selectFallbackProfile() {
    std::optional<ConversationProfile> chosen = m_viewModel.activeConversationProfile();
    if (!chosen) {
        const std::vector<ConversationProfile> all = profiles();
        if (all.empty()) return;
        chosen = all.front();
    }
    m_selectedProfileID = chosen->id;
    replaceDraft(*chosen);
}

// Replaces the draft with the stored version, so unsaved edits are lost. When the selected profile
// is gone, the selection moves to the fallback instead.
void ConversationProfilesSheetModel::reloadSelectedProfile() {
    if (const std::optional<ConversationProfile> stored = storedProfile()) replaceDraft(*stored);
    else selectFallbackProfile();
}

// Sheet operations ---------------------------------------------------------------------------------

void ConversationProfilesSheetModel::selectProfile(const QUuid& profileID) {
    // Refuses to leave a draft that differs from the store, since replaceDraft() would overwrite
    // it. The caller sees no signal in that case and has to restore its own display.
    if (hasUnsavedProfileChanges()) return;
    for (const ConversationProfile& profile : profiles()) {
        if (profile.id != profileID) continue;
        resetProfileUndoHistory();
        m_selectedProfileID = profile.id;
        replaceDraft(profile);
        emit changed();
        return;
    }
}

void ConversationProfilesSheetModel::addProfile() {
    // The pending save and the history go before the new profile is requested. If none is created,
    // the old selection and draft remain, and changed() still goes out so that the undo state is
    // shown correctly.
    resetProfileUndoHistory();
    if (const std::optional<ConversationProfile> created = m_viewModel.profiles().createConversationProfile()) {
        m_selectedProfileID = created->id;
        replaceDraft(*created);
    }
    emit changed();
}

void ConversationProfilesSheetModel::duplicateSelectedProfile() {
    resetProfileUndoHistory();
    if (const std::optional<ConversationProfile> copy = m_viewModel.profiles().duplicateConversationProfile(m_selectedProfileID)) {
        m_selectedProfileID = copy->id;
        replaceDraft(*copy);
    }
    emit changed();
}

bool ConversationProfilesSheetModel::deleteSelectedProfile() {
    resetProfileUndoHistory();
    const bool deleted = m_viewModel.profiles().deleteConversationProfile(m_selectedProfileID);
    // After the deletion the selected ID points at nothing, so a new selection has to be made
    // before changed() lets listeners read the state.
    if (deleted) selectFallbackProfile();
    emit changed();
    return deleted;
}

bool ConversationProfilesSheetModel::useSelectedProfile() {
    // Activation works on the stored profile by its ID, so it is refused while the draft holds
    // edits the store does not have.
    if (hasUnsavedProfileChanges() || !canSwitchProfile()) return false;
    return m_viewModel.profiles().selectConversationProfile(m_selectedProfileID);
}

void ConversationProfilesSheetModel::undoLastProfileChange() {
    // A save still waiting would otherwise run after the undo and write the newer draft over the
    // restored version.
    cancelAutoSave();
    if (!m_undoStack.empty()) {
        // The entry is copied, not referenced, because pop_back() destroys the element before the
        // save uses it.
        const ConversationProfile entry = m_undoStack.back();
        m_undoStack.pop_back();
        // The entry goes through the same save call as an ordinary edit, but nothing is pushed for
        // it: undo steps back through the stack and there is no redo.
        if (m_viewModel.profiles().saveConversationProfile(entry, false)) {
            m_isAutoSaving = false;
            m_saveError = std::nullopt;
            reloadSelectedProfile();
            emit changed();
            return;
        }
    }
    m_isAutoSaving = false;
    emit changed();
}

void ConversationProfilesSheetModel::discardChanges() {
    cancelAutoSave();
    m_isAutoSaving = false;
    // Going back to the store leaves the undo stack alone, as it holds saves that were made and
    // not the edits thrown away here.
    reloadSelectedProfile();
    emit changed();
}

void ConversationProfilesSheetModel::viewModelChanged() {
    const QUuid active = activeProfileID();
    // Three cases. A new active profile resets the history and reloads the selected profile, which
    // need not be the active one. A selected profile that has vanished leads to the fallback.
    // Otherwise the draft and a waiting save are untouched, and changed() alone tells listeners to
    // read the permissions and the list again.
    if (active != m_observedActiveID) {
        m_observedActiveID = active;
        resetProfileUndoHistory();
        reloadSelectedProfile();
    } else if (!storedProfile()) {
        resetProfileUndoHistory();
        selectFallbackProfile();
    }
    emit changed();
}

void ConversationProfilesSheetModel::saveWaitingChangeNow() {
    if (!m_waiting) return;
    // Both profiles are copied out first, because cancelAutoSave() empties m_waiting. With nothing
    // waiting the method returns at once, so it can be called both on hiding and on destruction.
    const auto [snapshot, before] = *m_waiting;
    cancelAutoSave();
    finishAutoSave(snapshot, before);
}

// Auto-save ----------------------------------------------------------------------------------------

void ConversationProfilesSheetModel::scheduleProfileAutoSave() {
    // Each schedule restarts the delay. With 450 ms, edits at 0 ms and 300 ms lead to one save at
    // about 750 ms, holding both edits.
    cancelAutoSave();
    m_saveError = std::nullopt;
    const std::optional<ConversationProfile> stored = storedProfile();
    // Also reached when an edit brings the draft back to its stored form: the earlier timer is
    // already cancelled and nothing needs writing.
    if (!stored || !canAutoSave()) {
        m_isAutoSaving = false;
        return;
    }
    // The stored version is taken now, next to the draft it will be replaced by, since after the
    // save it could no longer be read for the undo stack.
    m_waiting = std::make_pair(m_draft, *stored);
    m_isAutoSaving = true;
    const OwnerGuard guard = OwnerGuard::of(this);
    const std::shared_ptr<Clock> clock = m_clock;
    m_autoSaveTask = guard.startTask([guard, self = this, clock](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kAutoSaveDelay, token);
        const bool waited = co_await guard(std::move(waiting));
        // The wait may have been cut short, the task may have been cancelled, or the pair may have
        // been taken by cancelAutoSave(). In each case this task must not write.
        if (!waited || token.isCancelled() || !self->m_waiting) co_return;
        const auto [snapshot, before] = *self->m_waiting;
        // The handle and the pair are cleared before the save. A cancelAutoSave() reached from
        // inside the save then finds nothing and does not cancel the task that is running.
        self->m_autoSaveTask.reset();
        self->m_waiting.reset();
        self->finishAutoSave(snapshot, before);
    });
}

void ConversationProfilesSheetModel::finishAutoSave(const ConversationProfile& snapshot, const ConversationProfile& before) {
    if (m_viewModel.profiles().saveConversationProfile(snapshot, false)) {
        // The earlier version is pushed after the save succeeded, so a failed save adds no undo
        // step. With 20 entries on the stack a further push makes 21 and the oldest is erased.
        m_undoStack.push_back(before);
        while (m_undoStack.size() > kUndoLimit) m_undoStack.erase(m_undoStack.begin());
        m_isAutoSaving = false;
        reloadSelectedProfile();
    } else {
        m_isAutoSaving = false;
        // The draft is kept on failure and so still counts as unsaved. The message stays until the
        // next schedule, reload or history reset clears it.
        m_saveError = QStringLiteral("Could not save this profile.");
    }
    emit changed();
}

void ConversationProfilesSheetModel::edit(const std::function<void(ConversationProfile&)>& change) {
    if (!canEditProfiles()) return;
    // The change runs on a copy, so that an edit with no effect can be recognised. It then neither
    // restarts the delay nor emits changed(), which makes it harmless for a field to send the same
    // text twice.
    ConversationProfile edited = m_draft;
    change(edited);
    if (edited == m_draft) return;
    m_draft = std::move(edited);
    scheduleProfileAutoSave();
    emit changed();
}

// Identity and languages ---------------------------------------------------------------------------

void ConversationProfilesSheetModel::setName(const QString& name) {
    edit([&](ConversationProfile& p) { p.name = Text::graphemePrefix(name, ConversationProfile::maximumNameCharacterCount); });
}

void ConversationProfilesSheetModel::normalizeDraftLanguageConfiguration() {
    ConversationProfile& d = m_draft;
    // Both values are fitted to the current language pair before the memory is updated, so the
    // memory holds normalised values. Callers therefore set source and target first.
    d.transcriptTranslationLanguage =
        ConversationLanguagePolicy::normalizedTranscriptTranslationLanguage(d.transcriptTranslationLanguage, d.sourceLanguage, d.targetLanguage);
    d.sessionMode = ConversationLanguagePolicy::effectiveSessionMode(d.sessionMode, d.sourceLanguage, d.targetLanguage);
    if (!d.isSameLanguage()) {
        m_lastBilingualPartner = d.targetLanguage;
        m_lastBilingualMode = d.sessionMode;
    } else {
        m_lastMonolingualTranscript = d.transcriptTranslationLanguage;
    }
}

void ConversationProfilesSheetModel::setMonolingual(bool monolingual) {
    if (!canEditProfiles() || monolingual == m_draft.isSameLanguage()) return;
    const ConversationProfile before = m_draft;
    ConversationProfile copy = m_draft;
    if (monolingual) {
        // The pair is remembered before it is overwritten. For a draft from English to Vietnamese
        // this stores Vietnamese and the mode, then makes English the target too. Normalising
        // afterwards sees a same-language draft and leaves that half of the memory alone.
        m_lastBilingualPartner = m_draft.targetLanguage;
        m_lastBilingualMode = m_draft.sessionMode;
        copy.targetLanguage = m_draft.sourceLanguage;
        const std::optional<AppLanguage>& remembered = m_lastMonolingualTranscript;
        // A remembered transcript language is dropped when it equals the spoken language, which
        // would need no translation, or when it is not in the offered list.
        copy.transcriptTranslationLanguage = remembered && !(*remembered == m_draft.sourceLanguage) && profilesSheetContains(m_languages, *remembered)
                                                 ? remembered
                                                 : std::nullopt;
    } else {
        m_lastMonolingualTranscript = m_draft.transcriptTranslationLanguage;
        const std::optional<AppLanguage> partner =
            ConversationLanguagePolicy::preferredBilingualPartnerLanguage(m_draft.sourceLanguage, m_lastBilingualPartner, m_languages);
        if (!partner) {
            // With no partner available the draft stays same-language. The signal is still sent,
            // so that a switch the user has just moved can go back.
            emit changed();
            return;
        }
        copy.targetLanguage = *partner;
        // The original-audio mode is restored without a condition, the translated voice when the
        // two languages differ. With no remembered mode both comparisons are false and the draft
        // keeps the mode it has.
        if (m_lastBilingualMode == ConversationSessionMode::originalAudioWithTranscript) copy.sessionMode = *m_lastBilingualMode;
        else if (m_lastBilingualMode == ConversationSessionMode::translatedVoice && !(copy.sourceLanguage == *partner))
            copy.sessionMode = *m_lastBilingualMode;
    }
    m_draft = std::move(copy);
    normalizeDraftLanguageConfiguration();
    if (!(m_draft == before)) scheduleProfileAutoSave();
    emit changed();
}

void ConversationProfilesSheetModel::chooseConversationLanguage(const AppLanguage& language) {
    if (!canEditProfiles()) return;
    const ConversationProfile before = m_draft;
    // Both sides are written together, so the draft is never normalised as a two-language pair in
    // between.
    m_draft.sourceLanguage = language;
    m_draft.targetLanguage = language;
    normalizeDraftLanguageConfiguration();
    if (!(m_draft == before)) scheduleProfileAutoSave();
    emit changed();
}

void ConversationProfilesSheetModel::setSourceLanguage(const AppLanguage& language) {
    if (!canEditProfiles() || language == m_draft.sourceLanguage) return;
    m_draft.sourceLanguage = language;
    // Choosing the language the partner already has can turn the draft into a same-language one.
    // Normalising then adjusts the mode and the transcript language, and the partner remembered
    // earlier survives for switching back.
    normalizeDraftLanguageConfiguration();
    scheduleProfileAutoSave();
    emit changed();
}

void ConversationProfilesSheetModel::setTargetLanguage(const AppLanguage& language) {
    if (!canEditProfiles() || language == m_draft.targetLanguage) return;
    m_draft.targetLanguage = language;
    normalizeDraftLanguageConfiguration();
    scheduleProfileAutoSave();
    emit changed();
}

void ConversationProfilesSheetModel::setTranscriptTranslationLanguage(const std::optional<AppLanguage>& language) {
    edit([&](ConversationProfile& p) { p.transcriptTranslationLanguage = language; });
}

void ConversationProfilesSheetModel::setSessionMode(ConversationSessionMode mode) {
    // A voice translation needs two languages. The request is dropped without a signal, so a
    // button that has already moved must be reset by its owner.
    if (mode == ConversationSessionMode::translatedVoice && m_draft.isSameLanguage()) return;
    edit([&](ConversationProfile& p) { p.sessionMode = mode; });
}

void ConversationProfilesSheetModel::setFastTranslationResponseEnabled(bool enabled) {
    edit([&](ConversationProfile& p) { p.isFastTranslationResponseEnabled = enabled; });
}

void ConversationProfilesSheetModel::setContextualTranscriptCorrectionEnabled(bool enabled) {
    edit([&](ConversationProfile& p) { p.isContextualTranscriptCorrectionEnabled = enabled; });
}

// Session defaults ---------------------------------------------------------------------------------

void ConversationProfilesSheetModel::setDefaultSessionPurpose(ConversationWorkSessionPurpose purpose) {
    edit([&](ConversationProfile& p) { p.defaultSessionPurpose = purpose; });
}

void ConversationProfilesSheetModel::setPreferredSessionOutputType(ConversationSessionOutputType type) {
    edit([&](ConversationProfile& p) { p.preferredSessionOutputType = type; });
}

void ConversationProfilesSheetModel::setDefaultReplySuggestionIntent(ReplySuggestionIntent intent) {
    edit([&](ConversationProfile& p) { p.defaultReplySuggestionIntent = intent; });
}

void ConversationProfilesSheetModel::setDefaultReplySuggestionTone(ReplySuggestionTone tone) {
    edit([&](ConversationProfile& p) { p.defaultReplySuggestionTone = tone; });
}

void ConversationProfilesSheetModel::editAutomation(const std::function<void(ProfileAutomationPreferences&)>& change) {
    // A newer version's record is kept as it is: it holds choices this version cannot show.
    if (isAutomationRecordNewer()) return;
    const QDateTime now = m_clock->now();
    edit([&](ConversationProfile& p) {
        // Starts from the resolved record, so a profile that has none yet gets a complete one with
        // its first change. The record is stored whole, with the time of the change.
        ProfileAutomationPreferences record = p.resolvedAutomationPreferences();
        change(record);
        record.updatedAt = now;
        p.automationPreferences = record;
    });
}

void ConversationProfilesSheetModel::setCreatesResultAutomatically(bool on) {
    const QDateTime now = m_clock->now();
    editAutomation([&](ProfileAutomationPreferences& r) {
        r.outcomeGenerationTiming = on ? OutcomeGenerationTiming::afterStop : OutcomeGenerationTiming::manual;
        // Turning the option on records when the user agreed to it, and turning it off removes
        // that time, so no consent is kept for manual creation.
        r.consentedAt = on ? std::optional<QDateTime>(now) : std::nullopt;
    });
}

void ConversationProfilesSheetModel::setDefaultLocalFormat(LocalOutcomeFormat format) {
    editAutomation([&](ProfileAutomationPreferences& r) { r.defaultLocalFormat = format; });
}

void ConversationProfilesSheetModel::setOffersDueDateReminders(bool on) {
    editAutomation([&](ProfileAutomationPreferences& r) { r.reminderPolicy = on ? WorkReminderPolicy::askWhenDue : WorkReminderPolicy::off; });
}

// Context and vocabulary ---------------------------------------------------------------------------

void ConversationProfilesSheetModel::setContextNote(const QString& note) {
    // The note is bounded here, so the draft can hold a shorter text than the field that sent it.
    edit([&](ConversationProfile& p) { p.conversationContextNote = ConversationContext::boundedUserContext(note, ConversationContext::userContextWordLimit); });
}

void ConversationProfilesSheetModel::addVocabularyEntry() {
    // At the limit the call does nothing. The cast matches the unsigned size of the vector.
    if (m_draft.vocabulary.size() >= static_cast<std::size_t>(ConversationProfile::maximumVocabularyEntryCount)) return;
    // A new row starts with two empty terms and its own ID. Later edits find the row by this ID
    // and not by its position, which shifts when a row above is removed.
    edit([](ConversationProfile& p) { p.vocabulary.push_back(ConversationVocabularyEntry{QUuid::createUuid(), QString(), QString()}); });
}

void ConversationProfilesSheetModel::removeVocabularyEntry(const QUuid& entryID) {
    edit([&](ConversationProfile& p) {
        // An unknown ID removes nothing; the draft then equals its copy and edit() stops there.
        std::erase_if(p.vocabulary, [&](const ConversationVocabularyEntry& e) { return e.id == entryID; });
    });
}

void ConversationProfilesSheetModel::setLocalTerm(const QUuid& entryID, const QString& term) {
    edit([&](ConversationProfile& p) {
        for (ConversationVocabularyEntry& e : p.vocabulary)
            if (e.id == entryID) e.localTerm = Text::graphemePrefix(term, ConversationVocabularyEntry::maximumTermCharacterCount);
    });
}

void ConversationProfilesSheetModel::setPartnerTerm(const QUuid& entryID, const QString& term) {
    edit([&](ConversationProfile& p) {
        for (ConversationVocabularyEntry& e : p.vocabulary)
            if (e.id == entryID) e.partnerTerm = Text::graphemePrefix(term, ConversationVocabularyEntry::maximumTermCharacterCount);
    });
}

QString profileLanguageSummary(const ConversationProfile& profile, const QString& interfaceLocale) {
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    const QString source = profile.sourceLanguage.displayName(interfaceLocale);
    // The two-language case comes first, so a transcript language stored in such a profile does
    // not appear in its line.
    if (!profile.isSameLanguage())
        return language.localizedFormat(QStringLiteral("%@ → %@"), {source, profile.targetLanguage.displayName(interfaceLocale)});
    if (profile.transcriptTranslationLanguage)
        return language.localizedFormat(QStringLiteral("%@ transcript → %@"), {source, profile.transcriptTranslationLanguage->displayName(interfaceLocale)});
    return language.localizedFormat(QStringLiteral("%@ · Transcription only"), {source});
}

} // namespace ombrelo
