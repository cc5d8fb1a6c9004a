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
