/*
 * Drives the review prompt functions against an in-memory defaults store and checks both their
 * answers and the raw entries they leave behind. Words are recorded for a user, a version and a
 * launch; the tracker keeps a count and the launch that crossed the threshold, and the question
 * whether to prompt compares that launch with the current one. A submitted review switches from
 * the first count to a separate one for later releases, and a deferral sets a time gate on top.
 * Calls within a test build on the entries left by the calls before them, so their order matters.
 */
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ombrelo;
namespace Tracker = ReviewPromptTracker;

namespace {

// Three launches are enough: one crosses the first threshold, the second is later but can itself
// cross the count after a review, and the third is later than both.
const QString kLaunch1 = QStringLiteral("launch-1");
const QString kLaunch2 = QStringLiteral("launch-2");
const QString kLaunch3 = QStringLiteral("launch-3");
// A whole second in UTC, so deadlines made with addSecs are exact and their text does not depend
// on the time zone of the machine.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
constexpr qint64 kUser = 42;

// GoogleTest builds a new fixture for each test, so every test starts with an empty store.
struct TrackerFixture : ::testing::Test {
    InMemoryDefaultsStore defaults;
    // Being const, it hands the tracker a read-only store, so a test can ask between any two steps
    // without disturbing the counts.
    bool due(const QString& version, const QString& launch, const QDateTime& now = kNow) const {
        return Tracker::shouldPresentAutomaticPrompt(kUser, version, now, defaults, launch);
    }
    void words(qint64 count, const QString& version, const QString& launch) {
        Tracker::recordTranslatedWords(count, kUser, version, defaults, launch);
    }
    // Reads the raw entry through the tracker's own key. No value means that the entry is absent,
    // which the tests keep apart from a stored zero.
    std::optional<QJsonValue> stored(const char* name) const { return defaults.object(Tracker::key(QString::fromLatin1(name), kUser)); }
};

} // namespace

// The text is cut at dots, and a piece counts by its leading digits. "1.4beta.3" gives 1 and 4,
// "v1.2" drops "v1" and keeps 2, and "..3..7." skips the empty pieces. With no number at all, the
// trimmed text itself is the family.
TEST(ReviewPromptTracker, ReleaseFamiliesKeepTheFirstTwoNumericRuns) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"1.4.2", "1.4"}, {"2", "2"}, {"1.4beta.3", "1.4"}, {"v1.2", "2"}, {"  beta \n", "beta"}, {"10.0.1", "10.0"}, {"..3..7.", "3.7"},
    };
    for (const auto& [version, family] : cases) EXPECT_EQ(Tracker::releaseFamily(QString::fromUtf8(version)), QString::fromUtf8(family)) << version;
    // The user's number is part of the key, which keeps the entries of two users apart in one
    // store.
    EXPECT_EQ(Tracker::key(QStringLiteral("didSubmitReview"), 7), QStringLiteral("Ombrelo.reviewPrompt.user.7.didSubmitReview"));
}

// 150 words stay under the threshold; the next 100 make 250 and cross it in launch-1. That launch
// is remembered and stays without a prompt, so launch-2 is the first that may show one.
TEST_F(TrackerFixture, TheFirstPromptComesOnlyInALaunchAfterTheOneThatReachedTwoHundredWords) {
    words(150, QStringLiteral("1.0"), kLaunch1);
    EXPECT_FALSE(due(QStringLiteral("1.0"), kLaunch1));
    words(0, QStringLiteral("1.0"), kLaunch1); // ignored
    words(100, QStringLiteral("1.0"), kLaunch1);
    EXPECT_EQ(stored("translatedWords"), QJsonValue(250));
    EXPECT_FALSE(due(QStringLiteral("1.0"), kLaunch1));
    EXPECT_TRUE(due(QStringLiteral("1.0"), kLaunch2));
    // More words later do not move the launch that crossed the threshold.
    words(100, QStringLiteral("1.0"), kLaunch2);
    EXPECT_EQ(stored("becameEligibleLaunchID"), QJsonValue(kLaunch1));
    EXPECT_TRUE(due(QStringLiteral("1.0"), kLaunch2));
    // Another user counts on his own.
    EXPECT_FALSE(Tracker::shouldPresentAutomaticPrompt(kUser + 1, QStringLiteral("1.0"), kNow, defaults, kLaunch2));
}

TEST_F(TrackerFixture, ADeferralBlocksUntilItsMomentAndLastsLongerAfterAReview) {
    // Enough words for a prompt in launch-2, so a refusal below can come only from the deferral.
    words(300, QStringLiteral("1.0"), kLaunch1);
    Tracker::deferAutomaticPrompt(kUser, kNow, defaults);
    const QDateTime until = kNow.addSecs(Tracker::kDeferralBeforeReviewSeconds);
    // The moment is stored as ISO 8601 text, which is why the number planted further down cannot
    // be read as a date.
    EXPECT_EQ(stored("nextPromptAfter"), QJsonValue(OmbriISO8601::formatFractional(until)));
    EXPECT_FALSE(due(QStringLiteral("1.0"), kLaunch2, until.addSecs(-1)));
    EXPECT_TRUE(due(QStringLiteral("1.0"), kLaunch2, until)); // equal to now does not block
    defaults.set(Tracker::key(QStringLiteral("nextPromptAfter"), kUser), QJsonValue(12)); // not a date: ignored
    EXPECT_TRUE(due(QStringLiteral("1.0"), kLaunch2));

    // The same deferral call now picks the other interval, because a submitted review is on
    // record.
    Tracker::recordSubmittedReview(5, kUser, QStringLiteral("1.0"), defaults);
    Tracker::deferAutomaticPrompt(kUser, kNow, defaults);
    EXPECT_EQ(stored("nextPromptAfter"), QJsonValue(OmbriISO8601::formatFractional(kNow.addSecs(Tracker::kDeferralAfterReviewSeconds))));
}

// The count after a review belongs to a release family, not to a single version: 600 words in
// 1.5.0 and 600 in 1.5.1 add up to 1200. They pass 1,000 during launch-2, so launch-3 is the first
// to be due.
TEST_F(TrackerFixture, ALowRatingPromptsOncePerLaterReleaseFamilyAfterAThousandWords) {
    words(300, QStringLiteral("1.4.0"), kLaunch1);
    Tracker::recordSubmittedReview(3, kUser, QStringLiteral("1.4.0"), defaults);
    EXPECT_TRUE(Tracker::hasSubmittedReview(kUser, defaults));
    EXPECT_EQ(stored("translatedWords"), QJsonValue(300)); // kept

    // Patches of the reviewed family never count.
    words(5000, QStringLiteral("1.4.7"), kLaunch1);
    EXPECT_FALSE(due(QStringLiteral("1.4.7"), kLaunch2));
    // The entry is not written at all, rather than written as zero.
    EXPECT_FALSE(stored("postReviewUpdateTranslatedWords"));

    words(600, QStringLiteral("1.5.0"), kLaunch2);
    EXPECT_EQ(stored("postReviewUpdateReleaseFamily"), QJsonValue(QStringLiteral("1.5")));
    words(600, QStringLiteral("1.5.1"), kLaunch2);
    EXPECT_EQ(stored("postReviewUpdateTranslatedWords"), QJsonValue(1200));
    EXPECT_FALSE(due(QStringLiteral("1.5.1"), kLaunch2)); // the launch that reached 1,000
    EXPECT_TRUE(due(QStringLiteral("1.5.1"), kLaunch3));

    Tracker::markAutomaticPromptPresented(kUser, QStringLiteral("1.5.1"), defaults);
    EXPECT_EQ(stored("lastRepeatPromptedReleaseFamily"), QJsonValue(QStringLiteral("1.5")));
    Tracker::deferAutomaticPrompt(kUser, kNow, defaults);
    // One second past the deferral, so time no longer holds the prompt back; the family 1.5,
    // already prompted, does.
    EXPECT_FALSE(due(QStringLiteral("1.5.2"), kLaunch3, kNow.addSecs(Tracker::kDeferralAfterReviewSeconds + 1)));
    words(2000, QStringLiteral("1.5.2"), kLaunch3); // the prompted family counts no more
    EXPECT_EQ(stored("postReviewUpdateTranslatedWords"), QJsonValue(1200));

    // A new family starts its count from zero.
    words(10, QStringLiteral("1.6"), kLaunch3);
    EXPECT_EQ(stored("postReviewUpdateTranslatedWords"), QJsonValue(10));
    // The launch that crossed the threshold belonged to 1.5 and goes with its count. If it stayed,
    // ten words in 1.6 would look like enough for a prompt.
    EXPECT_FALSE(stored("postReviewUpdateEligibleLaunchID"));
}

// A rating of 4 starts no count however many words follow, while the 2 given next does.
TEST_F(TrackerFixture, AGoodRatingOrANewReviewEndsThePostUpdateCount) {
    Tracker::recordSubmittedReview(4, kUser, QStringLiteral("1.0"), defaults);
    words(5000, QStringLiteral("2.0"), kLaunch1);
    EXPECT_FALSE(due(QStringLiteral("2.0"), kLaunch2));
    EXPECT_FALSE(stored("postReviewUpdateTranslatedWords"));

    Tracker::recordSubmittedReview(2, kUser, QStringLiteral("1.0"), defaults);
    // Puts a count, its family and then a deferral in place, so that the checks after the new
    // review see them removed and not merely never written.
    words(1000, QStringLiteral("2.0"), kLaunch1);
    Tracker::deferAutomaticPrompt(kUser, kNow, defaults);
    Tracker::recordSubmittedReview(1, kUser, QStringLiteral("2.0"), defaults);
    for (const char* cleared : {"nextPromptAfter", "postReviewUpdateTranslatedWords", "postReviewUpdateReleaseFamily",
                                "postReviewUpdateEligibleLaunchID", "lastRepeatPromptedReleaseFamily"})
        EXPECT_FALSE(stored(cleared)) << cleared;
    EXPECT_EQ(stored("lastSubmittedRating"), QJsonValue(1));
    EXPECT_EQ(stored("lastSubmittedReleaseFamily"), QJsonValue(QStringLiteral("2.0")));
}

TEST_F(TrackerFixture, CountersSaturateAndMistypedValuesReadAsNeutral) {
    // Text in place of a number reads as zero, so the next 10 words give 10 and overwrite it.
    defaults.set(Tracker::key(QStringLiteral("translatedWords"), kUser), QJsonValue(QStringLiteral("many")));
    words(10, QStringLiteral("1.0"), kLaunch1);
    EXPECT_EQ(stored("translatedWords"), QJsonValue(10));
    // As a double, the largest qint64 rounds up to 2^63, which no qint64 can hold. Reading the
    // entry and adding to it must both stop at the limit instead of wrapping to a negative count.
    defaults.set(Tracker::key(QStringLiteral("translatedWords"), kUser), QJsonValue(double(std::numeric_limits<qint64>::max())));
    words(std::numeric_limits<qint64>::max(), QStringLiteral("1.0"), kLaunch1);
    EXPECT_EQ(stored("translatedWords")->toDouble(), double(std::numeric_limits<qint64>::max()));
    // Text is not a JSON boolean, so it does not count as a submitted review.
    defaults.set(Tracker::key(QStringLiteral("didSubmitReview"), kUser), QJsonValue(QStringLiteral("yes")));
    EXPECT_FALSE(Tracker::hasSubmittedReview(kUser, defaults));
}
