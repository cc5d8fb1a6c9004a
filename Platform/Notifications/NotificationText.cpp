/*
 * Text is filtered by code point first and then, only for a server that reads markup, gets three
 * characters escaped.
 */
#include "Platform/Notifications/NotificationText.h"

#include <QList>

namespace ombrelo::NotificationText {

namespace {
bool isDropped(char32_t c) {
    if (c == U'\n' || c == U'\t') return false;
    // Covers DEL, the C1 range and the Unicode line and paragraph separators too. A carriage
    // return goes, so CR LF becomes a lone line feed.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
} // namespace

QString withoutControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        if (!isDropped(c)) out.append(QString::fromUcs4(&c, 1));
    return out;
}

QString body(const QString& text, bool serverReadsMarkup) {
    const QString plain = withoutControlCharacters(text);
    if (!serverReadsMarkup) return plain;
    QString out;
    out.reserve(plain.size() + 16);
    // One pass over the input, so the ampersand of an inserted entity is not escaped again.
    for (const QChar c : plain) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

QString summary(const QString& text, bool serverReadsMarkup) { return body(text, serverReadsMarkup); }

} // namespace ombrelo::NotificationText
