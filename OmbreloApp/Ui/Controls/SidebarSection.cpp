/*
 * Builds a card with a caption row above a content area and paints its own rounded background. The
 * constructor creates the layouts and labels first, then fills them through the same setters that
 * callers use later. Font and palette changes come back through changeEvent, which restyles the
 * header.
 */
#include "OmbreloApp/Ui/Controls/SidebarSection.h"

#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ombrelo {

SidebarSection::SidebarSection(const QString& title, const QString& symbol, QWidget* headerAccessory, QWidget* content, QWidget* parent)
    : QFrame(parent), m_symbol(symbol) {
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_column->setSpacing(kSpacing);

    m_header = new QHBoxLayout;
    m_header->setSpacing(8);
    m_symbolLabel = new QLabel(this);
    m_symbolLabel->setAccessibleName(QString()); // decoration
    m_titleLabel = makePlainLabel(QString(), this, false);
    m_header->addWidget(m_symbolLabel, 0, Qt::AlignVCenter);
    m_header->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    m_header->addStretch(1);
    m_column->addLayout(m_header);
    applyHeaderStyle();
    setTitle(title);
    setHeaderAccessory(headerAccessory);
    setContent(content);
}

void SidebarSection::setTitle(const QString& title) {
    m_title = title;
    m_titleLabel->setText(title.toUpper());
    setAccessibleName(title);
}

// The old accessory is deleted at once, so a pointer taken earlier from headerAccessory() is
// invalid afterwards. Null just empties the slot. The stretch added in the constructor keeps a new
// one at the trailing edge.
void SidebarSection::setHeaderAccessory(QWidget* accessory) {
    if (m_accessory) {
        m_header->removeWidget(m_accessory);
        delete m_accessory;
    }
    m_accessory = accessory;
    if (accessory) m_header->addWidget(accessory, 0, Qt::AlignVCenter);
}

void SidebarSection::setContent(QWidget* content) {
    if (m_content) {
        m_column->removeWidget(m_content);
        delete m_content;
    }
    m_content = content;
    if (content) m_column->addWidget(content);
}

// Sizes derive from the card's own font, not the label's, so running this again does not shrink
// the caption further.
void SidebarSection::applyHeaderStyle() {
    QFont caption = font();
    // A 13 pt font gives an 11.5 pt caption, while 8 pt stops at 7. A font sized in pixels reports
    // -1 pt, and the floor makes that 7 as well.
    caption.setPointSizeF(std::max(7.0, font().pointSizeF() - 1.5));
    caption.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(caption);
    WindowColors::applyText(m_titleLabel, SemanticRole::secondaryText);
    const int side = QFontMetrics(caption).height();
    const QIcon icon = SymbolIcons::icon(m_symbol);
    // Without an icon the label is emptied and hidden, so it takes no room before the title.
    m_symbolLabel->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(side, side, QIcon::Disabled));
    setShown(m_symbolLabel, !icon.isNull());
}

void SidebarSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyHeaderStyle();
    QFrame::changeEvent(event);
}

void SidebarSection::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget: at 200 by 100 the shape runs
    // from 0.5 to 199.5 and from 0.5 to 99.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.72);
    painter.fillPath(shape, fill);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 1.0));
    painter.drawPath(shape);
    QFrame::paintEvent(event);
}

} // namespace ombrelo
