#include "OmbreloCore/Foundation/ExecutableSearch.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;

// Started from a folder that holds a program of the searched name (someone else's shared folder):
// the program found is the one of an absolute PATH folder, never the start folder's, whatever
// PATH says about the working folder ("." or an empty entry, as the C library reads them).
TEST(ExecutableSearch, FindsBareNamesOnlyInAbsoluteFolders) {
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString start = root.filePath(QStringLiteral("start"));
    for (const QString& folder : {bin, start + QStringLiteral("/sub"), bin + QStringLiteral("/folder")}) ASSERT_TRUE(QDir().mkpath(folder));
    test::writeScript(bin + QStringLiteral("/tool"), "exit 0\n");
    test::writeScript(start + QStringLiteral("/tool"), "exit 0\n");
    test::writeScript(start + QStringLiteral("/sub/tool"), "exit 0\n");
    QFile plain(bin + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    test::StartedFrom started(start, QByteArray(".:"));

    struct Case {
        QString program;
        std::optional<QString> searchPath;
        QString found;
    };
    const Case cases[] = {
        {QStringLiteral("tool"), QStringLiteral(".:") + bin, bin + QStringLiteral("/tool")},
        {QStringLiteral("tool"), QLatin1Char(':') + bin, bin + QStringLiteral("/tool")},
        {QStringLiteral("tool"), QStringLiteral("sub:") + bin, bin + QStringLiteral("/tool")},
        {QStringLiteral("tool"), QStringLiteral("."), {}},
        {QStringLiteral("tool"), QString(), {}},
        {QStringLiteral("tool"), QStringLiteral("::sub:./"), {}},
        {QStringLiteral("tool"), std::nullopt, {}}, // the process's PATH: ".:"
        {QStringLiteral("./tool"), bin, {}},
        {QStringLiteral("sub/tool"), bin, {}},
        {start + QStringLiteral("/tool"), QString(), start + QStringLiteral("/tool")}, // named absolutely: that program
        {bin + QStringLiteral("/../bin/tool"), QString(), bin + QStringLiteral("/tool")},
        {QStringLiteral("plain"), bin, {}},
        {QStringLiteral("folder"), bin, {}},
        {QString(), bin, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExecutableSearch::find(c.program, c.searchPath), c.found)
            << c.program.toStdString() << " on " << c.searchPath.value_or("PATH").toStdString();
}

TEST(ExecutableSearch, WithoutPathTheSystemsDefaultFoldersAreSearched) {
    QTemporaryDir start;
    test::writeScript(start.filePath(QStringLiteral("sh")), "exit 0\n");
    test::StartedFrom started(start.path(), std::nullopt);
    const QString shell = ExecutableSearch::find(QStringLiteral("sh"));
    EXPECT_TRUE(shell == QLatin1String("/bin/sh") || shell == QLatin1String("/usr/bin/sh")) << shell.toStdString();
}
