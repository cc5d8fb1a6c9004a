/*
 * Exercises state shared through files in the defaults folder: JSON defaults stores, where a
 * second instance on the same path plays another process, and a notification bus whose instances
 * meet in a common folder. Whether a store wrote is read from the identity of its file, since
 * equal contents would not show a needless write. The bus tests wait for delivery when it passes
 * through the folder, and expect it at once from the in-memory bus.
 */
#include "Platform/Foundation/FileNotificationBus.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/NotificationBus.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(DefaultsStore, KeepsValueTypesAcrossInstances) {
    test::TemporaryRoots roots;
    auto store = DefaultsStore::standard();
    store->setBool(QStringLiteral("Ombrelo.options.isOutgoingMuted"), true);
    store->setString(QStringLiteral("Ombrelo.options.sourceLanguage"), QStringLiteral("en-US"));
    store->setString(QStringLiteral("flag"), QStringLiteral("true"));

    // A second process opens the same domain as a suite.
    JsonFileDefaultsStore other(Paths::defaultsDirectory() + QStringLiteral("/dev.ombrelo.app.json"));
    // Nothing is saved explicitly: a setter must have reached the file by the time it returns.
    EXPECT_EQ(other.boolean(QStringLiteral("Ombrelo.options.isOutgoingMuted")), true);
    EXPECT_EQ(other.string(QStringLiteral("Ombrelo.options.sourceLanguage")), QStringLiteral("en-US"));
    EXPECT_FALSE(other.boolean(QStringLiteral("flag")).has_value()); // a text is not a Boolean
    other.remove(QStringLiteral("flag"));
    other.setBool(QStringLiteral("written.elsewhere"), false);
    // The first instance has to notice changes made after its own writes; an answer from stale
    // memory would still find the flag.
    EXPECT_FALSE(store->object(QStringLiteral("flag")).has_value());
    EXPECT_EQ(store->boolean(QStringLiteral("written.elsewhere")), false);
    // Compares the stores themselves: asking for the app's domain as a suite gives the very object
    // standard() gave.
    EXPECT_EQ(DefaultsStore::suite(QStringLiteral("dev.ombrelo.app")), store);
}

// A value stored again as it is writes nothing; a changed one, a removal and a damaged file do.
TEST(DefaultsStore, WritesTheFileOnlyWhenAValueChanges) {
    test::TemporaryRoots roots;
    const QString path = Paths::defaultsDirectory() + QStringLiteral("/dev.ombrelo.unchanged.json");
    JsonFileDefaultsStore store(path);
    store.setString(QStringLiteral("language"), QStringLiteral("en-US"));
    // Looks at the path afresh on each call, so comparing two results shows whether the file was
    // written in between.
    const auto identity = [&] { return AtomicFile::identityOf(path); };
    const FileIdentity written = identity();
    // Rules out the identity of an absent file, with which the comparison below could pass without
    // any write.
    ASSERT_NE(written.fileNumber, 0u);

    store.setString(QStringLiteral("language"), QStringLiteral("en-US"));
    store.remove(QStringLiteral("never.stored"));
    // A new instance holds nothing from earlier calls, so it must find the stored value in the
    // file to know that nothing changes.
    JsonFileDefaultsStore(path).setString(QStringLiteral("language"), QStringLiteral("en-US"));
    EXPECT_EQ(identity(), written);

    store.setString(QStringLiteral("language"), QStringLiteral("de-DE"));
    const FileIdentity changed = identity();
    EXPECT_NE(changed, written);
    EXPECT_EQ(JsonFileDefaultsStore(path).string(QStringLiteral("language")), QStringLiteral("de-DE"));
    store.remove(QStringLiteral("language"));
    EXPECT_NE(identity(), changed);
    EXPECT_FALSE(JsonFileDefaultsStore(path).object(QStringLiteral("language")).has_value());

    // What cannot be read is moved aside and the values written afresh, even when the change
    // finds nothing to change.
    {
        // The block closes the file, which flushes the damaged text before the store looks at it.
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{ not json");
    }
    store.remove(QStringLiteral("language"));
    EXPECT_TRUE(Json::parseObject(AtomicFile::readIfExists(path).value_or(QByteArray())).isEmpty());
    // Exactly one file was set aside, so the damaged contents are kept and not copied repeatedly.
    EXPECT_EQ(QDir(Paths::defaultsDirectory()).entryList({QStringLiteral("dev.ombrelo.unchanged.damaged-*")}, QDir::Files).size(), 1);
}

// A pipe or a link in place of a defaults file is neither waited on nor followed: it reads as
// damaged, and the next change sets it aside and writes the values afresh.
TEST(DefaultsStore, APipeOrALinkInPlaceOfTheFileIsNeitherWaitedOnNorFollowed) {
    test::TemporaryRoots roots;
    const QString path = Paths::defaultsDirectory() + QStringLiteral("/dev.ombrelo.odd.json");
    const QString target = Paths::defaultsDirectory() + QStringLiteral("/elsewhere.json");
    // Holds a valid value, so a store that followed the link would read de-DE and be found out.
    AtomicFile::write(target, R"({"language": "de-DE"})");
    const std::pair<const char*, std::function<bool()>> kinds[] = {
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a link", [&] { return QFile::link(target, path); }},
    };
    for (const auto& [name, place] : kinds) {
        SCOPED_TRACE(name);
        // The first round leaves an ordinary file here, and neither mkfifo nor QFile::link
        // replaces an existing one.
        QFile::remove(path);
        ASSERT_TRUE(place());
        std::optional<QString> read;
        // Opening a pipe for reading normally blocks until someone writes, so the read runs under
        // a helper that would notice the wait.
        ASSERT_TRUE(test::returnsWithoutWaitingOnAPipe(path, [&] { read = JsonFileDefaultsStore(path).string(QStringLiteral("language")); }));
        EXPECT_FALSE(read);
        JsonFileDefaultsStore(path).setString(QStringLiteral("language"), QStringLiteral("fr-FR"));
        EXPECT_EQ(JsonFileDefaultsStore(path).string(QStringLiteral("language")), QStringLiteral("fr-FR"));
    }
    // Had the write gone through the link, the target would now say fr-FR.
    EXPECT_EQ(JsonFileDefaultsStore(target).string(QStringLiteral("language")), QStringLiteral("de-DE"));
}

TEST(NotificationBus, DeliversAcrossInstancesThroughTheSharedFolder) {
    test::TemporaryRoots roots;
    const QString folder = Paths::defaultsDirectory() + QStringLiteral("/notifications");
    FileNotificationBus poster(folder), listener(folder);
    int seen = 0, other = 0;
    // The handle keeps the observation alive; resetting it further down ends delivery.
    auto observation = listener.observe(QStringLiteral("dev.ombrelo.audio-helper.idle-configuration-changed"), [&] { ++seen; });
    auto unrelated = listener.observe(QStringLiteral("dev.ombrelo.other"), [&] { ++other; });
    poster.post(QStringLiteral("dev.ombrelo.audio-helper.idle-configuration-changed"));
    ASSERT_TRUE(test::waitUntil([&] { return seen == 1; }));
    // The same name again must count as a new notification, though the listener has already seen
    // it once.
    poster.post(QStringLiteral("dev.ombrelo.audio-helper.idle-configuration-changed"));
    ASSERT_TRUE(test::waitUntil([&] { return seen == 2; }));
    EXPECT_EQ(other, 0);
    observation.reset();
    poster.post(QStringLiteral("dev.ombrelo.audio-helper.idle-configuration-changed"));
    // Absence can be watched only for a limited time: the count must still be 2 after 200 ms.
    EXPECT_TRUE(test::staysFalseFor([&] { return seen != 2; }, std::chrono::milliseconds(200)));
}

TEST(NotificationBus, InMemoryDeliversAtOnceUntilTheObservationEnds) {
    InMemoryNotificationBus bus;
    int seen = 0;
    auto observation = bus.observe(QStringLiteral("n"), [&] { ++seen; });
    bus.post(QStringLiteral("n"));
    // No waiting here: the handler has run by the time post returns.
    EXPECT_EQ(seen, 1);
    observation.reset();
    bus.post(QStringLiteral("n"));
    EXPECT_EQ(seen, 1);
    // Posts are counted whether or not anyone observes, so this is 2 while the handler ran once.
    EXPECT_EQ(bus.postCount(QStringLiteral("n")), 2);
}
