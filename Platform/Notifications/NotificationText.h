#pragma once

#include <QString>

namespace ombrelo::NotificationText {

// Drops control characters (all but line feed and tab): a title or session name from outside must
// not move the server's lines about or reach a terminal-minded server as commands.
QString withoutControlCharacters(const QString& text);

// The body as the server is to show it. A server that reads markup in bodies gets "&", "<" and ">"
// escaped, so the user's text never becomes a tag, a link or an image.
QString body(const QString& text, bool serverReadsMarkup);

// The summary, made safe the same way: servers that read markup in bodies (dunst) read it in
// summaries too.
QString summary(const QString& text, bool serverReadsMarkup);

} // namespace ombrelo::NotificationText
