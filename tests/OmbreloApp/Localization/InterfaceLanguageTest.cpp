/*
 * Fixes the raw values, titles and symbols of the interface languages and the two ways to get from
 * text to a language. interfaceLanguageFromWire accepts a raw value letter for letter, while
 * interfaceLanguagePreferredMatch is lenient and takes identifiers as platforms write them.
 */
#include "OmbreloApp/Localization/InterfaceLanguage.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(InterfaceLanguage, RawValuesRoundTripExactlyAndNothingElse) {
    QStringList raws;
    for (const InterfaceLanguage language : kAllInterfaceLanguages) {
        raws << toWire(language);
        EXPECT_EQ(interfaceLanguageFromWire(toWire(language)), language);
    }
    // Fixes the order as well as the spelling. The manager stores these raw values, so a changed
    // spelling would lose choices already saved.
    EXPECT_EQ(raws.join(u','), u"system,en,zh-Hans,zh-Hant,nl,fr,de,id,it,ja,ko,pl,pt-BR,ru,es,sv,tr,vi");
    for (const char* bad : {"EN", "pt-br", "zh-hans", "", " en", "english", "pt"})
        EXPECT_FALSE(interfaceLanguageFromWire(QString::fromUtf8(bad))) << bad;
}

TEST(InterfaceLanguage, TitlesAndSymbols) {
    EXPECT_EQ(title(InterfaceLanguage::system), u"System language");
    EXPECT_EQ(title(InterfaceLanguage::portugueseBrazil), u"Portuguese (Brazil)");
    EXPECT_EQ(symbol(InterfaceLanguage::system), QString::fromUtf8("\U0001F310"));
    // A flag is written as two regional indicator characters, so one symbol is two code points and
    // four UTF-16 units.
    EXPECT_EQ(symbol(InterfaceLanguage::english), QString::fromUtf8("\U0001F1FA\U0001F1F8"));
    EXPECT_EQ(symbol(InterfaceLanguage::chineseTraditional), QString::fromUtf8("\U0001F1F9\U0001F1FC"));
    EXPECT_EQ(symbol(InterfaceLanguage::swedish), QString::fromUtf8("\U0001F1F8\U0001F1EA"));
}

// Letter case, hyphen or underscore and empty parts make no difference. For Chinese the script
// decides before the region: HK alone means Traditional, but zh-Hans-HK is Simplified. The
// language part must match as a whole, so "eng" is not "en", and "system" is never a match.
TEST(InterfaceLanguage, PreferredMatchOfPlatformIdentifiers) {
    const struct {
        const char* identifier;
        std::optional<InterfaceLanguage> expected;
    } cases[] = {
        {"zh", InterfaceLanguage::chineseSimplified},
        {"zh_CN", InterfaceLanguage::chineseSimplified},
        {"zh-Hans-HK", InterfaceLanguage::chineseSimplified},
        {"zh-SG", InterfaceLanguage::chineseSimplified},
        {"zh-Hant-TW", InterfaceLanguage::chineseTraditional},
        {"ZH-HK", InterfaceLanguage::chineseTraditional},
        {"zh_MO", InterfaceLanguage::chineseTraditional},
        {"pt-PT", InterfaceLanguage::portugueseBrazil},
        {"en-GB", InterfaceLanguage::english},
        {"DE_ch", InterfaceLanguage::german},
        {"-en", InterfaceLanguage::english},
        {"vi", InterfaceLanguage::vietnamese},
        {"yue-HK", std::nullopt},
        {"zh-yue", std::nullopt},
        {"", std::nullopt},
        {"--", std::nullopt},
        {"eng", std::nullopt},
        {"system", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(interfaceLanguagePreferredMatch(QString::fromUtf8(c.identifier)), c.expected) << c.identifier;
}
