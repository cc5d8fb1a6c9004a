/*
 * Copies a session record's context into a small value and carries that value through JSON under
 * fixed keys. A value starts from a record, either as it is or adjusted for an index row, goes out
 * through writeTo and comes back through read, so those two must agree on each key and its
 * encoding.
 */
#include "OmbreloCore/WorkItems/SessionContext.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"

namespace ombrelo {

SessionContext SessionContext::of(const ConversationSessionRecord& record) {
    return {record.id, record.profileID, record.profileNameSnapshot, record.displayTitle(), record.participantLabel, record.purpose};
}

SessionContext SessionContext::forIndexRow(const QUuid& sessionID, const ConversationSessionRecord& record) {
    SessionContext context = of(record);
    // The caller's id replaces the record's own, and of supplies the other fields, with only the
    // profile name shortened.
    context.sessionID = sessionID;
    context.profileNameSnapshot = Text::graphemePrefix(record.profileNameSnapshot, WorkItemIndexRules::maximumProfileNameCharacterCount);
    return context;
}

void SessionContext::writeTo(QJsonObject& out) const {
    out.insert(QStringLiteral("session_id"), Json::uuidString(sessionID));
    out.insert(QStringLiteral("profile_id"), Json::uuidString(profileID));
    out.insert(QStringLiteral("profile_name_snapshot"), profileNameSnapshot);
    out.insert(QStringLiteral("session_title"), sessionTitle);
    out.insert(QStringLiteral("participant_label"), participantLabel);
    out.insert(QStringLiteral("purpose"), toWire(purpose));
}

// Values fill the members by position, so the list must follow their declaration order; swapping
// two of the three neighbouring strings would still compile.
SessionContext SessionContext::read(const JsonReader& r) {
    return {r.uuid(QStringLiteral("session_id")),
            r.uuid(QStringLiteral("profile_id")),
            r.string(QStringLiteral("profile_name_snapshot")),
            r.string(QStringLiteral("session_title")),
            r.string(QStringLiteral("participant_label")),
            r.enumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire)};
}

} // namespace ombrelo
