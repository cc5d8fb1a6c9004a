/*
 * Builds a settings page with one card, in which the language menu sits beside a bold title and a
 * hint. The constructor does all the work: it lays out the texts, asks makeInterfaceLanguageMenu
 * for a menu bound to the window's interfaceLanguage, and keeps the button for languageMenu(). The
 * page handles no selection itself, so a choice passes between the menu and that language object.
 */
#include "OmbreloApp/Ui/Settings/AppearanceSettingsPage.h"
#include <QToolButton>
#include "OmbreloApp/Ui/Settings/InterfaceLanguageMenu.h"

#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ombrelo {

AppearanceSettingsPage::AppearanceSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Interface language"), QStringLiteral("globe"),
              QStringLiteral("Choose the language used by buttons, settings, notices, and other app interface text."));
    auto* card = new SettingsCard(0, this);
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* name = makePlainLabel(tr_(QStringLiteral("App language")), card, false);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    QLabel* hint = makePlainLabel(tr_(QStringLiteral("Changes apply immediately and do not restart the current conversation.")), card);
    settingsSecondary(hint);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    row->addSpacing(20);
    m_menu = makeInterfaceLanguageMenu(window.interfaceLanguage, 220, QStringLiteral("App language"), card);
    row->addWidget(m_menu);
    card->column()->addLayout(row);
    column()->addWidget(card);
    addNote(column(), QStringLiteral("System language follows your preferred system language. English is used when the system language is not yet supported."),
            QStringLiteral("info-filled"));
    column()->addStretch(1);
}

// Nothing is redrawn here, because the page keeps no copy of any state: its one control was handed
// the interfaceLanguage object when it was made.
void AppearanceSettingsPage::refresh() {}

} // namespace ombrelo
