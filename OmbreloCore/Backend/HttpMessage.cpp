/*
 * Looks up and sets headers in a plain list, where the first entry whose name matches counts.
 */
#include "OmbreloCore/Backend/HttpMessage.h"

namespace ombrelo {

std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

// Replacing keeps the entry's position and the spelling of its existing name.
void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

} // namespace ombrelo
