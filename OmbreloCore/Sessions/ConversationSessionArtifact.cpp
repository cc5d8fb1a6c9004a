#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"

#include "OmbreloCore/Foundation/Text.h"

#include <cmath>

namespace ombrelo {

ConversationSessionArtifact::ConversationSessionArtifact(
    QUuid id_, QUuid sessionID_, ConversationSessionOutputType type_, const QString& title_, QString contentMarkdown_,
    std::optional<ConversationSessionJSONValue> structuredData_, qint64 sourceTranscriptRevision_,
    std::optional<QDateTime> sourceThroughAt_, QDateTime createdAt_, ConversationSessionArtifactStatus generationStatus_,
    std::optional<QUuid> requestID_)
    : id(id_), sessionID(sessionID_), type(type_), title(Text::graphemePrefix(title_, 120)),
      contentMarkdown(std::move(contentMarkdown_)), structuredData(std::move(structuredData_)),
      sourceTranscriptRevision(std::max<qint64>(0, sourceTranscriptRevision_)), sourceThroughAt(std::move(sourceThroughAt_)),
      createdAt(std::move(createdAt_)), generationStatus(generationStatus_), requestID(requestID_) {}

bool ConversationSessionArtifact::matchesTranscript(qint64 revision, const std::optional<QDateTime>& through) const {
    if (sourceTranscriptRevision != std::max<qint64>(0, revision)) return false;
    if (!sourceThroughAt && !through) return true;
    if (!sourceThroughAt || !through) return false;
    const qint64 ms = std::llabs(sourceThroughAt->toMSecsSinceEpoch() - through->toMSecsSinceEpoch());
    return ms <= 10;
}

} // namespace ombrelo
