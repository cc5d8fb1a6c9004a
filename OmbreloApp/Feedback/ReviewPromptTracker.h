#pragma once

#include <QDateTime>
#include <QString>

namespace ombrelo {

class DefaultsStore;

// When the application may ask a signed-in user for a rating on its own, per user, in the
// user's defaults ("Ombrelo.reviewPrompt.user.<id>.<key>"). The first prompt comes once 200
// translated words were reached in an earlier launch; after a review below 4 stars a second one
// comes once per newer release family, after 1,000 words in it and again not in the launch that
// reached them. A prompt closed without a review is deferred by 7 days, by 90 after a review.
// Main thread; missing or mistyped values read as 0, false or absent; counters saturate.
//
// `launchID` tells one launch from the next: the process's own unless a test gives another.
namespace ReviewPromptTracker {

inline constexpr qint64 kFirstPromptWordCount = 200;
inline constexpr qint64 kPostUpdatePromptWordCount = 1000;
inline constexpr int kPostUpdatePromptRatingBelow = 4;
inline constexpr qint64 kDeferralBeforeReviewSeconds = 604'800;
inline constexpr qint64 kDeferralAfterReviewSeconds = 7'776'000;

// A random identifier made on first use and kept for the life of the process.
const QString& currentLaunchID();

bool shouldPresentAutomaticPrompt(qint64 userID, const QString& appVersion, const QDateTime& now, const DefaultsStore& userDefaults,
                                  const QString& launchID = currentLaunchID());
void markAutomaticPromptPresented(qint64 userID, const QString& appVersion, DefaultsStore& userDefaults);
void deferAutomaticPrompt(qint64 userID, const QDateTime& now, DefaultsStore& userDefaults);
bool hasSubmittedReview(qint64 userID, const DefaultsStore& userDefaults);
void recordSubmittedReview(int rating, qint64 userID, const QString& appVersion, DefaultsStore& userDefaults);
void recordTranslatedWords(qint64 count, qint64 userID, const QString& appVersion, DefaultsStore& userDefaults,
                           const QString& launchID = currentLaunchID());

// "1.4.2" → "1.4": the first two numeric runs of the dot-separated components.
QString releaseFamily(const QString& version);
// "Ombrelo.reviewPrompt.user.<id>.<name>"
QString key(const QString& name, qint64 userID);

} // namespace ReviewPromptTracker

} // namespace ombrelo
