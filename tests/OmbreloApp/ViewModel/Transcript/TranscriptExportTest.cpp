/*
 * Drives the conversation export through the view model, then checks the status line and the bytes
 * left on disk. The fixture answers the save dialog with a callback that notes the proposed name
 * and returns whatever `chosen` holds at that moment. A test therefore fills the transcript and
 * `chosen` first, calls exportNow(), and reads the result afterwards. The files are real ones
 * below the harness roots, so links, permission bits and leftovers are judged as the file system
 * reports them.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Transcript/TranscriptExport.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

class TranscriptExportTest : public ::testing::Test {
public:
    void SetUp() override {
        // The lambda reads `chosen` through `this` at the time of the call, so a test can change
        // the answer between two exports without installing the callback again.
        h.platform.chooseExportFile = [this](const QString& proposed) {
            proposals << proposed;
            return chosen;
        };
        h.launchWithSessionFamilies();
    }
    ViewModelState& s() { return h.state(); }
    void exportNow() { h.viewModel->transcriptExport().exportConversationTranscript(); }

    test::ViewModelHarness h;
    QStringList proposals;
    // Starts without a value, which stands for a cancelled dialog.
    std::optional<QString> chosen;
};

TEST_F(TranscriptExportTest, NothingToExportOrALoadRunningIsRefusedBeforeAskingWhere) {
    exportNow();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("There is no conversation to export."));
    s().transcript.conversationTranscript = std::vector{fixture::entry(1, QStringLiteral("Hello"))};
    s().transcript.isConversationTranscriptLoading = true;
    exportNow();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Wait for the saved conversation to finish loading before exporting it."));
    s().transcript.isConversationTranscriptLoading = false;
    // The entry set above is still in memory here. Switching history off must give the same answer
    // as an empty transcript.
    s().setup.isConversationHistoryEnabled = false;
    exportNow();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("There is no conversation to export."));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    // Covers all three refusals at once: a single recorded proposal would mean the dialog opened
    // before the checks were done.
    EXPECT_TRUE(proposals.isEmpty());
}

TEST_F(TranscriptExportTest, TheChosenFileIsReplacedWholeAndNamedInTheMessage) {
    s().transcript.conversationTranscript = std::vector{fixture::entry(1, QStringLiteral("Hello"))};
    exportNow(); // cancelled
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^OmbriAI-Conversation-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.csv$")).match(proposals.front()).hasMatch())
        << proposals.front().toStdString();
    // Cancelling is not a failure, so the status line keeps its idle text.
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));

    chosen = h.roots.path() + QStringLiteral("/out/renamed.csv");
    // The old content is far longer than the export. If the file were overwritten from the start
    // without being cut, a tail of x would remain and the "xxxx" check below would catch it.
    test::writeBytes(*chosen, QByteArray(10000, 'x'));
    exportNow();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Conversation exported to renamed.csv."));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    const QByteArray written = test::readBytes(*chosen);
    // The three bytes are the UTF-8 byte order mark, which must come before any text.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(written.contains("Hello"));
    EXPECT_FALSE(written.contains("xxxx"));

    chosen = h.roots.path() + QStringLiteral("/out/renamed.csv/inside.csv"); // a file where a folder should be
    exportNow();
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("Could not export conversation: ")));
    // The failed export went through the path of the earlier good one, which must still hold its
    // rows.
    EXPECT_TRUE(test::readBytes(h.roots.path() + QStringLiteral("/out/renamed.csv")).contains("Hello"));
}

TEST_F(TranscriptExportTest, TheUsersFolderAndAReplacedFilesRightsStayAsTheyWere) {
    // The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
    // gives 0, which matches neither 0755 nor 0640, so a missing path fails the comparison.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    };
    s().transcript.conversationTranscript = std::vector{fixture::entry(1, QStringLiteral("Hello"))};
    const QString folder = h.roots.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Setting the mode explicitly keeps the starting point independent of the umask of the test
    // run.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    chosen = folder + QStringLiteral("/kept.csv");
    test::writeBytes(*chosen, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(*chosen).constData(), 0640), 0);

    exportNow();
    EXPECT_EQ(s().status.statusColor(), StatusColor::green) << s().status.statusMessage().toStdString();
    EXPECT_TRUE(test::readBytes(*chosen).contains("Hello"));
    EXPECT_EQ(mode(folder), 0755u) << "the chosen folder is the user's, never made private";
    EXPECT_EQ(mode(*chosen), 0640u);
    // Hidden entries are listed too, so a temporary file left beside the target would show up
    // here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("kept.csv")});
}

// A link planted at the chosen path is never followed, whether it points to a file or to nothing; and
// a half character (a lone surrogate) is written as U+FFFD, not lost or turned into "?".
TEST_F(TranscriptExportTest, ALinkAtTheChosenPathIsRefusedAndAHalfCharacterIsWrittenAsReplacement) {
    // 0xD800 is a high surrogate with no low one after it, so it has no UTF-8 form of its own. The
    // last check expects EF BF BD in its place, with the text on both sides kept.
    s().transcript.conversationTranscript =
        std::vector{fixture::entry(1, QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(" end"), QStringLiteral("ok"))};
    const QString home = h.roots.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/autostart")));
    test::writeBytes(home + QStringLiteral("/.bashrc"), "the user's own");
    const struct {
        const char* name;
        QString pointsTo;
    } links[] = {{"a link to an existing file", home + QStringLiteral("/.bashrc")}, {"a dangling link", home + QStringLiteral("/autostart/x.desktop")}};
    for (const auto& link : links) {
        // The pointer difference is the index in the array, giving planted-0.csv and
        // planted-1.csv, so the second link does not collide with the first.
        chosen = h.roots.path() + QStringLiteral("/planted-%1.csv").arg(&link - links);
        ASSERT_TRUE(QFile::link(link.pointsTo, *chosen));
        exportNow();
        EXPECT_EQ(s().status.statusColor(), StatusColor::red) << link.name;
        EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("Could not export conversation: "))) << link.name;
        // The link itself must survive as well: replacing it with a regular file would leave the
        // target alone but still fail here.
        EXPECT_EQ(QFileInfo(*chosen).symLinkTarget(), link.pointsTo) << link.name;
    }
    EXPECT_EQ(test::readBytes(home + QStringLiteral("/.bashrc")), QByteArray("the user's own"));
    // Writing through the dangling link would have created this file, since its folder exists.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/autostart/x.desktop")));

    // The same transcript goes to a plain path, which shows that the link, not the half character,
    // caused the refusals above.
    chosen = h.roots.path() + QStringLiteral("/fresh.csv");
    exportNow();
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_TRUE(test::readBytes(*chosen).contains("half \xEF\xBF\xBD end"));
}

} // namespace
