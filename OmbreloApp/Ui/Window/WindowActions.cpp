/*
 * Carries out window-level actions by writing the window's state cells and calling its optional
 * operations. Opening a search result leaves it pending in the state; when the search is
 * dismissed, the handler takes it and turns it into a transcript jump, a shown artifact or a note
 * jump. The jumps are temporary, and a guarded task clears each after kSearchJumpLifetime. The
 * report sheet is prepared here too, before its flag shows it.
 */
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <algorithm>

namespace ombrelo::WindowActions {

void presentUserReportSheet(MainWindowContext& window, UserReportCategory category, bool automaticallyPresented) {
    MainWindowState& s = window.state;
    const std::optional<AuthenticatedUser>& user = window.account.user();
    const std::shared_ptr<DefaultsStore> defaults = window.userDefaults;
    // A signed-in user who has already submitted a review gets the general form on opening the
    // sheet, even if a review was asked for. An automatic showing keeps its category.
    if (!automaticallyPresented && user && defaults && ReviewPromptTracker::hasSubmittedReview(user->id, *defaults))
        category = UserReportCategory::general;
    s.userReportSubmissionMessage = std::nullopt;
    s.userReportWasAutoPresented = automaticallyPresented;
    s.userReportCategory = category;
    // A review starts with blank texts, consent given and a rating within 1 to 5: a stored 0
    // becomes 1, a 4 stays. Other categories leave these four cells as they were.
    if (category == UserReportCategory::review) {
        s.userReportRating = std::clamp(s.userReportRating(), 1, 5);
        s.userReportSubject = QString();
        s.userReportMessage = QString();
        s.userReportPublicReviewConsent = true;
    }
    // Only a blank name is filled in, so one typed earlier survives; signed out, it becomes empty.
    if (s.userReportPublicReviewerName().trimmed().isEmpty()) s.userReportPublicReviewerName = user ? user->name : QString();
    s.isUserReportPresented = true;
}

QCoro::Task<bool> openConversationSessionSearchResult(MainWindowContext& window, ConversationSessionSearchResult result) {
    // The operation may be unset; the result then counts as not opened.
    if (!window.operations.openConversationSessionSearchResult) co_return false;
    // Taken before the await, so that the code after it uses the state and not `window`.
    MainWindowState* state = &window.state;
    const OwnerGuard guard = state->guard();
    QCoro::Task<bool> opening = window.operations.openConversationSessionSearchResult(result);
    const bool opened = co_await guard(std::move(opening));
    // Stored only on success, so dismissing the search after a failed opening does not jump to
    // this result.
    if (opened) state->pendingConversationSessionSearchResult = std::move(result);
    co_return opened;
}

namespace {

// Clears a jump after its lifetime, unless a newer one took its place meanwhile.
template <typename Value>
void clearLater(MainWindowContext& window, StateCell<std::optional<Value>>& cell, Value set) {
    const OwnerGuard guard = window.state.guard();
    const std::shared_ptr<Clock> clock = window.clock;
    guard.startTask([guard, &cell, set, clock](CancellationToken token) -> QCoro::Task<> {
        // The wait's answer is dropped; the comparison below decides alone whether to clear.
        QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kSearchJumpLifetime, token);
        (void)co_await guard(std::move(waiting));
        // If jump B replaced jump A during A's wait, A's task finds B here and leaves it for B's
        // own task.
        if (cell() == set) cell = std::nullopt;
    });
}

} // namespace

void handleConversationSessionSearchDismissal(MainWindowContext& window) {
    MainWindowState& s = window.state;
    const std::optional<ConversationSessionSearchResult> result = s.pendingConversationSessionSearchResult();
    if (!result) return;
    // Cleared before acting on the copy, so a second dismissal finds nothing and does not jump
    // again.
    s.pendingConversationSessionSearchResult = std::nullopt;
    // The first ID present wins: a result with both a transcript entry and an artifact jumps to
    // the entry and opens no summary.
    if (result->transcriptEntryID) {
        const ConversationTranscriptSearchJump jump = ConversationTranscriptSearchJump::to(*result->transcriptEntryID);
        s.conversationTranscriptSearchJump = jump;
        clearLater(window, s.conversationTranscriptSearchJump, jump);
    } else if (result->artifactID) {
        if (window.operations.showConversationSessionArtifact) window.operations.showConversationSessionArtifact(*result->artifactID);
        // The summary opens even when no operation is set to show the artifact.
        s.isSummaryPresented = true;
    } else if (result->markerID) {
        // The quick note opens with its text emptied, whatever it held before.
        s.quickNoteText = QString();
        s.conversationSessionNoteSearchJump = *result->markerID;
        s.isQuickNotePresented = true;
        clearLater(window, s.conversationSessionNoteSearchJump, *result->markerID);
    }
}

} // namespace ombrelo::WindowActions
