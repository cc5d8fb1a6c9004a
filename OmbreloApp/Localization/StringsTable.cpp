/*
 * Turns the bytes of a strings file into a map from key to translation. read checks the path and
 * size and hands the bytes to parse, which decodes them and runs a recursive-descent Parser over
 * the text. The Parser only moves forward, and each reading method leaves the position just past
 * what it consumed, so callers skip white space before they look at the next character. The first
 * syntax error refuses the whole table; no partial result is returned.
 */
#include "OmbreloApp/Localization/StringsTable.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ombrelo {

namespace {

// Limits the recursion in skipNonTextValue, so a file full of opening brackets is refused instead
// of exhausting the stack.
constexpr int kMaxNesting = 64;

// The byte order mark picks the encoding and is cut off; without one the bytes are read as UTF-8.
std::optional<QString> decode(const QByteArray& bytes) {
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    // One invalid sequence refuses the file, so no replacement characters end up in translations.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The characters a text may have without quotes. "/" is one of them, so skipSpace must run first,
// or a comment would be read as a key.
bool isUnquotedChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' || u == '+' ||
           u == '/' || u == ':' || u == '.' || u == '-';
}

// Gives -1 for anything but a hex digit, which callers use to find the end of a run of digits.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) {}

    // Reads entries up to the end of the text, or up to the closing brace if it began with one. An
    // empty text gives an empty table, not none.
    std::optional<QHash<QString, QString>> table() {
        QHash<QString, QString> out;
        if (!skipSpace()) return std::nullopt;
        const bool braced = peek() == u'{';
        if (braced) ++m_pos;
        while (true) {
            if (!skipSpace()) return std::nullopt;
            if (atEnd()) {
                if (braced) return std::nullopt;
                break;
            }
            if (braced && peek() == u'}') {
                ++m_pos;
                // Only white space and comments may follow the closing brace.
                if (!skipSpace() || !atEnd()) return std::nullopt;
                break;
            }
            auto key = string();
            if (!key || !skipSpace()) return std::nullopt;
            if (peek() == u';') { // a bare key stands for itself
                ++m_pos;
                out.insert(*key, *key);
                continue;
            }
            if (peek() != u'=') return std::nullopt;
            ++m_pos;
            if (!skipSpace()) return std::nullopt;
            std::optional<QString> value;
            // The first character decides: a quote or an unquoted character starts a text, and
            // anything else must be an array, dictionary or data. A value missing at the end of
            // the text also goes to skipNonTextValue, which refuses it.
            if (peek() == u'"' || peek() == u'\'' || (!atEnd() && isUnquotedChar(peek()))) {
                value = string();
                if (!value) return std::nullopt;
            } else if (!skipNonTextValue(0)) {
                return std::nullopt;
            }
            if (!skipSpace() || peek() != u';') return std::nullopt;
            ++m_pos;
            // The last entry for a key wins even when its value is not a text: after "a" = "x";
            // "a" = (1); the table has no "a".
            if (value) out.insert(*key, *value);
            else out.remove(*key);
        }
        return out;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The null character given at the end matches none of the punctuation tested for, so callers
    // can compare without checking for the end first.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }

    // White space and comments; false on an unterminated comment.
    bool skipSpace() {
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'*') {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0) return false;
                m_pos = end + 2;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'/') {
                const qsizetype end = m_text.indexOf(u'\n', m_pos + 2);
                // A line comment may also end with the text, without a newline.
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads one text, quoted or not. An unquoted one needs at least one character, while a quoted
    // one may be empty but must be closed.
    std::optional<QString> string() {
        if (atEnd()) return std::nullopt;
        const QChar quote = m_text[m_pos];
        if (quote != u'"' && quote != u'\'') {
            const qsizetype start = m_pos;
            while (!atEnd() && isUnquotedChar(m_text[m_pos])) ++m_pos;
            if (m_pos == start) return std::nullopt;
            return m_text.mid(start, m_pos - start);
        }
        ++m_pos;
        QString out;
        while (!atEnd()) {
            const QChar c = m_text[m_pos++];
            // Only the same kind of quote closes the text, so an apostrophe needs no escape
            // between double quotes.
            if (c == quote) return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const QChar e = m_text[m_pos++];
            switch (e.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'v': out += u'\v'; break;
            case 'U':
            case 'u': {
                int value = 0;
                int digits = 0;
                // One to four hex digits make one UTF-16 unit: \U00e9 is "é". A character above
                // U+FFFF takes two such escapes, one for each surrogate.
                for (; digits < 4 && !atEnd() && hexValue(m_text[m_pos]) >= 0; ++digits)
                    value = value * 16 + hexValue(m_text[m_pos++]);
                if (digits == 0) return std::nullopt;
                out += QChar(static_cast<char16_t>(value));
                break;
            }
            default:
                // One to three octal digits: \101 goes 1, 8, 65 and gives "A". The largest, \777,
                // is 511 and fits one unit.
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - '0';
                    for (int i = 0; i < 2 && !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'7'; ++i)
                        value = value * 8 + (m_text[m_pos++].unicode() - '0');
                    out += QChar(static_cast<char16_t>(value));
                } else {
                    out += e; // \" \\ \' and any other escaped character stand for themselves
                }
            }
        }
        return std::nullopt;
    }

    // Arrays "( a, b )", dictionaries "{ k = v; }" and data "<0fbd>": read past, not kept.
    bool skipNonTextValue(int depth) {
        // A top-level value has depth 0 and each level of nesting adds one.
        if (depth > kMaxNesting || atEnd()) return false;
        const QChar open = m_text[m_pos];
        if (open == u'"' || open == u'\'' || isUnquotedChar(open)) return string().has_value();
        if (open == u'<') {
            const qsizetype end = m_text.indexOf(u'>', m_pos + 1);
            if (end < 0) return false;
            for (qsizetype i = m_pos + 1; i < end; ++i)
                if (!m_text[i].isSpace() && hexValue(m_text[i]) < 0) return false;
            m_pos = end + 1;
            return true;
        }
        if (open == u'(') {
            ++m_pos;
            // Tells the start of the array from the place after an element, where a comma is
            // required: "( a b )" is refused.
            bool first = true;
            while (true) {
                if (!skipSpace()) return false;
                if (peek() == u')') {
                    ++m_pos;
                    return true;
                }
                if (!first) {
                    if (peek() != u',') return false;
                    ++m_pos;
                    if (!skipSpace()) return false;
                    if (peek() == u')') { // trailing comma
                        ++m_pos;
                        return true;
                    }
                }
                if (!skipNonTextValue(depth + 1)) return false;
                first = false;
            }
        }
        if (open == u'{') {
            ++m_pos;
            while (true) {
                if (!skipSpace()) return false;
                if (peek() == u'}') {
                    ++m_pos;
                    return true;
                }
                // A nested entry needs its "=" and value; the bare key form is accepted only at
                // the top level.
                if (!string() || !skipSpace() || peek() != u'=') return false;
                ++m_pos;
                if (!skipSpace() || !skipNonTextValue(depth + 1) || !skipSpace() || peek() != u';') return false;
                ++m_pos;
            }
        }
        return false;
    }

    // Held by reference, so the text must outlive the Parser, as the local in parse does.
    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QHash<QString, QString>> StringsTable::parse(const QByteArray& bytes) {
    if (bytes.size() > kMaxFileSize) return std::nullopt;
    const auto text = decode(bytes);
    if (!text) return std::nullopt;
    return Parser(*text).table();
}

std::optional<QHash<QString, QString>> StringsTable::read(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt; // no directories, pipes or devices
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Refuses a large file before reading it. The read asks for one byte more than the limit, so a
    // file that grew in the meantime is caught by the size check in parse.
    if (file.size() > kMaxFileSize) return std::nullopt;
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return parse(bytes);
}

} // namespace ombrelo
