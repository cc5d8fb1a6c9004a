#pragma once

#include <QString>
#include <QUrl>

namespace ombrelo {

// A saved output's Markdown as rich text: only the inline syntax is read (emphasis, strong
// emphasis, inline code, links); everything else, headings and list markers included, stays
// literal text with its line breaks and spaces. The text comes from the backend and, through it,
// from what was said, so every character is escaped, and a link is active only when it is https
// with a host; any other link shows its text alone. Unmatched markers stay as they were written.
namespace SavedOutputMarkdown {

QString toRichText(const QString& markdown);
// Whether a link of a saved output may be opened.
bool isActiveLink(const QUrl& url);

} // namespace SavedOutputMarkdown

} // namespace ombrelo
