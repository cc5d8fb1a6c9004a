#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>
#include <optional>

namespace ombrelo {

// The application's brand icon, drawn by the build from its SVG into the icon theme folder beside
// the program ("icons/hicolor/<size>x<size>/apps/dev.ombrelo.app.png"), the same pictures the
// install puts into the system's theme.
namespace AppBrandAssets {
// The theme folder of a program folder (by default the running program's).
QString themeFolder(const QString& programFolder = {});
// The largest picture, read once per process; absent when none is there or it is unreadable.
const std::optional<QImage>& icon();
// The picture to draw `side` pixels from: the smallest one at least that large (else the largest),
// each read once per process. Reading and scaling the largest for a small widget took a good part
// of the first frame.
std::optional<QImage> picture(int side);
// Has a worker read the pictures that picture() will choose for these sides, so that the first paint
// does not decode them on the window's thread; picture() waits for that reading. Called once, early.
void readPicturesAhead(const QList<int>& sides);
// The largest size a window's icon carries. Every size goes to the X server with the window and
// stays in the process; desktops take larger pictures from the installed theme (the 256 and 512
// pixel ones were 1.3 MB, and reading them delayed the signed-in window by about 20 ms).
constexpr int kLargestWindowIconSize = 128;
// Every size there up to that, for the window and the task bar; empty when none is there.
QIcon windowIcon(const QString& programFolder = {});
// The same in two steps: the pictures read on any thread, then the icon made on the window's.
QList<QImage> windowIconPictures(const QString& programFolder = {});
QIcon windowIcon(const QList<QImage>& pictures);
} // namespace AppBrandAssets

// The brand icon at a fixed size: the application's icon scaled to fit, or, without one, a
// rounded tile in the accent colour's gradient holding the "microphone-sensitivity-high" symbol in white.
// Decoration only.
class AppBrandIcon final : public QWidget {
    Q_OBJECT
public:
    // The sides the sign-in card and the library's header draw it at.
    static constexpr int kSignInSide = 68;
    static constexpr int kNavigatorSide = 38;

    AppBrandIcon(int size, int fallbackCornerRadius, int fallbackSymbolSize, QWidget* parent = nullptr);
    bool showsFallback() const { return !AppBrandAssets::icon(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cornerRadius;
    int m_symbolSize;
    QImage m_scaled; // the picture at m_scaledFor, scaled once
    QSize m_scaledFor;
};

} // namespace ombrelo
