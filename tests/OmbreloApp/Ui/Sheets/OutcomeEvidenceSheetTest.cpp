/*
 * Checks how a transcript entry becomes the texts of the evidence sheet, and then how the sheet
 * shows them. The presenter is tested without widgets: an entry, a translating function, a
 * language and a time zone go in, and a view with finished texts comes out. The sheet tests build
 * real widgets from the same kind of entry. What sets a corrected entry apart is that it also
 * carries the words first recognised, and these decide whether the sheet offers its disclosure.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Sheets/OutcomeEvidenceSheet.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Takes the place of the translation, so the expected titles are the untranslated texts, whatever
// language is passed.
const auto identity = [](const QString& text) { return text; };

ConversationTranscriptEntry evidenceEntry(ConversationParticipant speaker, std::optional<QString> label, std::optional<QString> recognised) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); // 14 Nov 2023 22:13:20 UTC
    // The recognised words and their time are set together or not at all. A moved-from optional
    // still has a value, so testing it beside the move gives the right answer in whichever order
    // the arguments are evaluated.
    return ConversationTranscriptEntry(QUuid::createUuid(), speaker, std::move(label), at, at, AppLanguage::english(),
                                       QStringLiteral("We ship on Friday."), std::move(recognised),
                                       recognised ? std::optional<QDateTime>(at) : std::nullopt, AppLanguage::vietnamese(), QString(),
                                       ConversationTranscriptTranslationStatus::completed, false);
}

} // namespace

TEST(OutcomeEvidencePresenterTest, TheSpeakerIsYouOrThePartnersLabelAndOnlyACorrectionShowsWhatWasHeard) {
    struct Case {
        const char* name;
        ConversationParticipant speaker;
        std::optional<QString> label;
        std::optional<QString> recognised;
        const char* speakerText;
        const char* symbol;
    };
    const Case cases[] = {
        {"local with a label", ConversationParticipant::local, QStringLiteral("Ignored"), std::nullopt, "You", "avatar-default"},
        {"partner without a label", ConversationParticipant::partner, std::nullopt, std::nullopt, "Partner", "system-users"},
        {"partner with a label", ConversationParticipant::partner, QStringLiteral("Dr. Lan"), std::nullopt, "Dr. Lan", "system-users"},
        {"corrected", ConversationParticipant::partner, std::nullopt, QStringLiteral("We ship on fried day."), "Partner", "system-users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutcomeEvidenceView view =
            OutcomeEvidencePresenter::present(evidenceEntry(c.speaker, c.label, c.recognised), identity, QStringLiteral("en"), "UTC");
        EXPECT_EQ(view.title, QStringLiteral("Transcript evidence"));
        EXPECT_EQ(view.speaker, QString::fromUtf8(c.speakerText));
        EXPECT_EQ(view.speakerSymbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(view.evidence, QStringLiteral("We ship on Friday."));
        // Compares the optionals themselves, so an entry without a correction must give no value
        // here, not an empty text.
        EXPECT_EQ(view.recognitionBeforeCorrection, c.recognised);
        EXPECT_EQ(view.recognitionTitle, QStringLiteral("Recognition before correction"));
    }
    const OutcomeEvidenceView english =
        OutcomeEvidencePresenter::present(evidenceEntry(ConversationParticipant::local, {}, {}), identity, QStringLiteral("en"), "UTC");
    // 22:13:20 UTC is 10:13:20 on the twelve-hour clock of the English form. Only the start and
    // the digits of the time are compared, which leaves the text around them free.
    EXPECT_TRUE(english.date.startsWith(QStringLiteral("Nov 14, 2023"))) << english.date.toStdString();
    EXPECT_TRUE(english.date.contains(QStringLiteral("10:13:20"))) << english.date.toStdString();
    const OutcomeEvidenceView german =
        OutcomeEvidencePresenter::present(evidenceEntry(ConversationParticipant::local, {}, {}), identity, QStringLiteral("de"), "Europe/Berlin");
    // Berlin is one hour ahead of UTC in November, so the same moment reads 23:13:20 on a 24-hour
    // clock.
    EXPECT_TRUE(german.date.contains(QStringLiteral("23:13:20"))) << german.date.toStdString();
}

TEST(OutcomeEvidenceSheetTest, TheHeardWordsWaitBehindACollapsedDisclosureAndEveryTextCanBeSelected) {
    int dismissed = 0;
    OutcomeEvidenceSheet sheet(evidenceEntry(ConversationParticipant::partner, std::nullopt, QStringLiteral("We ship on fried day.")),
                               SheetEnvironment{InterfaceLanguageManager::shared(), [&] { ++dismissed; }});
    // Needed for the checks below, since isVisible stays false for a child while its window is not
    // shown.
    sheet.show();
    EXPECT_GE(sheet.minimumWidth(), 540);
    EXPECT_EQ(sheet.evidenceLabel()->text(), QStringLiteral("We ship on Friday."));
    // Plain text keeps characters that look like markup in the spoken words from being taken as
    // formatting.
    EXPECT_EQ(sheet.evidenceLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet.evidenceLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Stops the test here if there is no disclosure, because the next lines use the pointer.
    ASSERT_TRUE(sheet.recognitionDisclosure());
    EXPECT_FALSE(sheet.recognitionDisclosure()->isChecked());
    EXPECT_FALSE(sheet.recognitionLabel()->isVisible());
    QTest::mouseClick(sheet.recognitionDisclosure(), Qt::LeftButton);
    EXPECT_TRUE(sheet.recognitionLabel()->isVisible());
    EXPECT_EQ(sheet.recognitionLabel()->text(), QStringLiteral("We ship on fried day."));
    EXPECT_TRUE(sheet.recognitionLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);

    // Without recognised words the disclosure is not made at all, so the pointer is null instead
    // of leading to a hidden button.
    OutcomeEvidenceSheet uncorrected(evidenceEntry(ConversationParticipant::local, std::nullopt, std::nullopt),
                                     SheetEnvironment{InterfaceLanguageManager::shared(), {}});
    EXPECT_FALSE(uncorrected.recognitionDisclosure());
}

TEST(OutcomeEvidenceSheetTest, EveryCharacterTheSheetShowsIsInItsFont) {
    // Both speakers are tried, because the sheet names them with different words.
    for (const ConversationParticipant speaker : {ConversationParticipant::local, ConversationParticipant::partner}) {
        OutcomeEvidenceSheet sheet(evidenceEntry(speaker, std::nullopt, QStringLiteral("We ship on fried day.")),
                                   SheetEnvironment{InterfaceLanguageManager::shared(), {}});
        sheet.show();
        for (const QLabel* label : sheet.findChildren<QLabel*>()) {
            const QFontMetrics metrics(label->font());
            // Goes through whole code points, so a character that takes two UTF-16 units is looked
            // up once. Those below 0x80 pass without a lookup, which also lets through line
            // breaks, as they have no glyph. Anything above, such as a curly quote, must be in the
            // label's own font.
            for (const char32_t c : label->text().toUcs4())
                EXPECT_TRUE(c < 0x80 || metrics.inFontUcs4(c)) << label->text().toStdString();
        }
    }
}
