/*
 * Checks where a login token is kept and what happens when one of its two places fails. A token
 * belongs in the secret store; a private file under the data folder stands in for it only when the
 * fallback switch is on. Saving and removing also clean up the file with the switch off, so an old
 * copy cannot come back later. Each test builds a fixture whose stores share one in-memory secret
 * store, which lets a token written under one switch setting be read under the other.
 */
#include "OmbreloCore/Account/AuthTokenStore.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "Platform/Secrets/InMemorySecretStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace ombrelo;
using Operation = InMemorySecretStore::Operation;

namespace {

// The fallback test searches the log for the "Zx81" part, so the token needs a fragment that no
// ordinary log line would contain.
const QString kStoredToken = QStringLiteral("sanctum|Zx81-secret-token");

struct TokenStoreFixture {
    test::TemporaryRoots roots;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();

    // Every call makes a new store over the same secrets, so nothing remembered inside an earlier
    // store object can explain a result.
    AuthTokenStore store(bool fallback) const { return AuthTokenStore(secrets, fallback); }
    std::optional<QByteArray> secret() const { return secrets->stored(AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount); }
    void putSecret(const QByteArray& bytes) const { secrets->put(AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount, bytes); }
    QString file() const { return Paths::dataRoot() + QStringLiteral("/auth-session-token"); }
    void writeFile(const QByteArray& bytes) const { AtomicFile::write(file(), bytes); }
    std::optional<QByteArray> fileContents() const { return AtomicFile::readIfExists(file()); }
    // The -1 keeps the failure in force over repeated calls until clearFailures; the fallback test
    // relies on this when it reads twice.
    void failEvery(Operation operation) const { secrets->fail(operation, SecretStoreError(9, QStringLiteral("No such secret collection")), -1); }
};

// A path that cannot be examined gives 0, which matches none of the expected modes, so a missing
// file fails the comparison. The mask drops the file type bits and keeps the nine permission bits.
unsigned mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

} // namespace

TEST(AuthTokenStore, KeepsTheTokenInTheSecretStoreAndNowhereElse) {
    TokenStoreFixture f;
    const AuthTokenStore store = f.store(false);
    EXPECT_EQ(test::run(store.loadAsync()), std::nullopt);
    test::run(store.saveAsync(QStringLiteral("first")));
    test::run(store.saveAsync(kStoredToken));
    EXPECT_EQ(f.secret(), kStoredToken.toUtf8());
    EXPECT_EQ(test::run(store.loadAsync()), kStoredToken);
    EXPECT_FALSE(QFile::exists(f.file()));
    // The data folder exists after a save, private.
    EXPECT_EQ(mode(Paths::dataRoot()), 0700u);

    test::run(store.deleteAsync());
    EXPECT_EQ(f.secret(), std::nullopt);
    EXPECT_EQ(test::run(store.loadAsync()), std::nullopt);
    // Removing a token that is already gone is not an error, so signing out twice works.
    EXPECT_NO_THROW(test::run(store.deleteAsync()));
}

TEST(AuthTokenStore, WithoutTheFallbackEverySecretStoreFailureIsThrownNamingItsOperation) {
    // The word is the one the error message uses for the operation, which differs from the enum
    // name for write and remove.
    const std::vector<std::tuple<Operation, QString, std::function<void(const AuthTokenStore&)>>> cases{
        {Operation::write, QStringLiteral("save"), [](const AuthTokenStore& s) { test::run(s.saveAsync(kStoredToken)); }},
        {Operation::read, QStringLiteral("read"), [](const AuthTokenStore& s) { test::run(s.loadAsync()); }},
        {Operation::remove, QStringLiteral("delete"), [](const AuthTokenStore& s) { test::run(s.deleteAsync()); }},
    };
    for (const auto& [operation, word, call] : cases) {
        SCOPED_TRACE(word.toStdString());
        TokenStoreFixture f;
        f.secrets->fail(operation, SecretStoreError(-25293, QStringLiteral("Authentication failed")));
        const auto error = test::caught<AuthTokenStoreError>([&] { call(f.store(false)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), AuthTokenStoreErrorCase::secretStore);
        EXPECT_EQ(error->message(),
                  QStringLiteral("The secret store could not %1 the login session: Authentication failed (-25293).").arg(word));
        EXPECT_FALSE(QFile::exists(f.file()));
    }
    TokenStoreFixture f;
    // With no message from the secret store the error text falls back to a fixed phrase and still
    // shows the code.
    f.secrets->fail(Operation::read, SecretStoreError(4, {}));
    const auto error = test::caught<AuthTokenStoreError>([&] { f.store(false).load(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The secret store could not read the login session: Unknown secret store error (4)."));
}

TEST(AuthTokenStore, TheFallbackFileStandsInOnlyBehindTheSwitchPrivateAndLogged) {
    TokenStoreFixture f;
    const test::LogCapture log;
    // Both directions have to fail: with reads working, the load below would ask a healthy but
    // empty secret store instead of meeting a failure.
    f.failEvery(Operation::write);
    f.failEvery(Operation::read);
    const AuthTokenStore store = f.store(true);
    test::run(store.saveAsync(kStoredToken));
    EXPECT_EQ(f.fileContents(), kStoredToken.toUtf8());
    EXPECT_EQ(mode(f.file()), 0600u);
    EXPECT_EQ(mode(Paths::dataRoot()), 0700u);
    EXPECT_EQ(test::run(store.loadAsync()), kStoredToken);
    EXPECT_TRUE(log.contains(QStringLiteral("event=auth_token_fallback_file_used operation=save")));
    EXPECT_TRUE(log.contains(QStringLiteral("event=auth_token_fallback_file_used operation=load")));
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("Zx81"))) << line.toStdString();

    // Switched off, the same file is never read.
    EXPECT_EQ(test::caught<AuthTokenStoreError>([&] { f.store(false).load(); })->kind(), AuthTokenStoreErrorCase::secretStore);
    f.secrets->clearFailures();
    // The secret store works again and holds nothing, because the earlier save never reached it.
    // The file is still on disk, so getting no token shows that the switch alone decides whether
    // it is read.
    EXPECT_EQ(f.store(false).load(), std::nullopt);
}

TEST(AuthTokenStore, ANewerSecretStoreTokenIsNeverShadowedByAnOlderFile) {
    TokenStoreFixture f;
    f.writeFile("stale-file-token");
    f.putSecret("fresh-secret-token");
    // The secret store is asked first and its answer wins; the file counts only when there is
    // none.
    EXPECT_EQ(f.store(true).load(), QStringLiteral("fresh-secret-token"));

    // A successful save removes the older file, with the switch off as well.
    f.store(false).save(QStringLiteral("newest"));
    EXPECT_FALSE(QFile::exists(f.file()));
    EXPECT_EQ(f.secret(), QByteArray("newest"));

    // With no secret store item the switched-on store reads the file.
    f.secrets->remove({AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount, {}});
    f.writeFile("file-only-token");
    EXPECT_EQ(f.store(true).load(), QStringLiteral("file-only-token"));
}

TEST(AuthTokenStore, SignOutRemovalReachesEveryCopyAndSaysWhenOneSurvives) {
    {
        // A file left from a run with the switch on goes too, whatever the switch says now.
        TokenStoreFixture f;
        f.putSecret("secret-copy");
        f.writeFile("file-copy");
        f.store(false).remove();
        EXPECT_EQ(f.secret(), std::nullopt);
        EXPECT_FALSE(QFile::exists(f.file()));
    }
    {
        // The secret store keeps its copy: the removal fails even though the file went.
        TokenStoreFixture f;
        f.putSecret("secret-copy");
        f.writeFile("file-copy");
        // The switch is on in this case, yet it does not excuse the failure: a fallback can
        // replace a save or a load but not the removal of a copy that still exists.
        f.failEvery(Operation::remove);
        const auto error = test::caught<AuthTokenStoreError>([&] { test::run(f.store(true).deleteAsync()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->operation(), QStringLiteral("delete"));
        EXPECT_FALSE(QFile::exists(f.file()));
        EXPECT_EQ(f.secret(), QByteArray("secret-copy"));
    }
    {
        // The file cannot be removed (a folder stands at its path): the secret goes, the failure is told.
        TokenStoreFixture f;
        f.putSecret("secret-copy");
        // The folder takes the exact path of the token file, and its child makes it non-empty.
        // Unlinking a folder on Linux reports EISDIR, which the test expects to see unchanged.
        QDir().mkpath(f.file() + QStringLiteral("/inside"));
        const auto error = test::caught<FileError>([&] { f.store(false).remove(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errnoValue(), EISDIR);
        // The secret is gone although the file removal threw, so a failure on one copy does not
        // stop the other from being removed.
        EXPECT_EQ(f.secret(), std::nullopt);
    }
}

TEST(AuthTokenStore, UnusableContentIsRefusedAndLeftInPlace) {
    TokenStoreFixture f;
    // Empty bytes and invalid UTF-8 are both refused. In the second value 0xC3 opens a two-byte
    // sequence but 0x28 cannot continue it; the 9 is the full length, two bytes plus " broken".
    for (const QByteArray& bad : {QByteArray(), QByteArray("\xc3\x28 broken", 9)}) {
        f.putSecret(bad);
        const auto error = test::caught<AuthTokenStoreError>([&] { f.store(false).load(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), QStringLiteral("The login session in the secret store is invalid. Sign in again."));
        EXPECT_EQ(f.secret(), bad);
    }
    // The secret store item must go first, since the file is consulted only when there is none.
    // The message then names the other place.
    f.secrets->remove({AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount, {}});
    f.writeFile("");
    const auto error = test::caught<AuthTokenStoreError>([&] { f.store(true).load(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The local development login session is invalid. Sign in again."));
    EXPECT_TRUE(QFile::exists(f.file()));

    // Surrounding spaces are part of the token: it is handed back exactly as stored, not trimmed.
    f.putSecret("  padded token  ");
    EXPECT_EQ(f.store(false).load(), QStringLiteral("  padded token  "));
}

TEST(AuthTokenStore, ConcurrentCallsRunOneAtATimeOnTheStoreQueue) {
    TokenStoreFixture f;
    // Atomic because the hook below writes it from whichever thread runs the secret store call.
    std::atomic<bool> offMain{true};
    const auto mainThread = std::this_thread::get_id();
    f.secrets->setDuringCall([&](Operation) {
        if (std::this_thread::get_id() == mainThread) offMain = false;
        // The short sleep stretches each call so that two overlapping ones would be noticed in
        // maximumConcurrentCalls.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const AuthTokenStore store = f.store(false);
    int finished = 0;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 12; ++i) {
        // The store and the index are passed as parameters, which the coroutine copies into its
        // frame. Captures would dangle, as the lambda object dies at the end of this statement
        // while the task is still suspended. The counter goes by reference and is declared before
        // the tasks, so it outlives them.
        tasks.push_back([](AuthTokenStore s, int i, int& done) -> QCoro::Task<> {
            if (i % 3 == 0) co_await s.saveAsync(QStringLiteral("token-%1").arg(i));
            else if (i % 3 == 1) co_await s.loadAsync();
            else co_await s.deleteAsync();
            ++done;
        }(store, i, finished));
    }
    EXPECT_TRUE(test::waitUntil([&] { return finished == 12; }));
    EXPECT_EQ(f.secrets->maximumConcurrentCalls(), 1);
    EXPECT_TRUE(offMain);
}

TEST(AuthTokenStore, AnUnsetSwitchIsReadFromTheBundleAsABooleanOnly) {
    const auto secrets = std::make_shared<InMemorySecretStore>();
    const std::vector<std::pair<QJsonValue, bool>> cases{
        {QJsonValue(true), true}, {QJsonValue(false), false}, {QJsonValue(QStringLiteral("true")), false},
        {QJsonValue(1), false},   {QJsonValue(), false}};
    for (const auto& [value, expected] : cases) {
        QJsonObject info;
        // The null row stands for a missing key. Text "true" and the number 1 do not count as
        // true, so the fallback cannot be switched on by a loosely typed value.
        if (!value.isNull()) info.insert(AuthTokenStore::kFallbackSwitchBundleKey, value);
        BundleInfo::setMainForTesting(info);
        EXPECT_EQ(AuthTokenStore(secrets).allowsFileFallback(), expected);
        // A switch given to the constructor wins over the bundle, even where the bundle says
        // false.
        EXPECT_TRUE(AuthTokenStore(secrets, true).allowsFileFallback());
    }
    // The main bundle is shared by the whole process, so it is emptied again for the tests that
    // run afterwards.
    BundleInfo::setMainForTesting({});
}
