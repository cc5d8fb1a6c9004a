/*
 * Converts Markdown to HTML for a text browser in one pass from left to right. toRichText() splits
 * the text at blank lines and gives each part to renderInline(), which calls itself, directly or
 * through link(), for the text inside emphasis and link labels. The helper functions only look
 * ahead and return positions, with -1 for "no closing marker"; the text is then written out
 * literally. Source text reaches the result through escaped(), so the tags in it are those added
 * here.
 */
#include "OmbreloApp/Ui/Sheets/SavedOutputMarkdown.h"

#include <QStringView>

namespace ombrelo::SavedOutputMarkdown {

namespace {

// Nesting is bounded so that hostile text cannot exhaust the stack.
constexpr int kMaximumInlineDepth = 16;

// Decides what a backslash can escape. Both tests are needed because Unicode counts characters
// such as "+" and "$" as symbols, not punctuation.
bool isAsciiPunctuation(QChar c) { return c.unicode() < 128 && (c.isPunct() || c.isSymbol()); }

QString escaped(QStringView text) { return text.toString().toHtmlEscaped(); }

qsizetype runLength(QStringView text, qsizetype at, QChar c) {
    qsizetype end = at;
    while (end < text.size() && text[end] == c) ++end;
    return end - at;
}

// The position of the backtick run that closes a code span opened by `length` backticks.
qsizetype closingBackticks(QStringView text, qsizetype from, qsizetype length) {
    for (qsizetype i = from; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype run = runLength(text, i, u'`');
        if (run == length) return i;
        // Steps over the whole run, so part of a longer run never counts as a match. For one
        // backtick, "a``b`" searched from 0 skips the pair at 1 and returns 4.
        i += run;
    }
    return -1;
}

// The `]` that closes the bracket at `open`, skipping escapes and code spans.
qsizetype closingBracket(QStringView text, qsizetype open) {
    // The bracket at `open` is counted too and raises the depth to 1, so inner pairs cancel out:
    // in "[a[b]c]" the result is 6, not 4.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'`') {
            const qsizetype run = runLength(text, i, u'`');
            const qsizetype close = closingBackticks(text, i + run, run);
            // One less than the next position to read, because the loop adds 1. Backticks without
            // a partner are stepped over as plain text.
            i = close < 0 ? i + run - 1 : close + run - 1;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// A marker opens only when text follows it directly, so "2 * 3" stays as it is. The underscore
// must also not follow a letter or digit, which leaves "snake_case" alone.
bool canOpen(QStringView text, qsizetype at, qsizetype length, QChar marker) {
    const qsizetype after = at + length;
    if (after >= text.size() || text[after].isSpace()) return false;
    if (marker == u'_' && at > 0 && text[at - 1].isLetterOrNumber()) return false;
    return true;
}

// The closing run of exactly `length` markers for an opener ending before `from`.
qsizetype closingMarker(QStringView text, qsizetype from, qsizetype length, QChar marker) {
    for (qsizetype i = from; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'`') {
            const qsizetype run = runLength(text, i, u'`');
            const qsizetype close = closingBackticks(text, i + run, run);
            i = close < 0 ? i + run : close + run;
            continue;
        }
        if (c != marker) {
            ++i;
            continue;
        }
        const qsizetype run = runLength(text, i, marker);
        // Reading one character back stays in range because `from` lies behind an opening marker
        // and so is at least 1.
        const bool precededBySpace = text[i - 1].isSpace();
        const qsizetype end = i + run;
        const bool followedByWord = end < text.size() && text[end].isLetterOrNumber();
        // `i > from` refuses an empty span, and a run shorter than `length` is skipped whole: a
        // single "*" cannot close "**".
        if (run >= length && i > from && !precededBySpace && !(marker == u'_' && followedByWord)) {
            // A longer run closes from its end, so "***a***" reads as strong inside emphasis.
            return end - length;
        }
        i = end;
    }
    return -1;
}

// Declared ahead because link() and renderInline() call each other.
QString renderInline(QStringView text, int depth);

QString link(QStringView label, QStringView destination, int depth) {
    const QString inner = renderInline(label, depth + 1);
    const QUrl url(destination.toString(), QUrl::TolerantMode);
    if (!url.isValid() || !isActiveLink(url)) return inner;
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a "%20" in the encoded address could be taken for a place marker.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(url.toString(QUrl::FullyEncoded)), inner);
}

QString renderInline(QStringView text, int depth) {
    // Depths 0 to 16 are parsed; anything deeper is written out escaped, with its markers visible.
    if (depth > kMaximumInlineDepth) return escaped(text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // A backslash before anything else falls through to the plain text branch and is kept.
        if (c == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
            out += escaped(text.mid(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == u'`') {
            const qsizetype run = runLength(text, i, u'`');
            const qsizetype close = closingBackticks(text, i + run, run);
            if (close < 0) {
                // The whole run is written at once; going on after its first backtick would let
                // the rest open a shorter code span.
                out += escaped(text.mid(i, run));
                i += run;
                continue;
            }
            QStringView code = text.mid(i + run, close - i - run);
            // One space is dropped from each end, so that code can begin or end with a backtick:
            // "`` `a` ``" shows "`a`". Code made of spaces alone keeps them.
            if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty())
                code = code.mid(1, code.size() - 2);
            out += QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
            i = close + run;
            continue;
        }
        if (c == u'[') {
            // An image ("![alt](address)") is no inline syntax here: it stays as written.
            const bool isImage = i > 0 && text[i - 1] == u'!';
            const qsizetype close = isImage ? -1 : closingBracket(text, i);
            if (close > 0 && close + 1 < text.size() && text[close + 1] == u'(') {
                // The address ends at the first ")", so it cannot contain an unencoded one.
                const qsizetype end = text.indexOf(u')', close + 2);
                const QStringView destination = end < 0 ? QStringView() : text.mid(close + 2, end - close - 2).trimmed();
                if (end >= 0 && !destination.isEmpty() && !destination.contains(u' ') && !destination.contains(u'\n')) {
                    out += link(text.mid(i + 1, close - i - 1), destination, depth);
                    i = end + 1;
                    continue;
                }
            }
            // Only the bracket is written; what follows is then read as usual, so emphasis inside
            // "[*a*]" still works.
            out += escaped(text.mid(i, 1));
            ++i;
            continue;
        }
        if (c == u'*' || c == u'_') {
            const qsizetype run = runLength(text, i, c);
            const qsizetype length = run >= 2 ? 2 : 1;
            if (canOpen(text, i, length, c)) {
                const qsizetype close = closingMarker(text, i + length, length, c);
                if (close > i + length) {
                    // A longer run leaves its other markers to the text inside ("***a***").
                    const qsizetype start = i + length;
                    // For "***a***" the opener is two long and the closer is found at 5, so "*a*"
                    // is left for the inner call and the result is "<b><i>a</i></b>".
                    const QString inner = renderInline(text.mid(start, close - start), depth + 1);
                    out += length == 2 ? QStringLiteral("<b>") + inner + QStringLiteral("</b>") : QStringLiteral("<i>") + inner + QStringLiteral("</i>");
                    i = close + length;
                    continue;
                }
            }
            out += escaped(text.mid(i, run));
            i += run;
            continue;
        }
        // Plain text up to the next character that may start something.
        qsizetype end = i + 1;
        while (end < text.size() && text[end] != u'\\' && text[end] != u'`' && text[end] != u'[' && text[end] != u'*' && text[end] != u'_') ++end;
        // The piece holds at least the character at `i`, even a backslash that escaped nothing, so
        // the loop always moves on.
        out += escaped(text.mid(i, end - i));
        i = end;
    }
    return out;
}

} // namespace

// Used twice: here to decide whether a link gets an address, and in the sheet again when one is
// clicked.
bool isActiveLink(const QUrl& url) { return url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

QString toRichText(const QString& markdown) {
    // Inline syntax does not cross a blank line; every line break and space is kept as written.
    QString body;
    const QStringList paragraphs = markdown.split(QStringLiteral("\n\n"));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) body += QStringLiteral("\n\n");
        body += renderInline(paragraphs[p], 0);
    }
    // Done last, when the newlines left are those of the text: the tags added above contain none,
    // and link addresses with a newline were refused.
    body.replace(u'\n', QStringLiteral("<br/>"));
    return QStringLiteral("<div style=\"white-space: pre-wrap;\">") + body + QStringLiteral("</div>");
}

} // namespace ombrelo::SavedOutputMarkdown
