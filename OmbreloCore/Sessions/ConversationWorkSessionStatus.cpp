#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"

#include <array>

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 3> kStatusNames{u"active", u"completed", u"interrupted"};
constexpr std::array<const char16_t*, 3> kCoverageNames{u"full", u"partial", u"none"};

template <typename E, std::size_t N>
std::optional<E> fromNames(const std::array<const char16_t*, N>& names, const QString& raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QStringView(names[i])) return static_cast<E>(i);
    return std::nullopt;
}
} // namespace

QString toWire(ConversationWorkSessionStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }

std::optional<ConversationWorkSessionStatus> conversationWorkSessionStatusFromWire(const QString& raw) {
    return fromNames<ConversationWorkSessionStatus>(kStatusNames, raw);
}

QString toWire(ConversationTranscriptCoverage coverage) { return QString::fromUtf16(kCoverageNames[static_cast<std::size_t>(coverage)]); }

std::optional<ConversationTranscriptCoverage> conversationTranscriptCoverageFromWire(const QString& raw) {
    return fromNames<ConversationTranscriptCoverage>(kCoverageNames, raw);
}

} // namespace ombrelo
