/*
 * Checks the links of suggestion sources and maps statuses and routes to and from their wire
 * texts. Each reverse lookup compares against toWire, so a spelling is defined in one place.
 */
#include "OmbreloCore/Backend/ReplySuggestion.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

std::optional<QUrl> ReplySuggestionSource::destinationURL() const {
    // Strict parsing rejects malformed text instead of repairing it, so a damaged link yields no
    // URL.
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty()) return std::nullopt;
    return url;
}

ReplySuggestionSource ReplySuggestionSource::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    return ReplySuggestionSource{reader.string(QStringLiteral("title")), reader.string(QStringLiteral("url"))};
}

QString toWire(ReplySuggestionStatus status) {
    switch (status) {
    case ReplySuggestionStatus::generated: return QStringLiteral("generated");
    case ReplySuggestionStatus::pending: return QStringLiteral("pending");
    case ReplySuggestionStatus::available: return QStringLiteral("available");
    case ReplySuggestionStatus::notNeeded: return QStringLiteral("not_needed");
    case ReplySuggestionStatus::unavailable: return QStringLiteral("unavailable");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled one.
    return {};
}

std::optional<ReplySuggestionStatus> replySuggestionStatusFromWire(const QString& raw) {
    // A new status must be added to this list as well as to toWire, or its text is never
    // recognised.
    for (auto status : {ReplySuggestionStatus::generated, ReplySuggestionStatus::pending, ReplySuggestionStatus::available,
                        ReplySuggestionStatus::notNeeded, ReplySuggestionStatus::unavailable})
        if (toWire(status) == raw) return status;
    return std::nullopt;
}

QString toWire(ReplySuggestionRoute route) {
    switch (route) {
    case ReplySuggestionRoute::none: return QStringLiteral("none");
    case ReplySuggestionRoute::standard: return QStringLiteral("standard");
    case ReplySuggestionRoute::expert: return QStringLiteral("expert");
    case ReplySuggestionRoute::research: return QStringLiteral("research");
    }
    return {};
}

std::optional<ReplySuggestionRoute> replySuggestionRouteFromWire(const QString& raw) {
    // This list needs each new route too; "Expert" finds no match, as case counts.
    for (auto route : {ReplySuggestionRoute::none, ReplySuggestionRoute::standard, ReplySuggestionRoute::expert,
                       ReplySuggestionRoute::research})
        if (toWire(route) == raw) return route;
    return std::nullopt;
}

} // namespace ombrelo
