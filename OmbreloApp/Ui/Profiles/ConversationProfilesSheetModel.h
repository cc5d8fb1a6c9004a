#pragma once

#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Model/ConversationProfile.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

class TaskHandle;
class TranslatorViewModel;

// The state of the conversation profiles sheet: the selected profile, its editable draft with the
// language memory, the auto-save 0.45 s after the last valid change, and an undo of the last 20
// saves. Profiles change only through the view model. While profiles cannot be edited the draft
// takes no edits, and "Discard changes" brings back the stored profile. Main thread.
class ConversationProfilesSheetModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAutoSaveDelay{450};
    static constexpr std::size_t kUndoLimit = 20;

    ConversationProfilesSheetModel(TranslatorViewModel& viewModel, std::vector<AppLanguage> languages, std::shared_ptr<Clock> clock,
                                   QObject* parent = nullptr);
    ~ConversationProfilesSheetModel() override;

    // Reads ------------------------------------------------------------------------------------
    const ConversationProfile& draft() const noexcept { return m_draft; }
    const QUuid& selectedProfileID() const noexcept { return m_selectedProfileID; }
    const std::vector<AppLanguage>& languages() const noexcept { return m_languages; }
    std::vector<ConversationProfile> profiles() const;
    QUuid activeProfileID() const;
    std::optional<ConversationProfile> storedProfile() const;
    bool hasUnsavedProfileChanges() const;
    bool hasIncompleteVocabularyEntry() const;
    bool canEditProfiles() const;
    bool canSwitchProfile() const;
    bool canAutoSave() const;
    int contextWordCount() const;
    bool isProfileAutoSaving() const noexcept { return m_isAutoSaving; }
    const std::optional<QString>& profileSaveError() const noexcept { return m_saveError; }
    std::size_t undoDepth() const noexcept { return m_undoStack.size(); }
    bool canUndo() const { return !m_undoStack.empty() && !m_isAutoSaving && canEditProfiles(); }
    // The sheet may not close: a change waits, or the draft differs from the stored profile.
    bool blocksDismissal() const { return hasUnsavedProfileChanges() || m_isAutoSaving; }
    // The draft differs but can never save now: the way out is to discard it.
    bool offersDiscard() const { return hasUnsavedProfileChanges() && !canEditProfiles(); }
    // The draft's automation record was written by a newer version: its controls stay off.
    bool isAutomationRecordNewer() const;
    const std::optional<AppLanguage>& lastBilingualPartnerLanguage() const noexcept { return m_lastBilingualPartner; }
    const std::optional<ConversationSessionMode>& lastBilingualSessionMode() const noexcept { return m_lastBilingualMode; }
    const std::optional<AppLanguage>& lastMonolingualTranscriptLanguage() const noexcept { return m_lastMonolingualTranscript; }

    // Sheet operations -------------------------------------------------------------------------
    void selectProfile(const QUuid& profileID);
    void addProfile();
    void duplicateSelectedProfile();
    bool deleteSelectedProfile();
    // Makes the selected profile active; true when the sheet may close.
    bool useSelectedProfile();
    void undoLastProfileChange();
    void discardChanges();
    // The view model announced a change: a new active profile resets the history and reloads.
    void viewModelChanged();
    // The sheet is going away, by the user or by the frame: a waiting valid change is saved now.
    void saveWaitingChangeNow();

    // Draft edits (each ignored while profiles cannot be edited) -------------------------------
    void setName(const QString& name);
    void setMonolingual(bool monolingual);
    void chooseConversationLanguage(const AppLanguage& language);
    void setSourceLanguage(const AppLanguage& language);
    void setTargetLanguage(const AppLanguage& language);
    void setTranscriptTranslationLanguage(const std::optional<AppLanguage>& language);
    void setSessionMode(ConversationSessionMode mode);
    void setFastTranslationResponseEnabled(bool enabled);
    void setContextualTranscriptCorrectionEnabled(bool enabled);
    void setDefaultSessionPurpose(ConversationWorkSessionPurpose purpose);
    void setPreferredSessionOutputType(ConversationSessionOutputType type);
    void setDefaultReplySuggestionIntent(ReplySuggestionIntent intent);
    void setDefaultReplySuggestionTone(ReplySuggestionTone tone);
    void setCreatesResultAutomatically(bool on);
    void setDefaultLocalFormat(LocalOutcomeFormat format);
    void setOffersDueDateReminders(bool on);
    void setContextNote(const QString& note);
    void addVocabularyEntry();
    void removeVocabularyEntry(const QUuid& entryID);
    void setLocalTerm(const QUuid& entryID, const QString& term);
    void setPartnerTerm(const QUuid& entryID, const QString& term);

signals:
    void changed();

private:
    void replaceDraft(const ConversationProfile& profile);
    void resetProfileUndoHistory();
    void reloadSelectedProfile();
    void selectFallbackProfile();
    // Applies an edit to the draft and, when it changed it, schedules the auto-save.
    void edit(const std::function<void(ConversationProfile&)>& change);
    void editAutomation(const std::function<void(ProfileAutomationPreferences&)>& change);
    void normalizeDraftLanguageConfiguration();
    void scheduleProfileAutoSave();
    void cancelAutoSave();
    void finishAutoSave(const ConversationProfile& snapshot, const ConversationProfile& before);

    TranslatorViewModel& m_viewModel;
    std::vector<AppLanguage> m_languages;
    std::shared_ptr<Clock> m_clock;
    QUuid m_selectedProfileID;
    ConversationProfile m_draft;
    std::optional<AppLanguage> m_lastBilingualPartner;
    std::optional<ConversationSessionMode> m_lastBilingualMode;
    std::optional<AppLanguage> m_lastMonolingualTranscript;
    std::shared_ptr<TaskHandle> m_autoSaveTask;
    std::optional<std::pair<ConversationProfile, ConversationProfile>> m_waiting; // snapshot, version before
    std::vector<ConversationProfile> m_undoStack;
    bool m_isAutoSaving = false;
    std::optional<QString> m_saveError;
    QUuid m_observedActiveID;
};

// The row's language line: "English → Vietnamese", "English transcript → Vietnamese" or
// "English · Transcription only", names in the interface language.
QString profileLanguageSummary(const ConversationProfile& profile, const QString& interfaceLocale);

} // namespace ombrelo
