/*
 * Checks L10n::userFacing, which receives a finished English message, finds the template it was
 * built from and shows it in the interface language with its values kept. An exact table entry is
 * tried first, then the templates, and for some templates the values are messages that are
 * translated in turn. A message that fits nothing comes back unchanged. The language comes from
 * the shared manager, which the fixture sets to German. The last test checks the English table
 * that is built with the program.
 */
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloApp/Localization/L10n.h"

#include "LocalizationFixture.h"
#include "OmbreloApp/Localization/StringsTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Some entries do more than translate. One is a full sentence with the number 3 in it, which
// competes with the template for counts; one numbers its placeholders; and the last asks for a
// number where the English has text.
const char* kGermanTable = R"(
"Using %@ as the physical microphone." = "Verwende %@ als physisches Mikrofon.";
"Queued %lld phrases for translation." = "%lld Sätze zur Übersetzung eingereiht.";
"Using %@ and %@. Set chat mic to %@ and speaker to %@." = "Nutze %1$@ und %2$@. Chat-Mikrofon %3$@, Lautsprecher %4$@.";
"Using %@." = "Nutze %@.";
"Audio devices reloaded and applied. Using %@ and %@." = "Geräte neu geladen. Nutze %@ und %@.";
"Original incoming audio is live; outgoing microphone is muted. %@ %@" = "Eingehend live; Mikrofon stumm. %@ %@";
"Outgoing microphone is muted. %@" = "Mikrofon stumm. %@";
"Translating. %lld phrase queued." = "Übersetze. %lld Satz.";
"Translating. %lld phrases queued." = "Übersetze. %lld Sätze.";
"Translating. 3 phrases queued." = "Exakter Eintrag";
"%lld local reminder scheduled. Nothing was sent to a server." = "%lld lokale Erinnerung geplant.";
"%lld local reminders scheduled. Nothing was sent to a server." = "%lld lokale Erinnerungen geplant.";
"The background helper could not resume original audio." = "Der Helfer konnte nicht fortsetzen.";
"Signed out. %@ Sign in before starting a conversation session." = "Abgemeldet. %@ Bitte anmelden.";
"Session expired." = "Sitzung abgelaufen.";
"Could not switch to %@. %@ remains active: %@" = "Wechsel zu %@ fehlgeschlagen. %@ bleibt aktiv: %@";
"Translated voice" = "Übersetzte Stimme";
"Original audio" = "Originalton";
"%@ Returning original audio to the background helper." = "%@ Originalton geht an den Helfer.";
"%@, but Work Inbox could not refresh yet: %@" = "%@, aber der Eingang ist nicht aktuell: %@";
"Work Item updated" = "Aufgabe aktualisiert";
"Profiles could not be loaded: %@" = "Profile nicht geladen: %@";
"Conversation exported to %@." = "Gespräch exportiert nach %@.";
"Version %@ is available." = "Version %@ ist verfügbar.";
"Update to version %@ before continuing." = "Aktualisiere auf %lld.";
)";

// Keeps a German manager in the shared place for the length of each test, since userFacing has no
// parameter for the language.
class L10nTest : public ::testing::Test, public test::LocalizationFixture {
protected:
    void SetUp() override {
        writeTable(QStringLiteral("de"), kGermanTable);
        auto manager = makeManager();
        // Selected while the manager is still held here; the next line moves it into the scope.
        manager->select(InterfaceLanguage::german);
        m_scope = std::make_unique<test::SharedManagerScope>(std::move(manager));
    }
    // Ends the scope while the fixture's tables and defaults are still alive.
    void TearDown() override { m_scope.reset(); }

private:
    std::unique_ptr<test::SharedManagerScope> m_scope;
};

struct Case {
    const char* message;
    const char* expected; // null: comes back unchanged
};

// Prints the message with a failure and carries on, so one run shows every case that fails.
void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(L10n::userFacing(message), c.expected ? QString::fromUtf8(c.expected) : message) << c.message;
    }
}

} // namespace

// A count is read as a signed 64-bit number and written anew: "+12" becomes 12, "-0" becomes 0 and
// "04" becomes 4. Words, a space inside the digits, a double sign or 9223372036854775808, one more
// than the largest value, are no count, and the message stays as it is.
TEST_F(L10nTest, ShapedMessagesTranslateTheirTemplateAndKeepTheirValues) {
    // Where a separator occurs more than once, the last one splits: "X and Y and Z" gives "X and
    // Y" and "Z". A message without its speaker part no longer fits the long template, and the
    // short "Using %@." takes the whole rest as one value. A value may be empty, as the double
    // space in "Version  is" shows. When the translation's placeholder does not fit the value, the
    // English template is used.
    expectCases({
        {"Using USB Mic as the physical microphone.", "Verwende USB Mic als physisches Mikrofon."},
        {"Queued 3 phrases for translation.", "3 Sätze zur Übersetzung eingereiht."},
        {"Queued +12 phrases for translation.", "12 Sätze zur Übersetzung eingereiht."},
        {"Queued -0 phrases for translation.", "0 Sätze zur Übersetzung eingereiht."},
        {"Queued three phrases for translation.", nullptr},
        {"Queued 1 000 phrases for translation.", nullptr},
        {"Queued 9223372036854775808 phrases for translation.", nullptr},
        {"Queued ++1 phrases for translation.", nullptr},
        {"Using A and B. Set chat mic to C and speaker to D.", "Nutze A und B. Chat-Mikrofon C, Lautsprecher D."},
        {"Using A and B. Set chat mic to C.", "Nutze A and B. Set chat mic to C."},
        {"Audio devices reloaded and applied. Using X and Y and Z.", "Geräte neu geladen. Nutze X and Y und Z."},
        {"Translating. 04 phrases queued.", "Übersetze. 4 Sätze."},
        {"Translating. some phrases queued.", nullptr},
        {"12 local reminders scheduled. Nothing was sent to a server.", "12 lokale Erinnerungen geplant."},
        {"Version  is available.", "Version  ist verfügbar."},
        {"Update to version 2.1 before continuing.", "Update to version 2.1 before continuing."}, // broken translation
        {"", ""},
        {"Something nobody planned for.", nullptr},
    });
}

// The view model writes a counted message in the English form of its count; either form is read,
// and the message is shown in the form the count takes in the interface language.
TEST_F(L10nTest, CountedMessagesTakeTheFormOfTheirCount) {
    // The number picks the form, not the wording that arrives: "1 phrases" is still shown as "1
    // Satz". The count 3 is left out because the table has an exact entry for it.
    expectCases({
        {"Translating. 0 phrases queued.", "Übersetze. 0 Sätze."},
        {"Translating. 1 phrase queued.", "Übersetze. 1 Satz."},
        {"Translating. 2 phrases queued.", "Übersetze. 2 Sätze."},
        {"Translating. 1 phrases queued.", "Übersetze. 1 Satz."},
        {"0 local reminders scheduled. Nothing was sent to a server.", "0 lokale Erinnerungen geplant."},
        {"1 local reminder scheduled. Nothing was sent to a server.", "1 lokale Erinnerung geplant."},
        {"2 local reminders scheduled. Nothing was sent to a server.", "2 lokale Erinnerungen geplant."},
    });
}

// By its template the first message would read "Übersetze. 3 Sätze."; the exact entry is found
// first. The last message has no entry in the German table and stays English.
TEST_F(L10nTest, AnExactEntryWinsOverEveryRule) {
    expectCases({
        {"Translating. 3 phrases queued.", "Exakter Eintrag"},
        {"The background helper could not resume original audio.", "Der Helfer konnte nicht fortsetzen."},
        {"The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes.", nullptr},
    });
}

// In the first case the rest after "muted." is split into "Session expired." and "Using Mic.", and
// each is translated by itself. "Nothing else." is no known message, so the sentence around it
// stays English as well. The background service sentence has no German text but is still
// recognised, so the part before it is translated.
TEST_F(L10nTest, NestedMessagesAreTranslatedInTurn) {
    // Which values are translated depends on the template. "Session expired." is translated after
    // "remains active:" but kept as it is after "Profiles could not be loaded:", although the
    // table has an entry for it. Only the full stop that closes the template is taken off, so the
    // one in "a.csv" stays in the value.
    expectCases({
        {"Original incoming audio is live; outgoing microphone is muted. Session expired. Using Mic.",
         "Eingehend live; Mikrofon stumm. Sitzung abgelaufen. Nutze Mic."},
        {"Outgoing microphone is muted. Using Mic as the physical microphone.", "Mikrofon stumm. Verwende Mic als physisches Mikrofon."},
        {"Outgoing microphone is muted. Nothing else.", nullptr},
        {"Signed out. Session expired. Sign in before starting a conversation session. The background helper could not resume "
         "original audio.",
         "Abgemeldet. Sitzung abgelaufen. Bitte anmelden. Der Helfer konnte nicht fortsetzen."},
        {"Session expired. The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes.",
         "Sitzung abgelaufen. The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes."},
        {"Could not switch to Translated voice. Original audio remains active: Session expired.",
         "Wechsel zu Übersetzte Stimme fehlgeschlagen. Originalton bleibt aktiv: Sitzung abgelaufen."},
        {"Could not switch to Translated voice. Original audio failed.", nullptr},
        {"Session expired. Returning original audio to the background helper.", "Sitzung abgelaufen. Originalton geht an den Helfer."},
        {"Work Item updated, but Work Inbox could not refresh yet: disk full",
         "Aufgabe aktualisiert, aber der Eingang ist nicht aktuell: disk full"},
        {"Profiles could not be loaded: Session expired.", "Profile nicht geladen: Session expired."},
        {"Conversation exported to /tmp/a.csv.", "Gespräch exportiert nach /tmp/a.csv."},
        {"Feedback failed: timeout", nullptr},
    });
}

TEST_F(L10nTest, ComparesWholeCharactersWithCanonicalEquivalence) {
    // The bytes CC 81 are U+0301, a combining acute accent that joins the character before it. An
    // "e" followed by it equals the single character é, written C3 A9.
    expectCases({
        // A decomposed é still matches; the value comes back composed, which reads the same.
        {"Using Cafe\xCC\x81 Mic as the physical microphone.", "Verwende Caf\xC3\xA9 Mic als physisches Mikrofon."},
        // A combining mark on the prefix's last space makes it another character: no rule applies.
        {"Using \xCC\x81X as the physical microphone.", nullptr},
        {"Translating. 3\xCC\x81 phrases queued.", nullptr}, // a count with a mark on it is no count
    });
}

// Each added sentence wraps all the text before it as a nested message, which makes 20,000 levels.
// Translation starts at the outermost level, the end of the text, and stops after a limited depth:
// the last sentence is German while the beginning is still English.
TEST_F(L10nTest, DeeplyNestedMessagesDoNotExhaustTheStack) {
    QString message = QStringLiteral("Session expired.");
    for (int i = 0; i < 20000; ++i) message += QStringLiteral(" Returning original audio to the background helper.");
    const QString shown = L10n::userFacing(message);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Originalton geht an den Helfer.")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Session expired. Returning")));
}

// Messages are taken apart and filled into the English templates again, so they must come out
// exactly as they went in. The number 1234567 shows that no thousands separators are added.
TEST(L10n, EnglishWithoutTablesFormatsTheEnglishTemplates) {
    test::LocalizationFixture fixture;
    test::SharedManagerScope scope(fixture.makeManager());
    for (const char* message : {"Queued 1234567 phrases for translation.", "Work Item updated, but Work Inbox could not refresh yet: x",
                                "Using A and B. Set chat mic to C and speaker to D.", "Session expired. The background helper could "
                                "not resume original audio."})
        EXPECT_EQ(L10n::userFacing(QString::fromUtf8(message)), QString::fromUtf8(message));
}

// Compares the keys the code can ask for with the table built beside the program, so a new
// template or title without an entry fails here.
TEST(ShippedTranslations, EnglishSourceTableCarriesEveryKeyAsItsOwnText) {
    const auto table = StringsTable::read(test::binaryPath(QStringLiteral("bin/translations/en/Localizable.strings")));
    ASSERT_TRUE(table);
    QStringList keys = L10n::templateKeys();
    for (const InterfaceLanguage language : kAllInterfaceLanguages) keys << title(language);
    // The 18 are the language titles, system included; the other 69 come from templateKeys(). A
    // template added or removed changes this sum.
    EXPECT_EQ(keys.size(), 19 + 2 + 3 + 45 + 18);
    for (const QString& key : keys) {
        EXPECT_TRUE(table->contains(key)) << key.toStdString();
        EXPECT_EQ(table->value(key), key);
    }
    // Goes through the whole table, including entries that are not in the list above, such as the
    // enum names.
    for (auto it = table->cbegin(); it != table->cend(); ++it) EXPECT_EQ(it.key(), it.value());

    // Uses the real translations folder with German preferred. Only system and English are on
    // offer from it, so the text comes out in English; a shipped table with real translations
    // would lengthen the list.
    InterfaceLanguageManager manager(std::make_shared<InMemoryDefaultsStore>(), [] { return QStringList{QStringLiteral("de")}; },
                                     test::binaryPath(QStringLiteral("bin/translations")));
    EXPECT_EQ(manager.availableLanguages(), (std::vector<InterfaceLanguage>{InterfaceLanguage::system, InterfaceLanguage::english}));
    EXPECT_EQ(manager.localized(QStringLiteral("Decisions & action items")), u"Decisions & action items");
}
