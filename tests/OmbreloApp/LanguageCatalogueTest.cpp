/*
 * Runs the built program as a separate process and checks its exit and the tab-separated language
 * table on its standard output.
 */
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace ombrelo;

TEST(LanguageCatalogue, ProgramPrintsOneTabSeparatedLinePerLanguage) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ settings, so the locale of whoever runs the test
    // does not decide the output.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    program.setProcessEnvironment(environment);
    program.start(test::binaryPath(QStringLiteral("bin/ombriai")), {});
    // A program that cannot start or takes over 60 seconds ends the test here, since its exit code
    // and output would mean nothing.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10);
    EXPECT_TRUE(lines.contains(QStringLiteral("en-US\tEnglish (United States)\tEnglish (United States) (en-US)\tbuilt-in")));
    EXPECT_TRUE(lines.contains(QStringLiteral("vi-VN\tVietnamese (Vietnam)\tVietnamese (Vietnam) (vi-VN)\tbuilt-in")));
    for (const QString& line : lines) {
        const auto columns = line.split(u'\t');
        EXPECT_TRUE(columns.size() == 3 || columns.size() == 4) << line.toStdString();
        EXPECT_TRUE(columns[0].contains(u'-')) << line.toStdString();
    }
}
