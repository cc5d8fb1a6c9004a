#include "../ViewModelHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using test::ViewModelHarness;

TEST(LanguageCatalogueLoad, StoredLanguagesMissingFromTheCatalogueFallBack) {
    ViewModelHarness h;
    h.setCatalogue({AppLanguage::vietnamese()});
    h.launch();
    const ConversationSetupState& s = h.state().setup;
    EXPECT_EQ(s.supportedLanguages(), std::vector{AppLanguage::vietnamese()});
    EXPECT_EQ(s.sourceLanguage(), AppLanguage::vietnamese());
    EXPECT_EQ(s.targetLanguage(), AppLanguage::vietnamese());
    EXPECT_EQ(s.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_FALSE(s.isLanguageCatalogLoading());
    EXPECT_EQ(h.routing->idleReasons(), QStringList{"idle:language_catalog_load"});
}

// Speech support missing says nothing about the user's languages: they are kept.
TEST(LanguageCatalogueLoad, AnEmptyCatalogueKeepsTheChoicesAndSaysSo) {
    ViewModelHarness h;
    h.setCatalogue({});
    h.storeProfiles({ViewModelHarness::profile("Calls", AppLanguage(QStringLiteral("de-DE")), AppLanguage::english())});
    h.launch();
    const ConversationSetupState& s = h.state().setup;
    EXPECT_EQ(s.sourceLanguage(), AppLanguage(QStringLiteral("de-DE")));
    EXPECT_EQ(s.targetLanguage(), AppLanguage::english());
    EXPECT_EQ(s.conversationSessionMode(), ConversationSessionMode::translatedVoice);
    EXPECT_EQ(s.supportedLanguages().size(), 2u);
    EXPECT_FALSE(s.isLanguageCatalogLoading());
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(h.state().status.statusMessage(), QString::fromUtf8(ConversationSetup::kEmptyCatalogueNotice));
    EXPECT_EQ(h.storedString(AppOptionStorage::sourceLanguageKey), QStringLiteral("de-DE"));
}

TEST(LanguageCatalogueLoad, ACatalogueArrivingDuringAConversationWaitsUntilItEnds) {
    ViewModelHarness h;
    h.setCatalogue({AppLanguage::english()});
    h.build();
    h.state().live.isRunning = true;
    h.settle();
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::vietnamese());
    EXPECT_EQ(h.state().setup.supportedLanguages(), std::vector{AppLanguage::english()});

    h.state().live.isRunning = false;
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::vietnamese()); // not inside the stop itself
    test::runUntilIdle();
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::english());
    EXPECT_EQ(h.state().setup.targetLanguage(), AppLanguage::english());
    EXPECT_FALSE(h.state().setup.isLanguageCatalogReconciliationDeferred);
}
