/*
 * Opens one saved session in a freshly launched view model and reads back what a run left in the
 * store and in the fake backend.
 */
#pragma once

#include "OutcomeGenerationHarness.h"

#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"

#include <gtest/gtest.h>

namespace ombrelo::test {

using Call = FakeOutcomeBackend::Call;

// One saved session opened in the workspace of the real view model.
class OutcomeGenerationTest : public ::testing::Test {
public:
    // Can be called repeatedly in one test: each call saves another session and relaunches, and
    // stored() then follows the newest one.
    void openSession(int entries = 3, qint64 revision = 3) {
        session = h.saveSession(entries, revision);
        h.launchOutcomes();
        h.open(session.id);
    }

    std::vector<ConversationSessionArtifact> stored() { return h.storedArtifacts(session.id); }
    std::optional<ConversationSessionArtifact> storedOf(const QString& requestID) {
        for (const ConversationSessionArtifact& artifact : stored())
            if (artifact.requestID && lower(*artifact.requestID) == requestID.toLower()) return artifact;
        return std::nullopt;
    }
    // For artifacts that still carry a receipt; structuredData must be set and must decode as one.
    static PendingOutcomeGenerationReceipt receiptOf(const ConversationSessionArtifact& artifact) {
        return OutcomePayloadProcessor::decodePendingReceiptNow(*artifact.structuredData, CancellationToken::none()).value();
    }
    QStringList createdIDs() const { return h.backend->createdIDs(); }

    OutcomeGenerationHarness h;
    ConversationSessionRecord session;
};

} // namespace ombrelo::test
