/*
 * Converts the exported interface settings to and from a flat JSON object with five keys. Writing
 * and reading share the key constants, so a renamed key changes both directions together and
 * earlier exports no longer match it.
 */
#include "OmbreloCore/Archive/PortableAppSettings.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {

const QString kInterfaceLanguage = QStringLiteral("interface_language");
const QString kHistoryEnabled = QStringLiteral("conversation_history_enabled");
const QString kOverlayEnabled = QStringLiteral("conversation_overlay_enabled");
const QString kOverlayPosition = QStringLiteral("conversation_overlay_position");
const QString kReplySuggestionsEnabled = QStringLiteral("reply_suggestions_enabled");

} // namespace

QJsonObject PortableAppSettings::toJson() const {
    return QJsonObject{{kInterfaceLanguage, interfaceLanguage},
                       {kHistoryEnabled, isConversationHistoryEnabled},
                       {kOverlayEnabled, isConversationOverlayEnabled},
                       {kOverlayPosition, toWire(conversationOverlayPosition)},
                       {kReplySuggestionsEnabled, isReplySuggestionsEnabled}};
}

PortableAppSettings PortableAppSettings::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    // The defaults set here are not fallbacks: each field is overwritten below, and a missing key
    // throws instead of leaving, say, history enabled.
    PortableAppSettings out;
    out.interfaceLanguage = reader.string(kInterfaceLanguage);
    out.isConversationHistoryEnabled = reader.boolean(kHistoryEnabled);
    out.isConversationOverlayEnabled = reader.boolean(kOverlayEnabled);
    // The reader turns the text back into a position through this function, which therefore has to
    // accept what toWire writes.
    out.conversationOverlayPosition =
        reader.enumeration<ConversationOverlayPosition>(kOverlayPosition, conversationOverlayPositionFromWire);
    out.isReplySuggestionsEnabled = reader.boolean(kReplySuggestionsEnabled);
    return out;
}

} // namespace ombrelo
