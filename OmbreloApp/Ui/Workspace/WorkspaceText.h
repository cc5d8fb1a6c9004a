#pragma once

#include "OmbreloCore/Model/AppLanguage.h"

#include <QDateTime>
#include <QIcon>
#include <QString>

namespace ombrelo {

class InterfaceLanguageManager;

// Names and dates as the workspace shows them.
namespace WorkspaceText {

// The language's name in the locale of `localeIdentifier` (the interface language's raw value);
// its own display name when that locale has none for it.
QString languageName(const AppLanguage& language, const QString& localeIdentifier);
// The same in the resolved interface language.
QString languageName(const AppLanguage& language, const InterfaceLanguageManager& interfaceLanguage);

// Abbreviated month, day, hour and minute in the system's locale and time zone ("Mar 5, 3:41 PM").
QString sentTime(const QDateTime& time);
// Abbreviated date and short time in the system's locale ("Mar 5, 2026, 3:41 PM").
QString abbreviatedDateTime(const QDateTime& time);

// The symbol's icon, loaded once per process: rows ask for theirs on every refresh and paint.
QIcon symbolIcon(const QString& symbol);

} // namespace WorkspaceText

} // namespace ombrelo
