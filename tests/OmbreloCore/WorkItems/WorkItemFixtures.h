/*
 * Builds valid work items, evidence and a session record for tests, with ids and times derived
 * from small numbers so that expected values can be written by hand. The due helpers take an item
 * by value and return the changed copy, so they can wrap item() directly. PrintTo stays outside
 * the namespace because GoogleTest finds it by argument-dependent lookup on QDateTime.
 */
#pragma once

#include "support/TestSupport.h"

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QDateTime>
#include <QUuid>
#include <ostream>

namespace ombrelo::test::workitems {

// One entity whatever fixture namespace a file opens, so files compiled together agree.
using ombrelo::test::at;
using ombrelo::test::uuid;

// For example, evidence(3) has entry id uuid(503) and runs from at(3) to at(5).
inline OutcomeEvidenceReference evidence(int n) {
    return OutcomeEvidenceReference(uuid(500 + n), ConversationParticipant::partner, at(n), at(n + 2), QStringLiteral("Excerpt %1").arg(n));
}

// A valid confirmed, open schema-2 item of session 1 without a due value.
inline WorkItem item(int n, QUuid session = uuid(1)) {
    // A larger n means a later updatedAt, so items can be told apart by time as well as by id.
    WorkItem w;
    w.id = uuid(100 + n);
    w.sessionID = session;
    w.title = QStringLiteral("Task %1").arg(n);
    w.ownerKind = WorkItemOwnerKind::me;
    w.status = WorkItemStatus::open;
    w.reviewState = WorkItemReviewState::confirmed;
    w.createdAt = at(0);
    w.updatedAt = at(n);
    return w;
}

inline WorkItem dueOn(WorkItem w, const QString& date, const std::optional<QString>& zone = std::nullopt) {
    w.duePrecision = WorkItemDuePrecision::dateOnly;
    w.dueDate = date;
    // Clears the other due field, so an item that had an instant before still ends up with a value
    // that fits its precision.
    w.dueAt.reset();
    w.dueTimezone = zone;
    return w;
}

inline WorkItem dueAt(WorkItem w, const QDateTime& instant, const std::optional<QString>& zone = std::nullopt) {
    w.duePrecision = WorkItemDuePrecision::dateTime;
    w.dueAt = instant;
    w.dueDate.reset();
    w.dueTimezone = zone;
    return w;
}

inline ConversationSessionRecord sessionRecord(QUuid session = uuid(1), QUuid profile = uuid(2)) {
    ConversationSessionRecord r;
    r.id = session;
    r.profileID = profile;
    // Differs from the title below, so a test can see which of the two a session name was taken
    // from.
    r.profileNameSnapshot = QStringLiteral("Sales");
    r.title = QStringLiteral("Weekly sync");
    r.participantLabel = QStringLiteral("Anna");
    r.purpose = ConversationWorkSessionPurpose::teamSync;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = at(0);
    r.createdAt = at(0);
    r.updatedAt = at(0);
    return r;
}

} // namespace ombrelo::test::workitems

// Readable dates in test failures.
inline void PrintTo(const QDateTime& date, std::ostream* os) { *os << date.toUTC().toString(Qt::ISODateWithMs).toStdString(); }
