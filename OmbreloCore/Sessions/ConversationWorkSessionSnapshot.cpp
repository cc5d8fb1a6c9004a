/*
 * Builds the errors that the session store and its imports throw. The storage error's factories
 * pair each case with its message, while the rollback error extends the text of the failure it
 * wraps with the number of sessions left behind.
 */
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

namespace ombrelo {

ConversationWorkSessionStorageError::ConversationWorkSessionStorageError(Case kase, qint64 version, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.ConversationWorkSessionStorageError"), static_cast<int>(kase), message), m_case(kase),
      m_version(version) {}

ConversationWorkSessionStorageError ConversationWorkSessionStorageError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, QStringLiteral("This session uses unsupported schema version %1.").arg(version)};
}

ConversationWorkSessionStorageError ConversationWorkSessionStorageError::of(Case kase) {
    switch (kase) {
    // This path has no version to report, so the message names version 0.
    case Case::unsupportedSchema: return unsupportedSchema(0);
    case Case::sessionNotFound: return {kase, 0, QStringLiteral("The selected session could not be found.")};
    case Case::invalidSessionRelationship: return {kase, 0, QStringLiteral("The session data does not match the selected session.")};
    // Breaks out to the return below, which also serves a value outside the enumerators.
    case Case::couldNotCreateSession: break;
    }
    return {Case::couldNotCreateSession, 0, QStringLiteral("The local session could not be created.")};
}

// Reading remaining.size() here and moving the vector later is sound because the base is
// initialised before the members. Two leftovers give "2 sessions it added remain".
ConversationWorkSessionImportRollbackError::ConversationWorkSessionImportRollbackError(std::exception_ptr failure, std::vector<Remaining> remaining)
    : AppError(QStringLiteral("OmbreloCore.ConversationWorkSessionImportRollbackError"), 1,
               describeError(failure) +
                   (remaining.size() == 1 ? QStringLiteral(" The import could not be undone completely: 1 session it added remains in the library.")
                                          : QStringLiteral(" The import could not be undone completely: %1 sessions it added remain in the library.")
                                                .arg(remaining.size())),
               failure),
      m_remaining(std::move(remaining)) {}

} // namespace ombrelo
