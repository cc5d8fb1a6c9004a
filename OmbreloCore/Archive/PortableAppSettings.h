#pragma once

#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QJsonObject>
#include <QString>

namespace ombrelo {

// The interface settings that travel with an export.
struct PortableAppSettings {
    QString interfaceLanguage; // carried as text, not checked
    bool isConversationHistoryEnabled = true;
    bool isConversationOverlayEnabled = false;
    ConversationOverlayPosition conversationOverlayPosition = ConversationOverlayPosition::right;
    bool isReplySuggestionsEnabled = false;

    // Every key required; unknown keys ignored. Throws DecodingError.
    QJsonObject toJson() const;
    static PortableAppSettings fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableAppSettings&, const PortableAppSettings&) = default;
};

} // namespace ombrelo
