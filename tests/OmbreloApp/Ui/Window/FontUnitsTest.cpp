#include "OmbreloApp/Ui/Window/FontUnits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScopeGuard>
#include <algorithm>

#include <gtest/gtest.h>

// Sizes grow with the application's font from the usual 9-point one on, and never shrink below it.
TEST(FontUnitsTest, SizesFollowTheApplicationFontAndNeverShrink) {
    const QFont usual = QApplication::font();
    const auto restore = qScopeGuard([&usual] { QApplication::setFont(usual); });
    struct Case {
        double points;
        double scale;
    };
    for (const Case c : {Case{9, 1.0}, Case{7, 1.0}, Case{13.5, 1.5}, Case{18, 2.0}}) {
        SCOPED_TRACE(c.points);
        QFont font = usual;
        font.setPointSizeF(c.points);
        QApplication::setFont(font);
        // The line height the stage's fonts give: 14 pixels at 9 points, and proportionally more.
        const double measured = std::max(1.0, QFontMetrics(font).height() / double(ombrelo::FontUnits::kReferenceLineHeight));
        EXPECT_NEAR(measured, c.scale, 0.1);
        EXPECT_DOUBLE_EQ(ombrelo::FontUnits::scale(), measured);
        EXPECT_NEAR(ombrelo::FontUnits::px(320), 320 * c.scale, 320 * 0.1);
        EXPECT_EQ(ombrelo::FontUnits::size(320, 30), QSize(ombrelo::FontUnits::px(320), ombrelo::FontUnits::px(30)));
    }
}
