/*
 * Turns the fields of the feedback sheet into a report, and a report into its JSON body.
 * isComplete judges the raw fields, fromFeedback trims, cuts and completes them, and toJson writes
 * out the result. fromFeedback does not call isComplete and takes the rating as given, so a caller
 * has to check the fields first. Lengths are counted in graphemes throughout.
 */
#include "OmbreloCore/Backend/AppUserReport.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

const QString kReview = QStringLiteral("review");

// Trims before cutting, so leading blanks do not use up the limit.
QString cut(const QString& text, qsizetype limit) { return Text::graphemePrefix(Text::trimmed(text), limit); }

QString ratingSentence(int rating) { return QStringLiteral("Rated %1 out of 5.").arg(rating); }

} // namespace

QJsonObject AppUserReport::toJson() const {
    QJsonObject out{{QStringLiteral("report_id"), Json::uuidString(reportID)},
                    {QStringLiteral("occurred_at"), OmbriISO8601::formatPlain(occurredAt)},
                    {QStringLiteral("category"), category},
                    {QStringLiteral("subject"), subject},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("app"), QJsonObject{{QStringLiteral("version"), app.version}, {QStringLiteral("build"), app.build}}},
                    {QStringLiteral("system"), QJsonObject{{QStringLiteral("os_version"), system.osVersion},
                                                           {QStringLiteral("architecture"), system.architecture}}}};
    // An absent optional leaves its key out instead of sending null; a consent of false is present
    // and goes out as false.
    if (rating) out.insert(QStringLiteral("rating"), *rating);
    if (publicReviewConsent) out.insert(QStringLiteral("public_review_consent"), *publicReviewConsent);
    if (publicReviewerName) out.insert(QStringLiteral("public_reviewer_name"), *publicReviewerName);
    QJsonObject contextObject{{QStringLiteral("is_running"), context.isRunning},
                              {QStringLiteral("is_outgoing_muted"), context.isOutgoingMuted},
                              {QStringLiteral("queued_phrase_count"), context.queuedPhraseCount},
                              {QStringLiteral("history_enabled"), context.historyEnabled},
                              {QStringLiteral("audio_backend"), context.audioBackend}};
    // The device names must go in before contextObject is inserted below, since out keeps its own
    // copy.
    if (context.inputDeviceName) contextObject.insert(QStringLiteral("input_device_name"), *context.inputDeviceName);
    if (context.outputDeviceName) contextObject.insert(QStringLiteral("output_device_name"), *context.outputDeviceName);
    out.insert(QStringLiteral("context"), contextObject);
    return out;
}

AppUserReport AppUserReport::fromFeedback(const QString& category, int rating, const QString& subject, const QString& message,
                                          bool publicReviewConsent, const QString& publicReviewerName, AppDetails app,
                                          SystemDetails system, ContextDetails context, QUuid reportID, QDateTime occurredAt) {
    AppUserReport report;
    report.reportID = reportID;
    report.occurredAt = occurredAt;
    report.category = category;
    report.app = std::move(app);
    report.system = std::move(system);
    report.context = std::move(context);
    // The rating sentence below is added only to messages under ten characters, so cutting first
    // still keeps the result within kMessageLimit.
    report.message = cut(message, kMessageLimit);
    if (category == kReview) {
        report.rating = rating;
        report.subject = QStringLiteral("App review (%1 out of 5)").arg(rating);
        // With rating 4, an empty message becomes "Rated 4 out of 5."; "Great" has 5 characters,
        // fewer than 10, so the sentence follows it after a blank line.
        const qsizetype length = Text::graphemeCount(report.message);
        if (length == 0) report.message = ratingSentence(rating);
        else if (length < kMinimumMessageLength) report.message += QStringLiteral("\n\n") + ratingSentence(rating);
        report.publicReviewConsent = publicReviewConsent;
        const QString name = cut(publicReviewerName, kReviewerNameLimit);
        // Without consent the typed name is dropped; a name of blanks alone counts as none.
        if (publicReviewConsent && !name.isEmpty()) report.publicReviewerName = name;
    } else {
        report.subject = cut(subject, kSubjectLimit);
    }
    return report;
}

// A review needs just a rating from 1 to 5, as fromFeedback supplies its texts. Otherwise trimmed
// lengths count: the subject " ok " has 2 characters, under the minimum of 3, and fails.
bool AppUserReport::isComplete(const QString& category, int rating, const QString& subject, const QString& message) {
    if (category == kReview) return rating >= 1 && rating <= 5;
    return Text::graphemeCount(Text::trimmed(subject)) >= kMinimumSubjectLength &&
           Text::graphemeCount(Text::trimmed(message)) >= kMinimumMessageLength;
}

AppUserReport::AppDetails AppUserReport::appDetails(const QJsonObject& bundleInfo) {
    const auto text = [&](const char* key) {
        // A missing key yields an undefined value, which is not a string and so reads "unknown";
        // an empty string is kept.
        const QJsonValue value = bundleInfo.value(QString::fromLatin1(key));
        return value.isString() ? value.toString() : QStringLiteral("unknown");
    };
    return AppDetails{text("OMRVersion"), text("OMRBuild")};
}

} // namespace ombrelo
