#include "OmbreloApp/Ui/Settings/CallingAppSettingsPage.h"
#include "Platform/Accessibility/ScriptedAccessibilityAutomation.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include "../Window/ApplicationFontScope.h"
#include "../Window/WindowFixture.h"
#include "support/TestSupport.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// The scroll area a widget of the page lies in.
QScrollArea* enclosingScrollArea(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) return scroll;
    return nullptr;
}

struct SetupPageHarness {
    test::WindowFixture window;
    QTemporaryDir folder;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<ScriptedAccessibilityAutomation> accessibility = std::make_shared<ScriptedAccessibilityAutomation>();
    std::unique_ptr<CallingAppSettingsPage> page;

    void install(const QString& identifier, const QString& name) {
        DesktopApplicationEntry entry{identifier, name, folder.filePath(identifier + QStringLiteral(".desktop")), {QStringLiteral("/bin/true")},
                                      QString(), QStringLiteral("/bin/true")};
        QFile file(entry.path);
        file.open(QIODevice::WriteOnly);
        workspace->installed.push_back(entry);
    }

    void open(QSize size = QSize(900, 640)) {
        CallingAppAccessibilityPromptSession::resetForTesting();
        page = std::make_unique<CallingAppSettingsPage>(
            *window.context,
            std::make_unique<CallingAppSetupModel>(CallingAppSetupModel::Dependencies{workspace, accessibility, window.vm.clock, [](auto) {}}));
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
    }

    // Opens the page over the catalogue's apps 1 to 11, installed: enough rows for the list to scroll and filter.
    void openOverElevenApps() {
        for (int i = 1; i <= 11; ++i) {
            const CallingAppDefinition& definition = CallingAppCatalog::all()[i];
            install(definition.bundleIdentifiers.front(), definition.name);
        }
        open();
        ASSERT_TRUE(test::waitUntil([&] { return named<QLineEdit>(QStringLiteral("Filter apps")) != nullptr; }));
    }

    template <typename T>
    T* named(const QString& name) const {
        for (T* widget : page->findChildren<T*>())
            if (widget->accessibleName() == name && widget->isVisibleTo(page.get())) return widget;
        return nullptr;
    }
    bool showsLabel(const QString& text) const {
        QLabel* label = named<QLabel>(text);
        return label && label->text() == text;
    }
};

TEST(CallingAppSettingsPage, ListsInstalledAppsAndShowsTheChosenOnesGuidance) {
    SetupPageHarness h;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.install(QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp"));
    h.open();
    // The page lists the apps once its first refresh, started when it shows, has answered.
    ASSERT_TRUE(test::waitUntil([&] { return h.named<QPushButton>(QStringLiteral("Zoom Workplace, installed")) != nullptr; }));
    ASSERT_TRUE(h.named<QPushButton>(QStringLiteral("WhatsApp, web setup available")));
    EXPECT_TRUE(h.showsLabel(QStringLiteral("Manual setup for Zoom Workplace"))) << "the first installed app is chosen";
    EXPECT_TRUE(h.showsLabel(QStringLiteral("Go to Profile menu > Settings > Audio.")));
    EXPECT_TRUE(h.showsLabel(QStringLiteral("2")));
    EXPECT_FALSE(h.named<QLineEdit>(QStringLiteral("Filter apps"))) << "no filter for two apps";
    // The stand-in routing has no virtual devices: the notice, and the automation button is off.
    EXPECT_TRUE(h.showsLabel(QStringLiteral("Virtual audio is not ready")));
    ASSERT_TRUE(h.named<QPushButton>(QStringLiteral("Reload")));
    QPushButton* automatic = h.named<QPushButton>(QStringLiteral("Open Audio Settings"));
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(automatic->isEnabled());
    ASSERT_TRUE(h.named<QPushButton>(QStringLiteral("Open Zoom Workplace for manual setup")));

    QTest::mouseClick(h.named<QPushButton>(QStringLiteral("WhatsApp, web setup available")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(QStringLiteral("Set up WhatsApp Web")); }));
    QPushButton* web = h.named<QPushButton>(QStringLiteral("Open WhatsApp Web"));
    ASSERT_TRUE(web);
    QTest::mouseClick(web, Qt::LeftButton);
    // The virtual-audio notice holds the status area in this fixture, so the outcome is what was opened.
    ASSERT_TRUE(test::waitUntil([&] { return h.workspace->openedURLs.size() == 1; }));
}

// On a short page, at the usual font and one one and a half times larger, the status lies below the
// guidance. An app shown anew (the page opening, another app chosen) reads from its name down; a
// notice or result that comes while it is shown is scrolled into view.
TEST(CallingAppSettingsPage, ShowsAnAppFromItsNameAndScrollsALaterNoticeIntoView) {
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const test::ScaledApplicationFont font(scale);
        SetupPageHarness h;
        h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
        h.install(QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp"));
        h.open(QSize(900, 300));
        const auto inView = [&h](const QString& text) {
            QLabel* label = h.named<QLabel>(text);
            if (!label) return false;
            QScrollArea* scroll = enclosingScrollArea(label);
            if (!scroll) return false;
            const QRect place(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the panel is wider than its place";
            return scroll->viewport()->rect().contains(place);
        };
        const QString notice = QStringLiteral("Virtual audio is not ready");
        ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(notice); }));
        test::runUntilIdle();
        EXPECT_TRUE(inView(QStringLiteral("Zoom Workplace"))) << "the app's name is cut off";
        ASSERT_FALSE(inView(notice)) << "the page is too tall to show the fault";

        QTest::mouseClick(h.named<QPushButton>(QStringLiteral("WhatsApp, web setup available")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(QStringLiteral("Set up WhatsApp Web")); }));
        test::runUntilIdle();
        EXPECT_TRUE(inView(QStringLiteral("WhatsApp"))) << "the chosen app's name is cut off";

        // The virtual devices come and go again while the page is open: the notice is new.
        h.window.vm.routing->callingAppRouteAvailable = true;
        h.window.vm.state().routing.isBusy = true;
        ASSERT_TRUE(test::waitUntil([&] { return !h.showsLabel(notice); }));
        h.window.vm.routing->callingAppRouteAvailable = false;
        h.window.vm.state().routing.isBusy = false;
        ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(notice); }));
        EXPECT_TRUE(test::waitUntil([&] { return inView(notice); })) << "the new notice stays below the fold";
    }
}

// A notice that needs the page to scroll by less than the app's header: the reveal shows it whole
// and scrolls the header whole out of view rather than cutting through the app's icon.
TEST(CallingAppSettingsPage, ARevealNeverCutsThroughTheAppsHeader) {
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const test::ScaledApplicationFont font(scale);
        SetupPageHarness h;
        h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
        const int width = FontUnits::px(900);
        h.open(QSize(width, 2000));
        const QString notice = QStringLiteral("Virtual audio is not ready");
        ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(notice); }));
        test::runUntilIdle();
        auto* status = h.page->findChild<QWidget*>(QStringLiteral("callingAppStatus"));
        auto* icon = h.page->findChild<QLabel*>(QStringLiteral("callingAppIcon"));
        ASSERT_TRUE(status && icon);
        QScrollArea* scroll = enclosingScrollArea(status);
        ASSERT_TRUE(scroll);
        ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
        const int viewport = scroll->viewport()->height();
        // Pages short of the notice's end by so much that its reveal would leave the top edge just
        // below the icon's top, through its middle, just above its bottom.
        const QRect header = icon->geometry();
        for (const int cut : {header.top() + 3, header.center().y(), header.bottom() - 2}) {
            SCOPED_TRACE(cut);
            const int margin = 12; // what the reveal keeps below the notice
            h.page->resize(width, 2000 - viewport + status->geometry().bottom() + 1 + margin - cut);
            scroll->verticalScrollBar()->setValue(0);
            test::runUntilIdle();

            h.window.vm.routing->callingAppRouteAvailable = true;
            h.window.vm.state().routing.isBusy = true;
            ASSERT_TRUE(test::waitUntil([&] { return !h.showsLabel(notice); }));
            h.window.vm.routing->callingAppRouteAvailable = false;
            h.window.vm.state().routing.isBusy = false;
            ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(notice) && scroll->verticalScrollBar()->value() > 0; }));
            test::runUntilIdle();
            const QRect shownStatus(status->mapTo(scroll->viewport(), QPoint(0, 0)), status->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shownStatus)) << "the notice is not whole";
            const QRect shownIcon(icon->mapTo(scroll->viewport(), QPoint(0, 0)), icon->size());
            EXPECT_TRUE(shownIcon.bottom() < 0 || shownIcon.top() >= 0) << "the view's top runs through the app's icon at " << shownIcon.top();
        }
    }
}

TEST(CallingAppSettingsPage, OpensTheAppForManualSetupAndRefreshesOnDemand) {
    SetupPageHarness h;
    h.open();
    EXPECT_TRUE(h.showsLabel(QStringLiteral("No supported calling apps installed")));
    EXPECT_TRUE(h.showsLabel(QStringLiteral("Select an installed app")));

    h.install(QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"));
    QToolButton* refresh = h.named<QToolButton>(QStringLiteral("Refresh installed calling apps"));
    ASSERT_TRUE(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.named<QPushButton>(QStringLiteral("Telegram, installed")) != nullptr; }));
    QPushButton* open = h.named<QPushButton>(QStringLiteral("Open Telegram for manual setup"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.workspace->launches.size() == 1u; }));
    EXPECT_TRUE(test::waitUntil([&] { return h.named<QPushButton>(QStringLiteral("Telegram, running")) != nullptr; }));
}

TEST(CallingAppSettingsPage, FiltersTheListAndKeepsTheFieldWhileItHoldsAQuery) {
    SetupPageHarness h;
    ASSERT_NO_FATAL_FAILURE(h.openOverElevenApps());
    QLineEdit* filter = h.named<QLineEdit>(QStringLiteral("Filter apps"));
    QTest::keyClicks(filter, QStringLiteral("nothing"));
    ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(QStringLiteral("No matching apps")); }));
    EXPECT_TRUE(h.showsLabel(QStringLiteral("11")));

    h.workspace->installed.resize(3);
    QTest::mouseClick(h.named<QToolButton>(QStringLiteral("Refresh installed calling apps")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return h.showsLabel(QStringLiteral("3")); }));
    ASSERT_TRUE(h.named<QLineEdit>(QStringLiteral("Filter apps"))) << "the query can still be cleared";
    filter->clear();
    EXPECT_TRUE(test::waitUntil([&] { return h.named<QPushButton>(QStringLiteral("Zoom Workplace, installed")) != nullptr; }));
    EXPECT_FALSE(h.named<QLineEdit>(QStringLiteral("Filter apps")));
}

// A screen reader's bridge may be inside a call about a row (a press, a walk of the tree) when the
// page redraws: rows are kept and updated in place, and a row or label the redraw lets go is hidden
// at once but deleted only on a later turn, never under the caller.
TEST(CallingAppSettingsPage, RedrawsKeepTheRowsAndLetWidgetsGoOnlyOnALaterTurn) {
    SetupPageHarness h;
    ASSERT_NO_FATAL_FAILURE(h.openOverElevenApps());
    const QString lastRow = CallingAppCatalog::all()[11].name;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QPushButton* button : h.page->findChildren<QPushButton*>())
            if (button->accessibleName().startsWith(lastRow + QStringLiteral(", ")) && button->isVisibleTo(h.page.get())) return true;
        return false;
    }));
    std::vector<QPointer<QPushButton>> rows;
    for (QPushButton* button : h.page->findChildren<QPushButton*>())
        if (button->accessibleName().contains(QStringLiteral(", "))) rows.emplace_back(button);
    ASSERT_EQ(rows.size(), 11u);
    const QString firstName = CallingAppCatalog::all()[1].name;

    // The filter redraws at once, inside the key press.
    QTest::keyClicks(h.named<QLineEdit>(QStringLiteral("Filter apps")), firstName);
    int shown = 0;
    for (const QPointer<QPushButton>& row : rows) {
        ASSERT_TRUE(row) << "no row is deleted inside the redraw";
        if (row->isVisibleTo(h.page.get())) ++shown;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(rows.front()->accessibleName().startsWith(firstName + QStringLiteral(", "))) << rows.front()->accessibleName().toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const QPointer<QPushButton>& row) { return !row.isNull(); }), 1);

    // Cleared, the filter brings the rows back in the same widgets that are left.
    h.named<QLineEdit>(QStringLiteral("Filter apps"))->clear();
    const auto rowsShown = [&] {
        int count = 0;
        for (QPushButton* button : h.page->findChildren<QPushButton*>())
            if (button->accessibleName().contains(QStringLiteral(", ")) && button->isVisibleTo(h.page.get())) ++count;
        return count;
    };
    EXPECT_TRUE(test::waitUntil([&] { return rowsShown() == 11; })) << rowsShown();
    EXPECT_TRUE(rows.front() && rows.front()->isVisibleTo(h.page.get()));
}

} // namespace
} // namespace ombrelo
