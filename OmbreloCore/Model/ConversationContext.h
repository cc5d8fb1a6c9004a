#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationParticipant.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

// One recognised phrase and its translation (which may be empty).
struct ConversationTurn {
    ConversationParticipant participant;
    AppLanguage sourceLanguage;
    AppLanguage targetLanguage;
    QString sourceText;
    QString translatedText;

    friend bool operator==(const ConversationTurn&, const ConversationTurn&) = default;
};

// The recent turns and the user's note that travel with every translation request.
class ConversationContext {
public:
    static constexpr int streamingTurnLimit = 4;
    static constexpr int streamingTextLimit = 800;
    static constexpr int userContextWordLimit = 50;

    ConversationContext() = default;
    // The note is trimmed, cut to the word limit, and dropped when nothing is left.
    ConversationContext(std::vector<ConversationTurn> recentTurns, std::optional<QString> userContext);
    static const ConversationContext& empty();

    const std::vector<ConversationTurn>& recentTurns() const noexcept { return m_recentTurns; }
    const std::optional<QString>& userContext() const noexcept { return m_userContext; }
    bool isEmpty() const { return m_recentTurns.empty() && !m_userContext; }

    ConversationContext withUserContext(const std::optional<QString>& note) const;
    ConversationContext appending(const ConversationTurn& turn, int limit) const;
    // Merges a segment into the last turn when it continues it (same speaker and languages).
    ConversationContext appendingStreamingSegment(const ConversationTurn& segment, int limit = streamingTurnLimit,
                                                  int textLimit = streamingTextLimit) const;

    // Trimmed; more than `limit` words become the first `limit` joined by single blanks.
    static QString boundedUserContext(const QString& text, int limit);

    friend bool operator==(const ConversationContext&, const ConversationContext&) = default;

private:
    std::vector<ConversationTurn> m_recentTurns;
    std::optional<QString> m_userContext;
};

} // namespace ombrelo
