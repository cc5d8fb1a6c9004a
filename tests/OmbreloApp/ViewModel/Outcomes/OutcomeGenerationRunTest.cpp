// The generation run of the real view model on the real session store, with the outcome
// endpoints in process: preconditions, the durable pending receipt, the roads by the stored receipt.
#include "OutcomeGenerationFixture.h"

namespace ombrelo {
namespace {

using test::Call;

// Drives one generation run after another through the real view model, against a session store on
// disk and an in-process backend that can answer, fail, lose or hold a call. Most tests arrange
// the harness state, call summarize(), then compare what reached the backend, what the store holds
// and what the view model shows. A run stores a pending receipt, sends the request, then replaces
// the receipt with the result and acknowledges it. The tests with two runs leave an unfinished
// receipt from the first and check how the second acts on it. Request counts are taken from the
// backend's request list, so the loops clear that list between rounds.
class OutcomeGenerationRun : public test::OutcomeGenerationTest {};

// Each case sets one blocking condition, or two where their order matters, then calls summarize()
// and checks that no request was sent, no session update was written and the running flag kept its
// value.
TEST_F(OutcomeGenerationRun, PreconditionsEndTheCallBeforeTheLeaseWithTheirStatus) {
    struct Case {
        const char* name;
        std::function<void(test::OutcomeGenerationHarness&)> arrange;
        std::optional<QString> status; // none: silent
        StatusColor color;
        // Passed as the expected session of the call. Without a value the call takes whichever
        // session is selected; the one case that sets a fresh random id cannot match the open
        // session and so ends silently.
        std::optional<QUuid> expected;
    };
    const QString noConversation = QStringLiteral("There is no conversation to summarize.");
    const auto silent = std::nullopt;
    const StatusColor orange = StatusColor::orange;
    const std::optional<QUuid> selectedSession = std::nullopt;
    const std::vector<Case> cases{
        {"running", [](auto& h) { h.state().outcome.isSummarizing = true; }, silent, orange, selectedSession},
        {"busy", [](auto& h) { h.state().routing.isBusy = true; }, silent, orange, selectedSession},
        {"switching profile", [](auto& h) { h.state().profiles.isConversationProfileSwitching = true; }, silent, orange, selectedSession},
        {"loading, also signed out",
         [](auto& h) {
             // Two conditions hold at once here to fix their order: with the transcript loading
             // and no token, the user is told to wait for loading, not to sign in.
             h.state().transcript.isConversationTranscriptLoading = true;
             h.token = std::nullopt;
         },
         QStringLiteral("Wait for the saved conversation to finish loading before creating a summary."), orange, selectedSession},
        {"history off", [](auto& h) { h.state().setup.isConversationHistoryEnabled = false; }, noConversation, orange, selectedSession},
        {"no transcript", [](auto& h) { h.state().transcript.conversationTranscript = {}; }, noConversation, orange, selectedSession},
        {"nothing selected", [](auto& h) { h.state().library.selectedConversationSession = std::nullopt; },
         QStringLiteral("Select a saved session before creating notes."), orange, selectedSession},
        {"another session expected", [](auto&) {}, silent, orange, QUuid::createUuid()},
        {"signed out", [](auto& h) { h.token = std::nullopt; }, QStringLiteral("Sign in with Google before creating a summary."),
         StatusColor::red, selectedSession},
        {"custom type", [](auto& h) { h.state().outcome.summaryOutputType = ConversationSessionOutputType::custom; },
         QStringLiteral("Choose one of the standard result types. Custom generation is not available in this workflow."), orange,
         selectedSession},
        {"gate held",
         [](auto& h) { (void)h.state().library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::openSession, std::nullopt); },
         silent, orange, selectedSession},
    };
    openSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view model is launched again for each case, and the token put back, so that a flag,
        // a held gate or a missing token from the case before does not block this one for the
        // wrong reason.
        h.launchOutcomes();
        h.open(session.id);
        h.token = QStringLiteral("token-1");
        c.arrange(h);
        // A marker status: a silent refusal must leave this text and colour as they are, which
        // tells it apart from one that writes a message.
        h.state().setStatus(StatusColor::secondary, QStringLiteral("before"));
        // The "running" case sets this flag itself, so the later check compares with the value
        // before the call rather than with false. A refused call must not clear a flag that
        // belongs to another run.
        const bool wasSummarizing = h.state().outcome.isSummarizing();
        h.summarize(false, c.expected);
        EXPECT_EQ(h.status(), c.status.value_or(QStringLiteral("before")));
        // For silent cases the orange in the table is a filler and is not compared; the marker's
        // secondary colour is expected instead.
        EXPECT_EQ(h.color(), c.status ? c.color : StatusColor::secondary);
        EXPECT_TRUE(h.backend->requests.empty());
        EXPECT_EQ(h.state().outcome.isSummarizing(), wasSummarizing);
        EXPECT_FALSE(h.sessions->calls.contains(QStringLiteral("updateSession")));
    }
}

// The receipt is on disk before the request leaves; the answer becomes the session's result with
// its first review, shown and acknowledged, and the record carries the run's revision and type.
TEST_F(OutcomeGenerationRun, ANewRequestIsStoredBeforeItIsSentThenSavedReviewedAndAcknowledged) {
    // Three transcript entries with the record already at revision 3, so no revision has to be
    // raised; that path has its own test with openSession(4, 1).
    openSession(3, 3);
    // A prompt of nothing but white space counts as no prompt, which the check on the request body
    // below confirms.
    h.state().outcome.summaryPrompt = QStringLiteral("  \n ");
    h.state().outcome.summaryOutputType = ConversationSessionOutputType::meetingNotes;
    std::optional<ConversationSessionArtifact> pendingWhileSent;
    // The callback runs while the backend handles the create call, the one moment when the pending
    // receipt can be seen on disk: after the run the completed result has taken its place.
    h.backend->during(Call::create, [&] {
        const std::vector<ConversationSessionArtifact> now = stored();
        // The snapshot is kept only if something was stored, so a receipt written too late shows
        // up as a failed ASSERT_TRUE after the run instead of a read from an empty vector.
        if (!now.empty()) pendingWhileSent = now.front();
        EXPECT_TRUE(h.state().outcome.isSummarizing());
        EXPECT_TRUE(h.state().routing.isBusy());
    });

    h.summarize();

    ASSERT_EQ(createdIDs().size(), 1u);
    const QString requestID = createdIDs().front();
    ASSERT_TRUE(pendingWhileSent);
    EXPECT_EQ(pendingWhileSent->generationStatus, ConversationSessionArtifactStatus::pending);
    // Both sides are lowered before they are compared, because the id in the request body and the
    // one in the store may differ in letter case.
    EXPECT_EQ(test::lower(*pendingWhileSent->requestID), requestID.toLower());
    // The receipt says "check again" even before an answer exists. If the program ends at this
    // point, the next run asks about this id instead of sending the work a second time.
    EXPECT_EQ(receiptOf(*pendingWhileSent).recoveryDisposition, OutcomeGenerationRecoveryDisposition::checkAgain);
    EXPECT_EQ(pendingWhileSent->title, QStringLiteral("Meeting notes"));
    const QJsonObject body = test::jsonObject(*h.backend->requests.front().body);
    // isNull() is false for a key that is absent, as Qt returns an undefined value for it, so the
    // prompt must be in the body as an explicit null.
    EXPECT_TRUE(body.value(QStringLiteral("prompt")).isNull());

    // The whole call list is compared, so an extra check or a repeated acknowledgement would fail
    // here too. The id in the path is in lower case.
    EXPECT_EQ(h.backend->calls(), (QStringList{QStringLiteral("POST /api/v2/outcomes"),
                                               QStringLiteral("POST /api/v2/outcomes/") + requestID.toLower() + QStringLiteral("/ack")}));
    const std::vector<ConversationSessionArtifact> saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(saved.front().sourceTranscriptRevision, 3);
    EXPECT_EQ(saved.front().contentMarkdown, QStringLiteral("# Summary\n\nSummary of 3 turns."));
    // The snapshot is loaded from the store and not from the view model's state, so it proves that
    // the review, the chosen type and the revision were written.
    const ConversationWorkSessionSnapshot snapshot = test::run(h.sessions->persistence->loadSession(session.id, std::nullopt));
    ASSERT_EQ(snapshot.outcomeReviews.size(), 1u);
    EXPECT_EQ(snapshot.record.preferredOutputType, ConversationSessionOutputType::meetingNotes);
    EXPECT_EQ(snapshot.record.transcriptRevision, 3);

    EXPECT_EQ(h.state().outcome.conversationSummary(), saved.front().contentMarkdown);
    ASSERT_TRUE(h.state().outcome.currentWorkOutcome());
    // The shown review must point at the shown outcome; the two live in separate parts of the
    // state and are set by the same run.
    EXPECT_EQ(h.state().review.currentOutcomeReview()->outcomeID, h.state().outcome.currentWorkOutcome()->id);
    EXPECT_EQ(h.state().library.conversationSessionArtifacts(), saved);
    EXPECT_EQ(h.status(), OutcomeGeneration::kCompletedStatus);
    EXPECT_EQ(h.color(), StatusColor::green);
    // Both flags and the gate must be given back at the end of a run, since the preconditions test
    // shows that any one of them left set would silently refuse the next run.
    EXPECT_FALSE(h.state().outcome.isSummarizing());
    EXPECT_FALSE(h.state().routing.isBusy());
    EXPECT_TRUE(h.state().library.sessionWorkspaceOperationGate.isIdle());
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Create another"));
    EXPECT_TRUE(h.errors->submissions.empty());
}

TEST_F(OutcomeGenerationRun, NothingIsSentWhenThePendingReceiptCannotBeStored) {
    openSession();
    // The first saveArtifacts of a run stores the pending receipt, so failing the next such call
    // stops the run before anything is sent.
    h.sessions->failNext(QStringLiteral("saveArtifacts"), QStringLiteral("Disk full."));

    h.summarize();

    EXPECT_TRUE(h.backend->requests.empty());
    EXPECT_TRUE(stored().empty());
    // The text of the store's error becomes the status as it is, and the failure is also reported
    // once under the operation name checked below.
    EXPECT_EQ(h.status(), QStringLiteral("Disk full."));
    EXPECT_EQ(h.color(), StatusColor::red);
    EXPECT_EQ(h.reportedOperations(), QStringList{QStringLiteral("summarize_conversation")});
    EXPECT_TRUE(h.state().library.sessionWorkspaceOperationGate.isIdle());
}

// A session record whose revision lags behind its entries: the request, its receipt, the record
// and the result all carry the effective revision, so the receipt is found again and checked
// under its own id instead of a second request going out.
TEST_F(OutcomeGenerationRun, ALaggingRevisionIsRaisedEverywhereSoTheReceiptIsFoundAgain) {
    // Four entries but a record at revision 1: the run must raise the revision to 4 before it
    // builds the request, or request, receipt and record would disagree.
    openSession(4, 1);
    // The backend takes the request but its answer does not arrive, so the run cannot tell whether
    // a result exists and leaves its pending receipt behind.
    h.backend->loseAnswer(Call::create);

    h.summarize();

    ASSERT_EQ(createdIDs().size(), 1u);
    const QString requestID = createdIDs().front();
    const QJsonObject body = test::jsonObject(*h.backend->requests.front().body);
    EXPECT_EQ(body.value(QStringLiteral("source")).toObject().value(QStringLiteral("transcript_revision")).toInteger(), 4);
    const std::optional<ConversationSessionArtifact> pending = storedOf(requestID);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->sourceTranscriptRevision, 4);
    // The stored record must be raised as well. If it stayed at 1, the receipt for revision 4
    // would not match the session's transcript and the next run would send a new request.
    EXPECT_EQ(test::run(h.sessions->persistence->loadSession(session.id, std::nullopt)).record.transcriptRevision, 4);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));

    h.summarize();

    EXPECT_EQ(createdIDs().size(), 1u);
    // Index 1 is the call after the first run's POST. value() gives an empty string when the list
    // is shorter, so a missing call fails the comparison without ending the program.
    EXPECT_EQ(h.backend->calls().value(1), QStringLiteral("GET /api/v2/outcomes/") + requestID.toLower());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(stored().front().sourceTranscriptRevision, 4);
    EXPECT_EQ(h.color(), StatusColor::green);
}

// What the next run does with the receipt a failed request left: check, re-send unchanged, send
// the stored request under a new id, or stop with the recovery message.
TEST_F(OutcomeGenerationRun, TheNextRunActsOnTheStoredDisposition) {
    struct Case {
        const char* name;
        HttpResponse firstAnswer;
        bool explicitlyStartNew;
        QStringList secondCalls; // "POST same", "POST new", "GET same"
        // A value means the second run stops with this message in orange and sends nothing; none
        // means that it goes on to the backend.
        std::optional<QString> endStatus;
    };
    // The error code decides, not the HTTP status alone. A 422 with the ambiguous code stays
    // blocked even when a new start is confirmed, while a 422 with outcome_too_long stops without
    // the confirmation and posts under a new id with it.
    const std::vector<Case> cases{
        {"check again", test::errorAnswer(500, QString()), false, {"GET same"}, std::nullopt},
        {"same request", test::errorAnswer(429, ServerAPIError::outcomeAccountBusyCode), false, {"POST same"}, std::nullopt},
        {"fresh request", test::errorAnswer(502, ServerAPIError::outcomeProviderRefusalCode), false, {"POST new"}, std::nullopt},
        {"blocked, even when confirmed", test::errorAnswer(422, ServerAPIError::outcomeProviderAmbiguousCode), true, {},
         QStringLiteral("The provider completion state is ambiguous. To prevent duplicate work, this request cannot be retried or "
                        "replaced with a new request.")},
        {"terminal", test::errorAnswer(422, QStringLiteral("outcome_too_long"), QStringLiteral("Too long.")), false, {},
         QStringLiteral("The previous request cannot be recovered automatically. Starting a new output is an explicit action. "
                        "Server detail: Too long.")},
        {"terminal, confirmed", test::errorAnswer(422, QStringLiteral("outcome_too_long")), true, {"POST new"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.backend->requests.clear();
        openSession();
        h.backend->answer(Call::create, c.firstAnswer);
        h.summarize();
        ASSERT_EQ(createdIDs().size(), 1u);
        // The id and the body of the first request are copied before the list is cleared, as the
        // second run is judged against them.
        const QString first = createdIDs().front();
        const QByteArray firstBody = *h.backend->requests.front().body;
        h.backend->requests.clear();

        h.summarize(c.explicitlyStartNew);

        QStringList seen;
        for (const HttpRequest& request : h.backend->requests) {
            // An acknowledgement follows a saved result whichever road led there, so it is left
            // out of the comparison.
            if (request.url.path().endsWith(QStringLiteral("/ack"))) continue;
            if (request.method == "GET") {
                seen << (request.url.path().endsWith(first.toLower()) ? QStringLiteral("GET same") : QStringLiteral("GET other"));
                continue;
            }
            const QString id = test::jsonObject(*request.body).value(QStringLiteral("request_id")).toString();
            seen << (id == first ? QStringLiteral("POST same") : QStringLiteral("POST new"));
            if (id == first) {
                // A re-sent request must be the stored one and not one built again from the
                // session, because the same request id has to stand for the same content.
                EXPECT_EQ(*request.body, firstBody); // unchanged, byte for byte
            }
        }
        EXPECT_EQ(seen, c.secondCalls);
        if (c.endStatus) {
            EXPECT_EQ(h.status(), *c.endStatus);
            EXPECT_EQ(h.color(), StatusColor::orange);
            // A stopped run leaves the old receipt in place, so the recovery message still has
            // something to refer to.
            EXPECT_TRUE(storedOf(first));
        } else if (c.secondCalls != QStringList{QStringLiteral("GET same")}) {
            EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
            ASSERT_EQ(stored().size(), 1u); // the result took the place of the failed request's receipt
            EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
        }
        EXPECT_TRUE(h.state().library.sessionWorkspaceOperationGate.isIdle());
    }
}

// An unfinished output that holds no receipt, failed or pending alike: a receipt is made under its
// own request id and the request is checked; nothing is sent under another id.
TEST_F(OutcomeGenerationRun, AnOutputWithoutReceiptIsCheckedUnderItsOwnRequestID) {
    for (const ConversationSessionArtifactStatus status : {ConversationSessionArtifactStatus::pending, ConversationSessionArtifactStatus::failed}) {
        SCOPED_TRACE(static_cast<int>(status));
        h.backend->requests.clear();
        openSession();
        // Losing the answer gives both halves the test needs: a stored output with its request id,
        // and a backend that knows this id and can return the result.
        h.backend->loseAnswer(Call::create);
        h.summarize();
        const QString requestID = createdIDs().front();
        // What an older version left: the output without its structured data.
        std::vector<ConversationSessionArtifact> artifacts = stored();
        artifacts.front().structuredData = std::nullopt;
        artifacts.front().generationStatus = status;
        // The altered output is written to the store and the program launched again, so the
        // receipt known from the first run cannot be used in place of the missing data.
        test::run(h.sessions->persistence->saveArtifacts(artifacts, session));
        h.launchOutcomes();
        h.open(session.id);
        EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));
        h.backend->requests.clear();
        // The first run's entries are dropped so that the last check speaks of the second run
        // alone: a missing receipt is not reported as an error.
        h.errors->submissions.clear();

        h.summarize();

        EXPECT_TRUE(createdIDs().empty());
        ASSERT_FALSE(h.backend->calls().isEmpty()) << h.status().toStdString();
        EXPECT_EQ(h.backend->calls().front(), QStringLiteral("GET /api/v2/outcomes/") + requestID.toLower());
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
        EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
        EXPECT_TRUE(h.errors->submissions.empty());
    }
}

TEST_F(OutcomeGenerationRun, ASecondCallWhileOneRunsChangesNothing) {
    openSession();
    // The held answer keeps the first run suspended after its request has left, with its flag set,
    // for as long as the second call needs.
    h.backend->hold(Call::create);
    const auto first = startTask([&](CancellationToken) { return h.viewModel->outcome().summarizeConversation(false, std::nullopt); });
    // The second call must wait until the request is seen; before that, the first run might not
    // have reached the backend and the test would not show an overlap.
    ASSERT_TRUE(test::waitUntil([&] { return !h.backend->requests.empty(); }));
    h.state().setStatus(StatusColor::secondary, QStringLiteral("before"));

    h.summarize();

    EXPECT_EQ(h.status(), QStringLiteral("before"));
    EXPECT_EQ(h.backend->requests.size(), 1u);
    // The flag still belongs to the first run, so the refused call must leave it set; it is
    // cleared once the first run finishes below.
    EXPECT_TRUE(h.state().outcome.isSummarizing());
    h.backend->release();
    ASSERT_TRUE(test::waitUntil([&] { return first->isFinished(); }));
    EXPECT_FALSE(h.state().outcome.isSummarizing());
    EXPECT_EQ(h.color(), StatusColor::green);
}

TEST_F(OutcomeGenerationRun, TheViewModelMayGoAwayWhileARequestIsInFlight) {
    openSession();
    h.backend->hold(Call::create);
    const auto running = startTask([&](CancellationToken) { return h.viewModel->outcome().summarizeConversation(false, std::nullopt); });
    ASSERT_TRUE(test::waitUntil([&] { return !h.backend->requests.empty(); }));

    // The view model has to go before the answer is released, so that the answer arrives with no
    // owner left to take it up.
    h.viewModel.reset();
    h.backend->release();

    // The suspended run must still come to an end after its view model has gone; one that waited
    // for ever would fail here by timeout.
    ASSERT_TRUE(test::waitUntil([&] { return running->isFinished(); }));
    // The backend made the result; the receipt on disk still names it.
    ASSERT_EQ(stored().size(), 1u);
    // The status is still pending because the step that stores the result comes after the answer
    // and needs the view model. The next start can check this id.
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::pending);
}

} // namespace
} // namespace ombrelo
