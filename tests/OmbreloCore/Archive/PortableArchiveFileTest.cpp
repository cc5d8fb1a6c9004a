/*
 * Checks how an archive file is read from disk: whole, up to a size limit, from regular files or
 * links to them, and without a crash when the file shrinks meanwhile. The cases work on real files
 * in a temporary folder. Refusals come in two types: AppConfigurationArchiveError for a file above
 * the limit, and FileError for a path that is missing or leads to no regular file.
 */
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/PortableArchiveFile.h"
#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ombrelo;

namespace {

// A file of the given size that holds no data blocks, so a test can have 88 MiB without writing them.
void makeSparse(const QString& path, qsizetype size) {
    // Opening with WriteOnly empties an existing file, so a second call on the same path starts
    // afresh.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// False covers both a successful read and an archive error of another kind.
bool isTooLarge(const QString& path) {
    try {
        PortableArchiveFile::read(path);
    } catch (const AppConfigurationArchiveError& error) {
        return error.kind() == AppConfigurationArchiveError::Case::archiveTooLarge;
    }
    return false;
}

} // namespace

TEST(PortableArchiveFile, ReadsARegularFileWholeAndFollowsALink) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.ombriai.json"));
    AtomicFile::write(path, "{\"format\":\"ombriai_configuration\"}");
    EXPECT_EQ(PortableArchiveFile::read(path), "{\"format\":\"ombriai_configuration\"}");
    const QString link = folder.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(PortableArchiveFile::read(link), PortableArchiveFile::read(path));
}

TEST(PortableArchiveFile, TheLimitIsCheckedBeforeReading) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.json"));
    makeSparse(path, PortableArchiveFile::maximumByteCount + 1);
    EXPECT_TRUE(isTooLarge(path));
    // One byte less than before: the limit itself is still allowed, and the file must come back at
    // its full length.
    makeSparse(path, PortableArchiveFile::maximumByteCount);
    EXPECT_EQ(PortableArchiveFile::read(path).size(), PortableArchiveFile::maximumByteCount);
}

TEST(PortableArchiveFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(PortableArchiveFile::read(fifo), FileError); // no writer: a blocking open would never return
    EXPECT_THROW(PortableArchiveFile::read(folder.path()), FileError);
    // This device never reaches an end, so reading until the end of file would not return.
    EXPECT_THROW(PortableArchiveFile::read(QStringLiteral("/dev/zero")), FileError);
    EXPECT_THROW(PortableArchiveFile::read(folder.filePath(QStringLiteral("missing.json"))), FileError);
}

TEST(PortableArchiveFile, AFileShrinkingUnderTheReaderGivesWhatIsLeftAndNoFault) {
    // A mapped file cut under its reader faults (SIGBUS); plain reads just end early.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shrinking.json"));
    constexpr qsizetype size = 16 * 1024 * 1024;
    AtomicFile::write(path, QByteArray(size, 'x'));
    std::atomic<bool> done = false;
    std::thread cutter([&] {
        const QByteArray name = QFile::encodeName(path);
        // Cuts 4096 bytes a step, from 16 MiB down to a last length of 4096, so the file never
        // becomes empty.
        for (qsizetype left = size; left > 0 && !done; left -= 4096) {
            if (::truncate(name.constData(), left) != 0) break;
        }
    });
    for (int round = 0; round < 8; ++round) {
        const QByteArray bytes = PortableArchiveFile::read(path);
        EXPECT_LE(bytes.size(), size);
        // Catches a buffer that was sized from the old length and left with other bytes after an
        // early end. The length itself depends on timing, so it has just an upper bound.
        EXPECT_EQ(bytes.count('x'), bytes.size());
    }
    // Set before the join, so the cutter stops at its next step instead of going through all the
    // remaining ones.
    done = true;
    cutter.join();
}
