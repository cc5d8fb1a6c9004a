// The readers of the program's own data files read only a regular file: whatever else lies at the
// name (a pipe, a link) is refused at once, with the cause, and never waited on or followed.
#include "OmbreloCore/Account/AuthTokenStore.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Model/StoredAppOptions.h"
#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraftStorage.h"
#include "OmbreloCore/Store/WorkSessionFileService.h"
#include "Platform/Secrets/InMemorySecretStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ombrelo {

namespace {

TEST(DataFileReading, APipeOrALinkInPlaceOfAnOwnDataFileIsRefusedAtOnce) {
    test::TemporaryRoots roots;
    const QString folder = Paths::dataRoot();
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/elsewhere");
    AtomicFile::write(target, "{}");
    auto secrets = std::make_shared<InMemorySecretStore>();
    secrets->fail(InMemorySecretStore::Operation::read, SecretStoreError(4, {}));

    struct Reader {
        const char* name;
        QString path;
        std::function<void()> read;
    };
    const QString profiles = folder + QStringLiteral("/conversation-profiles.json");
    const QString draft = folder + QStringLiteral("/work-session-draft.json");
    const QString templates = folder + QStringLiteral("/outcome-templates.json");
    const QString transcript = folder + QStringLiteral("/transcript.jsonl");
    const QString sessionFile = folder + QStringLiteral("/metadata.json");
    const QString token = folder + QStringLiteral("/auth-session-token");
    const Reader readers[] = {
        {"profiles", profiles, [&] { (void)ConversationProfileStorage(profiles).loadOrCreate(ConversationProfile::fromOptions(QStringLiteral("General"), StoredAppOptions{}, test::at(0))); }},
        {"session draft", draft, [&] { (void)SessionConfigurationDraftStorage(draft).load(); }},
        {"outcome templates", templates, [&] { (void)OutcomeTemplateStorage(templates).load(); }},
        {"transcript", transcript, [&] { (void)ConversationTranscriptStorage(transcript).load(); }},
        {"session store file", sessionFile, [&] { (void)WorkSessionFileService::standard()->read(sessionFile); }},
        {"sign-in token file", token, [&] { (void)AuthTokenStore(secrets, true).load(); }},
    };
    struct Kind {
        const char* name;
        std::function<bool(const QString&)> place;
        int errnoValue;
    };
    const Kind kinds[] = {
        {"a pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, EINVAL},
        {"a link", [&](const QString& path) { return QFile::link(target, path); }, ELOOP},
    };
    for (const Reader& reader : readers)
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(reader.name) + ", " + kind.name);
            QFile::remove(reader.path);
            ASSERT_TRUE(kind.place(reader.path));
            std::optional<int> refused;
            const bool returned = test::returnsWithoutWaitingOnAPipe(reader.path, [&] {
                try {
                    reader.read();
                } catch (const FileError& error) {
                    refused = error.errnoValue();
                } catch (const std::exception&) {
                }
            });
            EXPECT_TRUE(returned);
            EXPECT_EQ(refused, kind.errnoValue);
            QFile::remove(reader.path);
        }
}

} // namespace

} // namespace ombrelo
