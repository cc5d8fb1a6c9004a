#pragma once

#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace ombrelo {

class JsonReader;
struct ConversationSessionRecord;

// The session's context every inbox row and index shard copies from the session's record, written
// under the same keys wherever it goes.
struct SessionContext {
    QUuid sessionID;
    QUuid profileID;
    QString profileNameSnapshot;
    QString sessionTitle;
    QString participantLabel;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;

    // The record's values as they are.
    static SessionContext of(const ConversationSessionRecord& record);
    // For an inbox row of the session: the profile name cut to the row's bound, narrower than the
    // record's, since a row beyond it would fail the index check and drop out of the inbox.
    static SessionContext forIndexRow(const QUuid& sessionID, const ConversationSessionRecord& record);

    void writeTo(QJsonObject& out) const;
    // Every key required.
    static SessionContext read(const JsonReader& reader);

    friend bool operator==(const SessionContext&, const SessionContext&) = default;
};

} // namespace ombrelo
