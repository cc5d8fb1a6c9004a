// The envelope against an implementation nobody here wrote: Python's hashlib and the cryptography
// package's AES-GCM, from Debian's packages, in a child process.

#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;
namespace Codec = EncryptedPortableArchiveCodec;

namespace {

// The script's exit status and its complaint, if any.
std::pair<int, QString> runScript(const QStringList& arguments) {
    // Status -1 is this function's own, for a script that did not start or did not end in time; a
    // finished script reports its exit code.
    QProcess process;
    test::endsWithThisProcess(process);
    process.start(QStringLiteral(OMBRELO_SYSTEM_PYTHON3),
                  QStringList{test::sourcePath(QStringLiteral("tests/OmbreloCore/Archive/interop/envelope_interop.py"))} + arguments);
    // The limit of a minute passes through the test suite's time scaling before it is used.
    if (!process.waitForFinished(test::scaledMs(std::chrono::seconds(60)))) return {-1, QStringLiteral("did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// A file that cannot be opened reads as empty, so a missing result shows up as a failed comparison
// with the archive, which is not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Passed as hex so that only ASCII crosses the command line and no locale can change it. The two
// spellings stay distinct: a composed ñ becomes c3b1, and n with a combining tilde becomes 6ecc83.
QString hexOf(const QString& password) { return QString::fromLatin1(password.toUtf8().toHex()); }

} // namespace

TEST(EncryptedArchiveInterop, AnIndependentImplementationOpensWhatWeSealAndSealsWhatWeOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString archivePath = folder.filePath(QStringLiteral("archive.json"));
    const QString ours = folder.filePath(QStringLiteral("ours.encrypted.json"));
    const QString theirs = folder.filePath(QStringLiteral("theirs.encrypted.json"));
    const QString opened = folder.filePath(QStringLiteral("opened.json"));
    const QByteArray archive = AppConfigurationArchiveCodec::encode(test::archive::library(2, 1, 2));
    AtomicFile::write(archivePath, archive);

    // The same visible password typed two ways: composed here, decomposed there, and back.
    const QString composed = QStringLiteral("Ma\u00f1ana, \u00e0 bient\u00f4t \u2014 \U0001F510");
    // Looks the same as the composed text but has other code units, so the two match only after
    // normalisation.
    const QString decomposed = QStringLiteral("Man\u0303ana, a\u0300 biento\u0302t \u2014 \U0001F510");

    // Sealed with one spelling and opened with the other: this works only if both sides derive the
    // key from the same normalised password.
    AtomicFile::write(ours, Codec::encrypt(archive, decomposed));
    const auto [openStatus, openComplaint] = runScript({QStringLiteral("open"), ours, hexOf(composed), opened});
    ASSERT_EQ(openStatus, 0) << openComplaint.toStdString();
    EXPECT_EQ(readFile(opened), archive);

    // The opposite direction starts from the same plain archive, so both round trips can be
    // compared with the same bytes.
    const auto [sealStatus, sealComplaint] = runScript({QStringLiteral("seal"), archivePath, hexOf(composed), theirs});
    ASSERT_EQ(sealStatus, 0) << sealComplaint.toStdString();
    const QByteArray sealedThere = readFile(theirs);
    EXPECT_TRUE(Codec::isEncryptedEnvelope(sealedThere));
    EXPECT_EQ(Codec::decrypt(sealedThere, decomposed), archive);
    // Opening with the composed spelling too shows that either form works here, and decoding shows
    // that the content is still a readable configuration.
    EXPECT_EQ(AppConfigurationArchiveCodec::decode(Codec::decrypt(sealedThere, composed)), AppConfigurationArchiveCodec::decode(archive));

    // And a wrong password is refused over there too.
    EXPECT_NE(runScript({QStringLiteral("open"), ours, hexOf(QStringLiteral("not the password")), opened}).first, 0);
}
