/*
 * Checks the names shown for the conversation and reply suggestion enums. interfaceDisplayName
 * takes nothing but the value, so the language comes from the shared language manager, and each
 * test puts its own manager there for as long as its scope object lives. The English text doubles
 * as the lookup key and as the fallback when a table has no entry.
 */
#include "OmbreloApp/Localization/InterfaceDisplayName.h"

#include "LocalizationFixture.h"
#include "OmbreloApp/Localization/StringsTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Collects the names enum by enum in the order of the kAll lists. The joined text below depends on
// that order, so a value added or moved there changes the expected string too.
QStringList allNames() {
    QStringList out;
    for (auto v : kAllConversationWorkSessionPurposes) out << interfaceDisplayName(v);
    for (auto v : kAllConversationSessionOutputTypes) out << interfaceDisplayName(v);
    for (auto v : kAllReplySuggestionIntents) out << interfaceDisplayName(v);
    for (auto v : kAllReplySuggestionTones) out << interfaceDisplayName(v);
    return out;
}

} // namespace

TEST(InterfaceDisplayName, EnglishNamesWhenNothingIsTranslated) {
    test::LocalizationFixture fixture;
    fixture.writeTable(QStringLiteral("fr"), "\"Sales\" = \"Ventes\";"); // offered, but not chosen
    fixture.setPreferred({QStringLiteral("en-GB")});
    // Declared after the fixture and so destroyed before it: the manager leaves the shared place
    // while the fixture's tables and defaults still exist.
    test::SharedManagerScope scope(fixture.makeManager());
    EXPECT_EQ(allNames().join(u'|'),
              u"Client meeting|Team sync|Sales|Support|Interview|Personal|Other|"
              "Concise summary|Meeting notes|Decisions & action items|Follow-up email|CRM notes|Technical handoff|Custom output|"
              "Answer directly|Ask for clarification|Confirm understanding|Respond diplomatically|Buy some time|"
              "Professional|Natural|Warm|Concise|Confident");

    // Every name ships in the English source table as its own key.
    const auto table = StringsTable::read(test::binaryPath(QStringLiteral("bin/translations/en/Localizable.strings")));
    // Stops here when the file cannot be read, because the loop dereferences the optional.
    ASSERT_TRUE(table);
    for (const QString& name : allNames()) EXPECT_EQ(table->value(name), name) << name.toStdString();
}

TEST(InterfaceDisplayName, FollowsTheInterfaceLanguageAtEachCall) {
    test::LocalizationFixture fixture;
    // One translated name for each of the four enums; names left out of the table must fall back
    // to English.
    fixture.writeTable(QStringLiteral("de"), R"("Decisions & action items" = "Entscheidungen & Aufgaben";
"Concise" = "Knapp";
"Sales" = "Vertrieb";
"Buy some time" = "Zeit gewinnen";)");
    test::SharedManagerScope scope(fixture.makeManager());
    auto& manager = InterfaceLanguageManager::shared();

    manager.select(InterfaceLanguage::german);
    EXPECT_EQ(interfaceDisplayName(ConversationSessionOutputType::decisionsAndActions), u"Entscheidungen & Aufgaben");
    EXPECT_EQ(interfaceDisplayName(ReplySuggestionTone::concise), u"Knapp");
    EXPECT_EQ(interfaceDisplayName(ConversationSessionOutputType::conciseSummary), u"Concise summary"); // its own key, untranslated
    EXPECT_EQ(interfaceDisplayName(ConversationWorkSessionPurpose::sales), u"Vertrieb");
    EXPECT_EQ(interfaceDisplayName(ReplySuggestionIntent::buySomeTime), u"Zeit gewinnen");
    EXPECT_EQ(interfaceDisplayName(ReplySuggestionIntent::answerDirectly), u"Answer directly");

    // The same value is asked for again after the switch, which would expose a name remembered
    // from the German round.
    manager.select(InterfaceLanguage::english);
    EXPECT_EQ(interfaceDisplayName(ConversationWorkSessionPurpose::sales), u"Sales");
}
