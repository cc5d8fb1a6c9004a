#include "OmbreloApp/Ui/Window/DrawingSurface.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

constexpr QRgb kPageColour = 0xff2a6fdb;

// A window whose one child fills it with a colour of its own.
struct ColouredWindow {
    QWidget window;
    ColouredWindow() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = new QWidget(&window);
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kPageColour));
        page->setPalette(palette);
        column->addWidget(page);
        window.resize(320, 200);
    }
    bool painted() {
        return test::waitUntil([&] {
            QCoreApplication::processEvents();
            QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
            if (!device || device->devType() != QInternal::Image) return false;
            const auto* image = static_cast<const QImage*>(device);
            return !image->isNull() && image->pixel(image->width() - 1, image->height() - 1) == kPageColour;
        });
    }
};

// The surface made ahead is the one the first paint draws the whole window into: every corner of
// it shows the window's first frame.
TEST(DrawingSurface, FirstPaintDrawsTheWholeWindowIntoTheSurfaceMadeAhead) {
    ColouredWindow shown;
    shown.window.show();
    prepareDrawingSurface(shown.window);
    ASSERT_NE(shown.window.backingStore(), nullptr);
    EXPECT_EQ(shown.window.backingStore()->size(), shown.window.size());
    ASSERT_TRUE(shown.painted());
    const auto* image = static_cast<const QImage*>(shown.window.backingStore()->paintDevice());
    const qreal ratio = image->devicePixelRatio();
    for (const QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 199), QPoint(319, 199), QPoint(160, 100)})
        EXPECT_EQ(image->pixel(QPoint(int(corner.x() * ratio), int(corner.y() * ratio))), kPageColour) << corner.x() << "," << corner.y();
}

// A window not shown yet, or one that has drawn already, is left to Qt.
TEST(DrawingSurface, LeavesAHiddenOrAlreadyDrawnWindowAlone) {
    ColouredWindow hidden;
    prepareDrawingSurface(hidden.window);
    EXPECT_TRUE(!hidden.window.backingStore() || hidden.window.backingStore()->size().isEmpty());

    ColouredWindow drawn;
    drawn.window.show();
    ASSERT_TRUE(drawn.painted());
    drawn.window.resize(400, 260);
    QCoreApplication::processEvents();
    const QSize before = drawn.window.backingStore()->size();
    prepareDrawingSurface(drawn.window);
    EXPECT_EQ(drawn.window.backingStore()->size(), before);
}

} // namespace
} // namespace ombrelo
