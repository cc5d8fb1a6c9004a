#pragma once

#include <QString>
#include <QUrl>
#include <variant>

namespace ombrelo {

// A message for the user's mail application: a one-line subject and a body, both bounded.
struct EmailDraft {
    static constexpr qsizetype maximumSubjectCharacterCount = 300;
    static constexpr qsizetype maximumBodyCharacterCount = 100'000;

    // Line breaks in the subject become spaces; both texts are cut by user-perceived characters.
    EmailDraft(const QString& subject, const QString& body);

    QString subject;
    QString body;

    friend bool operator==(const EmailDraft&, const EmailDraft&) = default;
};

// How a draft reaches the mail application: a mailto link to open, or a MIME message to save.
struct EmailDraftRoute {
    enum class Kind { mailto, eml };

    static EmailDraftRoute mailto(QUrl url) { return {Kind::mailto, std::move(url), {}}; }
    static EmailDraftRoute eml(QString message) { return {Kind::eml, {}, std::move(message)}; }

    Kind kind;
    QUrl url;        // mailto
    QString message; // eml

    friend bool operator==(const EmailDraftRoute&, const EmailDraftRoute&) = default;
};

namespace EmailDraftRoutePlanner {

inline constexpr qsizetype maximumMailtoByteCount = 8192;

// The mailto link when its text fits in 8192 bytes, else the MIME message.
EmailDraftRoute route(const EmailDraft& draft);
// The link's exact text: "mailto:?subject=…&body=…", every byte outside the unreserved set
// percent-encoded, so the mail application reads back the exact subject and body.
QString mailtoText(const EmailDraft& draft);
// A text/plain UTF-8 message, base64 body in lines of 76, the subject in RFC 2047 encoded
// words of at most 75 characters on folded lines when it is not plain ASCII.
QString mimeMessage(const QString& subject, const QString& body);

} // namespace EmailDraftRoutePlanner

} // namespace ombrelo
