/*
 * Checks the Text helpers that count, cut, split, trim, fold and compare strings, against literal
 * results. The counting test sends a table of strings through both counters and then holds
 * graphemeBreaks and graphemePrefix to the same numbers, so the helpers must agree with one
 * another. The other tests make single calls on fixed strings, and no state passes between tests.
 */
#include "OmbreloCore/Foundation/Text.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(Text, CountsCharactersAsReadersSeeThem) {
    struct Case { QString text; qsizetype graphemes; qsizetype scalars; };
    const Case cases[] = {
        {QStringLiteral("abc"), 3, 3},
        {QStringLiteral("e\u0301te\u0301"), 3, 5},                  // combining accents
        {QString::fromUtf8("👍🏽x"), 2, 3},                           // emoji with skin tone
        {QString::fromUtf8("👨‍👩‍👧"), 1, 5},                            // family sequence
        {QStringLiteral("a\r\nb"), 3, 4},                            // CR LF is one character
        {QString(), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::graphemeCount(c.text), c.graphemes) << c.text.toStdString();
        EXPECT_EQ(Text::scalarCount(c.text), c.scalars) << c.text.toStdString();
        const auto breaks = Text::graphemeBreaks(c.text);
        // A text of n graphemes has n + 1 breaks, its start included: "a\r\nb" gives 0, 1, 3, 4,
        // and an empty text has one.
        ASSERT_EQ(static_cast<qsizetype>(breaks.size()), c.graphemes + 1);
        // The last k is one more than the text holds, and the prefix must then be the whole text.
        for (qsizetype k = 0; k <= c.graphemes + 1; ++k) // prefixes end exactly on the breaks
            EXPECT_EQ(Text::graphemePrefix(c.text, k).size(), breaks[static_cast<std::size_t>(std::min(k, c.graphemes))]);
    }
    EXPECT_EQ(Text::graphemePrefix(QStringLiteral("a\r\nb"), 2), QStringLiteral("a\r\n"));
    EXPECT_EQ(Text::graphemeSuffix(QString::fromUtf8("ab👍🏽"), 1), QString::fromUtf8("👍🏽"));
    EXPECT_EQ(Text::graphemePrefix(QStringLiteral("e\u0301x"), 1), QStringLiteral("e\u0301"));
    // Each emoji is one scalar but two UTF-16 units, so a cut by units would split it.
    EXPECT_EQ(Text::scalarPrefix(QString::fromUtf8("😀😀"), 1), QString::fromUtf8("😀"));
}

TEST(Text, SplitsWordsOnAnyWhiteSpace) {
    EXPECT_EQ(Text::words(QStringLiteral("  one\ttwo\n\nthree\u00a0four ")),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}));
    EXPECT_EQ(Text::trimmed(QStringLiteral("\u2003 x \n")), QStringLiteral("x"));
}

TEST(Text, FoldsForSearch) {
    EXPECT_EQ(Text::searchFold(QStringLiteral("Éclair")), Text::searchFold(QStringLiteral("eclair")));
    EXPECT_EQ(Text::searchFold(QStringLiteral("ＡＢＣ")), Text::searchFold(QStringLiteral("abc")));
    EXPECT_LT(Text::localizedCaseInsensitiveCompare(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
}
