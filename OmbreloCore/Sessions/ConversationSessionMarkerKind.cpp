/*
 * Maps marker kinds to their wire names and back through one table. The enum's value is the
 * position in that table, so the names must stay in the order the enum declares.
 */
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 6> kMarkerKindNames{u"important", u"decision", u"action", u"question", u"risk", u"note"};
}

QString toWire(ConversationSessionMarkerKind kind) { return QString::fromUtf16(kMarkerKindNames[static_cast<std::size_t>(kind)]); }

std::optional<ConversationSessionMarkerKind> conversationSessionMarkerKindFromWire(const QString& raw) {
    for (std::size_t i = 0; i < kMarkerKindNames.size(); ++i)
        if (raw == QStringView(kMarkerKindNames[i])) return static_cast<ConversationSessionMarkerKind>(i);
    return std::nullopt;
}

} // namespace ombrelo
