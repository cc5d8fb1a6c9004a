/*
 * Checks how templates holding %@, %lld and %% are filled from a list of texts and integers. A
 * template that does not fit its arguments gives no text at all, and formatTranslated then fills
 * the English template from the same arguments, so a faulty translation costs the wording but not
 * the value.
 */
#include "OmbreloApp/Localization/StringFormat.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ombrelo;

TEST(StringFormat, FillsTextsAndIntegersInOrderOrByPosition) {
    const QString name = QStringLiteral("USB Mic %@ 100%");
    EXPECT_EQ(StringFormat::format(QStringLiteral("Using %@ and %@."), QStringLiteral("en"), {name, QStringLiteral("B")}),
              u"Using USB Mic %@ 100% and B."); // values are never read as templates
    EXPECT_EQ(StringFormat::format(QStringLiteral("%2$@ vor %1$@, %lld%%"), QStringLiteral("de"), {QStringLiteral("A"), QStringLiteral("B")}),
              std::nullopt); // %lld takes the first argument, a text
    // %3$lld names the integer by position, counted from 1, so it fits here, and %% leaves a
    // single percent sign.
    EXPECT_EQ(StringFormat::format(QStringLiteral("%2$@ vor %1$@ (%3$lld%%)"), QStringLiteral("de"),
                                   {QStringLiteral("A"), QStringLiteral("B"), qint64(5)}),
              u"B vor A (5%)");
    // The lowest 64-bit value has no positive counterpart, so formatting by negating first would
    // overflow.
    EXPECT_EQ(StringFormat::format(QStringLiteral("%lld"), QStringLiteral("de"), {std::numeric_limits<qint64>::min()}),
              u"-9223372036854775808");
    EXPECT_EQ(StringFormat::format(QStringLiteral("%lld items"), QStringLiteral("fr"), {qint64(1234567)}), u"1234567 items");
}

TEST(StringFormat, RefusesTemplatesThatDoNotFitTheArguments) {
    const std::vector<FormatArgument> one{QStringLiteral("x")};
    // With a single text, position 0 is below the range and position 3 beyond it.
    for (const char* bad : {"%@ %@", "%lld", "%d", "%", "100% sure", "%0$@", "%3$@"})
        EXPECT_FALSE(StringFormat::format(QString::fromUtf8(bad), QStringLiteral("en"), one)) << bad;
    // A broken translation falls back to the English template, so the value still shows.
    EXPECT_EQ(StringFormat::formatTranslated(QStringLiteral("Fehler: %lld"), QStringLiteral("Failed: %@"), QStringLiteral("de"), one),
              u"Failed: x");
    EXPECT_EQ(StringFormat::formatTranslated(QStringLiteral("Fehler: %@"), QStringLiteral("Failed: %@"), QStringLiteral("de"), one),
              u"Fehler: x");
}
