/*
 * Checks the CSV text that the exporter makes from transcript entries: byte order mark, header,
 * quoting, formula guard, row order and line ends. make() builds entries with fixed times, so
 * expected rows can be written out as literals, and row() exports one entry and strips the frame
 * around its data row, checking that frame on the way. The tests share no changing state and touch
 * no files, so their order does not matter.
 */
#include "OmbreloCore/Model/ConversationTranscriptCSVExporter.h"
#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Ten columns, in the order of the fields in each expected row; a column added or moved in the
// exporter has to change here and in those rows too.
const QString kHeader = QStringLiteral(
    "start_time,end_time,duration_seconds,speaker,original_language,original_locale,original_text,translated_language,"
    "translated_locale,translated_text");

// The random id does no harm to the literals because no column shows it. The defaults give a
// completed translation into vi-VN; a case overrides them to reach the pending and not-requested
// rows.
ConversationTranscriptEntry make(ConversationParticipant speaker, std::optional<QString> label, const QString& original,
                                 const QString& translated, bool requested = true,
                                 ConversationTranscriptTranslationStatus status = ConversationTranscriptTranslationStatus::completed,
                                 const QString& translatedLocale = QStringLiteral("vi-VN")) {
    return ConversationTranscriptEntry(QUuid::createUuid(), speaker, std::move(label), test::transcriptTime(0, 250),
                                       test::transcriptTime(2), AppLanguage::english(), original, std::nullopt, std::nullopt,
                                       AppLanguage(translatedLocale), translated, status, requested);
}

// The data row of a one-entry export.
QString row(const ConversationTranscriptEntry& entry) {
    const QString csv = ConversationTranscriptCSVExporter::csv({entry});
    // U+FEFF is the byte order mark, by which spreadsheet programs can tell that the file is
    // UTF-8; it stands once, before the header.
    const QString prefix = QChar(0xFEFF) + kHeader + u'\n';
    EXPECT_TRUE(csv.startsWith(prefix));
    EXPECT_TRUE(csv.endsWith(u'\n'));
    // Takes off just one line feed at the end, so a line break inside a quoted field, as in the
    // "x\ny" case, stays in the row. Splitting on line feeds would cut such a row in two.
    return csv.mid(prefix.size(), csv.size() - prefix.size() - 1);
}

} // namespace

TEST(ConversationTranscriptCSVExporter, EmptyTranscriptIsHeaderOnly) {
    EXPECT_EQ(ConversationTranscriptCSVExporter::csv({}), QChar(0xFEFF) + kHeader + u'\n');
    EXPECT_EQ(ConversationTranscriptCSVExporter::header().join(u','), kHeader);
}

TEST(ConversationTranscriptCSVExporter, RowsCarryTimesNamesAndTexts) {
    // The duration is end minus start with three decimals: 2.000 - 0.250 gives 1.750.
    const QString times = QStringLiteral("2024-05-01T09:30:00.250Z,2024-05-01T09:30:02.000Z,1.750,");
    const struct {
        const char* name;
        ConversationTranscriptEntry entry;
        // A text with a comma, quote or line break is wrapped in quotes and its own quotes are
        // doubled, so a, "b" is written as "a, ""b""". A text starting with =, - or @ gets an
        // apostrophe in front. For qq-ZZ there is no display name, so the language column falls
        // back to the code itself.
        QString expected;
    } cases[] = {
        {"local is You, even with a label",
         make(ConversationParticipant::local, QStringLiteral("Me"), QStringLiteral("Hello"), QStringLiteral("Xin chào")),
         times + QStringLiteral("You,English (United States),en-US,Hello,Vietnamese (Vietnam),vi-VN,Xin chào")},
        {"unlabelled partner",
         make(ConversationParticipant::partner, std::nullopt, QStringLiteral("a, \"b\""), QStringLiteral("x\ny")),
         times + QStringLiteral("Partner,English (United States),en-US,\"a, \"\"b\"\"\",Vietnamese (Vietnam),vi-VN,\"x\ny\"")},
        {"labelled partner, formulas guarded",
         make(ConversationParticipant::partner, QStringLiteral("Dr. Lee"), QStringLiteral("=SUM(A1)"), QStringLiteral("-5")),
         times + QStringLiteral("Dr. Lee,English (United States),en-US,'=SUM(A1),Vietnamese (Vietnam),vi-VN,'-5")},
        {"a leading space is not a formula",
         make(ConversationParticipant::partner, std::nullopt, QStringLiteral(" =1"), QStringLiteral("@x")),
         times + QStringLiteral("Partner,English (United States),en-US, =1,Vietnamese (Vietnam),vi-VN,'@x")},
        {"no translation asked leaves the last three empty",
         make(ConversationParticipant::local, std::nullopt, QStringLiteral("Hi"), QStringLiteral("stale"), false),
         times + QStringLiteral("You,English (United States),en-US,Hi,,,")},
        {"pending keeps its languages and an empty text",
         make(ConversationParticipant::local, std::nullopt, QStringLiteral("Hi"), QString(), true,
              ConversationTranscriptTranslationStatus::pending, QStringLiteral("qq-ZZ")),
         times + QStringLiteral("You,English (United States),en-US,Hi,qq-ZZ,qq-ZZ,")},
    };
    for (const auto& c : cases) EXPECT_EQ(row(c.entry), c.expected) << c.name;
}

// A partner's name comes from outside as much as the utterances do; a spreadsheet must not run it.
TEST(ConversationTranscriptCSVExporter, SpeakerLabelGetsTheFormulaGuard) {
    for (const char* label : {"=HYPERLINK(\"http://x\")", "+1", "-x", "@cmd"}) {
        const auto entry = make(ConversationParticipant::partner, QString::fromUtf8(label), QStringLiteral("a"), QStringLiteral("b"));
        // A plain split is enough because no label here holds a comma; index 3 is then the
        // speaker, after start, end and duration.
        const QStringList fields = row(entry).split(u',');
        ASSERT_GT(fields.size(), 3);
        // The HYPERLINK label holds quotes, so its field is quoted and the apostrophe comes
        // second, after the opening quote. The other labels need no quoting and start with the
        // apostrophe.
        EXPECT_TRUE(fields[3].startsWith(u'\'') || fields[3].startsWith(QStringLiteral("\"'"))) << label << " -> "
                                                                                            << fields[3].toStdString();
    }
}

TEST(ConversationTranscriptCSVExporter, RowsKeepTheGivenOrder) {
    const auto first = make(ConversationParticipant::local, std::nullopt, QStringLiteral("one"), QStringLiteral("một"));
    const auto second = make(ConversationParticipant::partner, std::nullopt, QStringLiteral("two"), QStringLiteral("hai"));
    const QStringList lines = ConversationTranscriptCSVExporter::csv({second, first}).split(u'\n');
    // Header, two rows and the empty piece after the last line feed make four.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",two,")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",one,")));
    EXPECT_EQ(lines[3], QString());
}
