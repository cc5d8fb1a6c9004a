#include "OmbreloApp/Ui/Window/AppBrandIcon.h"

#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ombrelo {

const std::optional<QImage>& AppBrandAssets::icon() {
    static const std::optional<QImage> loaded = []() -> std::optional<QImage> {
        QImage image(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("AppIcon.png")));
        if (image.isNull()) return std::nullopt;
        return image;
    }();
    return loaded;
}

AppBrandIcon::AppBrandIcon(int size, int fallbackCornerRadius, int fallbackSymbolSize, QWidget* parent)
    : QWidget(parent), m_cornerRadius(fallbackCornerRadius), m_symbolSize(fallbackSymbolSize) {
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
}

void AppBrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const std::optional<QImage>& image = AppBrandAssets::icon()) {
        const QImage scaled = image->scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        return;
    }
    const QColor accent = palette().color(QPalette::Highlight);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, accent.lighter(120));
    gradient.setColorAt(1, accent.darker(120));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(tile, gradient);
    const QIcon symbol = SymbolIcons::icon(QStringLiteral("waveform.and.mic"));
    if (symbol.isNull()) return;
    // The symbol in white: its shape, filled.
    QPixmap glyph = symbol.pixmap(m_symbolSize, m_symbolSize);
    QPainter tint(&glyph);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), Qt::white);
    tint.end();
    painter.drawPixmap(QPoint((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2), glyph);
}

} // namespace ombrelo
