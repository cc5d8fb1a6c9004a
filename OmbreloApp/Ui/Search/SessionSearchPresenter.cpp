/*
 * Turns view model state and search responses into the plain values the search sheet shows. A
 * snapshot of the view model feeds a request, and comparing two requests tells whether a search
 * still fits what is on screen. The other functions are stateless: they pick the phase of the
 * results area, group matches by session, and give each match its icon, label and row state. The
 * results model calls the grouping, icon, label and row state functions.
 */
#include "OmbreloApp/Ui/Search/SessionSearchPresenter.h"

#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QHash>

namespace ombrelo {

// Copies ids and counts out of the state, so the snapshot does not follow later changes and has to
// be taken again after each one.
SessionSearchSnapshot SessionSearchSnapshot::of(TranslatorViewModel& viewModel) {
    const ViewModelState& s = viewModel.state();
    SessionSearchSnapshot snapshot;
    snapshot.currentSessionID = viewModel.search().currentConversationSessionSearchID();
    snapshot.currentTranscriptCount = static_cast<qsizetype>(s.transcript.conversationTranscript().size());
    // The count alone misses a change inside the last entry, such as a translation arriving for
    // it; the signature changes then even though the count stays the same.
    snapshot.currentTranscriptTailSignature = transcriptTailSignature(s.transcript.conversationTranscript());
    snapshot.currentMarkerCount = static_cast<qsizetype>(s.library.conversationSessionMarkers().size());
    snapshot.currentArtifactCount = static_cast<qsizetype>(s.library.conversationSessionArtifacts().size());
    snapshot.archivedSessionCount = static_cast<qsizetype>(s.library.conversationSessions().size());
    snapshot.isRunning = s.live.isRunning();
    return snapshot;
}

// The values are matched to the fields by position, so this list has to follow the declaration
// order in the struct. Several neighbours are plain counts that would swap without a compile
// error. isRunning is left out, so starting or stopping alone does not make two requests differ.
SessionSearchRequest SessionSearchRequest::make(const QString& query, ConversationSessionSearchScope scope,
                                                const SessionSearchSnapshot& snapshot) {
    return SessionSearchRequest{query,
                                scope,
                                snapshot.currentSessionID,
                                snapshot.currentTranscriptCount,
                                snapshot.currentTranscriptTailSignature,
                                snapshot.currentMarkerCount,
                                snapshot.currentArtifactCount,
                                snapshot.archivedSessionCount};
}

std::optional<QString> transcriptTailSignature(const std::vector<ConversationTranscriptEntry>& transcript) {
    if (transcript.empty()) return std::nullopt;
    const ConversationTranscriptEntry& last = transcript.back();
    return QStringList{last.id().toString(QUuid::WithoutBraces).toUpper(), toWire(last.translationStatus()), last.originalText(),
                       last.translatedText()}
        .join(u'|');
}

// The order of the tests matters: a blank query gives idle even if an error from an earlier search
// is still set, and an error hides results that are still held.
SessionSearchPhase sessionSearchPhase(const QString& query, const std::optional<QString>& errorMessage, bool isSearching,
                                      const ConversationSessionSearchResponse& response) {
    if (Text::trimmed(query).isEmpty()) return SessionSearchPhase::idle;
    if (errorMessage) return SessionSearchPhase::failed;
    // Searching shows only while there is nothing to display; results already present stay visible
    // during a new search.
    if (isSearching && response.results.empty()) return SessionSearchPhase::searching;
    if (response.results.empty()) return SessionSearchPhase::noResults;
    return SessionSearchPhase::results;
}

// Sessions A, B, A give two groups: A with the first and third match, then B with the second. The
// map holds indexes rather than pointers, because push_back can move the groups.
std::vector<SessionSearchResultGroup> groupedSessionSearchResults(const ConversationSessionSearchResponse& response) {
    std::vector<SessionSearchResultGroup> groups;
    QHash<QUuid, std::size_t> positions;
    for (const ConversationSessionSearchResult& result : response.results) {
        const auto found = positions.constFind(result.sessionID);
        if (found != positions.constEnd()) {
            groups[*found].results.push_back(result);
            continue;
        }
        positions.insert(result.sessionID, groups.size());
        groups.push_back({result.sessionID, result.sessionTitle, result.profileName, result.sessionStartedAt, {result}});
    }
    return groups;
}

// A transcript match by any speaker other than the local one gets the filled avatar.
QString sessionSearchResultIcon(const ConversationSessionSearchResult& result) {
    switch (result.matchKind) {
    case ConversationSessionSearchMatchKind::sessionDetails: return QStringLiteral("stack");
    case ConversationSessionSearchMatchKind::transcript:
        return result.speaker == ConversationParticipant::local ? QStringLiteral("avatar-outline")
                                                                : QStringLiteral("avatar-filled");
    case ConversationSessionSearchMatchKind::note: return QStringLiteral("accessories-text-editor");
    case ConversationSessionSearchMatchKind::savedOutput: return QStringLiteral("x-office-document");
    }
    return {};
}

// Returns the English text, which the results model passes through localized() when a view asks
// for it.
QString sessionSearchResultLabel(const ConversationSessionSearchResult& result) {
    switch (result.matchKind) {
    case ConversationSessionSearchMatchKind::sessionDetails: return QStringLiteral("Session details");
    case ConversationSessionSearchMatchKind::transcript:
        return result.speaker == ConversationParticipant::local ? QStringLiteral("You") : QStringLiteral("Partner");
    case ConversationSessionSearchMatchKind::note: return QStringLiteral("Saved note");
    case ConversationSessionSearchMatchKind::savedOutput: return QStringLiteral("Saved output");
    }
    return {};
}

// Opening is tested first, so the match being opened shows its progress mark even when canOpen is
// false. An absent openingResultID equals no id.
SessionSearchRowState sessionSearchRowState(const QString& resultID, const std::optional<QString>& openingResultID, bool canOpen) {
    if (openingResultID == resultID) return SessionSearchRowState::opening;
    if (!canOpen) return SessionSearchRowState::locked;
    return SessionSearchRowState::ready;
}

// Cuts between graphemes, so an accented letter or emoji built from several code units is kept
// whole or dropped whole. A query exactly at the limit is returned unchanged.
QString cappedSessionSearchQuery(const QString& query) {
    constexpr qsizetype limit = ConversationSessionSearchEngine::maximumQueryCharacterCount;
    return Text::graphemeCount(query) > limit ? Text::graphemePrefix(query, limit) : query;
}

} // namespace ombrelo
