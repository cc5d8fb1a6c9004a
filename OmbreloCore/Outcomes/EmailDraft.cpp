#include "OmbreloCore/Outcomes/EmailDraft.h"

#include "OmbreloCore/Foundation/Text.h"

#include <QStringList>

namespace ombrelo {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
// An encoded word is "=?UTF-8?B?" + base64 + "?=". With 39 bytes a word is 64 characters, so
// even the first line, "Subject: " and one word, stays within the 76 that lines holding encoded
// words may have.
constexpr qsizetype kEncodedWordBytes = 39;
constexpr qsizetype kBodyLineLength = 76;

QString oneLine(const QString& subject) { return QString(subject).replace(u'\r', u' ').replace(u'\n', u' '); }

// Plain ASCII goes as it is unless a reader would take part of it for an encoded word or a
// control character would break the header.
bool needsEncoding(const QString& subject) {
    for (QChar c : subject)
        if (c.unicode() >= 0x7F || (c.unicode() < 0x20 && c != u'\t')) return true;
    return subject.contains(QStringLiteral("=?")) || subject.startsWith(u' ') || subject.startsWith(u'\t') || subject.endsWith(u' ') ||
           subject.endsWith(u'\t');
}

QString encodedWord(const QByteArray& utf8) { return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(utf8.toBase64()) + QStringLiteral("?="); }

// Encoded words split between characters (between scalars only inside a character too long
// for one word), never inside a UTF-8 sequence; folded one word a line.
QString mimeHeader(const QString& subject) {
    if (!needsEncoding(subject)) return subject;
    QStringList words;
    QByteArray word;
    const auto flush = [&] {
        if (!word.isEmpty()) words << encodedWord(word);
        word.clear();
    };
    const auto breaks = Text::graphemeBreaks(subject);
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const QString character = subject.mid(breaks[i], breaks[i + 1] - breaks[i]);
        const QByteArray bytes = character.toUtf8();
        if (word.size() + bytes.size() <= kEncodedWordBytes) {
            word += bytes;
            continue;
        }
        flush();
        if (bytes.size() <= kEncodedWordBytes) {
            word = bytes;
            continue;
        }
        for (qsizetype j = 0; j < character.size();) {
            const qsizetype units = character[j].isHighSurrogate() && j + 1 < character.size() ? 2 : 1;
            const QByteArray scalar = character.mid(j, units).toUtf8();
            if (word.size() + scalar.size() > kEncodedWordBytes) flush();
            word += scalar;
            j += units;
        }
    }
    flush();
    return words.join(kCRLF + u' ');
}

} // namespace

EmailDraft::EmailDraft(const QString& subject_, const QString& body_)
    : subject(Text::graphemePrefix(oneLine(subject_), maximumSubjectCharacterCount)),
      body(Text::graphemePrefix(body_, maximumBodyCharacterCount)) {}

namespace EmailDraftRoutePlanner {

QString mailtoText(const EmailDraft& draft) {
    const auto encoded = [](const QString& value) { return QString::fromLatin1(value.toUtf8().toPercentEncoding()); };
    return QStringLiteral("mailto:?subject=") + encoded(draft.subject) + QStringLiteral("&body=") + encoded(draft.body);
}

EmailDraftRoute route(const EmailDraft& draft) {
    const QString text = mailtoText(draft);
    if (text.size() <= maximumMailtoByteCount) { // the text is ASCII: characters are bytes
        const QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
        if (url.isValid() && url.toEncoded() == text.toLatin1()) return EmailDraftRoute::mailto(url);
    }
    return EmailDraftRoute::eml(mimeMessage(draft.subject, draft.body));
}

QString mimeMessage(const QString& subject, const QString& body) {
    const EmailDraft draft(subject, body);
    const QByteArray base64 = draft.body.toUtf8().toBase64();
    QStringList parts{QStringLiteral("MIME-Version: 1.0"), QStringLiteral("Subject: ") + mimeHeader(draft.subject),
                      QStringLiteral("Content-Type: text/plain; charset=utf-8"), QStringLiteral("Content-Transfer-Encoding: base64"), QString()};
    QStringList bodyLines;
    for (qsizetype i = 0; i < base64.size(); i += kBodyLineLength) bodyLines << QString::fromLatin1(base64.mid(i, kBodyLineLength));
    parts << bodyLines.join(kCRLF) << QString();
    return parts.join(kCRLF);
}

} // namespace EmailDraftRoutePlanner

} // namespace ombrelo
