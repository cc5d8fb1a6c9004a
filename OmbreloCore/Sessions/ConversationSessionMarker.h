#pragma once

#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// A moment the user marked in a session.
struct ConversationSessionMarker {
    QUuid id;
    QUuid sessionID;
    std::optional<QUuid> transcriptEntryID;
    ConversationSessionMarkerKind kind = ConversationSessionMarkerKind::note;
    QString note;
    QDateTime createdAt;
    QDateTime updatedAt;

    friend bool operator==(const ConversationSessionMarker&, const ConversationSessionMarker&) = default;
};

} // namespace ombrelo
