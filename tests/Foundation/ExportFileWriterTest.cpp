/*
 * Runs ExportFileWriter::write on real files in temporary folders and checks both what it wrote
 * and what it left alone. The main test is a table: each case plants something at the target, the
 * write runs once per access mode, and the errno of a thrown FileError, or 0, is compared with the
 * expected refusal. Small helpers read bytes, mode bits and link status from the file system
 * itself, so the results do not rest on the writer's own account. A second test covers targets
 * whose parent cannot serve as a folder.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/ExportFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrelo;

namespace {

using Access = ExportFileWriter::Access;

// Encodes the name as QFile does, so that chmod, lstat, symlink and chown reach the same file as
// the Qt calls.
QByteArray exportTestPath(const QString& path) { return QFile::encodeName(path); }

// A file that cannot be opened reads as a marker text, so a before-and-after comparison also
// notices one that appears or vanishes.
QByteArray exportTestRead(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The mode is set by chmod after the write because the umask cuts the mode of a newly created
// file. A failed ASSERT leaves only this helper, not the calling test.
void exportTestWrite(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(exportTestPath(path).constData(), mode), 0);
}

// lstat describes a link itself and not its destination. The mask 07777 keeps the sticky bit
// beside the nine permission bits, and 0 stands for a path that could not be examined.
unsigned exportTestMode(const QString& path) {
    struct stat st {};
    return ::lstat(exportTestPath(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

bool exportTestIsLink(const QString& path) {
    struct stat st {};
    return ::lstat(exportTestPath(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The process's umask, read without changing it.
mode_t exportTestUmask() {
    // The umask call reports the mask only by replacing it, so the value is taken from the Linux
    // status file, where it is written in octal. If the file or the line is missing, 022 is
    // assumed.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

} // namespace

// What the chosen path holds decides: nothing or a regular file of the user's is written; a link (to a
// file or to nothing), a folder or another user's file is refused and left exactly as it was, with no
// file created through the link and no temporary file left behind. A new file has the mode the user's
// umask gives (owner-only for a data export), a replaced one keeps its own.
TEST(ExportFileWriter, WritesOnlyANewFileOrARegularFileOfTheUsersOwnAndNeverFollowsALink) {
    struct Case {
        const char* name;
        // Gets the target path and a separate folder that plays the user's home, where the links
        // point.
        std::function<void(const QString& target, const QString& elsewhere)> plant;
        int refusal; // 0: written
        // Used only with Access::userDefault; an owner-only export is expected to have 0600
        // whatever was there before.
        unsigned userDefaultMode; // 0: the umask's mode for a new file
    };
    const Case cases[] = {
        {"nothing there", [](const QString&, const QString&) {}, 0, 0},
        {"a file of the user's", [](const QString& target, const QString&) { exportTestWrite(target, "older", 0640); }, 0, 0640},
        {"a link to the user's existing file",
         [](const QString& target, const QString& elsewhere) {
             exportTestWrite(elsewhere + QStringLiteral("/.bashrc"), "the user's own", 0644);
             ASSERT_EQ(::symlink(exportTestPath(elsewhere + QStringLiteral("/.bashrc")).constData(), exportTestPath(target).constData()), 0);
         },
         ELOOP, 0},
        {"a dangling link",
         [](const QString& target, const QString& elsewhere) {
             // The folder for the link's destination is made as well, so a writer that followed
             // the link could really create x.desktop. Without it such a write would fail for lack
             // of a folder and the case would prove nothing.
             ASSERT_EQ(::symlink(exportTestPath(elsewhere + QStringLiteral("/autostart/x.desktop")).constData(), exportTestPath(target).constData()), 0);
             ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/autostart")));
         },
         ELOOP, 0},
        {"a folder", [](const QString& target, const QString&) { ASSERT_TRUE(QDir().mkpath(target)); }, EISDIR, 0},
        {"another user's file",
         [](const QString& target, const QString&) {
             exportTestWrite(target, "someone else's", 0666);
             // Giving a file to another user takes root; for anyone else the loop below skips this
             // case.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(exportTestPath(target).constData(), 65534, 65534), 0);
             }
         },
         EPERM, 0},
    };
    // With a umask of 022 this is 0666 & ~022 = 0644.
    const unsigned newFileMode = 0666u & ~static_cast<unsigned>(exportTestUmask());
    for (const Access access : {Access::ownerOnly, Access::userDefault}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (access == Access::ownerOnly ? ", owner only" : ", user default");
            if (c.refusal == EPERM && ::geteuid() != 0) continue; // another user's file needs root to make
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString shared = dir.filePath(QStringLiteral("shared"));
            const QString elsewhere = dir.filePath(QStringLiteral("home"));
            ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(elsewhere));
            ASSERT_EQ(::chmod(exportTestPath(shared).constData(), 01777), 0); // a shared sticky folder
            const QString target = shared + QStringLiteral("/export.csv");
            c.plant(target, elsewhere);
            // Taken after planting and before the write, so a difference later can only come from
            // the write. Hidden is needed to list .bashrc.
            const auto homeBefore = QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            const QByteArray linkedBefore = exportTestRead(elsewhere + QStringLiteral("/.bashrc"));

            // Stays 0 when the write returns normally; an exception of another type ends the test
            // as a failure.
            int refusal = 0;
            try {
                ExportFileWriter::write(target, "exported", access);
            } catch (const FileError& e) {
                refusal = e.errnoValue();
            }
            EXPECT_EQ(refusal, c.refusal) << name;
            EXPECT_EQ(exportTestMode(shared), 01777u) << name << ": the folder keeps its mode";
            EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), homeBefore) << name;
            EXPECT_EQ(exportTestRead(elsewhere + QStringLiteral("/.bashrc")), linkedBefore) << name;
            // The listing of the home folder does not descend into autostart, so a file created
            // there through the link needs its own check.
            EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/autostart/x.desktop"))) << name;
            // Without QDir::System, Qt leaves a dangling link out of the listing and that case
            // would seem empty.
            EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("export.csv")})
                << name << ": no temporary file is left";
            if (c.refusal == 0) {
                EXPECT_EQ(exportTestRead(target), QByteArray("exported")) << name;
                // Owner-only access gives 0600 even over the older 0640 file; with the user
                // default that file stays 0640 and a new one gets the umask's mode.
                const unsigned expected = access == Access::ownerOnly ? 0600u : (c.userDefaultMode ? c.userDefaultMode : newFileMode);
                EXPECT_EQ(exportTestMode(target), expected) << name;
            } else if (c.refusal == ELOOP) {
                EXPECT_TRUE(exportTestIsLink(target)) << name << ": the link stays a link";
            } else if (c.refusal == EPERM) {
                EXPECT_EQ(exportTestRead(target), QByteArray("someone else's")) << name;
            }
        }
    }
}

// A write that cannot be made (no such folder, a file where a folder should be) leaves nothing behind.
TEST(ExportFileWriter, AWriteThatCannotBeMadeLeavesNothingBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept.md"));
    exportTestWrite(kept, "earlier", 0644);
    // The first target lies in a folder that does not exist, the second treats kept.md as a
    // folder. The writer must not create the missing folder either: the listing at the end allows
    // kept.md alone.
    for (const QString& target : {dir.filePath(QStringLiteral("missing/inside.md")), kept + QStringLiteral("/inside.md")})
        EXPECT_THROW(ExportFileWriter::write(target, "later", Access::userDefault), FileError) << target.toStdString();
    EXPECT_EQ(exportTestRead(kept), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{QStringLiteral("kept.md")});
}
