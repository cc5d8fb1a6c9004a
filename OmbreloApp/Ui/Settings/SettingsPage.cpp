/*
 * Holds the shared parts of the settings pages: icons, notes, text styles, the card and the page
 * base class. SettingsPage sets up an empty column and a watcher that calls the page's refresh();
 * a derived page fills the column with the add functions. Texts given to those functions are
 * English and are translated on the way in, apart from a note's accessible name.
 */
#include "OmbreloApp/Ui/Settings/SettingsPage.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ombrelo {

QLabel* settingsIconLabel(const QString& symbol, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setProperty("symbol", symbol); // what the tests check every page has an icon for
    const QIcon pixmaps = SymbolIcons::icon(symbol);
    if (!pixmaps.isNull()) icon->setPixmap(pixmaps.pixmap(size, size));
    // The width is fixed whatever the pixmap size, so texts beside 14 and 16 pixel icons start at
    // the same place, even when the symbol has no picture.
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    return icon;
}

// A note's symbol follows its state: the icon beside the note's text takes the new symbol.
void settingsSetNoteSymbol(QLabel* note, const QString& symbol) {
    // The note needs a parent widget, as addNote() gives it. Only the holder's direct children are
    // searched, so icons deeper down keep their symbols.
    for (QLabel* icon : note->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The "symbol" property tells an icon from a text label. Icons made by
        // settingsSymbolLine() do not carry it, so this function leaves them as they are.
        if (icon == note || !icon->property("symbol").isValid() || icon->property("symbol").toString() == symbol) continue;
        icon->setProperty("symbol", symbol);
        const QIcon pixmaps = SymbolIcons::icon(symbol);
        // An unknown symbol clears the picture; otherwise the old one would stay and show the
        // wrong state.
        icon->setPixmap(pixmaps.isNull() ? QPixmap() : pixmaps.pixmap(14, 14));
    }
}

QLabel* settingsSymbolLine(const QString& symbol, const QString& text, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(holder);
    icon->setPixmap(SymbolIcons::icon(symbol).pixmap(14, 14));
    line->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = makePlainLabel(text, holder);
    line->addWidget(label, 1);
    return label;
}

void settingsSecondary(QLabel* label, bool small) {
    WindowColors::applyText(label, SemanticRole::secondaryText);
    if (small) {
        QFont font = label->font();
        // Scales the label's current size, so a second call shrinks it again: 10 points become 9,
        // then 8.1.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
    }
}

void settingsColoured(QLabel* label, const QColor& colour) {
    // Works on a copy of the label's palette, so the other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}


// Reading the configuration may throw; the exception becomes nullopt, so a page can still be built
// and disable its link instead.
std::optional<QUrl> settingsSiteURL(const QString& path) {
    try {
        return sitePageURL(ServerConfiguration::fromProcess().baseURL(), path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SettingsCard::SettingsCard(int spacing, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would draw
    // the border and background around the labels inside the card as well.
    setStyleSheet(QStringLiteral("QFrame#settingsCard { background: palette(base); border: 1px solid %1; border-radius: 8px; }").arg(WindowColors::css(WindowColors::outline(palette()))));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(spacing);
}

// Does not call refresh(), which is pure virtual here and needs controls that the derived
// constructor has yet to build; the derived page makes the first call itself. A null language
// means that the watcher is given no language manager to follow.
SettingsPage::SettingsPage(MainWindowContext& window, QWidget* parent, Refreshes refreshes) : QWidget(parent), m_window(window) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    InterfaceLanguageManager* language = refreshes == Refreshes::alsoOnLanguageChange ? &window.interfaceLanguage : nullptr;
    m_watcher = new ViewModelChangeWatcher(window.viewModel, nullptr, language, [this] { refresh(); }, this);
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::scheduleRefresh() { m_watcher->schedule(); }

QString SettingsPage::tr_(const QString& english) const { return m_window.interfaceLanguage.localized(english); }

void SettingsPage::addHeader(const QString& title, const QString& symbol, const QString& text) {
    auto* header = new QVBoxLayout();
    header->setSpacing(5);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(settingsIconLabel(symbol, 16, this));
    QLabel* headline = makePlainLabel(tr_(title), this, false);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    row->addWidget(headline);
    row->addStretch(1);
    header->addLayout(row);
    // An empty text leaves out the body label, so no blank line remains under the headline.
    if (!text.isEmpty()) {
        QLabel* body = makePlainLabel(tr_(text), this);
        settingsSecondary(body, false);
        header->addWidget(body);
    }
    m_column->addLayout(header);
}

QLabel* SettingsPage::addNote(QBoxLayout* into, const QString& text, const QString& symbol, const QString& accessibleName) {
    // One widget per note, so showing and hiding it takes the symbol along (label->parentWidget()).
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* icon = settingsIconLabel(symbol, 14, holder);
    row->addWidget(icon, 0, Qt::AlignTop);
    // An empty text is not looked up; the note starts blank and the caller can fill it through the
    // returned label.
    QLabel* label = makePlainLabel(text.isEmpty() ? QString() : tr_(text), holder);
    settingsSecondary(label);
    if (!accessibleName.isEmpty()) label->setAccessibleName(accessibleName);
    row->addWidget(label, 1);
    into->addWidget(holder);
    return label;
}

// Returns the check box unconnected and switched off; the caller connects it and sets its state.
// The caption is a separate widget, so hiding the check box does not hide it.
QCheckBox* SettingsPage::addSwitch(QBoxLayout* into, const QString& title, const QString& description) {
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    auto* toggle = new QCheckBox(tr_(title), this);
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    toggle->setAccessibleName(tr_(title));
    toggle->setAccessibleDescription(tr_(description));
    box->addWidget(toggle);
    QLabel* caption = makePlainLabel(tr_(description), this);
    settingsSecondary(caption);
    // The left margin sets the caption in from the edge, below the title rather than below the
    // check mark.
    caption->setContentsMargins(24, 0, 0, 0);
    box->addWidget(caption);
    into->addLayout(box);
    return toggle;
}

} // namespace ombrelo
