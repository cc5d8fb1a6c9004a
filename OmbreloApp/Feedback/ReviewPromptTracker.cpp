/*
 * Decides when a user is asked for a review, from counts of translated words kept per user in the
 * defaults store. Before a review, words add up to a first threshold; after a review with a low
 * enough rating, a separate count runs for each newer release family. In both phases the launch in
 * which the threshold is crossed is remembered, and the prompt waits for a different launch.
 * Callers record words, ask whether to present, then mark the prompt as presented or defer it;
 * submitting a review moves the user to the second phase.
 */
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QStringList>
#include <QUuid>
#include <limits>
#include <optional>

namespace ombrelo::ReviewPromptTracker {

namespace {

// The stored keys, by their raw values.
const QString kTranslatedWords = QStringLiteral("translatedWords");
// The launch that crossed the first threshold; the prompt is held back while that launch is still
// running.
const QString kBecameEligibleLaunchID = QStringLiteral("becameEligibleLaunchID");
const QString kNextPromptAfter = QStringLiteral("nextPromptAfter");
const QString kDidSubmitReview = QStringLiteral("didSubmitReview");
const QString kLastSubmittedRating = QStringLiteral("lastSubmittedRating");
const QString kLastSubmittedReleaseFamily = QStringLiteral("lastSubmittedReleaseFamily");
// The count, family and launch of the second phase belong together: the count is valid just for
// the family stored beside it.
const QString kPostReviewUpdateTranslatedWords = QStringLiteral("postReviewUpdateTranslatedWords");
const QString kPostReviewUpdateReleaseFamily = QStringLiteral("postReviewUpdateReleaseFamily");
const QString kPostReviewUpdateEligibleLaunchID = QStringLiteral("postReviewUpdateEligibleLaunchID");
const QString kLastRepeatPromptedReleaseFamily = QStringLiteral("lastRepeatPromptedReleaseFamily");

// Gives none for a missing or non-numeric value and drops fractions, so 12.9 reads as 12. The
// range is checked first because casting an out-of-range double is undefined. The upper test needs
// >=, since the largest qint64 rounds up to 2^63 as a double and no longer fits.
std::optional<qint64> integer(const DefaultsStore& defaults, const QString& name, qint64 userID) {
    const std::optional<QJsonValue> value = defaults.object(key(name, userID));
    if (!value || !value->isDouble()) return std::nullopt;
    const double number = value->toDouble();
    if (number >= double(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
    if (number <= double(std::numeric_limits<qint64>::min())) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

std::optional<QString> text(const DefaultsStore& defaults, const QString& name, qint64 userID) { return defaults.string(key(name, userID)); }

bool reviewFlag(const DefaultsStore& defaults, const QString& name, qint64 userID) { return defaults.boolean(key(name, userID)).value_or(false); }

std::optional<QDateTime> date(const DefaultsStore& defaults, const QString& name, qint64 userID) {
    const std::optional<QString> stored = text(defaults, name, userID);
    if (!stored) return std::nullopt;
    return OmbriISO8601::parse(*stored);
}

// Stops at the maximum instead of overflowing, so a huge count cannot wrap to a negative one. The
// check covers positive b, which is what recordTranslatedWords lets through.
qint64 saturatingSum(qint64 a, qint64 b) {
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b) return std::numeric_limits<qint64>::max();
    return a + b;
}

// Used once a review exists. An absent stored family compares unequal to the current one, so it
// passes the first two family tests but fails the third, which demands a count made for this very
// family.
bool shouldPresentPostUpdatePrompt(qint64 userID, const QString& appVersion, const DefaultsStore& defaults, const QString& launchID) {
    const std::optional<qint64> rating = integer(defaults, kLastSubmittedRating, userID);
    if (!rating || *rating >= kPostUpdatePromptRatingBelow) return false;
    const QString family = releaseFamily(appVersion);
    if (text(defaults, kLastSubmittedReleaseFamily, userID) == family) return false;
    if (text(defaults, kLastRepeatPromptedReleaseFamily, userID) == family) return false;
    if (text(defaults, kPostReviewUpdateReleaseFamily, userID) != family) return false;
    if (integer(defaults, kPostReviewUpdateTranslatedWords, userID).value_or(0) < kPostUpdatePromptWordCount) return false;
    const std::optional<QString> eligible = text(defaults, kPostReviewUpdateEligibleLaunchID, userID);
    return !eligible || *eligible != launchID;
}

void recordPostReviewUpdateWords(qint64 count, qint64 userID, const QString& appVersion, DefaultsStore& defaults, const QString& launchID) {
    const std::optional<qint64> rating = integer(defaults, kLastSubmittedRating, userID);
    // The same conditions as in shouldPresentPostUpdatePrompt: words are not counted for a family
    // that could not lead to a prompt anyway.
    if (!rating || *rating >= kPostUpdatePromptRatingBelow) return;
    const QString family = releaseFamily(appVersion);
    if (text(defaults, kLastSubmittedReleaseFamily, userID) == family || text(defaults, kLastRepeatPromptedReleaseFamily, userID) == family)
        return;
    // A new family starts from zero: with "2.3" stored and "2.4" running, the old count and its
    // launch are dropped before the new words are added.
    if (text(defaults, kPostReviewUpdateReleaseFamily, userID) != family) {
        defaults.setString(key(kPostReviewUpdateReleaseFamily, userID), family);
        defaults.set(key(kPostReviewUpdateTranslatedWords, userID), QJsonValue(qint64(0)));
        defaults.remove(key(kPostReviewUpdateEligibleLaunchID, userID));
    }
    const qint64 previous = integer(defaults, kPostReviewUpdateTranslatedWords, userID).value_or(0);
    const qint64 total = saturatingSum(previous, count);
    defaults.set(key(kPostReviewUpdateTranslatedWords, userID), QJsonValue(total));
    // Just the call that crosses the threshold stores the launch. If the threshold were 100, going
    // from 90 to 110 would store it and going from 110 to 115 would leave it alone.
    if (previous < kPostUpdatePromptWordCount && total >= kPostUpdatePromptWordCount)
        defaults.setString(key(kPostReviewUpdateEligibleLaunchID, userID), launchID);
}

} // namespace

// Created on first use and then constant for the life of the process, so comparing it with a
// stored ID tells this run from an earlier one.
const QString& currentLaunchID() {
    static const QString launch = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return launch;
}

// User 7 and "translatedWords" give "Ombrelo.reviewPrompt.user.7.translatedWords". Changing this
// format would orphan the values already stored.
QString key(const QString& name, qint64 userID) { return QStringLiteral("Ombrelo.reviewPrompt.user.%1.%2").arg(userID).arg(name); }

// Takes the leading digits of each dotted part and joins the first two, so "2.4.1-beta" and
// "2.4.7" both give "2.4" and a patch release does not count as a new family. "3" stays "3", and a
// version without such digits is returned trimmed.
QString releaseFamily(const QString& version) {
    QStringList runs;
    for (const QString& component : version.split(u'.', Qt::SkipEmptyParts)) {
        qsizetype digits = 0;
        while (digits < component.size() && component.at(digits).isDigit()) ++digits;
        if (digits > 0) runs << component.left(digits);
    }
    if (runs.size() >= 2) return runs.at(0) + u'.' + runs.at(1);
    if (runs.size() == 1) return runs.front();
    return version.trimmed();
}

bool shouldPresentAutomaticPrompt(qint64 userID, const QString& appVersion, const QDateTime& now, const DefaultsStore& defaults,
                                  const QString& launchID) {
    // A deferral holds in both phases, so it is tested first. It ends at the stored instant
    // itself, and an unreadable date does not block.
    if (const std::optional<QDateTime> next = date(defaults, kNextPromptAfter, userID); next && next->isValid() && *next > now) return false;
    if (reviewFlag(defaults, kDidSubmitReview, userID)) return shouldPresentPostUpdatePrompt(userID, appVersion, defaults, launchID);
    if (integer(defaults, kTranslatedWords, userID).value_or(0) < kFirstPromptWordCount) return false;
    const std::optional<QString> eligible = text(defaults, kBecameEligibleLaunchID, userID);
    // With enough words but no launch recorded, the prompt is allowed.
    return !eligible || *eligible != launchID;
}

void markAutomaticPromptPresented(qint64 userID, const QString& appVersion, DefaultsStore& defaults) {
    // After a review, this closes the running family to further prompts and counting. Before one,
    // nothing is stored, so repeats are held off by deferAutomaticPrompt instead.
    if (reviewFlag(defaults, kDidSubmitReview, userID)) defaults.setString(key(kLastRepeatPromptedReleaseFamily, userID), releaseFamily(appVersion));
}

void deferAutomaticPrompt(qint64 userID, const QDateTime& now, DefaultsStore& defaults) {
    const qint64 seconds = reviewFlag(defaults, kDidSubmitReview, userID) ? kDeferralAfterReviewSeconds : kDeferralBeforeReviewSeconds;
    defaults.setString(key(kNextPromptAfter, userID), OmbriISO8601::formatFractional(now.addSecs(seconds)));
}

bool hasSubmittedReview(qint64 userID, const DefaultsStore& defaults) { return reviewFlag(defaults, kDidSubmitReview, userID); }

void recordSubmittedReview(int rating, qint64 userID, const QString& appVersion, DefaultsStore& defaults) {
    defaults.setBool(key(kDidSubmitReview, userID), true);
    defaults.set(key(kLastSubmittedRating, userID), QJsonValue(rating));
    defaults.setString(key(kLastSubmittedReleaseFamily, userID), releaseFamily(appVersion));
    // Clears the deferral and the previous round's progress, so a repeated review starts the
    // second phase afresh. The family just reviewed stays excluded through the value set above.
    for (const QString& name : {kNextPromptAfter, kPostReviewUpdateTranslatedWords, kPostReviewUpdateReleaseFamily,
                                kPostReviewUpdateEligibleLaunchID, kLastRepeatPromptedReleaseFamily})
        defaults.remove(key(name, userID));
}

// Counts below one are ignored. The review flag picks the counter, so the first-phase total stands
// still once a review exists.
void recordTranslatedWords(qint64 count, qint64 userID, const QString& appVersion, DefaultsStore& defaults, const QString& launchID) {
    if (count < 1) return;
    if (reviewFlag(defaults, kDidSubmitReview, userID)) {
        recordPostReviewUpdateWords(count, userID, appVersion, defaults, launchID);
        return;
    }
    const qint64 previous = integer(defaults, kTranslatedWords, userID).value_or(0);
    const qint64 total = saturatingSum(previous, count);
    defaults.set(key(kTranslatedWords, userID), QJsonValue(total));
    if (previous < kFirstPromptWordCount && total >= kFirstPromptWordCount)
        defaults.setString(key(kBecameEligibleLaunchID, userID), launchID);
}

} // namespace ombrelo::ReviewPromptTracker
