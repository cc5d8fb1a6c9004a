/*
 * Builds transport errors whose numeric code is the case's position plus one.
 */
#include "OmbreloCore/Backend/HttpTransport.h"

namespace ombrelo {

HttpTransportError::HttpTransportError(Case kase, QString message)
    : AppError(QStringLiteral("dev.ombrelo.http"), static_cast<int>(kase) + 1, std::move(message)), m_case(kase) {}

} // namespace ombrelo
