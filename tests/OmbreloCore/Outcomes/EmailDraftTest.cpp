/*
 * Checks how an email draft is bounded and how it leaves the app: as a mailto link while the link
 * is short enough, otherwise as a MIME message. The draft limits its subject and body first, and
 * the planner then measures the encoded link and picks the route. The MIME tests take the message
 * text apart again and decode it, so they verify what a mail reader would recover.
 */
#include "OmbreloCore/Outcomes/EmailDraft.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 18 bytes

// Stops before the blank line, so the last header comes without its line end.
QString headerOf(const QString& message) { return message.left(message.indexOf(QStringLiteral("\r\n\r\n"))); }

// The subject header's value, unfolded.
QString subjectValue(const QString& message) {
    // Takes what lies between "Subject: " (9 characters) and the Content-Type header, which must
    // follow directly. Folds inside the value are kept, and the test of long subjects splits on
    // them.
    const QString header = headerOf(message);
    const qsizetype start = header.indexOf(QStringLiteral("Subject: ")) + 9;
    const qsizetype end = header.indexOf(QStringLiteral("\r\nContent-Type"));
    return header.mid(start, end - start);
}

} // namespace

TEST(EmailDraft, BoundsSubjectAndBody) {
    // CR and LF are replaced one by one, so a CRLF leaves two spaces. Only the subject is treated
    // this way; the body keeps its line breaks.
    EXPECT_EQ(EmailDraft(QStringLiteral("a\rb\nc\r\nd"), QStringLiteral("x\r\ny")), EmailDraft(QStringLiteral("a b c  d"), QStringLiteral("x\r\ny")));
    EXPECT_EQ(EmailDraft(QStringLiteral("a\r\nb"), {}).subject, QStringLiteral("a  b"));
    EXPECT_EQ(EmailDraft(QString(301, u's'), {}).subject, QString(300, u's'));
    // Limits count visible characters, not code units: 300 family emoji are 2,400 UTF-16 units and
    // still fit.
    EXPECT_EQ(EmailDraft(kFamily.repeated(301), {}).subject, kFamily.repeated(300));
    EXPECT_EQ(EmailDraft({}, kFamily.repeated(100'001)).body, kFamily.repeated(100'000));
}

TEST(EmailDraft, RouteByTheLinkLength) {
    // "mailto:?subject=S&body=" is 23 characters.
    const EmailDraft fits(QStringLiteral("S"), QString(8192 - 23, u'b'));
    const EmailDraftRoute viaLink = EmailDraftRoutePlanner::route(fits);
    ASSERT_EQ(viaLink.kind, EmailDraftRoute::Kind::mailto);
    EXPECT_EQ(viaLink.url.toEncoded().size(), 8192);
    // One more letter makes 8,193 characters, past the limit of 8,192, which itself still counts
    // as a link.
    EXPECT_EQ(EmailDraftRoutePlanner::route(EmailDraft(QStringLiteral("S"), QString(8192 - 22, u'b'))).kind, EmailDraftRoute::Kind::eml);

    // Every byte of a non-ASCII character takes three characters of the link.
    const EmailDraft accented(QStringLiteral("S"), QString((8192 - 23) / 6, QChar(0x00E9)));
    EXPECT_EQ(EmailDraftRoutePlanner::mailtoText(accented).size(), 23 + (8192 - 23) / 6 * 6);
    EXPECT_EQ(EmailDraftRoutePlanner::route(accented).kind, EmailDraftRoute::Kind::mailto);
    EXPECT_EQ(EmailDraftRoutePlanner::route(EmailDraft(QStringLiteral("S"), QString((8192 - 23) / 6 + 1, QChar(0x00E9)))).kind,
              EmailDraftRoute::Kind::eml);

    // An unescaped "&" would end the subject field early. Spaces become %20 and not "+", since a
    // mail program may show a plus sign as it stands.
    EXPECT_EQ(EmailDraftRoutePlanner::mailtoText(EmailDraft(QStringLiteral("Q&A = 1+1?"), QStringLiteral("a b\r\n#%"))),
              QStringLiteral("mailto:?subject=Q%26A%20%3D%201%2B1%3F&body=a%20b%0D%0A%23%25"));
    const EmailDraftRoute eml = EmailDraftRoutePlanner::route(EmailDraft(QStringLiteral("S"), QString(9000, u'b')));
    EXPECT_EQ(eml.message, EmailDraftRoutePlanner::mimeMessage(QStringLiteral("S"), QString(9000, u'b')));
}

TEST(EmailDraft, MimeMessageLayout) {
    EXPECT_EQ(EmailDraftRoutePlanner::mimeMessage(QStringLiteral("Plain subject"), {}),
              QStringLiteral("MIME-Version: 1.0\r\nSubject: Plain subject\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n\r\n"));
    // 114 bytes give 152 base64 characters: two full lines; 117 bytes give 156: a third of four.
    const QString two = EmailDraftRoutePlanner::mimeMessage(QStringLiteral("S"), QString(114, u'x'));
    // A line of 76 base64 characters carries 57 bytes, so 114 bytes fill two. The body ends with
    // CRLF, which leaves an empty last piece after the split.
    const QStringList twoLines = two.mid(two.indexOf(QStringLiteral("\r\n\r\n")) + 4).split(QStringLiteral("\r\n"));
    EXPECT_EQ(twoLines.size(), 3); // two lines and the empty end
    EXPECT_EQ(twoLines[0].size(), 76);
    EXPECT_EQ(twoLines[1].size(), 76);
    EXPECT_TRUE(twoLines[2].isEmpty());
    const QString three = EmailDraftRoutePlanner::mimeMessage(QStringLiteral("S"), QString(117, u'x'));
    const QStringList threeLines = three.mid(three.indexOf(QStringLiteral("\r\n\r\n")) + 4).split(QStringLiteral("\r\n"));
    EXPECT_EQ(threeLines.size(), 4);
    EXPECT_EQ(threeLines[2].size(), 4);
    EXPECT_EQ(headerOf(three).count(QStringLiteral("\r\n\r\n")), 0);

    EXPECT_EQ(subjectValue(EmailDraftRoutePlanner::mimeMessage(QStringLiteral("Caf\u00E9"), {})), QStringLiteral("=?UTF-8?B?Q2Fmw6k=?="));
    // Bounded like a draft: line breaks become spaces.
    EXPECT_EQ(subjectValue(EmailDraftRoutePlanner::mimeMessage(QStringLiteral("a\nb"), {})), QStringLiteral("a b"));
}

// Encoded words of at most 75 characters, split between characters, one a line of at most 76
// (the first line counts "Subject: ").
TEST(EmailDraft, LongSubjectsSplitIntoEncodedWords) {
    // The first subject is exactly 300 characters, so nothing is cut. The third is a single
    // 161-byte character plus "tail"; no word can hold it, so it must be split between code
    // points. The last is plain ASCII but contains "=?", which a reader would take for an encoded
    // word, so it has to be encoded too.
    const std::vector<QString> subjects = {
        QStringLiteral("Zusammenfassung der Besprechung über die Übergabe ").repeated(6),
        kFamily.repeated(40),
        QStringLiteral("x") + QString(80, QChar(0x0301)) + QStringLiteral("tail"), // one character longer than a word
        QStringLiteral("ASCII with =?UTF-8?Q?x?= inside"),
    };
    for (const QString& subject : subjects) {
        const QString value = subjectValue(EmailDraftRoutePlanner::mimeMessage(subject, QStringLiteral("b")));
        const QStringList lines = value.split(QStringLiteral("\r\n"));
        QByteArray decoded;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString word = i == 0 ? lines[i] : lines[i].mid(1);
            EXPECT_TRUE(i == 0 || lines[i].startsWith(u' '));
            // The wrapping takes 12 of the 75 characters, leaving room for 60 of base64, or 45
            // bytes. On the first line "Subject: " reduces that to 52, or 39 bytes.
            EXPECT_LE(word.size(), 75);
            EXPECT_LE((i == 0 ? 9 : 0) + lines[i].size(), 76);
            ASSERT_TRUE(word.startsWith(QStringLiteral("=?UTF-8?B?")) && word.endsWith(QStringLiteral("?="))) << word.toStdString();
            const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1());
            // A cut inside a sequence would decode to replacement characters, and encoding those
            // again gives different bytes.
            EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes) << "a word splits a UTF-8 sequence";
            decoded += bytes;
        }
        EXPECT_EQ(QString::fromUtf8(decoded), EmailDraft(subject, {}).subject);
    }
    // A subject of family emoji never splits one between words.
    const QString families = subjectValue(EmailDraftRoutePlanner::mimeMessage(kFamily.repeated(40), {}));
    for (const QString& line : families.split(QStringLiteral("\r\n"))) {
        const QString word = line.trimmed();
        // One family is 8 UTF-16 units, so a whole number of them leaves no remainder. At 18 bytes
        // each, two fit in a word and three don't.
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1())).size() % kFamily.size(), 0);
    }
}
