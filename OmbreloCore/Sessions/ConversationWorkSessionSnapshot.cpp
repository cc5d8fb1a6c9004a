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
    case Case::unsupportedSchema: return unsupportedSchema(0);
    case Case::sessionNotFound: return {kase, 0, QStringLiteral("The selected session could not be found.")};
    case Case::invalidSessionRelationship: return {kase, 0, QStringLiteral("The session data does not match the selected session.")};
    case Case::couldNotCreateSession: break;
    }
    return {Case::couldNotCreateSession, 0, QStringLiteral("The local session could not be created.")};
}

} // namespace ombrelo
