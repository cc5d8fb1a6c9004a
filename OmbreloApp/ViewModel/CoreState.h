/*
 * Holds the view model's shared state, split by concern into plain structs that the view-model
 * families read and write. Fields wrapped in Published are tied to the publisher given to the
 * struct's constructor; the unwrapped ones are bookkeeping, and changing them announces nothing by
 * itself. The structs hold little logic: a few const helpers derive an answer from the current
 * fields on each call and cache nothing, so there is no derived value to keep in step.
 */
#pragma once

#include "OmbreloCore/Sessions/ConversationSessionList.h"
#include "OmbreloApp/ViewModel/Published.h"
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Model/ConversationTranscriptPersistenceCoordinator.h"
#include "OmbreloCore/Model/StoredAppOptions.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"
#include "OmbreloCore/Sessions/SessionWorkspaceOperationGate.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// A forward declaration is enough, because the structs below hold tasks through shared_ptr, which
// accepts an incomplete type as a member.
class TaskHandle;

// The colour of the status line: what kind of news its message is.
enum class StatusColor { secondary, blue, green, orange, red };

// The publisher is a reference, so it must outlive the struct. It is declared before the Published
// fields because members are initialised in declaration order and their initialisers use it. The
// other state structs with a publisher follow the same pattern, and a new Published field belongs
// below it too.
struct StatusLineState {
    explicit StatusLineState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<QString> statusMessage{publisher, QStringLiteral("Ready")};
    // Message and colour are two separate fields, so a new message keeps the previous colour
    // unless that is set as well.
    Published<StatusColor> statusColor{publisher, StatusColor::secondary};
};

// Languages, conversation mode and options.
struct ConversationSetupState {
    explicit ConversationSetupState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<AppLanguage> sourceLanguage{publisher, AppLanguage::vietnamese()};
    Published<AppLanguage> targetLanguage{publisher, AppLanguage::english()};
    Published<std::optional<AppLanguage>> transcriptTranslationLanguage{publisher};
    Published<std::vector<AppLanguage>> supportedLanguages{publisher};
    // Starts true, so an empty supportedLanguages at start-up reads as still loading and not as an
    // empty catalogue.
    Published<bool> isLanguageCatalogLoading{publisher, true};
    Published<ConversationSessionMode> conversationSessionMode{publisher, ConversationSessionMode::translatedVoice};
    Published<bool> isFastTranslationResponseEnabled{publisher, false};
    Published<bool> isContextualTranscriptCorrectionEnabled{publisher, true};
    Published<bool> isConversationHistoryEnabled{publisher, true};
    Published<bool> isConversationOverlayEnabled{publisher, false};
    Published<ConversationOverlayPosition> conversationOverlayPosition{publisher, ConversationOverlayPosition::right};
    Published<bool> isReplySuggestionsEnabled{publisher, false};
    Published<bool> isDetailedDiagnosticsEnabled{publisher, false};
    Published<bool> isDetailedDiagnosticsPromptPresented{publisher, false};
    Published<QString> conversationContextNote{publisher};

    bool hasAnsweredDetailedDiagnosticsPrompt = false;
    // Raised by normalizeAndSaveConversationContextNote around its own write to
    // conversationContextNote, and false at other times.
    bool isNormalizingConversationContextNote = false;
    // These three are optional because there may be no earlier choice to go back to; an empty
    // value means none has been recorded.
    std::optional<AppLanguage> lastBilingualPartnerLanguage;
    std::optional<ConversationSessionMode> lastBilingualSessionMode;
    std::optional<AppLanguage> lastMonolingualTranscriptLanguage;
    // A catalogue that arrived while a conversation ran, applied once it has stopped.
    bool isLanguageCatalogReconciliationDeferred = false;
    // What the recognisers hear and the voices speak, once loaded; empty while it loads and where
    // no speech language was found (then hasNoSpeechLanguages).
    std::vector<AppLanguage> speechCatalogue;
    bool hasNoSpeechLanguages = false;

    // Computed from the two current languages, so it follows a change of either at once. The
    // defaults, Vietnamese to English, give false; setting the target to Vietnamese as well gives
    // true.
    bool isMonolingual() const { return sourceLanguage() == targetLanguage(); }
    // The one rule for the languages of whatever the window prepares (start-up, a new session, a
    // saved session continued, a profile applied): within what can be heard and spoken.
    ConversationLanguagePolicy::ConversationLanguages prepared(ConversationLanguagePolicy::ConversationLanguages wanted) const {
        // Uses the catalogue as it stands at the call, which is empty until loaded. The result is
        // returned and not stored, so languages prepared earlier are not revised here when the
        // catalogue arrives.
        return ConversationLanguagePolicy::withinCatalogue(std::move(wanted), speechCatalogue);
    }
};

struct ProfileState {
    explicit ProfileState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<std::vector<ConversationProfile>> conversationProfiles{publisher};
    // Set independently of the profile list, so the id may for a time match no loaded profile.
    Published<QUuid> activeConversationProfileID{publisher, ConversationProfile::defaultProfileID()};
    Published<bool> isConversationProfileSwitching{publisher, false};

    bool isConversationProfileStorageAvailable = true;
    std::optional<QUuid> selectedSessionReplacementProfileID;

    // The first profile, in library order, whose id is the active one.
    std::optional<ConversationProfile> activeConversationProfile() const {
        // A linear search that returns a copy, so editing the result does not change the library.
        // With profiles A and B and B active, the loop passes A and returns B.
        for (const ConversationProfile& profile : conversationProfiles())
            if (profile.id == activeConversationProfileID()) return profile;
        // Reached when the list is empty or the active id is not in it; callers must handle having
        // no active profile.
        return std::nullopt;
    }
};

struct SessionLibraryState {
    explicit SessionLibraryState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    // The entries inside a list are const, so a changed library is shown by assigning a whole new
    // list, not by editing one in place.
    Published<ConversationSessionList> conversationSessions{publisher};
    // True from the start, which lets a reader tell a library not yet read from one that has no
    // sessions.
    Published<bool> isConversationSessionArchiveLoading{publisher, true};
    Published<std::optional<ConversationSessionRecord>> selectedConversationSession{publisher};
    Published<std::vector<ConversationSessionMarker>> conversationSessionMarkers{publisher};
    Published<std::vector<ConversationSessionArtifact>> conversationSessionArtifacts{publisher};

    // Not wrapped in Published, so a change in the gate does not by itself notify the publisher.
    SessionWorkspaceOperationGate sessionWorkspaceOperationGate;
};

struct TranscriptState {
    explicit TranscriptState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<std::vector<ConversationTranscriptEntry>> conversationTranscript{publisher};
    Published<bool> isConversationTranscriptLoading{publisher, false};

    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> transcriptPersistence;
    std::shared_ptr<TaskHandle> transcriptLoadTask;
    std::uint64_t transcriptLoadGeneration = 0;
    // The ids are kept in a vector because the QHash below iterates in no dependable order; the
    // sequence would be lost if the hash were the only record.
    std::vector<QUuid> transcriptLoadRevisionOrder;
    QHash<QUuid, ConversationTranscriptEntry> transcriptLoadRevisions;
};

// The editable brief of the next session; with the active profile it makes the session draft.
struct SessionDraftState {
    // Title, objective and the other fields are published one by one, so an observer may see a
    // brief that is only partly filled in while several are being assigned.
    explicit SessionDraftState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<QString> workSessionTitle{publisher};
    Published<QString> workSessionObjective{publisher};
    Published<QString> workSessionParticipantLabel{publisher};
    Published<ConversationWorkSessionPurpose> workSessionPurpose{publisher, ConversationWorkSessionPurpose::other};
    Published<ConversationSessionOutputType> workSessionPreferredOutputType{publisher, ConversationSessionOutputType::conciseSummary};
    Published<ReplySuggestionIntent> replySuggestionIntent{publisher, ReplySuggestionIntent::answerDirectly};
    Published<ReplySuggestionTone> replySuggestionTone{publisher, ReplySuggestionTone::professional};
    Published<QString> workSessionContextAppendix{publisher};
    Published<OutcomeGenerationTiming> workSessionGenerationTiming{publisher, OutcomeGenerationTiming::manual};
    Published<std::vector<QUuid>> workSessionSelectedWorkItemIDs{publisher};
    Published<std::optional<QUuid>> workSessionContinuitySourceSessionID{publisher};
    Published<std::optional<QString>> workSessionContinuitySourceTitle{publisher};
    Published<std::optional<QString>> workSessionContinuityContextPreview{publisher};

    // Empty until a draft has been set, which is different from a draft whose texts are blank.
    std::optional<SessionConfigurationDraft> sessionConfigurationDraft;
    std::shared_ptr<TaskHandle> sessionConfigurationDraftSaveTask;
    bool isApplyingSessionConfigurationDraft = false;
};

// Has no publisher: these flags are read at the moment of a decision, and setting one does not
// notify the publisher.
struct LifecycleState {
    bool isTerminating = false;
    bool isConsoleSessionInactive = false;
};

} // namespace ombrelo
