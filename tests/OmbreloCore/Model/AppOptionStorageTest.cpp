/*
 * Exercises how single options travel through AppOptionStorage into a defaults store and come back
 * together from load(). Most tests use an in-memory store and bus that the fixture makes anew, so
 * the store contents and the post count start from nothing in each of them. Saves of the idle
 * configuration keys also post on the bus, and the tests compare that running count with the
 * writes made so far. One test instead builds the storage without arguments, which goes through
 * the shared store and bus, and the last one checks the StoredAppOptions constructor with no
 * storage at all.
 */
#include "Platform/Foundation/FileNotificationBus.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloCore/Model/AppOptionStorage.h"
#include "OmbreloCore/Model/IdleConfigurationKeys.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/NotificationBus.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

// The words are joined by a blank and a newline, so words(3) is "w0 \nw1 \nw2". That lets a test
// tell text rejoined with single blanks from text that kept its original spacing.
QString words(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QStringLiteral("w%1").arg(i);
    return out.join(QStringLiteral(" \n"));
}

// The order of the members matters: storage is initialised from defaults and bus, and C++
// initialises members in the order they are declared.
struct OptionStorageTest : ::testing::Test {
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    std::shared_ptr<InMemoryNotificationBus> bus = std::make_shared<InMemoryNotificationBus>();
    AppOptionStorage storage{defaults, bus};
    // Counts posts under this one notification name. The count grows through a test and is not
    // reset, so later expectations include the earlier posts.
    int posts() const { return bus->postCount(key(IdleConfigurationKeys::idleConfigurationDidChangeNotification)); }
};

} // namespace

TEST_F(OptionStorageTest, NothingStoredLoadsTheDefaults) {
    const StoredAppOptions loaded = storage.load();
    // Both sides would follow a changed default, so the next expectations pin some of the values
    // themselves.
    EXPECT_EQ(loaded, StoredAppOptions());
    EXPECT_EQ(loaded.sourceLanguage, AppLanguage::vietnamese());
    EXPECT_EQ(loaded.targetLanguage, AppLanguage::english());
    EXPECT_TRUE(loaded.isContextualTranscriptCorrectionEnabled);
    EXPECT_TRUE(loaded.isConversationHistoryEnabled);
    EXPECT_EQ(loaded.conversationOverlayPosition, ConversationOverlayPosition::right);
    EXPECT_EQ(loaded.conversationSessionMode, ConversationSessionMode::translatedVoice);
    // Loading from an empty store must not write the defaults into it, otherwise a default would
    // turn into a stored choice.
    EXPECT_TRUE(defaults->snapshot().isEmpty());
}

TEST_F(OptionStorageTest, UnreadableValuesFallBack) {
    // This loads as English, while a missing source key gives Vietnamese, so the outcome differs
    // from that of an absent value.
    defaults->setString(key(AppOptionStorage::sourceLanguageKey), QStringLiteral("english"));
    defaults->setString(key(AppOptionStorage::targetLanguageKey), QStringLiteral("  "));
    // Matching is case-sensitive: "Left" is not recognised and the position falls back to right.
    defaults->setString(key(AppOptionStorage::conversationOverlayPositionKey), QStringLiteral("Left"));
    defaults->setString(key(AppOptionStorage::conversationSessionModeKey), QStringLiteral("original_audio"));
    // Text is not parsed as a boolean. The string "false" is ignored and the option keeps its
    // default of true.
    defaults->setString(key(AppOptionStorage::contextualTranscriptCorrectionKey), QStringLiteral("false"));
    // A number under a text key is not converted either; the device comes back unset, not as "42".
    defaults->set(key(IdleConfigurationKeys::physicalInputDeviceUIDKey), 42);
    defaults->setBool(key(AppOptionStorage::conversationHistoryKey), false);

    const StoredAppOptions loaded = storage.load();
    EXPECT_EQ(loaded.sourceLanguage, AppLanguage::english());
    EXPECT_EQ(loaded.targetLanguage, AppLanguage::english());
    EXPECT_EQ(loaded.conversationOverlayPosition, ConversationOverlayPosition::right);
    EXPECT_EQ(loaded.conversationSessionMode, ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(loaded.isContextualTranscriptCorrectionEnabled);
    EXPECT_FALSE(loaded.physicalInputDeviceUID);
    // A stored false for the history option has no effect: load() reports true and also removes
    // the key, so loading can change the store in this one case.
    EXPECT_TRUE(loaded.isConversationHistoryEnabled);
    EXPECT_FALSE(defaults->object(key(AppOptionStorage::conversationHistoryKey)));
}

TEST_F(OptionStorageTest, TranscriptLanguageOnlyForSameLanguageSetups) {
    struct Case { const char* source; const char* target; bool kept; };
    // The transcript language is fr-FR in each case. With vi-VN to en-US it is dropped because the
    // two sides differ, with vi-VN on both sides it is kept, and with fr-FR on both sides it is
    // dropped because it equals the spoken language.
    for (const Case c : {Case{"vi-VN", "en-US", false}, Case{"vi-VN", "vi-VN", true}, Case{"fr-FR", "fr-FR", false}}) {
        defaults->setString(key(AppOptionStorage::sourceLanguageKey), QString::fromLatin1(c.source));
        defaults->setString(key(AppOptionStorage::targetLanguageKey), QString::fromLatin1(c.target));
        defaults->setString(key(AppOptionStorage::transcriptTranslationLanguageKey), QStringLiteral("fr-FR"));
        EXPECT_EQ(storage.load().transcriptTranslationLanguage.has_value(), c.kept) << c.source << " " << c.target;
    }
}

TEST_F(OptionStorageTest, SavesRoundTripThroughLoad) {
    // Source and target must be the same here, or load() would drop the transcript language saved
    // below.
    storage.saveSourceLanguage(AppLanguage(QStringLiteral("de-DE")));
    storage.saveTargetLanguage(AppLanguage(QStringLiteral("de-DE")));
    storage.saveTranscriptTranslationLanguage(AppLanguage::english());
    storage.savePhysicalOutputDeviceUID(QStringLiteral("speaker"));
    storage.saveOutgoingMuted(true);
    storage.saveContextualTranscriptCorrectionEnabled(false);
    storage.saveConversationOverlayPosition(ConversationOverlayPosition::left);
    storage.saveDetailedDiagnosticsPromptAnswered(true);
    storage.saveConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript);
    // Turning the history off is not kept. The expected options therefore leave that field at its
    // default, and the last check finds no stored key.
    storage.saveConversationHistoryEnabled(false);

    StoredAppOptions expected;
    expected.sourceLanguage = expected.targetLanguage = AppLanguage(QStringLiteral("de-DE"));
    expected.transcriptTranslationLanguage = AppLanguage::english();
    expected.physicalOutputDeviceUID = QStringLiteral("speaker");
    expected.isOutgoingMuted = true;
    expected.isContextualTranscriptCorrectionEnabled = false;
    expected.conversationOverlayPosition = ConversationOverlayPosition::left;
    expected.hasAnsweredDetailedDiagnosticsPrompt = true;
    expected.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    EXPECT_EQ(storage.load(), expected);
    EXPECT_EQ(defaults->boolean(key(AppOptionStorage::detailedDiagnosticsPromptKey)), true);
    EXPECT_FALSE(defaults->object(key(AppOptionStorage::conversationHistoryKey)));
}

TEST_F(OptionStorageTest, NoteIsCutToFiftyWordsOrRemoved) {
    // Sixty words become w0 to w49, and the cut text is rejoined with single blanks in place of
    // the blank and newline.
    storage.saveConversationContextNote(words(60));
    EXPECT_EQ(defaults->string(key(AppOptionStorage::conversationContextNoteKey)),
              words(50).replace(QStringLiteral(" \n"), QStringLiteral(" ")));
    // A note with nothing but whitespace removes the key instead of storing an empty string.
    storage.saveConversationContextNote(QStringLiteral(" \n "));
    EXPECT_FALSE(defaults->object(key(AppOptionStorage::conversationContextNoteKey)));

    // Written straight to the store to reach load() without the trimming done on save. The outer
    // blanks go, but the inner newline stays because the note is within the word limit.
    defaults->setString(key(AppOptionStorage::conversationContextNoteKey), QStringLiteral("  keep\nthis  "));
    EXPECT_EQ(storage.load().conversationContextNote, QStringLiteral("keep\nthis"));
}

TEST_F(OptionStorageTest, IdleConfigurationWritesAnnounceAfterWriting) {
    bool sawValue = false;
    auto observation = bus->observe(key(IdleConfigurationKeys::idleConfigurationDidChangeNotification), [&] {
        // The observer reads the store at the moment it is told of the change, so sawValue turns
        // true only if the value was written before the post. Posting first would let a listener
        // read the old configuration.
        sawValue = defaults->string(key(IdleConfigurationKeys::physicalInputDeviceUIDKey)).has_value();
    });
    storage.savePhysicalInputDeviceUID(QStringLiteral("mic"));
    // The wait allows for a callback that has not yet run when the save returns.
    test::waitUntil([&] { return posts() == 1; });
    EXPECT_TRUE(test::waitUntil([&] { return sawValue; }));
    storage.savePhysicalInputDeviceUID(std::nullopt);
    storage.saveOutgoingMuted(false);
    // Three posts: the device set, the device cleared, and mute stored as false where no value was
    // stored before. An absent value and a stored false count as different here.
    EXPECT_EQ(posts(), 3);
    // What the helper has already (the window publishes every option as it opens) is not announced.
    storage.savePhysicalOutputDeviceUID(std::nullopt);
    storage.savePhysicalInputDeviceUID(std::nullopt);
    storage.saveOutgoingMuted(false);
    EXPECT_EQ(posts(), 3);
    // Both saves change what is stored, which takes the count from 3 to 5.
    storage.saveOutgoingMuted(true);
    storage.savePhysicalOutputDeviceUID(QStringLiteral("speaker"));
    EXPECT_EQ(posts(), 5);
    // These options are not part of the idle configuration, so saving them posts nothing.
    storage.saveSourceLanguage(AppLanguage::english());
    storage.saveFastTranslationResponseEnabled(true);
    EXPECT_EQ(posts(), 5);
    EXPECT_FALSE(defaults->object(key(IdleConfigurationKeys::physicalInputDeviceUIDKey)));

    // A storage given a store but no bus writes without announcing. Mute goes from true to false
    // below, a change that would otherwise have raised the count to 6.
    AppOptionStorage silent(defaults);
    EXPECT_FALSE(silent.notifiesBackgroundAudioHelper());
    silent.saveOutgoingMuted(false);
    EXPECT_EQ(posts(), 5);
    EXPECT_EQ(defaults->boolean(key(IdleConfigurationKeys::outgoingMutedKey)), false);
}

TEST(AppOptionStorage, StandardStoreWritesTheSharedSuiteAndPostsDistributed) {
    test::TemporaryRoots roots;
    // The shared instances are dropped after the temporary roots are in place, so that the ones
    // created next use those directories and not instances left by an earlier test.
    DefaultsStore::resetShared();
    NotificationBus::resetShared();
    {
        AppOptionStorage storage;
        EXPECT_TRUE(storage.notifiesBackgroundAudioHelper());
        // Clearing a device that was never stored is no change, so the notification file checked
        // below comes from the mute write.
        storage.savePhysicalInputDeviceUID(std::nullopt);
        storage.saveOutgoingMuted(true);
    }
    EXPECT_EQ(DefaultsStore::suite(QString::fromLatin1(DefaultsStore::kApplicationDomain))->boolean(key(IdleConfigurationKeys::outgoingMutedKey)),
              true);
    // The shared bus leaves a file named after the notification, which shows that the post went
    // through the file system and not only through memory.
    EXPECT_TRUE(QFile::exists(Paths::defaultsDirectory() + QStringLiteral("/notifications/") +
                              key(IdleConfigurationKeys::idleConfigurationDidChangeNotification)));
    // Reset while roots still exists, so later tests do not pick up instances bound to these
    // directories.
    DefaultsStore::resetShared();
    NotificationBus::resetShared();
}

TEST(StoredAppOptions, InitialiserAppliesTheInvariants) {
    // The transcript language equals both spoken languages, so the constructor itself drops it,
    // and it trims the note. The same rules as in load() thus hold for options built directly.
    const StoredAppOptions options(AppLanguage::vietnamese(), AppLanguage::vietnamese(), AppLanguage::vietnamese(), std::nullopt,
                                   std::nullopt, false, false, true, false, false, ConversationOverlayPosition::right, false, false,
                                   false, QStringLiteral("  note  "), ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(options.isConversationHistoryEnabled);
    EXPECT_FALSE(options.transcriptTranslationLanguage);
    EXPECT_EQ(options.conversationContextNote, QStringLiteral("note"));
}
