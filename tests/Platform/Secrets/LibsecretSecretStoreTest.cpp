/*
 * Runs the libsecret-backed store, and the token store layered on it, against the keyring session
 * that session() hands out. The tests work on the same item, kItem, so they depend on what is left
 * in the keyring: the first begins by expecting no such item, and the second ends by deleting it.
 * The last one locks the default collection and does not unlock it again, so a test that needs an
 * open keyring belongs before it.
 */
#include "OmbreloCore/Account/AuthTokenStore.h"
#include "Platform/Secrets/LibsecretSecretStore.h"
#include "support/SecretServiceSession.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace ombrelo;

namespace {

const SecretStore::Item kItem{QStringLiteral("dev.ombrelo.test.server-auth"), QStringLiteral("sanctum-token"), QStringLiteral("OmbriAI test")};

test::SecretServiceSession* session() {
    auto* shared = test::SecretServiceSession::shared();
    // An ASSERT cannot be used in a function that returns a value, so this only records the
    // failure and its reason; callers check for null themselves before going on.
    EXPECT_NE(shared, nullptr) << test::SecretServiceSession::failure().toStdString();
    return shared;
}

// Every byte the keyring daemon keeps on disk.
QByteArray keyringFiles(const test::SecretServiceSession& s) {
    // The files are joined into one buffer so that a single contains() searches them all; a file
    // that cannot be opened is skipped.
    QByteArray all;
    QDirIterator it(s.keyringDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

} // namespace

TEST(LibsecretSecretStore, WritesReplacesReadsAndRemovesAnItemOfTheKeyring) {
    auto* s = session();
    ASSERT_NE(s, nullptr);
    LibsecretSecretStore store;
    EXPECT_EQ(store.read(kItem), std::nullopt);
    store.write(kItem, "first-token-4f1c");
    store.write(kItem, "second-token-9a7e");
    EXPECT_EQ(store.read(kItem), QByteArray("second-token-9a7e"));

    // Another account of the same service is another item.
    SecretStore::Item other = kItem;
    other.account = QStringLiteral("another-account");
    EXPECT_EQ(store.read(other), std::nullopt);
    store.write(other, "other-token");

    // The keyring keeps secrets encrypted on disk.
    EXPECT_FALSE(keyringFiles(*s).contains("second-token-9a7e"));

    // Removing one account must leave the other in place, which the last read of this test
    // confirms.
    store.remove(kItem);
    EXPECT_EQ(store.read(kItem), std::nullopt);
    EXPECT_NO_THROW(store.remove(kItem)); // nothing left to remove is not a failure
    EXPECT_EQ(store.read(other), QByteArray("other-token"));
}

TEST(LibsecretSecretStore, TokenStoreKeepsTheTokenExactlyAndRefusesAnUnreadableItem) {
    ASSERT_NE(session(), nullptr);
    auto secrets = std::make_shared<LibsecretSecretStore>();
    const test::TemporaryRoots roots;
    const AuthTokenStore store(secrets, false, kItem.service, kItem.account);

    // The two leading spaces, the non-ASCII letter and the trailing space would expose any
    // trimming or change of encoding on the way.
    test::run(store.saveAsync(QStringLiteral("  spaced-token \u00e9 ")));
    EXPECT_EQ(test::run(store.loadAsync()), QStringLiteral("  spaced-token \u00e9 "));
    EXPECT_FALSE(QFile::exists(store.fallbackFilePath()));

    // Written past the token store, under the service and account it was built with. The length
    // covers two bytes that are never valid in UTF-8 plus the nine characters of " not text".
    secrets->write(kItem, QByteArray("\xff\xfe not text", 11));
    const auto error = test::caught<AuthTokenStoreError>([&] { test::run(store.loadAsync()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AuthTokenStoreErrorCase::invalidSecretStoreItem);

    // The unreadable bytes are still stored here: deletion has to work without decoding them, and
    // the next load then finds nothing instead of failing.
    test::run(store.deleteAsync());
    EXPECT_EQ(test::run(store.loadAsync()), std::nullopt);
    EXPECT_EQ(secrets->read(kItem), std::nullopt);
}

TEST(LibsecretSecretStore, ALockedCollectionRefusesEveryOperationInsteadOfPretending) {
    auto* s = session();
    ASSERT_NE(s, nullptr);
    LibsecretSecretStore store;
    // Has to come before the lock, so that there is an item for read and remove to be refused on.
    store.write(kItem, "locked-away-token");
    ASSERT_TRUE(s->lockDefaultCollection());

    // No prompt can be shown here, so the collection stays locked: each operation says so, and a
    // removal in particular never reports success while the item survives.
    for (const auto& [name, operation] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"read", [&] { store.read(kItem); }},
             {"write", [&] { store.write(kItem, "newer-token"); }},
             {"remove", [&] { store.remove(kItem); }}}) {
        SCOPED_TRACE(name);
        const auto error = test::caught<SecretStoreError>(operation);
        ASSERT_TRUE(error);
        // One word covers both secrets, "locked-away-token" and "newer-token", and the account
        // name "sanctum-token" as well.
        EXPECT_FALSE(error->message().contains(QStringLiteral("token")));
    }

    const AuthTokenStore tokens(std::make_shared<LibsecretSecretStore>(), false, kItem.service, kItem.account);
    const auto error = test::caught<AuthTokenStoreError>([&] { test::run(tokens.deleteAsync()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The secret store could not delete the login session: The secret store is locked (2)."));
}
