/*
 * Builds the settings sheet once and swaps the page inside it as the selection changes. The
 * constructor lays out the header, the navigation rows and the detail heading, then calls
 * showSelection for the first page. The selected section lives in the window's state: a click on a
 * row writes it there, and the state's change signal leads back to showSelection. That method
 * marks the row, sets the heading and, when the section differs from the page on show, replaces
 * the page and its frame.
 */
#include "OmbreloApp/Ui/Settings/SettingsSheet.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloApp/Ui/Settings/SettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPages.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace ombrelo {

// The sheet keeps a share of the updater because UpdateSettingsPage holds only a reference to it.
// refresh runs before the first page is built, so that page reads current values.
SettingsSheet::SettingsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent, std::shared_ptr<AppUpdater> updater)
    : QWidget(parent), m_window(window), m_updater(updater ? std::move(updater) : std::make_shared<AppUpdater>()) {
    InterfaceLanguageManager& language = environment.interfaceLanguage;
    // Every presentation reads the framework's automatic-check setting again.
    m_updater->refresh();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Settings"), QStringLiteral("Manage captions, audio, calling apps, translation, data transfer, privacy, and updates."),
                                      QStringLiteral("emblem-system"), environment.dismiss, language, this));
    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    auto* navigation = new QWidget(this);
    navigation->setAccessibleName(language.localized(QStringLiteral("Settings pages")));
    navigation->setFixedWidth(FontUnits::px(205));
    navigation->setAutoFillBackground(true);
    QPalette navPalette = navigation->palette();
    // An auto-filled widget paints its background with the Window colour, so the Button colour is
    // copied into that role to set the column apart from the detail side.
    navPalette.setColor(QPalette::Window, navPalette.color(QPalette::Button));
    navigation->setPalette(navPalette);
    auto* rows = new QVBoxLayout(navigation);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(4);
    QLabel* caption = makePlainLabel(language.localized(QStringLiteral("PREFERENCES")), navigation, false);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    small.setBold(true);
    caption->setFont(small);
    caption->setContentsMargins(9, 0, 9, 6);
    rows->addWidget(caption);
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        const QString title = language.localized(AppSettingsSectionInfo::title(section));
        auto* row = new QPushButton(SymbolIcons::icon(AppSettingsSectionInfo::symbol(section)), title, navigation);
        row->setAccessibleName(title);
        row->setFlat(true);
        row->setFixedHeight(FontUnits::px(38));
        // The selected rule matches the dynamic property that showSelection sets on each row. The
        // colours are worked out here from the row's palette at this moment and are fixed in the
        // text from then on.
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 9px; border: none; border-radius: 6px; }"
                                          "QPushButton[selected=\"true\"] { background: %1; color: %2; font-weight: 600; }")
                               .arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, row->palette(), 0.12)),
                                    WindowColors::css(WindowColors::text(SemanticRole::accent, row->palette()))));
        // One click can reach showSelection twice, through the state's signal connected below and
        // through the direct call. The second run finds the right page in place and returns early.
        connect(row, &QPushButton::clicked, this, [this, section] {
            m_window.state.selectedSettingsSection = section;
            showSelection(); // a click on the selected row keeps it selected
        });
        rows->addWidget(row);
        m_rows.emplace(section, row);
    }
    rows->addStretch(1);
    body->addWidget(navigation);
    auto* separator = new DividerLine(this, Qt::Vertical);
    body->addWidget(separator);

    auto* detail = new QWidget(this);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);
    auto* heading = new QWidget(detail);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(22, 15, 22, 15);
    headingColumn->setSpacing(3);
    m_detailTitle = makePlainLabel(QString(), heading, false);
    QFont headline = m_detailTitle->font();
    headline.setBold(true);
    m_detailTitle->setFont(headline);
    m_detailSubtitle = makePlainLabel(QString(), heading);
    headingColumn->addWidget(m_detailTitle);
    headingColumn->addWidget(m_detailSubtitle);
    m_detail->addWidget(heading);
    auto* detailDivider = new DividerLine(detail);
    m_detail->addWidget(detailDivider);
    body->addWidget(detail, 1);
    column->addLayout(body, 1);

    // Follows a selection made outside this sheet as well. With this as the context object, Qt
    // drops the connection when the sheet is destroyed.
    connect(&window.state.selectedSettingsSection, &StateCellSignal::changed, this, [this] { showSelection(); });
    // Has to come last: it uses the rows, both heading labels and m_detail, and the labels are
    // still empty until it runs.
    showSelection();
}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::showSelection() {
    const AppSettingsSection section = m_window.state.selectedSettingsSection();
    InterfaceLanguageManager& language = m_window.interfaceLanguage;
    for (const auto& [each, row] : m_rows) {
        // A plain button for a screen reader; the selection is drawn from a property.
        row->setProperty("selected", each == section);
        // Qt does not re-evaluate a property selector in a style sheet when the property changes,
        // so the row is polished again to make the new look appear.
        row->style()->unpolish(row);
        row->style()->polish(row);
    }
    m_detailTitle->setText(language.localized(AppSettingsSectionInfo::title(section)));
    m_detailSubtitle->setText(language.localized(AppSettingsSectionInfo::subtitle(section)));
    // The page carries its section as a property. When it already matches, the page is kept along
    // with its scroll position and anything typed into it; only the row marks and the heading were
    // redone.
    if (m_pageHolder && m_page && m_page->property("settingsSection").toInt() == static_cast<int>(section)) return;

    if (m_pageHolder) {
        m_detail->removeWidget(m_pageHolder);
        // Deletion waits for the event loop, since this can run inside a signal handler. Deleting
        // the holder also deletes the page within it.
        m_pageHolder->deleteLater();
    }
    // Cleared so that pageScroll gives none for an unscrolled page instead of the old scroll view
    // that is about to go.
    m_scroll = nullptr;
    // Created without a parent; the branches below place it in the sheet, in a card or in the
    // scrolled content, and that widget tree then owns it.
    QWidget* page = makeSettingsPage(section, m_window, *m_updater, nullptr);
    page->setProperty("settingsSection", static_cast<int>(section));
    if (auto* pageColumn = qobject_cast<QVBoxLayout*>(page->layout())) pageColumn->setSpacing(AppSettingsSectionInfo::columnSpacing(section));
    m_page = page;
    if (!AppSettingsSectionInfo::isScrolled(section)) {
        page->setParent(this);
        m_pageHolder = page;
    } else {
        auto* content = new QWidget();
        auto* padding = new QVBoxLayout(content);
        padding->setContentsMargins(22, 22, 22, 22);
        if (AppSettingsSectionInfo::isCard(section)) {
            auto* card = new SettingsCard(0, content);
            card->column()->addWidget(page);
            padding->addWidget(card);
            // Takes up the spare height so that the card keeps to the size of its content at the
            // top.
            padding->addStretch(1);
        } else {
            padding->addWidget(page);
        }
        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // QScrollArea needs the content's layout to be in place before this call, and it takes
        // ownership of the content.
        m_scroll->setWidget(content);
        m_pageHolder = m_scroll;
    }
    m_detail->addWidget(m_pageHolder, 1);
}

} // namespace ombrelo
