/*
 * Makes a push button look exactly as one ButtonView says. Each apply call sets the text, icon,
 * enabled state, names, tooltip and indicator together, so nothing of an earlier view is left
 * behind.
 */
#include "OmbreloApp/Ui/Window/ProgressButton.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace ombrelo {

ProgressButton::ProgressButton(QWidget* parent) : QPushButton(parent), m_progress(new QProgressBar(this)) {
    m_progress->setRange(0, 0); // busy
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(18, 6);
    m_progress->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->addWidget(m_progress, 0, Qt::AlignVCenter);
    layout->addStretch();
}

void ProgressButton::apply(const ButtonView& view) {
    // The indicator stands where the symbol would, so the text keeps its place.
    setText(view.showsProgress ? QStringLiteral("     ") + view.title : view.title);
    setIcon(view.showsProgress ? QIcon() : SymbolIcons::icon(view.symbol));
    setEnabled(view.isEnabled);
    setAccessibleName(view.accessibleName.isEmpty() ? view.title : view.accessibleName);
    setToolTip(view.toolTip);
    m_progress->setAccessibleName(InterfaceLanguageManager::shared().localized(QStringLiteral("In progress")));
    m_progress->setVisible(view.showsProgress);
}

// Asks for the indicator's own hidden flag, so the answer is right even before the window is
// shown; isVisible would be false until then.
bool ProgressButton::isShowingProgress() const { return !m_progress->isHidden(); }

} // namespace ombrelo
