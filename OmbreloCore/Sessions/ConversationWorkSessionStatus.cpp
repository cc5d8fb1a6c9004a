/*
 * Maps session status and transcript coverage to wire strings by using the enumerator's value as
 * an index into a name table; the way back goes through enumFromWire.
 */
#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

namespace {
// Keep the names in the enum's declared order: completed has value 1 and picks the second entry.
// Reordering one side alone still compiles but writes wrong names.
constexpr std::array<const char16_t*, 3> kStatusNames{u"active", u"completed", u"interrupted"};
constexpr std::array<const char16_t*, 3> kCoverageNames{u"full", u"partial", u"none"};
} // namespace

QString toWire(ConversationWorkSessionStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }

std::optional<ConversationWorkSessionStatus> conversationWorkSessionStatusFromWire(const QString& raw) {
    return enumFromWire(kAllConversationWorkSessionStatuses, raw);
}

QString toWire(ConversationTranscriptCoverage coverage) { return QString::fromUtf16(kCoverageNames[static_cast<std::size_t>(coverage)]); }

std::optional<ConversationTranscriptCoverage> conversationTranscriptCoverageFromWire(const QString& raw) {
    return enumFromWire(kAllConversationTranscriptCoverages, raw);
}

} // namespace ombrelo
