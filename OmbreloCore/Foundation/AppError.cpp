/*
 * Turns failures into text: an AppError keeps its message both as a QString and as the bytes
 * what() points to, and describeError finds the text of any exception.
 */
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// m_what is built from m_message, not from the moved-from parameter, which relies on m_message
// being declared first.
AppError::AppError(QString domain, int code, QString message, std::exception_ptr source)
    : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)), m_source(std::move(source)),
      m_what(m_message.toStdString()) {}

CancellationError::CancellationError() : AppError(QStringLiteral("dev.ombrelo.cancellation"), 1, QStringLiteral("The operation was cancelled.")) {}

QString describeError(const std::exception& error) {
    if (auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
    return QString::fromUtf8(error.what());
}

QString describeError(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace ombrelo
