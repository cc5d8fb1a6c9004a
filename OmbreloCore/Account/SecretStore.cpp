/*
 * Builds the secret store's error; the base copies the text before the member takes it by move,
 * and an empty text is shown as a numbered one.
 */
#include "OmbreloCore/Account/SecretStore.h"

namespace ombrelo {

SecretStoreError::SecretStoreError(int code, QString systemMessage)
    : AppError(kDomain, code,
               systemMessage.isEmpty() ? QStringLiteral("Secret store error %1.").arg(code) : systemMessage),
      m_systemMessage(std::move(systemMessage)) {}

} // namespace ombrelo
