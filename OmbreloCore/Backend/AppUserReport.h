#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// A user's feedback or review of the application, sent as the body of the report call.
struct AppUserReport {
    static constexpr qsizetype kSubjectLimit = 180;
    static constexpr qsizetype kMessageLimit = 10'000;
    static constexpr qsizetype kReviewerNameLimit = 80;
    static constexpr qsizetype kMinimumSubjectLength = 3;
    static constexpr qsizetype kMinimumMessageLength = 10;

    struct AppDetails {
        QString version;
        QString build;
    };
    struct SystemDetails {
        QString osVersion;
        QString architecture;
    };
    struct ContextDetails {
        bool isRunning = false;
        bool isOutgoingMuted = false;
        qint64 queuedPhraseCount = 0;
        bool historyEnabled = false;
        QString audioBackend;
        std::optional<QString> inputDeviceName;
        std::optional<QString> outputDeviceName;
    };

    QUuid reportID;
    QDateTime occurredAt;
    QString category;
    std::optional<int> rating;
    QString subject;
    QString message;
    std::optional<bool> publicReviewConsent;
    std::optional<QString> publicReviewerName;
    AppDetails app;
    SystemDetails system;
    ContextDetails context;

    // Whole-second UTC dates with "Z"; absent members left out.
    QJsonObject toJson() const;

    // What the feedback sheet sends for its fields ("review" builds subject and message from the
    // rating; texts are trimmed and cut in user-perceived characters).
    static AppUserReport fromFeedback(const QString& category, int rating, const QString& subject, const QString& message,
                                      bool publicReviewConsent, const QString& publicReviewerName, AppDetails app,
                                      SystemDetails system, ContextDetails context, QUuid reportID = QUuid::createUuid(),
                                      QDateTime occurredAt = QDateTime::currentDateTimeUtc());
    // Whether the sheet may send these fields.
    static bool isComplete(const QString& category, int rating, const QString& subject, const QString& message);
    // "version" and "build" from bundle information values, "unknown" where not text.
    static AppDetails appDetails(const QJsonObject& bundleInfo);
};

} // namespace ombrelo
