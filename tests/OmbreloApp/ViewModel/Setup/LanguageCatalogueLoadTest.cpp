#include "../ViewModelHarness.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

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

namespace {

// Counts the stores that change a value: each is a write of the options file (a value stored
// again as it is leaves the file alone).
class ChangeCountingDefaults final : public DefaultsStore {
public:
    std::optional<QJsonValue> object(const QString& key) const override { return m_values.object(key); }
    void set(const QString& key, const QJsonValue& value) override {
        if (m_values.object(key) != value) ++changes;
        m_values.set(key, value);
    }
    void remove(const QString& key) override {
        if (m_values.object(key)) ++changes;
        m_values.remove(key);
    }
    int changes = 0;

private:
    InMemoryDefaultsStore m_values;
};

} // namespace

// A profile language the recognisers lack is brought within the catalogue on every start; a later
// start that ends where the first one did changes no stored option, not even for a moment, and
// neither does the session draft the first one saved.
TEST(LanguageCatalogueLoad, AStartThatEndsWhereTheLastOneDidChangesNoStoredOption) {
    ViewModelHarness h;
    auto defaults = std::make_shared<ChangeCountingDefaults>();
    h.platform.userDefaults = defaults;
    h.setCatalogue({AppLanguage::english()});
    h.storeProfiles({ViewModelHarness::profile("Calls", AppLanguage::vietnamese(), AppLanguage::english())});
    h.launch();
    EXPECT_EQ(defaults->string(AppOptionStorage::sourceLanguageKey), QStringLiteral("en-US"));
    EXPECT_EQ(defaults->string(AppOptionStorage::targetLanguageKey), QStringLiteral("en-US"));
    h.advance(1s);
    ASSERT_TRUE(QFileInfo::exists(h.draftFile()));

    h.viewModel.reset();
    test::runUntilIdle();
    defaults->changes = 0;
    h.launch();
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::english());
    EXPECT_EQ(defaults->changes, 0);
}
