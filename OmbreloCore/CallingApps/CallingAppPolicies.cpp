/*
 * Reduces titles to comparable keys and decides by them whether a menu may be opened or a focused
 * item confirmed. Both decisions refuse when a title is missing or its key is empty.
 */
#include "OmbreloCore/CallingApps/CallingAppPolicies.h"

#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

QString CallingAppTitleKey::of(const QString& text) { return Text::searchFold(Text::trimmed(text)); }

QString CallingAppTitleKey::sectionKey(const QString& text) {
    const QString key = of(text);
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        // Only a whole piece is dropped: "and" disappears, "android" stays.
        if (!piece.isEmpty() && piece != QLatin1String("and")) pieces << piece;
        piece.clear();
    };
    for (qsizetype i = 0; i < key.size();) {
        // Joins a surrogate pair into one code point, so letters beyond U+FFFF are classified
        // correctly; the index then advances by two.
        const char32_t c = key.at(i).isHighSurrogate() && i + 1 < key.size() ? QChar::surrogateToUcs4(key.at(i), key.at(i + 1)) : key.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) piece += key.mid(i, width);
        else flush();
        i += width;
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return pieces.join(QLatin1Char(' '));
}

QString CallingAppTitleKey::applicationNameKey(const QString& name) {
    QString stripped = name;
    if (stripped.toLower().endsWith(QLatin1String(".app"))) stripped.chop(4);
    return of(stripped);
}

bool CallingAppMenuSelectionPolicy::allows(const QString& menuTitle, const QStringList& permittedTitles) {
    const QString key = CallingAppTitleKey::of(menuTitle);
    // Without this check a blank menu title would match a blank permitted one.
    if (key.isEmpty()) return false;
    for (const QString& permitted : permittedTitles)
        if (CallingAppTitleKey::of(permitted) == key) return true;
    return false;
}

bool CallingAppMenuSelectionPolicy::shouldConfirmSelection(const std::optional<QString>& focusedMenuItemTitle, const QString& targetTitle) {
    if (!focusedMenuItemTitle) return false;
    const QString target = CallingAppTitleKey::of(targetTitle);
    if (target.isEmpty()) return false;
    return CallingAppTitleKey::of(*focusedMenuItemTitle) == target;
}

} // namespace ombrelo
