#pragma once

#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include <QString>
#include <QUuid>

namespace ombrelo {

// A saved work session (the fields an outcome request reads).
struct ConversationSessionRecord {
    QUuid id;
    QString title;
    QString objective;
    QString participantLabel;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;
    QString sourceLocale;
    qint64 transcriptRevision = 0;
};

} // namespace ombrelo
