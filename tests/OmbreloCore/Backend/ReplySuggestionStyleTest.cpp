/*
 * Checks that reply intents and tones turn into fixed wire texts and back again, and that near
 * misses of those texts yield no value.
 */
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace ombrelo;

TEST(ReplySuggestionStyle, WireValuesRoundTripInDeclarationOrder) {
    QStringList intents, tones;
    for (auto intent : kAllReplySuggestionIntents) {
        intents << toWire(intent);
        EXPECT_EQ(replySuggestionIntentFromWire(toWire(intent)), intent);
    }
    for (auto tone : kAllReplySuggestionTones) {
        tones << toWire(tone);
        EXPECT_EQ(replySuggestionToneFromWire(toWire(tone)), tone);
    }
    // The lists are compared with their order, so moving, renaming or adding a value fails here.
    EXPECT_EQ(intents, (QStringList{"answer_directly", "ask_for_clarification", "confirm_understanding", "respond_diplomatically",
                                    "buy_some_time"}));
    EXPECT_EQ(tones, (QStringList{"professional", "natural", "warm", "concise", "confident"}));
}

TEST(ReplySuggestionStyle, UnknownTextsAreRefused) {
    // Matching is exact: camel case, a capital letter, a leading blank and the empty text are all
    // refused.
    for (const char* raw : {"answerDirectly", "Answer_directly", " answer_directly", ""})
        EXPECT_FALSE(replySuggestionIntentFromWire(QString::fromUtf8(raw))) << raw;
    for (const char* raw : {"Professional", "friendly", ""}) EXPECT_FALSE(replySuggestionToneFromWire(QString::fromUtf8(raw))) << raw;
}
