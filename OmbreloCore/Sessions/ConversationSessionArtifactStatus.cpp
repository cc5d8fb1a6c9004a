/*
 * Maps each status to a fixed lower-case word and back, so whatever toWire writes for a named
 * status is read by its counterpart as that same status.
 */
#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"

namespace ombrelo {

QString toWire(ConversationSessionArtifactStatus status) {
    switch (status) {
    case ConversationSessionArtifactStatus::pending: return QStringLiteral("pending");
    case ConversationSessionArtifactStatus::completed: return QStringLiteral("completed");
    case ConversationSessionArtifactStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

// The match is exact and case-sensitive: "Pending" gives nullopt, which leaves the caller to
// decide what an unknown word means.
std::optional<ConversationSessionArtifactStatus> conversationSessionArtifactStatusFromWire(const QString& raw) {
    if (raw == u"pending") return ConversationSessionArtifactStatus::pending;
    if (raw == u"completed") return ConversationSessionArtifactStatus::completed;
    if (raw == u"failed") return ConversationSessionArtifactStatus::failed;
    return std::nullopt;
}

} // namespace ombrelo
