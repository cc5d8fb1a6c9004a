#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(AppLanguage, NormalisesIdentifiers) {
    EXPECT_EQ(AppLanguage(QStringLiteral(" en_US\n")).localeIdentifier(), QStringLiteral("en-US"));
    EXPECT_EQ(AppLanguage(QStringLiteral("vi_VN")).localeIdentifier(), QStringLiteral("vi-VN"));
    EXPECT_EQ(AppLanguage(QStringLiteral("en-US")), AppLanguage::english());
    EXPECT_NE(AppLanguage(QStringLiteral("en")), AppLanguage(QStringLiteral("en-US")));
    EXPECT_NE(AppLanguage(QStringLiteral("en-GB")), AppLanguage::english());
    EXPECT_EQ(AppLanguage::vietnamese().localeIdentifier(), QStringLiteral("vi-VN"));
}

TEST(AppLanguage, KeepsValidLanguageTagsValid) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"sl-rozaj", "sl-rozaj"},
        {"en-US-u-ca-gregory", "en-US-u-ca-gregory"},
        {"en-gb-x-rp", "en-GB-x-rp"}, // eSpeak NG's voice languages
        {"zh_Hant_TW", "zh-Hant-TW"},
        {"EN-us", "en-US"},
        {"en-US-POSIX", "en-US-u-va-posix"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLanguage(QString::fromUtf8(c.input)).localeIdentifier(), QString::fromUtf8(c.expected)) << c.input;
}

TEST(AppLanguage, NormalisingTwiceChangesNothing) {
    const QString inputs[] = {
        QStringLiteral("en-US"), QStringLiteral("sl-rozaj"), QStringLiteral("en-US-u-ca-gregory"),
        QString::fromUtf16(u"en\0US", 5), QString::fromUtf16(u"en-US\0", 6), QStringLiteral("en__US"), QStringLiteral("en--US"),
        QStringLiteral("en___US___x"), QStringLiteral("-en-"), QStringLiteral("_en"), QStringLiteral("en-US@calendar=gregorian"),
        QStringLiteral("sl--ROZAJ"), QStringLiteral("x-private"), QStringLiteral("und"), QStringLiteral("\u00e9-FR"),
        QStringLiteral("English"), QStringLiteral("toolongsubtag-US"),
    };
    for (const QString& input : inputs) {
        const QString once = AppLanguage::normalize(input);
        EXPECT_EQ(AppLanguage::normalize(once), once) << input.toStdString();
        EXPECT_FALSE(once.contains(u'_')) << input.toStdString();
    }
    // Text that is no language tag is kept as it is.
    EXPECT_EQ(AppLanguage::normalize(QStringLiteral(" en__US ")), QStringLiteral("en--US"));
}

TEST(AppLanguage, ReadsStoredValues) {
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("english")), AppLanguage::english());
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("vietnamese")), AppLanguage::vietnamese());
    EXPECT_NE(AppLanguage::fromRawValue(QStringLiteral("English")), AppLanguage::english());
    EXPECT_FALSE(AppLanguage::fromRawValue(QStringLiteral("  \n")).has_value());
    EXPECT_THROW(AppLanguage::fromJson(QJsonValue(QStringLiteral(" ")), QStringLiteral("language")), DecodingError);
    EXPECT_THROW(AppLanguage::fromJson(QJsonValue(3), QStringLiteral("language")), DecodingError);
}

TEST(AppLanguage, NamesForDisplayAndTheBackend) {
    EXPECT_EQ(AppLanguage::vietnamese().displayName(), QStringLiteral("Vietnamese (Vietnam)"));
    EXPECT_EQ(AppLanguage::vietnamese().openAIName(), QStringLiteral("Vietnamese (Vietnam) (vi-VN)"));
    const AppLanguage unknown(QStringLiteral("qq-ZZ"));
    EXPECT_EQ(unknown.englishDisplayName(), QStringLiteral("qq-ZZ"));
    EXPECT_EQ(unknown.openAIName(), QStringLiteral("qq-ZZ (qq-ZZ)"));
}

TEST(AppLanguage, SearchIgnoresCaseAndDiacritics) {
    const AppLanguage vi = AppLanguage::vietnamese();
    for (const char* query : {"viet", "VIET", "vi-vn", ""}) EXPECT_TRUE(vi.matchesSearch(QString::fromUtf8(query))) << query;
    EXPECT_TRUE(AppLanguage(QStringLiteral("fr-FR")).matchesSearch(QStringLiteral("é")));
    EXPECT_FALSE(vi.matchesSearch(QStringLiteral("french")));
}

TEST(AppLanguage, CommonSupportedLanguagesIntersectAndSort) {
    const auto common = AppLanguage::commonSupportedLanguages({QStringLiteral("en_US"), QStringLiteral("vi_VN"), QStringLiteral("fr_FR")},
                                                              {QStringLiteral("en-US"), QStringLiteral("de-DE")});
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common.front(), AppLanguage::english());

    const QStringList ids{QStringLiteral("vi-VN"), QStringLiteral("de-DE"), QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("de-DE")};
    QStringList reversed = ids;
    std::reverse(reversed.begin(), reversed.end());
    const auto sorted = AppLanguage::commonSupportedLanguages(ids, ids);
    EXPECT_EQ(sorted, AppLanguage::commonSupportedLanguages(reversed, reversed));
    QStringList order;
    for (const auto& l : sorted) order << l.localeIdentifier();
    EXPECT_EQ(order, (QStringList{QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("de-DE"), QStringLiteral("vi-VN")}));
}

TEST(ConversationSessionMode, TransitionPlaysOnlyTheSameModeAndRevision) {
    using enum ConversationSessionMode;
    using ConversationSessionModeTransitionPolicy::shouldPlayTranslatedVoice;
    EXPECT_TRUE(shouldPlayTranslatedVoice(translatedVoice, 7, translatedVoice, 7));
    EXPECT_FALSE(shouldPlayTranslatedVoice(translatedVoice, 7, translatedVoice, 8));
    EXPECT_FALSE(shouldPlayTranslatedVoice(originalAudioWithTranscript, 7, translatedVoice, 7));
    EXPECT_FALSE(shouldPlayTranslatedVoice(translatedVoice, 7, originalAudioWithTranscript, 7));
    for (auto mode : kAllConversationSessionModes) EXPECT_EQ(conversationSessionModeFromWire(toWire(mode)), mode);
    EXPECT_FALSE(conversationSessionModeFromWire(QStringLiteral("Translated_Voice")).has_value());
}
