/*
 * Checks two stateless speech recognition policies: when a stable partial text may be committed,
 * and which task errors are escalated. The calls take plain values and return a decision, so the
 * tests need no recognizer and no clock.
 */
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Speech/SpeechRecognitionPolicies.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace ombrelo;

TEST(SpeechRecognitionCommitPolicy, PresetsAndStablePartialRules) {
    EXPECT_EQ(SpeechRecognitionCommitPolicy::translatedVoice(false), SpeechRecognitionCommitPolicy::originalAudio);
    EXPECT_EQ(SpeechRecognitionCommitPolicy::translatedVoice(true).stablePartialCommitDelay(), 0.9);
    EXPECT_EQ(SpeechRecognitionCommitPolicy::originalAudio.stablePartialCommitDelay(), 1.5);

    // With the first flag set and the second clear, stable partials are never committed, even for
    // a changed text. With both clear they are allowed, so the second flag alone does not forbid
    // them.
    const SpeechRecognitionCommitPolicy noFallback{true, false};
    EXPECT_FALSE(noFallback.allowsStablePartialCommit());
    EXPECT_FALSE(noFallback.shouldScheduleStablePartialCommit(QStringLiteral("a"), QStringLiteral("b"), false));
    EXPECT_TRUE((SpeechRecognitionCommitPolicy{false, false}).allowsStablePartialCommit());

    // When the last argument is true, a text equal to the second argument schedules nothing and a
    // changed one does. When it is false, an equal text schedules too. An empty text does not
    // schedule either way.
    const auto p = SpeechRecognitionCommitPolicy::translatedVoice(true);
    EXPECT_TRUE(p.shouldScheduleStablePartialCommit(QStringLiteral("hi"), QStringLiteral("hi"), false));
    EXPECT_FALSE(p.shouldScheduleStablePartialCommit(QStringLiteral("hi"), QStringLiteral("hi"), true));
    EXPECT_TRUE(p.shouldScheduleStablePartialCommit(QStringLiteral("hi you"), QStringLiteral("hi"), true));
    EXPECT_FALSE(p.shouldScheduleStablePartialCommit(QString(), QStringLiteral("hi"), false));
    EXPECT_FALSE(p.shouldScheduleStablePartialCommit(QString(), QStringLiteral("hi"), true));
}

TEST(SpeechRecognitionTaskErrorPolicy, OnlyNoSpeechStaysQuiet) {
    const QString assistant = QStringLiteral("kAFAssistantErrorDomain");
    // Domain and code must both match for an error to stay quiet; the next two lines change one of
    // them each.
    EXPECT_FALSE(SpeechRecognitionTaskErrorPolicy::shouldEscalate(assistant, 1110));
    EXPECT_TRUE(SpeechRecognitionTaskErrorPolicy::shouldEscalate(assistant, 1111));
    EXPECT_TRUE(SpeechRecognitionTaskErrorPolicy::shouldEscalate(QStringLiteral("other"), 1110));
    // The exception overload reads domain and code from an AppError. Other exceptions, such as the
    // runtime_error below, escalate.
    EXPECT_FALSE(SpeechRecognitionTaskErrorPolicy::shouldEscalate(
        std::make_exception_ptr(AppError(assistant, 1110, QStringLiteral("No speech detected")))));
    EXPECT_TRUE(SpeechRecognitionTaskErrorPolicy::shouldEscalate(std::make_exception_ptr(std::runtime_error("x"))));
}
