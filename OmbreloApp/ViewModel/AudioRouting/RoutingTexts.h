#pragma once

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <QString>

namespace ombrelo::routing_texts {

// The audio routing family's texts for the status line and its diagnostic values.
inline QString localized(const char* text) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(text)); }
inline QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace ombrelo::routing_texts
