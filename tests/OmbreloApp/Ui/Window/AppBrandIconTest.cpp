#include "OmbreloApp/Ui/Window/AppBrandIcon.h"

#include "common/InstallNames.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace ombrelo;

// A window's icon goes to the X server with every window and stays in the process: it carries the
// theme's small sizes only, and nothing without a picture.
TEST(AppBrandIconTest, TheWindowIconCarriesTheThemesSizesUpToTheLargestAWindowNeeds) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString theme = AppBrandAssets::themeFolder(program.path());
    for (int side : {16, 48, 128, 256, 512}) {
        const QString folder = theme + QStringLiteral("/%1x%1/apps").arg(side);
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(folder + u'/' + QString::fromUtf8(InstallNames::applicationIconName) + QStringLiteral(".png")));
    }
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/64x64/apps"))); // a size without its picture

    QList<QSize> sizes = AppBrandAssets::windowIcon(program.path()).availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {48, 48}, {128, 128}}));

    QTemporaryDir empty;
    EXPECT_TRUE(AppBrandAssets::windowIcon(empty.path()).isNull());
}
