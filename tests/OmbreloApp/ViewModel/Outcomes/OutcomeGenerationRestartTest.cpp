// The program ends at each step of a run (the view model goes away with its writes cut short
// there) and starts again on the same data folder: no result the backend made is lost, and the
// next run recovers it or says why it cannot.
#include "OutcomeGenerationFixture.h"

namespace ombrelo {
namespace {

using test::Call;

class OutcomeGenerationRestart : public test::OutcomeGenerationTest {
public:
    // Ends the program: the view model goes; a store write in flight is cut short first.
    void endProgramNow(const QString& cutShortStoreCall = {}) {
        if (!cutShortStoreCall.isEmpty()) h.sessions->failNext(cutShortStoreCall, QStringLiteral("killed"));
        h.viewModel.reset();
    }
    void runUntilTheProgramEnds() {
        QCoro::Task<> running = h.viewModel->outcome().summarizeConversation(false, std::nullopt);
        // The run resumes into a view model that has gone: it unwinds instead of going on.
        EXPECT_THROW(test::run(std::move(running)), OwnerGone);
        ASSERT_FALSE(h.viewModel);
        test::runUntilIdle();
    }
    void restart() {
        h.launchOutcomes();
        h.open(session.id);
    }
    std::optional<ConversationSessionArtifact> completed() {
        for (const ConversationSessionArtifact& artifact : stored())
            if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) return artifact;
        return std::nullopt;
    }
};

TEST_F(OutcomeGenerationRestart, EndedBeforeTheRequestLeftTheNextStartSaysWhyAndStartsAnewOnlyWhenAsked) {
    openSession();
    // The program ends as the request is about to leave: it never reaches the backend.
    test::FakeOutcomeBackend::Script cut;
    cut.during = [this] { endProgramNow(); };
    cut.failure = std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("killed")));
    h.backend->next(Call::create, cut);
    runUntilTheProgramEnds();
    EXPECT_TRUE(h.backend->outcomes.empty());
    ASSERT_EQ(stored().size(), 1u);
    const QString requestID = test::lower(*stored().front().requestID);

    restart();
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));
    h.summarize();

    EXPECT_EQ(h.backend->calls().value(h.backend->calls().size() - 1), QStringLiteral("GET /api/v2/outcomes/") + requestID);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Start new output"));
    h.summarize(true);
    ASSERT_TRUE(completed());
    EXPECT_NE(test::lower(*completed()->requestID), requestID);
}

TEST_F(OutcomeGenerationRestart, AnyLaterEndLeavesTheResultOnDiskOrRecoverableByItsRequestID) {
    struct Case {
        const char* name;
        std::function<void(OutcomeGenerationRestart&)> arrange;
        bool recoveredByCheck; // else stored before the end
    };
    const std::vector<Case> cases{
        {"while the backend made the result",
         [](OutcomeGenerationRestart& t) { t.h.backend->during(Call::create, [&t] { t.endProgramNow(); }); }, true},
        {"while the result was being stored",
         [](OutcomeGenerationRestart& t) {
             t.h.sessions->before[QStringLiteral("saveArtifacts")] = [&t] {
                 if (t.h.sessions->calls.count(QStringLiteral("saveArtifacts")) != 2) return;
                 t.endProgramNow(QStringLiteral("saveArtifacts"));
             };
         },
         true},
        {"while its review was being stored",
         [](OutcomeGenerationRestart& t) {
             t.h.sessions->before[QStringLiteral("saveOutcomeReviews")] = [&t] {
                 t.endProgramNow(QStringLiteral("saveOutcomeReviews"));
             };
         },
         false},
        {"while it was being acknowledged",
         [](OutcomeGenerationRestart& t) {
             t.h.backend->during(Call::acknowledge, [&t] { t.endProgramNow(); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.backend->requests.clear();
        openSession();
        c.arrange(*this);
        runUntilTheProgramEnds();
        ASSERT_EQ(createdIDs().size(), 1u);
        const QString requestID = createdIDs().front().toLower();

        restart();
        if (c.recoveredByCheck) {
            EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));
            h.summarize();
            EXPECT_EQ(h.backend->calls().value(1), QStringLiteral("GET /api/v2/outcomes/") + requestID);
            EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
        }
        ASSERT_TRUE(completed());
        EXPECT_EQ(test::lower(*completed()->requestID), requestID);
        EXPECT_EQ(stored().size(), 1u);
        EXPECT_EQ(createdIDs().size(), 1u);
    }
}

} // namespace
} // namespace ombrelo
