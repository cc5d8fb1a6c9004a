#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace ombrelo {

// The application's icon, "AppIcon.png" beside the program, read once per process; absent when
// the file is missing or unreadable.
namespace AppBrandAssets {
const std::optional<QImage>& icon();
} // namespace AppBrandAssets

// The brand icon at a fixed size: the application's icon scaled to fit, or, without one, a
// rounded tile in the accent colour's gradient holding the "waveform.and.mic" symbol in white.
// Decoration only.
class AppBrandIcon final : public QWidget {
    Q_OBJECT
public:
    AppBrandIcon(int size, int fallbackCornerRadius, int fallbackSymbolSize, QWidget* parent = nullptr);
    bool showsFallback() const { return !AppBrandAssets::icon(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cornerRadius;
    int m_symbolSize;
};

} // namespace ombrelo
