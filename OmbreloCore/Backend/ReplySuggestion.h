#pragma once

#include "OmbreloCore/Model/ConversationParticipant.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace ombrelo {

// A web source behind a suggested reply.
struct ReplySuggestionSource {
    QString title;
    QString urlString;

    // The URL, only when it is https and has a host.
    std::optional<QUrl> destinationURL() const;
    // {"title", "url"}: both required strings.
    static ReplySuggestionSource fromJson(const QJsonValue& value, const QString& codingPath);
    friend bool operator==(const ReplySuggestionSource&, const ReplySuggestionSource&) = default;
};

enum class ReplySuggestionStatus { generated, pending, available, notNeeded, unavailable };
QString toWire(ReplySuggestionStatus status);
std::optional<ReplySuggestionStatus> replySuggestionStatusFromWire(const QString& raw); // exact match only

enum class ReplySuggestionRoute { none, standard, expert, research };
QString toWire(ReplySuggestionRoute route);
std::optional<ReplySuggestionRoute> replySuggestionRouteFromWire(const QString& raw); // exact match only
constexpr bool isActionable(ReplySuggestionRoute route) { return route != ReplySuggestionRoute::none; }

// A proposed reply: in the user's language to read, in the partner's to say.
struct ReplySuggestion {
    QString localText;
    QString partnerText;
    QString localLanguage;
    QString partnerLanguage;
    std::vector<ReplySuggestionSource> sources;
    friend bool operator==(const ReplySuggestion&, const ReplySuggestion&) = default;
};

// A suggestion the backend can prepare later from its token and route.
struct PendingReplySuggestion {
    QString token;
    ReplySuggestionRoute route = ReplySuggestionRoute::standard;
    friend bool operator==(const PendingReplySuggestion&, const PendingReplySuggestion&) = default;
};

struct ReplySuggestionResolution {
    std::optional<ReplySuggestion> suggestion;
    ReplySuggestionStatus status = ReplySuggestionStatus::unavailable;
    friend bool operator==(const ReplySuggestionResolution&, const ReplySuggestionResolution&) = default;
};

struct ReplySuggestionInitiation {
    std::optional<ReplySuggestion> suggestion;
    ReplySuggestionStatus status = ReplySuggestionStatus::unavailable;
    std::optional<PendingReplySuggestion> pending;
    friend bool operator==(const ReplySuggestionInitiation&, const ReplySuggestionInitiation&) = default;
};

// When the engine asks for a suggestion, and when it checks whether the user's phrase used it.
namespace ReplySuggestionRequestPolicy {
constexpr bool shouldRequest(ConversationParticipant participant, bool isCompleteUtterance, bool isEnabled, bool isPlaybackPending) {
    return participant == ConversationParticipant::partner && isCompleteUtterance && isEnabled && !isPlaybackPending;
}
} // namespace ReplySuggestionRequestPolicy

namespace ReplySuggestionMatchPolicy {
constexpr bool shouldMatch(ConversationParticipant participant, bool isCompleteUtterance, bool isEnabled, bool hasSuggestion,
                           bool isAlreadyUsed, bool isPlaybackPending) {
    return participant == ConversationParticipant::local && isCompleteUtterance && isEnabled && hasSuggestion &&
           !isAlreadyUsed && !isPlaybackPending;
}
} // namespace ReplySuggestionMatchPolicy

} // namespace ombrelo
