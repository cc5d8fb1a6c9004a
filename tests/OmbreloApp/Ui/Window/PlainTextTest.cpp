/*
 * Checks that text from outside reaches the user character by character in tooltips, message boxes
 * and button labels, even when it looks like markup or holds ampersands. The tooltip test sends
 * help events to real widgets and reads back what QToolTip shows. The message box tests look up
 * Qt's own informative label inside the box by its object name. The last test runs a real modal
 * confirmation and answers it from a timer, while the call under test is still waiting.
 */
#include "support/TestSupport.h"

#include "OmbreloApp/Ui/Captions/CaptionsPanelWindow.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/Ui/Window/WidgetDataTransferDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Read as markup this would show as "Bold & title", so a lost tag or a decoded entity makes the
// comparisons fail.
const QString kMarkupTitle = QStringLiteral("<b>Bold</b> &amp; <i>title</i>");

// What a tooltip shows to the eye: its rich text read as a document, or its plain text.
QString shownToolTip() {
    // The tooltip may hold escaped HTML in place of the given text, so the raw string can't be
    // compared directly; rendering it first gives the characters a user would see.
    const QString text = QToolTip::text();
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Sends the event directly, so no pointer has to rest on the widget; the position is in the
// widget's own coordinates.
void requestToolTip(QWidget* widget, QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
}

} // namespace

TEST(PlainToolTips, AWidgetsOrARowsToolTipShowsTheTextAsGiven) {
    installPlainToolTips();
    const QString texts[] = {kMarkupTitle, QStringLiteral("Weekly sync"), QStringLiteral("a < b and <br> c\nsecond line")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QLabel label(QStringLiteral("Title"));
        label.setToolTip(text);
        label.show();
        requestToolTip(&label, QPoint(2, 2));
        ASSERT_TRUE(test::waitUntil([] { return QToolTip::isVisible(); }));
        // Rendering may turn the line break into other white space, so both sides are compared
        // with runs of white space folded to one space.
        EXPECT_EQ(shownToolTip().simplified(), text.simplified());
        EXPECT_EQ(label.toolTip(), text) << "a screen reader reads the text itself";
        QToolTip::hideText();

        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("Row"));
        item->setToolTip(text);
        model.appendRow(item);
        QListView view;
        view.setModel(&model);
        view.show();
        // An item view takes its rows' help events through the viewport, and visualRect gives the
        // row in the viewport's coordinates.
        requestToolTip(view.viewport(), view.visualRect(model.index(0, 0)).center());
        ASSERT_TRUE(test::waitUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(shownToolTip().simplified(), text.simplified());
        QToolTip::hideText();
    }
}

TEST(PlainText, InformativeTextAndButtonTextsShowTheirCharacters) {
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, kMarkupTitle);
    // QMessageBox creates this label when it is first given an informative text, so the lookup has
    // to follow the call above.
    const auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), kMarkupTitle);
    EXPECT_EQ(box.informativeText(), kMarkupTitle);

    // In a button text a single ampersand marks the shortcut letter and a doubled one shows as one
    // character. Each is therefore doubled, also those already in pairs: "&&" becomes four.
    const struct {
        QString given;
        QString shown;
    } cases[] = {{QStringLiteral("R&D & Sales"), QStringLiteral("R&&D && Sales")}, {QStringLiteral("&&"), QStringLiteral("&&&&")}, {QStringLiteral("Plain"), QStringLiteral("Plain")}};
    for (const auto& c : cases) {
        EXPECT_EQ(literalMnemonicText(c.given), c.shown);
        EXPECT_TRUE(QKeySequence::mnemonic(literalMnemonicText(c.given)).isEmpty()) << c.given.toStdString();
    }
}

// The import confirmation waits for the user's decision: with the floating captions panel on the
// screen (a window that stays above all others) it stays on top too, else it is an ordinary dialog.
TEST(FrontmostDialogs, TheImportConfirmationStandsAboveAnOpenCaptionsPanel) {
    for (const bool panelShown : {true, false}) {
        SCOPED_TRACE(panelShown ? "captions panel shown" : "no captions panel");
        CaptionsPanelWindow panel(new QWidget);
        if (panelShown) panel.show();
        bool checked = false;
        bool staysOnTop = false;
        QString shownInformative;
        // Queued before confirmImport because that call blocks in the box's own event loop, where
        // this then runs and finds the box as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            checked = true;
            staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Text in any other format is recorded as empty, so the comparison at the end checks
            // format and content together.
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
                shownInformative = label->textFormat() == Qt::PlainText ? label->text() : QString();
            // This click ends the modal loop and gives the refusal expected below. The button is
            // found by its accessible name; if none carried it, nothing here would close the box.
            for (QAbstractButton* button : box->buttons())
                if (button->accessibleName() == QStringLiteral("Cancel")) button->click();
        });
        WidgetDataTransferDialogs dialogs;
        EXPECT_FALSE(dialogs.confirmImport(QStringLiteral("Import OmbriAI data?"), kMarkupTitle, QStringLiteral("Import"), QStringLiteral("Cancel")));
        // Shows that the timer met the box; without it the two values below would be only their
        // initial ones.
        ASSERT_TRUE(checked);
        EXPECT_EQ(staysOnTop, panelShown);
        EXPECT_EQ(shownInformative, kMarkupTitle);
    }
}
