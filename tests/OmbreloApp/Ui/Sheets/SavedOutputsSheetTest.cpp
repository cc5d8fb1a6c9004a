/*
 * Checks the saved outputs sheet at two levels: the presenter as a plain function from snapshot to
 * view, and the real widget over a view model. The fixture replaces three view model operations
 * with lambdas over its own artifact list. Choosing a menu entry runs the show operation, which
 * writes conversationSummary, and the sheet then redraws from that state. State changes reach the
 * widget through the event loop, so the tests run it until idle before reading the text.
 */
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Sheets/SavedOutputsSheet.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Stands in for the translation function, so the presenter's English source texts can be compared
// directly.
const auto asIs = [](const QString& text) { return text; };

// Each artifact gets a fresh random id, which lets the fixture tell apart two outputs of the same
// type.
ConversationSessionArtifact savedOutput(ConversationSessionOutputType type, const QString& text, ConversationSessionArtifactStatus status) {
    ConversationSessionArtifact artifact;
    artifact.id = QUuid::createUuid();
    artifact.type = type;
    artifact.contentMarkdown = text;
    artifact.generationStatus = status;
    return artifact;
}

class SavedOutputsSheetTest : public ::testing::Test, public test::WindowFixture {
protected:
    // The lambdas capture this and read the artifact list when called, so a test may replace the
    // list before it makes the sheet.
    SavedOutputsSheetTest() {
        // The outcome family's reads over the test's own list: completed ones only, the first one earlier.
        operations.completedConversationSessionArtifacts = [this] {
            // Keeps the list's order, so menu entry 0 is the first completed artifact and entry 1
            // the second.
            std::vector<ConversationSessionArtifact> completed;
            for (const auto& artifact : artifacts)
                if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) completed.push_back(artifact);
            return completed;
        };
        operations.artifactMatchesSelectedConversationTranscript = [this](const ConversationSessionArtifact& artifact) {
            // Everything but the first artifact counts as made from the current transcript, which
            // is what gives the first one its "Earlier" mark. The list must not be empty here,
            // since front() needs an element.
            return artifact.id != artifacts.front().id;
        };
        operations.showConversationSessionArtifact = [this](QUuid id) {
            // Writes the state that the sheet displays; an unknown id leaves the text as it was.
            for (const auto& artifact : artifacts)
                if (artifact.id == id) vm.state().outcome.conversationSummary = artifact.contentMarkdown;
        };
    }
    std::unique_ptr<SavedOutputsSheet> makeSheet() {
        // The second member of the environment is the dismiss callback; counting its calls lets a
        // test see that Done asked to close the sheet once.
        auto sheet = std::make_unique<SavedOutputsSheet>(*context, SheetEnvironment{InterfaceLanguageManager::shared(), [this] { ++dismissed; }});
        sheet->resize(600, 500);
        // isVisible() is true only for widgets whose window is shown, so the visibility checks
        // depend on this call.
        sheet->show();
        return sheet;
    }

    // Two of the four are completed, the first and the third, so the menu should hold two entries,
    // and entry 1 is the decisions output.
    std::vector<ConversationSessionArtifact> artifacts{
        savedOutput(ConversationSessionOutputType::conciseSummary, QStringLiteral("Old **summary**"), ConversationSessionArtifactStatus::completed),
        savedOutput(ConversationSessionOutputType::conciseSummary, QStringLiteral("pending"), ConversationSessionArtifactStatus::pending),
        savedOutput(ConversationSessionOutputType::decisionsAndActions, QStringLiteral("# Actions\n- send the *contract*"),
                    ConversationSessionArtifactStatus::completed),
        savedOutput(ConversationSessionOutputType::decisionsAndActions, QStringLiteral("failed"), ConversationSessionArtifactStatus::failed),
    };
    int dismissed = 0;
};

} // namespace

TEST(SavedOutputsPresenterTest, TheMenuListsCompletedOutputsAndTheBoxShowsTheTextOrTheEmptyState) {
    SavedOutputsSnapshot snapshot;
    // A snapshot with no text and no outputs still has its title, subtitle and notice, but no
    // menu.
    SavedOutputsView view = SavedOutputsPresenter::present(snapshot, asIs);
    EXPECT_EQ(view.title, QStringLiteral("Saved generated output"));
    EXPECT_EQ(view.subtitle, QStringLiteral("A read-only generation snapshot kept with this Session."));
    EXPECT_EQ(view.notice,
              QStringLiteral("This snapshot may predate review. Use the reviewed Work result for copy, export, calendar, or email actions."));
    EXPECT_FALSE(view.menuTitle);
    EXPECT_FALSE(view.richText);
    EXPECT_EQ(view.emptyTitle, QStringLiteral("No output yet"));
    EXPECT_EQ(view.emptyDescription, QStringLiteral("Create a Work result from the completed Session first."));

    const QUuid current = QUuid::createUuid();
    // The last field says whether the output matches the current transcript: false adds the
    // "Earlier" suffix, true leaves the title without it.
    snapshot.completedOutputs = {{QUuid::createUuid(), ConversationSessionOutputType::conciseSummary, false},
                                 {current, ConversationSessionOutputType::conciseSummary, true}};
    view = SavedOutputsPresenter::present(snapshot, asIs);
    EXPECT_EQ(view.menuTitle, QStringLiteral("Saved outputs"));
    // ASSERT stops the test here, as indexing a shorter menu below would be out of bounds.
    ASSERT_EQ(view.menu.size(), 2u);
    EXPECT_TRUE(view.menu[0].title.endsWith(QStringLiteral(" \u00B7 Earlier"))) << view.menu[0].title.toStdString();
    EXPECT_FALSE(view.menu[1].title.contains(QStringLiteral("Earlier")));
    EXPECT_EQ(view.menu[1].id, current);
    EXPECT_FALSE(view.richText) << "no text shows the empty state whatever the outputs";
}

TEST_F(SavedOutputsSheetTest, ChoosingASavedOutputReplacesTheTextInPlaceWithItsInlineStylesOnly) {
    // Set before the sheet is made, so the first drawing already has text. The heading mark must
    // survive, as only inline styles are applied.
    vm.state().outcome.conversationSummary = QStringLiteral("Line **one**\n    indented\n# Not a heading");
    const auto sheet = makeSheet();
    EXPECT_FALSE(sheet->showsEmptyState());
    EXPECT_EQ(sheet->output()->toPlainText(), QStringLiteral("Line one\n    indented\n# Not a heading"));
    EXPECT_TRUE(sheet->output()->isReadOnly());

    ASSERT_TRUE(sheet->outputsMenuButton()->isVisible());
    EXPECT_EQ(sheet->outputsMenuButton()->accessibleName(), QStringLiteral("Saved outputs"));
    const QList<QAction*> entries = sheet->outputsMenuButton()->menu()->actions();
    ASSERT_EQ(entries.size(), 2) << "pending and failed outputs are not listed";
    EXPECT_TRUE(entries[0]->text().endsWith(QStringLiteral("Earlier")));
    // Entry 1 is the third artifact. Its bold and italic marks turn into styles, so the plain text
    // loses the stars around "contract" but keeps the "#" and the "-".
    entries[1]->trigger();
    test::runUntilIdle();
    EXPECT_EQ(sheet->output()->toPlainText(), QStringLiteral("# Actions\n- send the contract"));

    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(SavedOutputsSheetTest, WithoutTextTheBoxShowsNoOutputYetAndWithoutCompletedOutputsThereIsNoMenu) {
    // A lone pending artifact gives an empty completed list, which hides the menu button. The
    // empty state has a separate cause: there is no summary text yet.
    artifacts = {savedOutput(ConversationSessionOutputType::conciseSummary, QStringLiteral("pending"), ConversationSessionArtifactStatus::pending)};
    const auto sheet = makeSheet();
    EXPECT_TRUE(sheet->showsEmptyState());
    EXPECT_FALSE(sheet->outputsMenuButton()->isVisible());
    // Text that arrives while the sheet is open must replace the empty state, although the list of
    // outputs hasn't changed.
    vm.state().outcome.conversationSummary = QStringLiteral("Now there is one");
    test::runUntilIdle();
    EXPECT_FALSE(sheet->showsEmptyState());
    EXPECT_EQ(sheet->output()->toPlainText(), QStringLiteral("Now there is one"));
}
