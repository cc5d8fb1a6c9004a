/*
 * Checks the edits to outcome templates first as plain values and then through the settings page,
 * down to the JSON file in a temporary folder. The page works on a controller that the fixture
 * puts into the window's context together with a manual clock, so this has to happen before a page
 * is built. An edit shows in the controller's library at once and reaches the file later, either
 * when a pause of 250 ms on that clock has passed or when the page is destroyed. The file is read
 * past the controller, so those checks see only what was really written.
 */
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/Ui/Settings/WorkResultsSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// Gives a library whose one custom template is selected and has copy as its only destination. Its
// times lie before the ones the tests pass to the edits, so a moved updatedAt can be told apart.
OutcomeTemplateLibrary libraryWithCustomSelected(std::vector<OutcomeTemplateSection> sections) {
    OutcomeTemplateLibrary library;
    OutcomeTemplate custom;
    custom.id = QUuid::createUuid();
    custom.name = QStringLiteral("Mine");
    custom.sections = std::move(sections);
    custom.destinations = {OutcomeTemplateDestination::copy};
    custom.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    custom.updatedAt = custom.createdAt;
    library.customTemplates.push_back(custom);
    library.selectedTemplateID = custom.id;
    return library;
}

TEST(OutcomeTemplateEditsTest, SectionsKeepTheirOrderAndTheLastOneStays) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        const char* name;
        std::vector<OutcomeTemplateSection> start;
        OutcomeTemplateSection section;
        bool on;
        std::vector<OutcomeTemplateSection> expected;
    };
    using S = OutcomeTemplateSection;
    // In the first case summary is added to a list that holds only risks and must land in front of
    // it, so sections follow a fixed order and not the order in which they were turned on.
    const Case cases[] = {
        {"on keeps the canonical order", {S::risks}, S::summary, true, {S::summary, S::risks}},
        {"off removes", {S::summary, S::risks}, S::risks, false, {S::summary}},
        {"the last one stays", {S::actions}, S::actions, false, {S::actions}},
    };
    for (const Case& c : cases) {
        OutcomeTemplate value = libraryWithCustomSelected(c.start).customTemplates[0];
        OutcomeTemplateEdits::setSection(value, c.section, c.on, now);
        EXPECT_EQ(value.sections, c.expected) << c.name;
        // Holds for the third case too: the time moves to now even though the last section stays
        // and the list is unchanged.
        EXPECT_EQ(value.updatedAt, now) << c.name;
    }
    // The same rule for destinations: turning off the only one leaves it in place.
    OutcomeTemplate single = libraryWithCustomSelected({S::summary}).customTemplates[0];
    OutcomeTemplateEdits::setDestination(single, OutcomeTemplateDestination::copy, false, now);
    EXPECT_EQ(single.destinations, std::vector<OutcomeTemplateDestination>{OutcomeTemplateDestination::copy});
}

TEST(OutcomeTemplateEditsTest, CopiesAreCappedAndDeletingSelectsTheGeneralTemplate) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    OutcomeTemplateLibrary library;
    // A name of 70 characters is cut to 60. The new template becomes the selected one and starts
    // with the sections of the first built-in template.
    OutcomeTemplateEdits::createCustomTemplate(library, QString(70, u'n'), now);
    ASSERT_EQ(library.customTemplates.size(), 1u);
    EXPECT_EQ(library.customTemplates[0].name.size(), 60);
    EXPECT_EQ(library.selectedTemplateID, library.customTemplates[0].id);
    EXPECT_EQ(library.customTemplates[0].sections, BuiltInOutcomeTemplates::all().front().sections);

    while (library.customTemplates.size() < 30) OutcomeTemplateEdits::createCustomTemplate(library, QStringLiteral("More"), now);
    const QUuid selected = library.selectedTemplateID;
    // The library is full at 30, so this call changes nothing: no template is added and the
    // selection does not move.
    OutcomeTemplateEdits::createCustomTemplate(library, QStringLiteral("Thirty-first"), now);
    EXPECT_EQ(library.customTemplates.size(), 30u);
    EXPECT_EQ(library.selectedTemplateID, selected);

    // Deleting one of 30 leaves 29, and the selection goes to the general template and not to a
    // neighbouring custom one.
    OutcomeTemplateEdits::deleteSelectedCustomTemplate(library);
    EXPECT_EQ(library.customTemplates.size(), 29u);
    EXPECT_EQ(library.selectedTemplateID, BuiltInOutcomeTemplates::generalID);
}

class WorkResultsPageFixture : public ::testing::Test {
protected:
    QString path() const { return m_folder.filePath(QStringLiteral("outcome-templates.json")); }
    // The window's controller: the page reads the templates through it, on the test's clock.
    std::shared_ptr<OutcomeTemplateLibraryController> makeController() {
        window.context->clock = clock;
        window.context->outcomeTemplates = std::make_shared<OutcomeTemplateLibraryController>(std::make_shared<OutcomeTemplateStorage>(path()));
        return window.context->outcomeTemplates;
    }
    // Queued work runs before the clock moves, so that a pause just asked for starts from the
    // present time, and again afterwards, so that whatever came due is carried out.
    void advance(std::chrono::milliseconds by) {
        test::runUntilIdle();
        clock->advance(by);
        test::runUntilIdle();
    }
    OutcomeTemplateLibrary onDisk() const { return OutcomeTemplateStorage(path()).load(); }
    // The write finishes in its own time, so the file is polled. Its existence is tested first, so
    // the condition is not asked about a file that is not there. A timeout is recorded as a
    // failure, but the test goes on.
    void waitForDisk(const std::function<bool(const OutcomeTemplateLibrary&)>& condition) const {
        EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(path()) && condition(onDisk()); }));
    }

    // Declared first and so destroyed last: the window, which holds the controller, is gone before
    // the folder is removed.
    QTemporaryDir m_folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    test::WindowFixture window;
};

TEST_F(WorkResultsPageFixture, ABuiltInTemplateIsReadOnlyAndACopyIsEditedAndSavedAfterAPause) {
    auto controller = makeController();
    WorkResultsSettingsPage page(*window.context);
    page.show();
    OutcomeTemplatesSettingsView* pane = page.pane();
    EXPECT_FALSE(pane->sectionToggle(OutcomeTemplateSection::summary)->isEnabled());
    EXPECT_FALSE(pane->nameField()->isVisible());
    EXPECT_EQ(pane->nameLabel()->text(), QStringLiteral("General follow-up"));
    EXPECT_FALSE(pane->deleteButton()->isVisible());
    EXPECT_TRUE(pane->readOnlyNote()->isVisible());
    // findText gives -1 when no entry contains the word, so the picker must not mention custom
    // templates while there are none.
    EXPECT_EQ(pane->templatePicker()->findText(QStringLiteral("Custom"), Qt::MatchContains), -1);
    EXPECT_FALSE(pane->newButton()->icon().isNull());
    EXPECT_FALSE(pane->deleteButton()->icon().isNull());

    QTest::mouseClick(pane->newButton(), Qt::LeftButton);
    ASSERT_EQ(controller->library().customTemplates.size(), 1u);
    EXPECT_EQ(controller->library().customTemplates[0].name, QStringLiteral("General follow-up copy"));
    EXPECT_TRUE(pane->nameField()->isVisible());
    EXPECT_TRUE(pane->deleteButton()->isVisible());
    EXPECT_FALSE(QFile::exists(path())) << "nothing is written before the pause ends";

    QCheckBox* calendar = pane->destinationToggle(OutcomeTemplateDestination::calendar);
    // The copy takes its destinations from the built-in template, so the test flips whatever it
    // finds and remembers the result it wants.
    const bool wanted = !calendar->isChecked();
    calendar->click();
    // One millisecond short of the pause: 249 must write nothing, and the 1 added below makes 250
    // and starts the write.
    advance(std::chrono::milliseconds(249));
    EXPECT_FALSE(QFile::exists(path()));
    advance(std::chrono::milliseconds(1));
    waitForDisk([wanted](const OutcomeTemplateLibrary& l) {
        if (l.customTemplates.size() != 1) return false;
        const auto& d = l.customTemplates[0].destinations;
        return (std::find(d.begin(), d.end(), OutcomeTemplateDestination::calendar) != d.end()) == wanted;
    });
}

TEST_F(WorkResultsPageFixture, LeavingThePageSavesATypedNameAtOnce) {
    auto controller = makeController();
    controller->save(libraryWithCustomSelected({OutcomeTemplateSection::summary}));
    // Waits for the first save to land, so that the file already holds a template and only its
    // name changes from here on.
    waitForDisk([](const OutcomeTemplateLibrary& l) { return l.customTemplates.size() == 1; });
    {
        // Lives in its own block, because its destruction at the closing brace is what stands for
        // leaving the page.
        WorkResultsSettingsPage page(*window.context);
        page.show();
        QLineEdit* name = page.pane()->nameField();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("  Board review "));
        EXPECT_EQ(controller->library().customTemplates[0].name, QStringLiteral("  Board review ")) << "published at once, as typed";
        EXPECT_TRUE(page.pane()->hasPendingSave());
    }
    // The spaces are kept while typing and trimmed on leaving. The clock is not moved in this
    // test, so the write below comes from leaving the page and not from the end of a pause.
    EXPECT_EQ(controller->library().customTemplates[0].name, QStringLiteral("Board review"));
    waitForDisk([](const OutcomeTemplateLibrary& l) { return l.customTemplates.at(0).name == QStringLiteral("Board review"); });
}

TEST_F(WorkResultsPageFixture, AFailedLoadShowsItsErrorAndLeavingWithoutAnEditWritesNothing) {
    test::writeBytes(path(), "{ broken");
    auto controller = makeController();
    {
        WorkResultsSettingsPage page(*window.context);
        page.show();
        EXPECT_TRUE(page.errorLabel()->isVisible());
        EXPECT_FALSE(page.errorLabel()->text().isEmpty());
    }
    // Forces out a save that might still be waiting, so the unchanged bytes below prove that none
    // had been queued. A file that could not be read must not be replaced by an empty library.
    test::run(controller->flush());
    EXPECT_EQ(test::readBytes(path()), QByteArray("{ broken"));
}

TEST_F(WorkResultsPageFixture, ANewerVersionsLibraryCannotBeEdited) {
    // Well formed apart from its version, so the page has to refuse it because of the number
    // alone, and the error has to name that number.
    test::writeBytes(path(), R"({"schemaVersion": 4, "selectedTemplateID": "2E8D31C0-DCEE-4A86-9CEB-B5B891194D66", "customTemplates": []})");
    auto controller = makeController();
    WorkResultsSettingsPage page(*window.context);
    page.show();
    EXPECT_FALSE(page.pane()->newButton()->isEnabled());
    EXPECT_FALSE(page.pane()->templatePicker()->isEnabled());
    EXPECT_TRUE(page.errorLabel()->text().contains(QStringLiteral("schema 4")));
}

} // namespace
} // namespace ombrelo
