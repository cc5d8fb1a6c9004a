#pragma once

#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Model/TranslationGlossaryEntry.h"
#include "OmbreloCore/Speech/SpeechSegmentTimingTracker.h"

#include <QString>
#include <QUuid>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrelo {

// The two mirrored pipelines of a live conversation.
enum class TranslationDirection { localToPartner, partnerToLocal };

// "local_to_partner" / "partner_to_local", as every log line writes them.
QString logName(TranslationDirection direction);
constexpr ConversationParticipant participant(TranslationDirection direction) {
    return direction == TranslationDirection::partnerToLocal ? ConversationParticipant::partner : ConversationParticipant::local;
}

enum class PlaybackKind { translation, replySuggestion };

// One recognised phrase waiting for its translation. Its id is the phrase's trace: also the id of
// its transcript entry and of every log line about it.
struct TranslationJob {
    QUuid id;
    QString text;
    AppLanguage sourceLanguage = AppLanguage::english();
    AppLanguage targetLanguage = AppLanguage::english();
    SpeechSegmentTimeRange timeRange{{}, {}};
    TranslationDirection direction = TranslationDirection::localToPartner;
    QUuid sessionID;
    ConversationSessionMode sessionMode = ConversationSessionMode::translatedVoice;
    std::uint64_t modeRevision = 0;
    bool continuesPrevious = false;
    bool isCompleteUtterance = false;
    std::optional<ReplySuggestion> suggestionToMatch;
};

// One piece of text waiting to be spoken.
struct PlaybackJob {
    QString translatedText;
    TranslationJob translationJob;
    PlaybackKind kind = PlaybackKind::translation;
};

struct TranslationPipelineDiagnosticCounters {
    std::int64_t finalDelivered = 0;
    std::int64_t enqueued = 0;
    std::int64_t enqueueRejected = 0;
    std::int64_t requestStarted = 0;
    std::int64_t requestCompleted = 0;
    std::int64_t requestFailed = 0;
    std::int64_t committed = 0;

    bool isZero() const {
        return finalDelivered == 0 && enqueued == 0 && enqueueRejected == 0 && requestStarted == 0 && requestCompleted == 0 &&
               requestFailed == 0 && committed == 0;
    }
};

// A first-in-first-out queue consumed from the front by moving a head index, so taking an element
// never shifts the others; the consumed prefix is dropped only once it is long and at least half
// of the storage, or when the queue drains.
template <typename Element>
class FIFOQueue {
public:
    static constexpr std::ptrdiff_t compactionThreshold = 256;

    void append(Element element) { m_storage.push_back(std::move(element)); }
    std::ptrdiff_t pendingCount() const { return static_cast<std::ptrdiff_t>(m_storage.size()) - m_head; }
    bool isEmpty() const { return pendingCount() == 0; }
    const Element* first() const { return isEmpty() ? nullptr : &m_storage[static_cast<std::size_t>(m_head)]; }

    // The first up to n pending elements, not consumed.
    std::vector<Element> peek(std::ptrdiff_t n) const {
        const std::ptrdiff_t count = std::clamp<std::ptrdiff_t>(n, 0, pendingCount());
        return std::vector<Element>(m_storage.begin() + m_head, m_storage.begin() + m_head + count);
    }
    // Visits the pending elements from the head on.
    template <typename Visit>
    void forEachPending(Visit visit) const {
        for (std::size_t i = static_cast<std::size_t>(m_head); i < m_storage.size(); ++i) visit(m_storage[i]);
    }

    std::vector<Element> popFirst(std::ptrdiff_t n) {
        const std::ptrdiff_t end = std::min(m_head + std::max<std::ptrdiff_t>(n, 0), static_cast<std::ptrdiff_t>(m_storage.size()));
        if (end <= m_head) return {};
        std::vector<Element> taken(std::make_move_iterator(m_storage.begin() + m_head), std::make_move_iterator(m_storage.begin() + end));
        m_head = end;
        compactIfNeeded();
        return taken;
    }

    // Empty, with no capacity kept.
    void removeAll() {
        std::vector<Element>().swap(m_storage);
        m_head = 0;
    }

    std::ptrdiff_t head() const { return m_head; }
    std::size_t storageCount() const { return m_storage.size(); }
    std::size_t capacity() const { return m_storage.capacity(); }

private:
    void compactIfNeeded() {
        if (m_head == 0) return;
        const auto count = static_cast<std::ptrdiff_t>(m_storage.size());
        if (m_head == count) {
            if (m_head > compactionThreshold) std::vector<Element>().swap(m_storage);
            else m_storage.clear();
            m_head = 0;
            return;
        }
        if (m_head >= compactionThreshold && count <= 2 * m_head) {
            m_storage.erase(m_storage.begin(), m_storage.begin() + m_head);
            m_head = 0;
        }
    }

    std::vector<Element> m_storage;
    std::ptrdiff_t m_head = 0;
};

// A suggestion the backend can prepare for a transcript entry when the user asks for it.
struct ManualReplySuggestionRequest {
    PendingReplySuggestion pending;
    QString sourceText;
    QString translatedText;
    AppLanguage sourceLanguage = AppLanguage::english();
    AppLanguage targetLanguage = AppLanguage::english();
    ConversationContext context;
    bool continuesPrevious = false;
    std::vector<TranslationGlossaryEntry> glossary;
    QUuid requestID;
    QUuid sessionID;
};

} // namespace ombrelo
