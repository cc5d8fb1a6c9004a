#pragma once

#include "OmbreloApp/ViewModel/Lifecycle/ApplicationLifecycle.h"
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"
#include "OmbreloApp/ViewModel/SessionLibraryFamily.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <functional>
#include <memory>

namespace ombrelo {

class ConversationProfiles;
class OutcomeGeneration;
class ReviewOperations;
class SessionLibrary;
class SessionMarkers;
class SessionSearch;
class TranscriptEditing;
class TranscriptExport;
class TranscriptLoading;

// Families that other parts of the application build. Each factory is called once, during
// construction; one left empty gets its stand-in (StandInFamilies.h).
struct NeighbourFamilyFactories {
    template <typename Family>
    using Factory = std::function<std::shared_ptr<Family>(ViewModelContext&)>;

    Factory<LiveConversationEngineFamily> engine;
    Factory<AudioRoutingFamily> routing;
    Factory<OutcomeGenerationFamily> outcome;
    Factory<ReviewOperationsFamily> review;
    Factory<SessionLibraryFamily> library;
};

// The application's one view model: what every screen reads and changes. It owns the state, the
// services and one object per family of members. Main thread only; construction never fails and
// shows what went wrong on the status line.
class TranslatorViewModel {
public:
    explicit TranslatorViewModel(ViewModelServices services, NeighbourFamilyFactories neighbours = {});
    ~TranslatorViewModel();

    TranslatorViewModel(const TranslatorViewModel&) = delete;
    TranslatorViewModel& operator=(const TranslatorViewModel&) = delete;

    ViewModelState& state() noexcept { return m_state; }
    const ViewModelState& state() const noexcept { return m_state; }
    ObjectWillChangePublisher& objectWillChange() noexcept { return m_state.objectWillChange; }
    ViewModelServices& services() noexcept { return m_services; }
    // For code outside the families (adapters, screens) that awaits or posts into the view model.
    OwnerGuard guard() const { return m_context.guard; }

    ConversationSetup& setup() noexcept { return *m_setup; }
    SessionDraft& draft() noexcept { return *m_draft; }
    ApplicationLifecycle& lifecycle() noexcept { return *m_lifecycle; }
    ReportContexts reports() const { return ReportContexts(m_state, m_services); }
    // The saved-session library, as the other families and the screens see it.
    SessionLibraryFamily& library() noexcept { return *m_library; }
    // The live session: starting, stopping, suggested replies.
    LiveConversationEngineFamily& engine() noexcept { return *m_engine; }
    // Devices, mute, pass-through and the helper link.
    AudioRoutingFamily& routing() noexcept { return *m_routing; }
    OutcomeGenerationFamily& outcome() noexcept { return *m_outcome; }
    ReviewOperationsFamily& review() noexcept { return *m_review; }
    // The program's outcome generation; none when a factory gave another family.
    OutcomeGeneration* outcomeGeneration() noexcept { return m_outcomeGeneration.get(); }
    // The program's saved-session library; none when a factory gave another family.
    SessionLibrary* sessionLibrary() noexcept { return m_sessionLibrary.get(); }
    // Reviews, work items, reminders, the inbox badge, copy and export; none when a factory gave
    // another family.
    ReviewOperations* reviewOperations() noexcept;
    TranscriptLoading& transcriptLoading() noexcept { return *m_transcriptLoading; }
    TranscriptEditing& transcript() noexcept { return *m_transcriptEditing; }
    TranscriptExport& transcriptExport() noexcept { return *m_transcriptExport; }
    SessionMarkers& markers() noexcept { return *m_markers; }
    SessionSearch& search() noexcept { return *m_search; }
    ConversationProfiles& profiles() noexcept { return *m_profiles; }

    std::optional<ConversationProfile> activeConversationProfile() const { return m_state.profiles.activeConversationProfile(); }

    // Every transcript writer of the view model: its failures reach the status line.
    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeTranscriptPersistence(const QString& fileURL);
    void handleTranscriptPersistenceFailure(const QString& message) { m_state.handleTranscriptPersistenceFailure(message); }

private:
    void installObservers();
    void construct();
    // The library, transcript, search and profile families over the session store (SessionLibraryWiring.cpp).
    void buildSessionFamilies(const NeighbourFamilyFactories::Factory<SessionLibraryFamily>& library);
    // Outcome generation on the session store and the backend transport (OutcomeGenerationWiring.cpp).
    std::shared_ptr<OutcomeGeneration> buildOutcomeGeneration();

    ViewModelServices m_services;
    ViewModelState m_state;
    FamilyLinks m_links;
    OwnerLifetime m_ownerLifetime;
    ViewModelContext m_context{m_state, m_services, m_links, m_ownerLifetime.guard()};

    bool m_isRestoringProfile = false; // while construct() restores the profile's and the draft's languages
    std::unique_ptr<ConversationSetup> m_setup;
    std::unique_ptr<SessionDraft> m_draft;
    std::unique_ptr<ApplicationLifecycle> m_lifecycle;
    std::shared_ptr<LiveConversationEngineFamily> m_engine;
    std::shared_ptr<AudioRoutingFamily> m_routing;
    std::shared_ptr<OutcomeGenerationFamily> m_outcome;
    std::shared_ptr<OutcomeGeneration> m_outcomeGeneration;
    std::shared_ptr<ReviewOperationsFamily> m_review;
    std::shared_ptr<SessionLibraryFamily> m_library;
    std::unique_ptr<TranscriptLoading> m_transcriptLoading;
    std::shared_ptr<SessionLibrary> m_sessionLibrary;
    std::unique_ptr<TranscriptEditing> m_transcriptEditing;
    std::unique_ptr<TranscriptExport> m_transcriptExport;
    std::unique_ptr<SessionMarkers> m_markers;
    std::unique_ptr<SessionSearch> m_search;
    std::unique_ptr<ConversationProfiles> m_profiles;
};

} // namespace ombrelo
