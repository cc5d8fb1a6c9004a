/*
 * Builds a tool button whose menu lists the available interface languages and selects the one that
 * is picked. Picking an item only calls the manager; its selectionChanged signal then runs the
 * rebuild step, which remakes the menu and the button face together. Symbols are used only after a
 * test layout shows that the font can draw them.
 */
#include "OmbreloApp/Ui/Settings/InterfaceLanguageMenu.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <QMenu>
#include <QToolButton>

namespace ombrelo {

namespace {

// Whether the font, with the fonts the system falls back on, has a glyph for every character of
// the text (glyph 0 is the missing-glyph box).
bool languageMenuFontDraws(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Glyph runs come from laid-out lines, so every line has to be created before they are read;
    // with none, the test below would pass for any text.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return true;
}

} // namespace

// The button belongs to the given parent, and the manager must outlive it. The label is passed
// untranslated and localized here.
QToolButton* makeInterfaceLanguageMenu(InterfaceLanguageManager& language, int width, const QString& accessibleLabel, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFixedSize(FontUnits::size(width, 30));
    button->setAccessibleName(language.localized(accessibleLabel));
    button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 0 10px; border: 1px solid %1; border-radius: 6px; "
                                         "background: palette(button); } QToolButton::menu-indicator { image: none; }")
                              .arg(WindowColors::css(WindowColors::outline(button->palette()))));
    // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    InterfaceLanguageManager* manager = &language;
    // A flag or globe character shows only where a font can draw it; the system choice has the
    // globe symbol otherwise.
    const auto withSymbol = [](InterfaceLanguage option, const QString& text, const QFont& font) {
        const QString glyph = symbol(option);
        return languageMenuFontDraws(glyph, font) ? glyph + QStringLiteral("  ") + text : text;
    };
    const auto iconOf = [](InterfaceLanguage option, const QFont& font) {
        return option == InterfaceLanguage::system && !languageMenuFontDraws(symbol(option), font)
                   ? SymbolIcons::icon(QStringLiteral("globe"))
                   : QIcon();
    };
    // Captures by value because it runs again long after this function has returned.
    const auto rebuild = [button, menu, manager, withSymbol, iconOf] {
        menu->clear();
        const InterfaceLanguage selection = manager->selection();
        for (const InterfaceLanguage option : manager->availableLanguages()) {
            const QString itemTitle = manager->localized(title(option));
            // The menu and the button can have different fonts, so each is tested with its own.
            QAction* action = menu->addAction(iconOf(option, menu->font()), withSymbol(option, itemTitle, menu->font()));
            action->setObjectName(toWire(option));
            action->setCheckable(true);
            action->setChecked(option == selection);
            QObject::connect(action, &QAction::triggered, menu, [manager, option] { manager->select(option); });
        }
        QString shown = withSymbol(selection, manager->localized(title(selection)), button->font());
        // The system choice also names the language it leads to: with the titles System and
        // French, the text reads "System · French" before the arrows are added.
        if (selection == InterfaceLanguage::system) shown += QStringLiteral(" \u00B7 ") + manager->localized(title(manager->resolvedLanguage()));
        const QIcon face = iconOf(selection, button->font());
        button->setIcon(face);
        // A text-only button would hide the icon, so the style follows whether there is one.
        button->setToolButtonStyle(face.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        button->setText(shown + QStringLiteral("  \u2195"));
        button->setAccessibleDescription(manager->localized(title(selection)));
    };
    rebuild();
    // With the button as context, the connection ends when the button is destroyed.
    QObject::connect(&language, &InterfaceLanguageManager::selectionChanged, button, rebuild);
    return button;
}

} // namespace ombrelo
