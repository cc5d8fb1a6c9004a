/*
 * Builds a sheet's header row once and keeps the English keys instead of the translated texts, so
 * a language change only looks the keys up again. The constructor ends in the same retranslate
 * that the language signal calls, so first and later texts take one path.
 */
#include "OmbreloApp/Ui/Window/SheetHeader.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

SheetHeader::SheetHeader(const QString& title, const QString& subtitle, const QString& iconName, std::function<void()> onClose,
                         InterfaceLanguageManager& language, QWidget* parent)
    : QWidget(parent), m_titleKey(title), m_subtitleKey(subtitle), m_language(language) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("sheetHeaderTile"));
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("#sheetHeaderTile { border-radius: 10px; background-color: %1; }").arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.14))));
    const QIcon icon = SymbolIcons::icon(iconName);
    // A symbol without an icon leaves the tinted tile empty, and the texts keep their place.
    if (!icon.isNull()) tile->setPixmap(icon.pixmap(22, 22));
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = makePlainLabel({}, this);
    QFont heading = m_title->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    m_subtitle = makePlainLabel({}, this);
    QFont caption = m_subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all the width left over, which lets them wrap and holds the
    // button at the far edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);

    m_done = new QPushButton(this);
    m_done->setFlat(true);
    row->addWidget(m_done, 0, Qt::AlignTop);
    // The connection owns the close action for as long as the button lives; an empty function
    // makes the click do nothing.
    connect(m_done, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    connect(&language, &InterfaceLanguageManager::selectionChanged, this, &SheetHeader::retranslate);
    retranslate();
}

void SheetHeader::retranslate() {
    m_title->setText(m_language.localized(m_titleKey));
    m_subtitle->setText(m_language.localized(m_subtitleKey));
    m_done->setText(m_language.localized(QStringLiteral("Done")));
    m_done->setAccessibleName(m_done->text());
}

} // namespace ombrelo
