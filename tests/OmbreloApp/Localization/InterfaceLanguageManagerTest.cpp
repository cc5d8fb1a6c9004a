/*
 * Checks which interface languages the manager offers, which one is selected and what text it then
 * shows. The folder of string tables decides the offer, and a stored value decides the first
 * selection, so tests prepare both before they make a manager. The preferred languages come from a
 * callback and may change afterwards, which matters only while the system choice is selected. The
 * tests of the environment and of the shared instance touch state of the whole process and put it
 * back at the end.
 */
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include "LocalizationFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The manager's own storage key, so tests can plant a choice and look at what is left of it.
const QString kKey = QString::fromLatin1(InterfaceLanguageManager::kSelectionKey);

// Joins the test base with the helper that holds the tables, the defaults and the preferred
// languages. Tests that need no tables, or their own surroundings, use plain TEST instead.
class InterfaceLanguageManagerTest : public ::testing::Test, public test::LocalizationFixture {
protected:
    // Runs before the test body, so with system and English five languages are on offer by
    // default. A test can still overwrite a table before it makes its manager.
    void SetUp() override {
        writeTable(QStringLiteral("de"), "\"Feedback failed: %@\" = \"Feedback fehlgeschlagen: %@\";\n\"Sales\" = \"Vertrieb\";");
        writeTable(QStringLiteral("fr"), "\"Sales\" = \"Ventes\";");
        writeTable(QStringLiteral("pt-BR"), "\"Sales\" = \"Vendas\";");
    }
};

// begin() and end() come from two separate calls, which is valid only while availableLanguages()
// returns a reference to one and the same list.
QList<InterfaceLanguage> offered(const InterfaceLanguageManager& manager) {
    return QList<InterfaceLanguage>(manager.availableLanguages().begin(), manager.availableLanguages().end());
}

} // namespace

TEST_F(InterfaceLanguageManagerTest, OffersSystemEnglishAndLanguagesWithRealTranslations) {
    writeTable(QStringLiteral("ja"), "\"Sales\" = \"  \\n\";\n\"Other\" = \"\";");  // blank values only
    // The semicolon after the entry is missing; a table that cannot be parsed does not put its
    // language on offer.
    writeTable(QStringLiteral("ko"), "\"Sales\" = \"판매\"");                       // malformed
    writeTable(QStringLiteral("it"), "\"Sales\" = \" \";\n\"Other\" = \"Altro\";"); // one real value is enough
    writeTable(QStringLiteral("xx"), "\"Sales\" = \"?\";");                          // not an interface language
    QDir().mkpath(tablesPath() + QStringLiteral("/ru"));                        // no table
    // Opening for writing is enough to create the empty file, and the temporary object closes it
    // at once.
    QFile(tablesPath() + QStringLiteral("/sv")).open(QIODevice::WriteOnly);     // a file, not a folder

    const auto manager = makeManager();
    // The offer follows the order of kAllInterfaceLanguages, with French before German, and not
    // the order in which the tables were written.
    EXPECT_EQ(offered(*manager), (QList<InterfaceLanguage>{InterfaceLanguage::system, InterfaceLanguage::english, InterfaceLanguage::french,
                                                           InterfaceLanguage::german, InterfaceLanguage::italian,
                                                           InterfaceLanguage::portugueseBrazil}));
    EXPECT_EQ(manager->selection(), InterfaceLanguage::system);
}

// English needs no table, since each key is its own English text. German is preferred here but not
// offered, so the result is English.
TEST(InterfaceLanguageManager, WithoutAnyTablesOffersSystemAndEnglishAndShowsEnglish) {
    test::LocalizationFixture fixture;
    fixture.setPreferred({QStringLiteral("de-DE")});
    const auto manager = fixture.makeManager();
    EXPECT_EQ(offered(*manager), (QList<InterfaceLanguage>{InterfaceLanguage::system, InterfaceLanguage::english}));
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::english);
    EXPECT_EQ(manager->localized(QStringLiteral("Sales")), u"Sales");

    // A folder that does not exist gives the same offer as an empty one.
    const auto missingFolder = std::make_unique<InterfaceLanguageManager>(fixture.defaults, [] { return QStringList(); },
                                                                          fixture.tablesPath() + QStringLiteral("/absent"));
    EXPECT_EQ(missingFolder->availableLanguages().size(), 2u);
}

// One manager serves all the lists below, so an answer kept from an earlier list would show up as
// a failure.
TEST_F(InterfaceLanguageManagerTest, ResolvesTheSystemChoiceAfreshFromThePreferredLanguages) {
    const auto manager = makeManager();
    // The first match in the list wins, and the region does not matter: de-CH finds German before
    // fr-FR is looked at.
    setPreferred({QStringLiteral("de-CH"), QStringLiteral("fr-FR")});
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::german);
    EXPECT_EQ(manager->localized(QStringLiteral("Sales")), u"Vertrieb");
    // Japanese is passed over, then pt_PT finds Brazilian Portuguese despite its underscore and
    // other region, ahead of the plain "de" after it.
    setPreferred({QStringLiteral("ja-JP"), QStringLiteral("pt_PT"), QStringLiteral("de")}); // Japanese does not ship
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::portugueseBrazil);
    // Russian is an interface language without a table here, and zh-yue matches no interface
    // language; with nothing left, English is shown.
    setPreferred({QStringLiteral("ru"), QStringLiteral("zh-yue")});
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::english);
    setPreferred({});
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::english);
    EXPECT_EQ(manager->localized(QStringLiteral("Sales")), u"Sales");
}

// Recognising de-CH as German does not end the search. An identifier whose language is not on
// offer is passed over, and fr-FR gets its turn.
TEST_F(InterfaceLanguageManagerTest, ResolvesToAnOfferedLanguageOnly) {
    writeTable(QStringLiteral("de"), "\"Sales\" = \"\";"); // German is no longer offered
    const auto manager = makeManager();
    setPreferred({QStringLiteral("de-CH"), QStringLiteral("fr-FR")});
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::french);
    EXPECT_EQ(manager->localized(QStringLiteral("Sales")), u"Ventes");
}

// Follows one manager through a series of choices and checks selection, store and signal together.
// The signal count goes from 1 to 3, because neither the repeated choice nor the refused one adds
// to it.
TEST_F(InterfaceLanguageManagerTest, SelectingStoresTheChoiceAndNotifiesOnlyOnChange) {
    const auto manager = makeManager();
    QList<InterfaceLanguage> changes;
    QObject::connect(manager.get(), &InterfaceLanguageManager::selectionChanged, [&](InterfaceLanguage l) { changes.push_back(l); });

    manager->select(InterfaceLanguage::german);
    EXPECT_EQ(manager->selection(), InterfaceLanguage::german);
    EXPECT_EQ(defaults->string(kKey), u"de");
    EXPECT_EQ(manager->resolvedLanguage(), InterfaceLanguage::german);
    EXPECT_EQ(changes.size(), 1);

    manager->select(InterfaceLanguage::german); // again: nothing happens
    EXPECT_EQ(changes.size(), 1);

    manager->select(InterfaceLanguage::japanese); // not offered: nothing happens
    EXPECT_EQ(manager->selection(), InterfaceLanguage::german);
    EXPECT_EQ(defaults->string(kKey), u"de");
    EXPECT_EQ(changes.size(), 1);

    manager->select(InterfaceLanguage::system);
    // The system choice is kept as the absence of an entry, not as the text "system". Going back
    // to it still counts as a change and is signalled.
    EXPECT_FALSE(defaults->object(kKey));
    EXPECT_EQ(changes.size(), 2);
    manager->select(InterfaceLanguage::portugueseBrazil);
    EXPECT_EQ(defaults->string(kKey), u"pt-BR");
    EXPECT_EQ(manager->localized(QStringLiteral("Sales")), u"Vendas");
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.last(), InterfaceLanguage::portugueseBrazil);
}

TEST_F(InterfaceLanguageManagerTest, RestoresTheStoredChoiceOrForgetsOneThatNoLongerShips) {
    const struct {
        std::optional<QJsonValue> stored;
        InterfaceLanguage selection;
        // What the store holds once the manager has been made. Making it can already change the
        // store: "ja" is a known language without a table, so its entry is deleted, and a Japanese
        // table added later would not bring the choice back. "FR" differs from "fr" in case, names
        // no language and is left alone, as is the number 42.
        std::optional<QJsonValue> afterwards;
    } cases[] = {
        {QJsonValue(QStringLiteral("fr")), InterfaceLanguage::french, QJsonValue(QStringLiteral("fr"))},
        {QJsonValue(QStringLiteral("pt-BR")), InterfaceLanguage::portugueseBrazil, QJsonValue(QStringLiteral("pt-BR"))},
        {QJsonValue(QStringLiteral("ja")), InterfaceLanguage::system, std::nullopt},                    // not shipped: removed
        {QJsonValue(QStringLiteral("xx")), InterfaceLanguage::system, QJsonValue(QStringLiteral("xx"))}, // unknown: kept
        {QJsonValue(QStringLiteral("FR")), InterfaceLanguage::system, QJsonValue(QStringLiteral("FR"))},
        {QJsonValue(42), InterfaceLanguage::system, QJsonValue(42)},
        {std::nullopt, InterfaceLanguage::system, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case needs a new store before its manager is made, or the entry of the case before
        // would still be there.
        defaults = std::make_shared<InMemoryDefaultsStore>();
        if (c.stored) defaults->set(kKey, *c.stored);
        const auto manager = makeManager();
        EXPECT_EQ(manager->selection(), c.selection) << (c.stored ? c.stored->toVariant().toString().toStdString() : "none");
        EXPECT_EQ(defaults->object(kKey), c.afterwards);
    }
}

TEST_F(InterfaceLanguageManagerTest, StoresTheChoiceInTheApplicationDefaultsFile) {
    test::TemporaryRoots roots;
    const auto store = DefaultsStore::standard();
    store->setString(kKey, QStringLiteral("de"));
    {
        InterfaceLanguageManager manager(store, [] { return QStringList(); }, tablesPath());
        EXPECT_EQ(manager.selection(), InterfaceLanguage::german);
        manager.select(InterfaceLanguage::french);
    }
    // Without this the next line could be answered by the store still in memory, and it would not
    // prove that the choice reached the file.
    DefaultsStore::resetShared();
    EXPECT_EQ(DefaultsStore::standard()->string(kKey), u"fr");
}

// LC_ALL wins over LC_MESSAGES, and that over LANG. The languages in LANGUAGE come first and the
// locale follows: "fr:pt_BR:de" with de_DE.UTF-8 gives fr, pt-BR, de, de-DE. Encoding and modifier
// are cut off and the underscore becomes a hyphen. With the C locale, or with no locale at all,
// LANGUAGE is ignored and the list is empty.
TEST(InterfaceLanguageManager, SystemPreferredLanguagesFollowTheEnvironmentLikeGettext) {
    const QByteArray saved[] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        QStringList expected;
    } cases[] = {
        {"", "", "", "de_CH.UTF-8", {QStringLiteral("de-CH")}},
        {"fr:pt_BR:de", "", "", "de_DE.UTF-8", {QStringLiteral("fr"), QStringLiteral("pt-BR"), QStringLiteral("de"), QStringLiteral("de-DE")}},
        {"", "sv_SE.UTF-8@euro", "ja_JP.UTF-8", "de_DE.UTF-8", {QStringLiteral("sv-SE")}},
        {"", "", "ja_JP.UTF-8", "de_DE.UTF-8", {QStringLiteral("ja-JP")}},
        {"fr", "", "", "C.UTF-8", {}},
        {"fr", "", "", "", {}},
    };
    for (const auto& c : cases) {
        qputenv("LANGUAGE", c.language);
        qputenv("LC_ALL", c.lcAll);
        qputenv("LC_MESSAGES", c.lcMessages);
        qputenv("LANG", c.lang);
        // EXPECT lets the loop go on after a failure, so the code that restores the environment is
        // still reached.
        EXPECT_EQ(InterfaceLanguageManager::systemPreferredLanguages(), c.expected) << c.language << "|" << c.lang;
    }
    // Must keep the order of the saved values above, as both arrays are read with the same index.
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 4; ++i) {
        // A null array means that the variable was not set, an empty one that it was set to
        // nothing; the two are restored differently.
        if (saved[i].isNull()) qunsetenv(names[i]);
        else qputenv(names[i], saved[i]);
    }
}

TEST(InterfaceLanguageManager, SharedInstanceIsMadeOnFirstUseOverTheStandardDefaults) {
    test::TemporaryRoots roots;
    // Stored before the shared manager is first made, because the choice is read at that moment.
    DefaultsStore::standard()->setString(kKey, QStringLiteral("de"));
    // Takes out the current shared manager and leaves none, so the next shared() has to make one.
    // The old one is held here and put back at the end for the tests that follow.
    auto previous = InterfaceLanguageManager::replaceShared(nullptr);
    {
        // No tables beside the test program: German is not offered, so the stored choice is forgotten.
        auto& shared = InterfaceLanguageManager::shared();
        EXPECT_EQ(&shared, &InterfaceLanguageManager::shared());
        EXPECT_EQ(shared.selection(), InterfaceLanguage::system);
        EXPECT_FALSE(DefaultsStore::standard()->object(kKey));
    }
    InterfaceLanguageManager::replaceShared(std::move(previous));
}

// A count takes the form its language gives it: French says "0 tour" as it says "1 tour", English says
// "0 turns"; a language whose table lacks a form shows the English one, filled in its own digits.
TEST_F(InterfaceLanguageManagerTest, ACountTakesTheFormOfItsLanguage) {
    // Gives French both forms of both templates. The German table from SetUp has none of these
    // keys, so the German cases fall back to English.
    writeTable(QStringLiteral("fr"), "\"%lld turn\" = \"%lld tour\";\n\"%lld turns\" = \"%lld tours\";\n"
                                     "\"%@: %lld turn\" = \"%@ : %lld tour\";\n\"%@: %lld turns\" = \"%@ : %lld tours\";");
    const auto manager = makeManager();
    const struct {
        InterfaceLanguage language;
        qint64 count;
        const char* shown;
        const char* withName;
    } cases[] = {
        {InterfaceLanguage::english, 0, "0 turns", "Sales: 0 turns"},      {InterfaceLanguage::english, 1, "1 turn", "Sales: 1 turn"},
        {InterfaceLanguage::english, 2, "2 turns", "Sales: 2 turns"},      {InterfaceLanguage::french, 0, "0 tour", "Sales : 0 tour"},
        {InterfaceLanguage::french, 1, "1 tour", "Sales : 1 tour"},        {InterfaceLanguage::french, 2, "2 tours", "Sales : 2 tours"},
        {InterfaceLanguage::german, 1, "1 turn", "Sales: 1 turn"},         {InterfaceLanguage::german, 2, "2 turns", "Sales: 2 turns"},
    };
    for (const auto& c : cases) {
        // All three languages are on offer here. Selecting one that is not would keep the language
        // of the case before.
        manager->select(c.language);
        EXPECT_EQ(manager->localizedCount(c.count, QStringLiteral("%lld turn"), QStringLiteral("%lld turns")), QString::fromUtf8(c.shown))
            << toWire(c.language).toStdString() << ' ' << c.count;
        // The count is passed twice: first to choose the form, then among the values that fill %@
        // and %lld in order. The call above has no such list, and the count alone fills its
        // template.
        EXPECT_EQ(manager->localizedCount(c.count, QStringLiteral("%@: %lld turn"), QStringLiteral("%@: %lld turns"), {QStringLiteral("Sales"), c.count}),
                  QString::fromUtf8(c.withName))
            << toWire(c.language).toStdString() << ' ' << c.count;
    }
}
