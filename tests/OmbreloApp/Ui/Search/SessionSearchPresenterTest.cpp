/*
 * Checks the functions that turn typed text, search answers and view-model state into what the
 * search sheet shows, without a view, a controller or a clock. Most tests compare plain return
 * values, several of them from a table of cases. The request test follows a chain instead:
 * transcript lines become a tail signature, the signature goes into a snapshot, and the snapshot
 * with query and scope becomes a request whose equality decides whether anything has changed.
 */
#include "OmbreloApp/Ui/Search/SessionSearchPresenter.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Title, profile, start time and text all vary with the source number, so a test can tell which
// match of a session a header was taken from.
ConversationSessionSearchResult presenterMatch(int session, int source, ConversationSessionSearchMatchKind kind,
                                               std::optional<ConversationParticipant> speaker = std::nullopt) {
    ConversationSessionSearchResult result;
    result.sessionID = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(session, 12, 10, QChar(u'0')));
    result.sourceID = QUuid(QStringLiteral("20000000-0000-0000-0000-%1").arg(source, 12, 10, QChar(u'0')));
    result.sessionTitle = QStringLiteral("Title %1/%2").arg(session).arg(source);
    result.profileName = QStringLiteral("Profile %1").arg(source);
    result.sessionStartedAt = QDateTime::fromSecsSinceEpoch(source, Qt::UTC);
    result.matchKind = kind;
    result.speaker = speaker;
    result.primaryText = QStringLiteral("text %1").arg(source);
    return result;
}

// Id, original text and translation are the only things that vary; speaker, times and the pending
// status are the same for every line.
ConversationTranscriptEntry presenterLine(QUuid id, const QString& original, const QString& translated) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return ConversationTranscriptEntry(id, ConversationParticipant::partner, std::nullopt, at, at, AppLanguage::english(), original, std::nullopt,
                                       std::nullopt, AppLanguage::vietnamese(), translated, ConversationTranscriptTranslationStatus::pending, true);
}

} // namespace

TEST(SessionSearchPresenter, PhaseFollowsTheTypedTextFirst) {
    // A default response has no matches, which is what separates noResults from results below.
    const ConversationSessionSearchResponse none;
    const ConversationSessionSearchResponse some({presenterMatch(1, 1, ConversationSessionSearchMatchKind::note)}, 1, false);
    struct Case {
        QString query;
        std::optional<QString> error;
        bool searching;
        const ConversationSessionSearchResponse* response;
        SessionSearchPhase expected;
    };
    // The cases run from the strongest rule to the weakest. The first has an error, a running
    // search and matches all at once, and blank text still wins; the second differs only in its
    // text, and there the error wins. Matches already present beat a running search, so old
    // results stay on show while a new search runs.
    const std::vector<Case> cases{
        {QStringLiteral(" \n "), QStringLiteral("failed"), true, &some, SessionSearchPhase::idle},
        {QStringLiteral("a"), QStringLiteral("failed"), true, &some, SessionSearchPhase::failed},
        {QStringLiteral("a"), std::nullopt, true, &none, SessionSearchPhase::searching},
        {QStringLiteral("a"), std::nullopt, true, &some, SessionSearchPhase::results},
        {QStringLiteral("a"), std::nullopt, false, &none, SessionSearchPhase::noResults},
        {QStringLiteral("a"), std::nullopt, false, &some, SessionSearchPhase::results},
    };
    // The query and the searching flag are printed with a failure, since otherwise nothing would
    // tell which row of the table was wrong.
    for (const Case& c : cases)
        EXPECT_EQ(sessionSearchPhase(c.query, c.error, c.searching, *c.response), c.expected) << c.query.toStdString() << c.searching;
}

TEST(SessionSearchPresenter, IconAndLabelOfEachKindOfMatch) {
    using K = ConversationSessionSearchMatchKind;
    struct Case {
        K kind;
        std::optional<ConversationParticipant> speaker;
        const char* icon;
        const char* label;
    };
    // A transcript match without a speaker is shown as the partner's, not as a kind of its own.
    const std::vector<Case> cases{
        {K::sessionDetails, std::nullopt, "stack", "Session details"},
        {K::transcript, ConversationParticipant::local, "avatar-outline", "You"},
        {K::transcript, ConversationParticipant::partner, "avatar-filled", "Partner"},
        {K::transcript, std::nullopt, "avatar-filled", "Partner"},
        {K::note, std::nullopt, "accessories-text-editor", "Saved note"},
        {K::savedOutput, std::nullopt, "x-office-document", "Saved output"},
    };
    for (const Case& c : cases) {
        const ConversationSessionSearchResult result = presenterMatch(1, 1, c.kind, c.speaker);
        EXPECT_EQ(sessionSearchResultIcon(result), QString::fromLatin1(c.icon));
        EXPECT_EQ(sessionSearchResultLabel(result), QString::fromLatin1(c.label));
    }
}

TEST(SessionSearchPresenter, GroupsBySessionWhereEachFirstOccurs) {
    using K = ConversationSessionSearchMatchKind;
    // The sessions come in the order 1, 2, 1, 3, 2. Grouping gives session 1 with texts 1 and 3,
    // session 2 with texts 2 and 5, and session 3 with text 4.
    const ConversationSessionSearchResponse response(
        {presenterMatch(1, 1, K::transcript), presenterMatch(2, 2, K::note), presenterMatch(1, 3, K::savedOutput), presenterMatch(3, 4, K::note),
         presenterMatch(2, 5, K::transcript)},
        7, true);
    const std::vector<SessionSearchResultGroup> groups = groupedSessionSearchResults(response);
    // Groups are counted from the matches given, not from the 7 passed with them.
    ASSERT_EQ(groups.size(), 3u);
    std::vector<QString> order;
    for (const auto& group : groups)
        for (const auto& result : group.results) order.push_back(result.primaryText);
    // Groups keep the order in which their sessions first appear, and matches keep their order
    // within a group.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("text 1"), QStringLiteral("text 3"), QStringLiteral("text 2"), QStringLiteral("text 5"),
                                           QStringLiteral("text 4")}));
    // The header is the first match's, even where later matches say otherwise.
    EXPECT_EQ(groups[0].sessionTitle, QStringLiteral("Title 1/1"));
    EXPECT_EQ(groups[0].profileName, QStringLiteral("Profile 1"));
    // Second 2 belongs to the first match of session 2; its later match would have given 5.
    EXPECT_EQ(groups[1].sessionStartedAt, QDateTime::fromSecsSinceEpoch(2, Qt::UTC));
    EXPECT_TRUE(groupedSessionSearchResults(ConversationSessionSearchResponse::empty()).empty());
}

TEST(SessionSearchPresenter, RequestChangesWithTheTailButNotWithEarlierLines) {
    const QUuid lastID = QUuid::createUuid();
    const QUuid firstID = QUuid::createUuid();
    // An empty transcript has no signature at all, which is different from an empty string.
    EXPECT_EQ(transcriptTailSignature({}), std::nullopt);
    const std::optional<QString> signature =
        transcriptTailSignature({presenterLine(firstID, QStringLiteral("Hello"), {}), presenterLine(lastID, QStringLiteral("Price?"), {})});
    // The signature joins the last line's id in upper case, its status, its text and its
    // translation. The trailing bar is there because the translation is still empty.
    EXPECT_EQ(signature, lastID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|pending|Price?|"));

    SessionSearchSnapshot snapshot;
    snapshot.currentTranscriptTailSignature = signature;
    snapshot.currentTranscriptCount = 2;
    const SessionSearchRequest before = SessionSearchRequest::make(QStringLiteral("price"), ConversationSessionSearchScope::allSessions, snapshot);
    snapshot.currentTranscriptTailSignature =
        transcriptTailSignature({presenterLine(firstID, QStringLiteral("Hello again"), {}), presenterLine(lastID, QStringLiteral("Price?"), {})});
    // Only the first line's text changed, while the tail and the count stayed the same, so the
    // requests are equal. An edit to an earlier line alone therefore does not count as a new
    // request.
    EXPECT_EQ(SessionSearchRequest::make(QStringLiteral("price"), ConversationSessionSearchScope::allSessions, snapshot), before);
    snapshot.currentTranscriptTailSignature = transcriptTailSignature(
        {presenterLine(firstID, QStringLiteral("Hello again"), {}), presenterLine(lastID, QStringLiteral("Price?"), QStringLiteral("Giá?"))});
    // The last line's words are the same, but its translation has arrived, and that is enough for
    // a new request.
    EXPECT_NE(SessionSearchRequest::make(QStringLiteral("price"), ConversationSessionSearchScope::allSessions, snapshot), before);
    // The request keeps the query as typed, so a trailing space makes it a different one even
    // though the trimmed words are equal.
    EXPECT_NE(SessionSearchRequest::make(QStringLiteral("price "), ConversationSessionSearchScope::allSessions, snapshot),
              SessionSearchRequest::make(QStringLiteral("price"), ConversationSessionSearchScope::allSessions, snapshot));
}

TEST(SessionSearchPresenter, RowStateTestsOpeningFirst) {
    // A row whose own id is being opened shows as opening even though the last argument is false.
    EXPECT_EQ(sessionSearchRowState(QStringLiteral("a"), QStringLiteral("a"), false), SessionSearchRowState::opening);
    // Another row is being opened, so this one is locked.
    EXPECT_EQ(sessionSearchRowState(QStringLiteral("a"), QStringLiteral("b"), false), SessionSearchRowState::locked);
    EXPECT_EQ(sessionSearchRowState(QStringLiteral("a"), std::nullopt, true), SessionSearchRowState::ready);
    // With the last argument true, an open running on another row does not lock this one.
    EXPECT_EQ(sessionSearchRowState(QStringLiteral("a"), QStringLiteral("b"), true), SessionSearchRowState::ready);
}
