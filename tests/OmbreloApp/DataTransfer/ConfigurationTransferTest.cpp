/*
 * Drives the export and import of settings, profiles, templates and sessions against a fake host,
 * scripted panels and dialogs and a manual clock, with real files in a temporary folder. The
 * fixture wires these into one ConfigurationTransfer. A test scripts the answers first, runs an
 * operation to its end, and then compares the host's message, colour, busy history and ordered
 * list of calls. The fakes keep their state between operations, so a test that runs several clears
 * what it compares again. The password prompt and the proposed file names are tested without the
 * fixture.
 */
#include "DataTransferFakes.h"
#include "../../OmbreloCore/Archive/ArchiveFixtures.h"
#include "../../support/TestSupport.h"

#include "OmbreloApp/DataTransfer/ArchivePasswordPrompt.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Archive/PortableArchiveFile.h"
#include "Platform/Foundation/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ombrelo::test {

namespace {

const QString kRefusal = QStringLiteral("Stop the current Session before transferring settings.");
const QString kGoodPassword = QStringLiteral("correct horse battery");

// Keeps only the nine permission bits and drops the file type. A failed stat gives 0, which
// matches none of the modes expected here, so a missing file fails the comparison.
unsigned transferFileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so a missing export
// shows up as a failed decode or an empty document.
QByteArray transferReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// ASSERT_TRUE needs a function returning void and leaves only this helper, not the test that
// called it. The file is closed, and its bytes flushed, when the QFile goes out of scope.
void transferWrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would be seen.
// Subfolders are not listed, and sorting by name keeps comparisons stable.
QStringList transferFolderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Without a scripted answer the save panel, the open panel and the password prompt behave as if
// the user had cancelled, while the import confirmation is accepted unless confirms is set to
// false. A test therefore scripts only the steps it wants to get past.
class ConfigurationTransferTest : public ::testing::Test {
protected:
    ConfigurationTransferTest() {
        // The fakes already exist here, because default member initialisers run before the
        // constructor's body. The fixed local time gives the stamp 2025-03-01-142305 in the
        // proposed file names.
        clock->setNow(QDateTime(QDate(2025, 3, 1), QTime(14, 23, 5), Qt::LocalTime));
        host->live.profiles = archive::profiles(2);
        host->live.activeProfileID = host->live.profiles.front().id;
        // The overlay is on and placed left so that the export test can recognise these live
        // values in the decoded file.
        host->live.isConversationOverlayEnabled = true;
        host->live.conversationOverlayPosition = ConversationOverlayPosition::left;
        ConfigurationTransfer::Dependencies deps;
        deps.host = host;
        deps.panel = panel;
        deps.dialogs = dialogs;
        deps.clock = clock;
        transfer = std::make_unique<ConfigurationTransfer>(std::move(deps));
    }

    // The default is an empty template library, which is not the same as none: only nullopt leaves
    // templates out of the call. The result is true when the file was written, and false for a
    // refusal, a cancel or a failure.
    bool exportNow(bool sessions, bool encrypt, std::optional<OutcomeTemplateLibrary> templates = OutcomeTemplateLibrary{}) {
        return run(transfer->exportAppConfiguration(QStringLiteral("de"), sessions, encrypt, std::move(templates)));
    }
    // The fixture's previousTemplates go in with the call, since they are what a failed import has
    // to write back.
    std::optional<ImportedAppConfigurationPreferences> importNow() { return run(transfer->importAppConfiguration(previousTemplates)); }

    // Writes an export of the given document where the open panel will answer.
    QString exportFile(const AppConfigurationArchive& archive, const std::optional<QString>& password = std::nullopt) {
        // Encoded first and then encrypted as a whole, so the password wraps the complete
        // document. The path is the same for repeated calls, so a later export in one test
        // replaces the earlier one.
        QByteArray bytes = AppConfigurationArchiveCodec::encode(archive);
        if (password) bytes = EncryptedPortableArchiveCodec::encrypt(bytes, *password);
        const QString path = folder.filePath(QStringLiteral("incoming.json"));
        transferWrite(path, bytes);
        panel->openAnswer = path;
        return path;
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeDataTransferHost> host = std::make_shared<FakeDataTransferHost>();
    std::shared_ptr<ScriptedSavePanel> panel = std::make_shared<ScriptedSavePanel>();
    std::shared_ptr<ScriptedDataTransferDialogs> dialogs = std::make_shared<ScriptedDataTransferDialogs>();
    // Declared after the fakes, so it is destroyed before the fixture lets go of them.
    std::unique_ptr<ConfigurationTransfer> transfer;
    OutcomeTemplateLibrary previousTemplates = archive::templates(1);
};

} // namespace

TEST(ArchivePasswordPromptTest, RulesCountCharactersAsTheUserSeesThem) {
    // Three code points, a woman, a joiner and a laptop, take five UTF-16 units. Ten of these
    // emoji are 50 units long but ten characters to the user, exactly the minimum.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); // one woman technologist
    const QString composed = QString::fromUtf8("caf\xC3\xA9-passw0rd");
    // Here the accent is a separate combining mark, so this string has 14 UTF-16 units against 13
    // in the composed one. A plain comparison of the two would report a mismatch.
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81-passw0rd");
    struct Case {
        const char* what;
        QString password;
        QString confirmation;
        bool confirming;
        std::optional<QString> problem;
    } cases[] = {
        {"nine characters", QStringLiteral("123456789"), QStringLiteral("123456789"), true, QStringLiteral("Use a password with at least 10 characters.")},
        {"ten characters", QStringLiteral("1234567890"), QStringLiteral("1234567890"), true, std::nullopt},
        {"256 characters", QString(256, u'x'), QString(256, u'x'), true, std::nullopt},
        {"257 characters", QString(257, u'x'), QString(257, u'x'), true, QStringLiteral("The password must not exceed 256 characters.")},
        {"ten emoji", emoji.repeated(10), emoji.repeated(10), true, std::nullopt},
        {"length before the match", QStringLiteral("short"), QStringLiteral("other"), true, QStringLiteral("Use a password with at least 10 characters.")},
        {"differing confirmation", QStringLiteral("1234567890"), QStringLiteral("1234567891"), true, QStringLiteral("Passwords do not match.")},
        {"another normalisation form matches", composed, decomposed, true, std::nullopt},
        {"a trailing space counts", QStringLiteral("123456789 "), QStringLiteral("123456789"), true, QStringLiteral("Passwords do not match.")},
        {"no confirmation when unlocking", QStringLiteral("1234567890"), QString(), false, std::nullopt},
    };
    // The row with the trailing space has ten characters, so it passes the length rule and fails
    // only on the match; trimming would have left two equal strings of nine. When both rules are
    // broken, the length is reported. Without confirming, the second field is ignored, or the
    // empty one would count as a mismatch.
    for (const Case& c : cases) EXPECT_EQ(ArchivePasswordPrompt::problem({c.password, c.confirmation}, c.confirming), c.problem) << c.what;
}

TEST(ArchivePasswordPromptTest, AsksAgainWithTheReasonUntilTheRulesHoldOrTheUserCancels) {
    ScriptedDataTransferDialogs dialogs;
    // The first entry breaks the length rule, the second the match, and the third holds. That
    // gives three prompts, with the second and third carrying the reason for the refusal before
    // them.
    dialogs.passwords = {ArchivePasswordEntry{QStringLiteral("short"), QStringLiteral("short")},
                         ArchivePasswordEntry{QStringLiteral("1234567890"), QStringLiteral("0987654321")},
                         ArchivePasswordEntry{QStringLiteral(" 1234567890 "), QStringLiteral(" 1234567890 ")}};
    // The outer spaces come back untouched. They belong to the password, and a trimmed copy would
    // later fail to open the file.
    EXPECT_EQ(ArchivePasswordPrompt::ask(dialogs, true, InterfaceLanguageManager::shared()), QStringLiteral(" 1234567890 "));
    ASSERT_EQ(dialogs.shownPrompts.size(), 3u);
    EXPECT_EQ(dialogs.shownPrompts[0].informativeText, QStringLiteral("Use at least 10 characters. OmbriAI cannot recover a forgotten password."));
    EXPECT_EQ(dialogs.shownPrompts[1].informativeText, QStringLiteral("Use at least 10 characters. OmbriAI cannot recover a forgotten password.\n\n"
                                                                      "Use a password with at least 10 characters."));
    EXPECT_TRUE(dialogs.shownPrompts[2].informativeText.endsWith(QStringLiteral("\n\nPasswords do not match.")));
    EXPECT_EQ(dialogs.shownPrompts[0].title, QStringLiteral("Protect this export"));
    EXPECT_EQ(dialogs.shownPrompts[0].defaultButtonTitle, QStringLiteral("Continue"));

    // Nothing is scripted, so the first prompt is cancelled: ask() gives nullopt after one prompt
    // instead of repeating it.
    ScriptedDataTransferDialogs unlocking;
    EXPECT_EQ(ArchivePasswordPrompt::ask(unlocking, false, InterfaceLanguageManager::shared()), std::nullopt);
    ASSERT_EQ(unlocking.shownPrompts.size(), 1u);
    EXPECT_FALSE(unlocking.shownPrompts[0].confirming);
    EXPECT_EQ(unlocking.shownPrompts[0].title, QStringLiteral("Unlock encrypted export"));
    EXPECT_EQ(unlocking.shownPrompts[0].defaultButtonTitle, QStringLiteral("Unlock"));
}

TEST(ConfigurationTransferNames, ProposedNamesAndTheirTimeStamp) {
    const QDateTime at(QDate(2025, 3, 1), QTime(14, 23, 5), Qt::LocalTime);
    EXPECT_EQ(ConfigurationTransfer::proposedExportFileName(at, false, false), QStringLiteral("OmbriAI-Settings-2025-03-01-142305.ombriai.json"));
    EXPECT_EQ(ConfigurationTransfer::proposedExportFileName(at, true, true), QStringLiteral("OmbriAI-Data-2025-03-01-142305.ombriai.encrypted.json"));
    // The milliseconds are cut off, not rounded. Rounding 23:59:59.999 up would move the stamp
    // into the next day and year.
    const QDateTime lastSecond(QDate(2025, 12, 31), QTime(23, 59, 59, 999), Qt::LocalTime);
    EXPECT_EQ(ConfigurationTransfer::exportFileTimestamp(lastSecond), QStringLiteral("2025-12-31-235959"));
}

TEST_F(ConfigurationTransferTest, RefusalAndCancellationsLeaveEverythingAsItWas) {
    host->canEdit = false;
    EXPECT_FALSE(exportNow(true, true));
    EXPECT_EQ(host->message, kRefusal);
    EXPECT_EQ(host->color, StatusColor::orange);
    // The refusal comes before a prompt or panel is shown, so the user does not type a password
    // for an export that cannot happen.
    EXPECT_TRUE(dialogs->shownPrompts.empty());
    EXPECT_TRUE(panel->requests.empty());
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_TRUE(panel->openRequests.empty());

    host->canEdit = true;
    // A known message in a colour of its own: if a cancelled operation wrote to the status line,
    // the comparisons below would show it.
    host->setStatus(StatusColor::blue, QStringLiteral("Earlier news"));
    // The password is asked for before the save panel, so cancelling it leaves the list of panel
    // requests empty.
    EXPECT_FALSE(exportNow(false, true)); // the password prompt is cancelled
    EXPECT_TRUE(panel->requests.empty());
    dialogs->passwords = {ArchivePasswordEntry{kGoodPassword, kGoodPassword}};
    EXPECT_FALSE(exportNow(true, true)); // the save panel is cancelled
    // One request, from the second attempt only, as the first ended at its prompt. The name says
    // Data because sessions are included, and encrypted because a password was given.
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_EQ(panel->requests[0].proposedName, QStringLiteral("OmbriAI-Data-2025-03-01-142305.ombriai.encrypted.json"));
    EXPECT_EQ(panel->requests[0].fileExtension, QStringLiteral("json"));
    EXPECT_EQ(host->message, QStringLiteral("Earlier news"));
    // Busy is not switched on while the user is still choosing, so a cancel has nothing to switch
    // off. The empty call list at the end shows the same for flushing and loading.
    EXPECT_TRUE(host->busyHistory.empty());
    EXPECT_EQ(importNow(), std::nullopt); // the open panel is cancelled
    EXPECT_EQ(panel->openRequests.at(0).fileExtension, QStringLiteral("json"));
    EXPECT_EQ(host->message, QStringLiteral("Earlier news"));
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(ConfigurationTransferTest, ExportWritesAPrivateFileThatDecodesToTheLiveState) {
    const QString target = folder.filePath(QStringLiteral("export.json"));
    // An older file with mode 0644 stands at the target. The export has to replace its content and
    // also narrow the mode to 0600, which merely writing into the existing file would not do.
    transferWrite(target, "older, readable by everyone");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    panel->answer = target;
    host->savedSessions = archive::sessions(2);

    ASSERT_TRUE(exportNow(true, false, archive::templates(2)));
    EXPECT_EQ(host->color, StatusColor::green);
    EXPECT_EQ(host->message, QStringLiteral("Export settings, profiles, and sessions: export.json"));
    EXPECT_EQ(host->busyHistory, (std::vector<bool>{true, false}));
    // Pending review and transcript edits are flushed before the sessions are loaded. In another
    // order the file could miss the latest edits.
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("flush-reviews"), QStringLiteral("flush-transcript"), QStringLiteral("load-sessions")}));
    EXPECT_EQ(transferFileMode(target), 0600u);
    EXPECT_EQ(transferFileMode(folder.path()), 0755u) << "the user's folder keeps its own mode";
    EXPECT_EQ(transferFolderEntries(folder.path()), QStringList{QStringLiteral("export.json")}) << "no temporary file is left";

    const AppConfigurationArchive read = AppConfigurationArchiveCodec::decode(transferReadAll(target));
    // With sessions the document is written as schema 4; the next test shows that settings alone
    // stay at schema 2.
    EXPECT_EQ(read.schemaVersion, 4);
    EXPECT_EQ(read.settings.interfaceLanguage, QStringLiteral("de"));
    EXPECT_TRUE(read.settings.isConversationHistoryEnabled);
    EXPECT_TRUE(read.settings.isConversationOverlayEnabled);
    EXPECT_EQ(read.settings.conversationOverlayPosition, ConversationOverlayPosition::left);
    EXPECT_EQ(read.activeProfileID, host->live.activeProfileID);
    ASSERT_TRUE(read.sessions.has_value());
    EXPECT_EQ(read.sessions->size(), 2u);
    // The sessions are compared after the round trip through the codec, so a value lost in
    // encoding would show here as well as a wrong count.
    EXPECT_EQ(read.conversationSessionSnapshots(), host->savedSessions);
    ASSERT_TRUE(read.outcomeTemplates.has_value());
}

TEST_F(ConfigurationTransferTest, ExportWithoutSessionsOrTemplatesAndWithAnEmptySessionList) {
    const QString target = folder.filePath(QStringLiteral("settings.json"));
    panel->answer = target;
    ASSERT_TRUE(exportNow(false, false, std::nullopt));
    QJsonObject document = QJsonDocument::fromJson(transferReadAll(target)).object();
    EXPECT_EQ(document.value(QStringLiteral("schema_version")).toInt(), 2);
    EXPECT_FALSE(document.contains(QStringLiteral("sessions")));
    // Sessions that were not asked for are not loaded either, so the smaller export does not
    // depend on the session store.
    EXPECT_FALSE(host->calls.contains(QStringLiteral("load-sessions")));

    // The host has no saved sessions now. Asking for them must still write an empty array and
    // schema 4, so that a reader can tell an empty list from sessions that were left out.
    ASSERT_TRUE(exportNow(true, false, std::nullopt));
    document = QJsonDocument::fromJson(transferReadAll(target)).object();
    EXPECT_EQ(document.value(QStringLiteral("schema_version")).toInt(), 4);
    EXPECT_TRUE(document.value(QStringLiteral("sessions")).isArray());
    EXPECT_TRUE(document.value(QStringLiteral("sessions")).toArray().isEmpty());
}

TEST_F(ConfigurationTransferTest, ReviewEditsAreFlushedFirstAndAFailedFlushStopsTheExport) {
    const QString target = folder.filePath(QStringLiteral("export.json"));
    panel->answer = target;
    host->reviewsFlush = false;
    EXPECT_FALSE(exportNow(true, false));
    // The export stops at the first flush: the transcript is not flushed, no sessions are loaded
    // and no file is created. The fake sets no status here, so the red message comes from the
    // transfer itself.
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("flush-reviews")});
    EXPECT_EQ(host->color, StatusColor::red);
    EXPECT_TRUE(host->message.startsWith(QStringLiteral("Export settings, profiles, and sessions: ")));
    EXPECT_FALSE(host->busy);
    EXPECT_FALSE(QFile::exists(target));

    // The flush's own report stays when it gave one.
    host->calls.clear();
    // This time the flush fails after setting a status of its own. The transfer must not cover the
    // precise cause with its general message.
    host->duringReviewFlush = [this] { host->setStatus(StatusColor::red, QStringLiteral("Review could not be saved: disk full")); };
    EXPECT_FALSE(exportNow(true, false));
    EXPECT_EQ(host->message, QStringLiteral("Review could not be saved: disk full"));
}

TEST_F(ConfigurationTransferTest, FailedExportsReportTheirCauseAndLeaveNoFile) {
    // A document beyond the codec's limit for a settings-only file.
    const QString target = folder.filePath(QStringLiteral("big.json"));
    panel->answer = target;
    // Two profiles with 1,200,000 characters each make at least 2.4 million bytes of notes, enough
    // to pass the limit for a file without sessions.
    for (ConversationProfile& profile : host->live.profiles) profile.conversationContextNote = QString(1'200'000, u'n');
    EXPECT_FALSE(exportNow(false, false, std::nullopt));
    EXPECT_EQ(host->color, StatusColor::red);
    EXPECT_EQ(host->message, QStringLiteral("Export settings and profiles: The selected file is too large to be a valid OmbriAI export."));
    EXPECT_FALSE(host->busy);
    // The folder was empty before, so this rules out both a partial target and a leftover
    // temporary file.
    EXPECT_TRUE(transferFolderEntries(folder.path()).isEmpty());

    // A transcript that cannot be flushed.
    host->live.profiles = archive::profiles(1);
    // The active id has to belong to the replaced list of profiles. The small list also takes the
    // size failure away, so the next error can only come from the transcript.
    host->live.activeProfileID = host->live.profiles.front().id;
    host->transcriptFlushFailure = QStringLiteral("transcript disk full");
    EXPECT_FALSE(exportNow(false, false));
    EXPECT_EQ(host->message, QStringLiteral("Export settings and profiles: transcript disk full"));

    // A folder that does not exist.
    host->transcriptFlushFailure.reset();
    // The parent folder is absent, so the write itself fails after the document has been built,
    // and busy still has to be switched off.
    panel->answer = folder.filePath(QStringLiteral("missing/out.json"));
    EXPECT_FALSE(exportNow(false, false));
    EXPECT_EQ(host->color, StatusColor::red);
    EXPECT_FALSE(host->busy);
}

// A link planted at the chosen path is never followed (to a file or to nothing); a half character in
// the user's data (a lone surrogate) goes out as U+FFFD, so the file still imports.
TEST_F(ConfigurationTransferTest, AnExportRefusesALinkAndCarriesAHalfCharacterSoTheFileImports) {
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/autostart")));
    transferWrite(home + QStringLiteral("/.bashrc"), "the user's own");
    const struct {
        const char* name;
        QString pointsTo;
    } links[] = {{"a link to an existing file", home + QStringLiteral("/.bashrc")}, {"a dangling link", home + QStringLiteral("/autostart/x.desktop")}};
    for (const auto& link : links) {
        // Subtracting the array's start from the element's address gives its index, so the links
        // are named planted-0.json and planted-1.json.
        const QString chosen = folder.filePath(QStringLiteral("planted-%1.json").arg(&link - links));
        ASSERT_TRUE(QFile::link(link.pointsTo, chosen));
        panel->answer = chosen;
        EXPECT_FALSE(exportNow(false, false)) << link.name;
        EXPECT_EQ(host->color, StatusColor::red) << link.name;
        // The link still points where it did, so the export neither wrote through it nor replaced
        // it with a regular file.
        EXPECT_EQ(QFileInfo(chosen).symLinkTarget(), link.pointsTo) << link.name;
    }
    EXPECT_EQ(transferReadAll(home + QStringLiteral("/.bashrc")), QByteArray("the user's own"));
    // Writing through the dangling link would have created this file in the autostart folder.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/autostart/x.desktop")));

    // 0xDC00 is the second half of a surrogate pair, here without its first half. UTF-8 has no
    // form for it, so one U+FFFD takes its place and the text around it is kept.
    host->live.profiles.front().conversationContextNote = QStringLiteral("half ") + QChar(0xDC00) + QStringLiteral(" end");
    const QString target = folder.filePath(QStringLiteral("half.json"));
    panel->answer = target;
    ASSERT_TRUE(exportNow(false, false));
    const AppConfigurationArchive read = AppConfigurationArchiveCodec::decode(transferReadAll(target));
    EXPECT_EQ(read.conversationProfileLibrary().profiles.front().conversationContextNote, QStringLiteral("half \uFFFD end"));
}

TEST_F(ConfigurationTransferTest, ProtectedExportOfTheLargestLibraryOpensWithThePasswordInAnotherForm) {
    const QString target = folder.filePath(QStringLiteral("sealed.json"));
    panel->answer = target;
    // The literal is split before the letter e because a hex escape takes in as many hex digits as
    // follow: \x9Fe would be read as one oversized value.
    const QString composed = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    ASSERT_NE(composed, decomposed);
    // The password is entered composed and confirmed decomposed. The prompt has to accept the
    // pair, and the file has to open with either form.
    dialogs->passwords = {ArchivePasswordEntry{composed, decomposed}};
    host->live.profiles = archive::profiles(30);
    // The last profile is active, so an import that fell back to the first one would fail the id
    // comparison below.
    host->live.activeProfileID = host->live.profiles.back().id;
    ASSERT_TRUE(exportNow(false, true, archive::templates(30)));
    const QByteArray sealed = transferReadAll(target);
    ASSERT_TRUE(EncryptedPortableArchiveCodec::isEncryptedEnvelope(sealed));

    // Imported back with the password typed decomposed.
    panel->openAnswer = target;
    // When unlocking, the confirmation is not compared, so it can stay empty.
    dialogs->passwords = {ArchivePasswordEntry{decomposed, QString()}};
    const std::optional<ImportedAppConfigurationPreferences> result = importNow();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(host->profilesFile->profiles.size(), 30u);
    EXPECT_EQ(host->profilesFile->activeProfileID, host->live.activeProfileID);
    ASSERT_TRUE(result->outcomeTemplates.has_value());
    EXPECT_EQ(result->outcomeTemplates->customTemplates.size(), 30u);
}

TEST_F(ConfigurationTransferTest, ImportAppliesTheFileAndSaysWhatItAdded) {
    // One of the two sessions in the file is already in the local store. It is kept and not
    // replaced, so the message counts one session imported and one kept.
    host->sessionStore = {archive::session(2).record.id};
    const AppConfigurationArchive archive = archive::library(3, 1, 2);
    exportFile(archive);

    const std::optional<ImportedAppConfigurationPreferences> result = importNow();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->interfaceLanguage, archive.settings.interfaceLanguage);
    EXPECT_EQ(result->outcomeTemplates, archive.outcomeTemplateLibrary());
    EXPECT_EQ(host->color, StatusColor::green);
    EXPECT_EQ(host->message, QStringLiteral("Imported 3 profiles and 1 session. 1 matching local session was kept. incoming.json"));
    const ConversationProfileLibrary imported = archive.conversationProfileLibrary();
    // The host logs the applied profile by name, so the name is looked up through the file's
    // active id. This checks that the file's active profile is the one applied.
    QString activeName;
    for (const ConversationProfile& profile : imported.profiles)
        if (profile.id == imported.activeProfileID) activeName = profile.name;
    // The order matters: pending edits are flushed before something is replaced, and the three
    // stores are written before the live state is applied. A write that fails therefore leaves the
    // running app on its old settings.
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("flush-reviews"), QStringLiteral("cancel-transcript-load"), QStringLiteral("flush-transcript"),
                                        QStringLiteral("save-profiles"), QStringLiteral("save-templates"), QStringLiteral("import-sessions:2"),
                                        QStringLiteral("apply:") + activeName, QStringLiteral("refresh:3")}));
    EXPECT_EQ(host->profilesFile, imported);
    EXPECT_EQ(host->busyHistory, (std::vector<bool>{true, false}));
    ASSERT_EQ(dialogs->confirmations.size(), 1);
    // Two blank lines separate three paragraphs. A file without sessions has only one such break,
    // as the next test checks.
    EXPECT_EQ(dialogs->confirmations[0].count(QStringLiteral("\n\n")), 2);
    EXPECT_TRUE(dialogs->confirmations[0].contains(QStringLiteral("This file includes 2 conversation sessions")));
    EXPECT_TRUE(dialogs->shownPrompts.empty()) << "a plain file asks for no password";
}

TEST_F(ConfigurationTransferTest, ImportWithoutSessionsOrTemplatesTouchesNeitherStore) {
    // The missing templates and sessions are nullopt, not empty lists, so the import must skip
    // both stores instead of saving nothing over what is there.
    exportFile(archive::library(1, std::nullopt, std::nullopt));
    ASSERT_TRUE(importNow().has_value());
    EXPECT_FALSE(host->calls.contains(QStringLiteral("save-templates")));
    EXPECT_FALSE(std::any_of(host->calls.begin(), host->calls.end(), [](const QString& c) { return c.startsWith(QStringLiteral("import-sessions")); }));
    EXPECT_EQ(host->message, QStringLiteral("Imported 1 profile. No conversation sessions were included. incoming.json"));
    EXPECT_EQ(dialogs->confirmations[0].count(QStringLiteral("\n\n")), 1);
}

TEST_F(ConfigurationTransferTest, HostileTruncatedOrForeignFilesEndInTheirErrorAndChangeNothing) {
    // Cases are derived from one valid document, so the changed format name or schema number is
    // the only thing wrong with those two.
    const QByteArray good = AppConfigurationArchiveCodec::encode(archive::library(2, 1, 1));
    QJsonObject foreign = QJsonDocument::fromJson(good).object();
    foreign.insert(QStringLiteral("format"), QStringLiteral("someone_else"));
    QJsonObject future = QJsonDocument::fromJson(good).object();
    future.insert(QStringLiteral("schema_version"), 7);
    // 100,000 opening brackets and no closing one: the parser has to give up with an error however
    // deep the nesting goes.
    QByteArray nested(100'000, '[');
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected; // the end of the red message; empty: any
    } cases[] = {
        {"truncated", good.left(good.size() / 2), QString()},
        {"empty", QByteArray(), QString()},
        {"not JSON", QByteArray("\x89PNG\r\n\x1a\n binary"), QString()},
        {"foreign format", QJsonDocument(foreign).toJson(), QStringLiteral("This is not a OmbriAI data export.")},
        {"newer schema", QJsonDocument(future).toJson(), QStringLiteral("The export file uses schema 7. Update OmbriAI before importing it.")},
        {"deeply nested", nested, QString()},
        {"changed envelope", [&] {
             QJsonObject sealed = QJsonDocument::fromJson(EncryptedPortableArchiveCodec::encrypt(good, kGoodPassword)).object();
             QString payload = sealed.value(QStringLiteral("sealed_payload")).toString();
             const qsizetype middle = payload.size() / 2;
             // An A becomes B and anything else becomes A, so the character really changes. The
             // envelope is still well-formed JSON of the same length, and the error has to come
             // from opening the payload.
             payload[middle] = payload[middle] == u'A' ? u'B' : u'A';
             sealed.insert(QStringLiteral("sealed_payload"), payload);
             return QJsonDocument(sealed).toJson();
         }(),
         QString()},
    };
    for (const Case& c : cases) {
        host->calls.clear();
        const QString path = folder.filePath(QStringLiteral("hostile.json"));
        transferWrite(path, c.bytes);
        panel->openAnswer = path;
        // Only the changed envelope needs the password. Without it that case would end as a
        // cancelled prompt, which leaves no red message.
        dialogs->passwords = {ArchivePasswordEntry{kGoodPassword, QString()}};
        EXPECT_EQ(importNow(), std::nullopt) << c.what;
        EXPECT_EQ(host->color, StatusColor::red) << c.what;
        EXPECT_TRUE(host->message.startsWith(QStringLiteral("Import OmbriAI data: "))) << c.what << host->message.toStdString();
        // The other cases leave the wording open and check only the common start of the message.
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(host->message.endsWith(c.expected)) << c.what << host->message.toStdString();
        }
        // Only the review flush has run. The file is decoded before the transcript is touched or a
        // store is written, so a bad file leaves nothing to undo.
        EXPECT_EQ(host->calls, QStringList{QStringLiteral("flush-reviews")}) << c.what;
        EXPECT_FALSE(host->busy) << c.what;
        EXPECT_FALSE(host->profilesFile.has_value()) << c.what;
    }
}

TEST_F(ConfigurationTransferTest, AFileLargerThanTheLimitIsNotRead) {
    const QString path = folder.filePath(QStringLiteral("huge.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize() gives the file its length, one byte over the limit, without writing that much data.
    // The message below has to name the size, as a decoding error would mean that the content was
    // looked at.
    ASSERT_TRUE(file.resize(PortableArchiveFile::maximumByteCount + 1));
    file.close();
    panel->openAnswer = path;
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_EQ(host->message, QStringLiteral("Import OmbriAI data: The selected file is too large to be a valid OmbriAI export."));
}

TEST_F(ConfigurationTransferTest, WrongPasswordFailsAndCancelsPutTheStatusLineBack) {
    exportFile(archive::library(1, std::nullopt, 1), kGoodPassword);
    // A wrong password is a failure and turns the line red, in contrast to the cancels below,
    // which must look as if nothing had happened.
    dialogs->passwords = {ArchivePasswordEntry{QStringLiteral("wrong password"), QString()}};
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_EQ(host->color, StatusColor::red);
    EXPECT_TRUE(host->message.startsWith(QStringLiteral("Import OmbriAI data: ")));

    // The user can cancel in two places after choosing the file: at the password prompt, or at the
    // confirmation once the file has been opened.
    for (const bool atPassword : {true, false}) {
        host->setStatus(StatusColor::blue, QStringLiteral("Earlier news"));
        host->calls.clear();
        if (atPassword) {
            dialogs->passwords.clear();
        } else {
            dialogs->passwords = {ArchivePasswordEntry{kGoodPassword, QString()}};
            dialogs->confirms = false;
        }
        EXPECT_EQ(importNow(), std::nullopt);
        EXPECT_EQ(host->message, QStringLiteral("Earlier news")) << atPassword;
        EXPECT_EQ(host->color, StatusColor::blue);
        EXPECT_FALSE(host->busy);
        // Unlike a cancelled open panel, these cancels come after the review flush. The flush
        // stays, but no later step has run.
        EXPECT_EQ(host->calls, QStringList{QStringLiteral("flush-reviews")});
    }
}

TEST_F(ConfigurationTransferTest, FailedWritesRestoreWhatWasReplacedAndSayWhenTheyCannot) {
    // This is the library that a restore has to write, built from the live profiles, since the
    // fake's profile file is still unset.
    const ConversationProfileLibrary before{1, host->live.activeProfileID, host->live.profiles};
    exportFile(archive::library(2, 1, 3));

    // The template write fails: profiles and templates are written back, no session is added.
    host->templateSaveFailures = 1;
    // The single failure is used up by the file's own library, so the second save, which restores
    // the previous templates, succeeds. Sessions come after templates in the import, so none has
    // been added.
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_EQ(host->message, QStringLiteral("Import OmbriAI data: templates disk full"));
    EXPECT_EQ(host->profilesFile, before);
    EXPECT_EQ(host->templatesFile, previousTemplates.normalized());
    EXPECT_TRUE(host->sessionStore.empty());
    EXPECT_FALSE(host->busy);

    // The session import fails: the profiles go back and no session stays.
    host->calls.clear();
    host->sessionImportFailure = QStringLiteral("sessions disk full");
    // The file still holds the result of the first restore. Without this reset the comparison
    // below would pass even if nothing were restored this time.
    host->profilesFile.reset();
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_EQ(host->message, QStringLiteral("Import OmbriAI data: sessions disk full"));
    EXPECT_EQ(host->profilesFile, before);

    // A restore that fails is said, after the failure that started it.
    host->calls.clear();
    host->templateSaveFailures = 2; // the file's library and then the restore
    // With the session failure gone, the template save is again the first step to fail, and its
    // second failure then hits the restore. The message therefore names the same cause twice.
    host->sessionImportFailure.reset();
    EXPECT_EQ(importNow(), std::nullopt);
    EXPECT_EQ(host->message, QStringLiteral("Import OmbriAI data: templates disk full The previous profiles or templates could not be restored: "
                                            "templates disk full"));
    EXPECT_EQ(host->color, StatusColor::red);
}

TEST_F(ConfigurationTransferTest, ARefreshFailureWarnsButStillHandsBackTheResult) {
    exportFile(archive::library(1, 1, 1));
    // The refresh comes last, when the stores are already written, so its failure is an orange
    // warning and not a red error. The result still goes back so that the caller can apply the
    // language and templates.
    host->refreshFailure = QStringLiteral("index unreadable");
    const std::optional<ImportedAppConfigurationPreferences> result = importNow();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->outcomeTemplates.has_value());
    EXPECT_EQ(host->color, StatusColor::orange);
    EXPECT_EQ(host->message, QStringLiteral("Settings were imported, but saved sessions could not be refreshed: index unreadable"));
    EXPECT_FALSE(host->busy);
}

TEST_F(ConfigurationTransferTest, AViewModelGoneMidImportIsNeverTouchedAgain) {
    exportFile(archive::library(1, std::nullopt, std::nullopt));
    // The owner ends inside the first host call of the import, so what follows has to stop before
    // it sets busy or saves profiles.
    host->duringReviewFlush = [this] { host->owner.end(); };
    QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> importing = transfer->importAppConfiguration(previousTemplates);
    bool ended = false;
    // The task and the flag are passed as parameters because a coroutine keeps those in its frame.
    // Captures would live in the lambda object, which is gone at the end of this statement while
    // the coroutine may still be waiting.
    [](QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> task, bool& done) -> QCoro::Task<> {
        try {
            (void)co_await std::move(task);
        } catch (...) {
        }
        // Reached whether the import returned or threw, so the wait below does not depend on how
        // it ended.
        done = true;
    }(std::move(importing), ended);
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(host->busyHistory.empty());
    EXPECT_FALSE(host->profilesFile.has_value());
}

} // namespace ombrelo::test
