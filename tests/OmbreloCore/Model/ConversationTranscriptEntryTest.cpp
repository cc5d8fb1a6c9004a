/*
 * Pins down how a transcript entry cleans its input, how it is written to and read from one JSON
 * line, and how its editing methods behave. The initialiser trims and cuts labels and repairs
 * times, and the reader is held to the same results, so a loaded entry and a built one can be
 * compared with ==. Corrections and relabelling return a new entry and leave the one they are
 * called on as it was, which lets the tests chain them and compare the steps. Fixed ids and
 * fixture times keep the expected bytes stable.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// A fixed id, since one test compares the whole JSON line byte for byte.
const QUuid kEntryID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

// Takes the same two steps as a real read, parsing and then decoding, so a refusal may come from
// either one.
ConversationTranscriptEntry readLine(const char* line) {
    return ConversationTranscriptEntry::fromJson(Json::parseObject(QByteArray(line)));
}

} // namespace

TEST(ConversationTranscriptEntry, InitialiserNormalisesLabelAndTimes) {
    struct Case {
        const char* name;
        ConversationParticipant speaker;
        std::optional<QString> label;
        std::optional<QString> expected;
    };
    // 150 letters, well over the limit of 100, so the cut has to show.
    const QString longLabel = QString(150, u'x');
    const Case cases[] = {
        {"local never labelled", ConversationParticipant::local, QStringLiteral("Anna"), std::nullopt},
        {"trimmed", ConversationParticipant::partner, QStringLiteral("  Anna \n"), QStringLiteral("Anna")},
        {"blank becomes none", ConversationParticipant::partner, QStringLiteral(" \n\t "), std::nullopt},
        {"cut to 100", ConversationParticipant::partner, longLabel, QString(100, u'x')},
        // Graphemes, not UTF-16 units: 101 flags keep 100 whole flags.
        {"cut by grapheme", ConversationParticipant::partner, QStringLiteral("🇻🇳").repeated(101), QStringLiteral("🇻🇳").repeated(100)},
    };
    for (const Case& c : cases) {
        const auto entry = test::transcriptEntry(kEntryID, QStringLiteral("hi"), c.speaker, c.label);
        EXPECT_EQ(entry.speakerLabel(), c.expected) << c.name;
    }

    // The end lies four seconds before the start. The entry is accepted and its end is raised to
    // the start, so a duration is not negative and users of it need no check of their own.
    const ConversationTranscriptEntry backwards(kEntryID, ConversationParticipant::local, std::nullopt, test::transcriptTime(5),
                                                test::transcriptTime(1), AppLanguage::english(), QStringLiteral("a"),
                                                std::nullopt, std::nullopt, AppLanguage::english(), {},
                                                ConversationTranscriptTranslationStatus::pending, true);
    EXPECT_EQ(backwards.endedAt(), backwards.startedAt());
    EXPECT_EQ(backwards.duration(), 0.0);
    // The fixture runs from 0.25 s to 2 s, which gives 1.75.
    EXPECT_DOUBLE_EQ(test::transcriptEntry(kEntryID, QStringLiteral("a")).duration(), 1.75);
}

// The stored format: keys in alphabetical order, no spaces, line feeds and slashes escaped, other
// characters such as ị as plain UTF-8. The escaped line feed is what keeps an entry on one line of
// the history file. Dates are seconds since 1 January 2001 UTC: 2024-05-01 09:30:00 is 8521 days
// and 34200 seconds later, so 736248600. The translated text still belongs to the uncorrected
// wording, since a correction changes the original text only.
TEST(ConversationTranscriptEntry, WritesOneCompactSortedLine) {
    const auto entry = test::transcriptEntry(kEntryID, QStringLiteral("line one\nand/or two"), ConversationParticipant::partner,
                                             QStringLiteral("Bob"))
                           .correctingOriginalText(QStringLiteral("fixed"), test::transcriptTime(10, 500));
    const QByteArray line = entry.toJsonLine();
    EXPECT_EQ(QString::fromUtf8(line),
              QString::fromUtf8("{\"endedAt\":736248602,\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"originalLanguage\":\"en-US\","
                         "\"originalText\":\"fixed\",\"originalTextEditedAt\":736248610.5,"
                         "\"recognitionOriginalText\":\"line one\\nand\\/or two\",\"speaker\":\"partner\",\"speakerLabel\":\"Bob\","
                         "\"startedAt\":736248600.25,\"translatedLanguage\":\"vi-VN\",\"translatedText\":\"dịch: line one\\nand\\/or two\","
                         "\"translationRequested\":true,\"translationStatus\":\"completed\"}"));
    // Reading the line back must give an equal entry, so the fractions .25 and .5 have to survive
    // the trip as numbers.
    EXPECT_EQ(ConversationTranscriptEntry::fromJson(Json::parseObject(line)), entry);

    // Local entries and uncorrected ones leave their optional keys out.
    const QJsonObject local = test::transcriptEntry(kEntryID, QStringLiteral("a"), ConversationParticipant::local).toJson();
    for (const char* key : {"speakerLabel", "recognitionOriginalText", "originalTextEditedAt"})
        EXPECT_FALSE(local.contains(QLatin1String(key))) << key;
}

TEST(ConversationTranscriptEntry, ReadsShortAndLenientLines) {
    // The shortest line that still loads. The id is in lower case here and must match the
    // upper-case constant. Without their keys the translated text is empty, the status is
    // completed and a translation counts as requested. The unknown key "extra" is passed over, so
    // a line with additional keys remains readable.
    const auto minimal = readLine(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","speaker":"partner","startedAt":10,"endedAt":4.5,)"
                                  R"("originalLanguage":"en-US","originalText":"a","translatedLanguage":"vi-VN","extra":[1]})");
    EXPECT_EQ(minimal.id(), kEntryID);
    EXPECT_EQ(minimal.translatedText(), QString());
    EXPECT_EQ(minimal.translationStatus(), ConversationTranscriptTranslationStatus::completed);
    EXPECT_TRUE(minimal.translationRequested());
    EXPECT_FALSE(minimal.speakerLabel().has_value());
    EXPECT_FALSE(minimal.hasCorrectedOriginalText());
    // 4.5 lies before the start at 10, so the reader applies the same repair as the initialiser.
    EXPECT_EQ(minimal.endedAt(), minimal.startedAt()) << "end raised to the start";

    // A label on a local line is ignored whatever it holds; nulls in optional keys read as absent.
    const auto local = readLine(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"local","speakerLabel":7,"startedAt":0,)"
                                R"("endedAt":1,"originalLanguage":"en-US","originalText":"a","translatedLanguage":"vi-VN",)"
                                R"("translatedText":null,"translationStatus":null,"recognitionOriginalText":null,"speakerLabel":"  Zed "})");
    EXPECT_FALSE(local.speakerLabel().has_value());
    EXPECT_EQ(local.translationStatus(), ConversationTranscriptTranslationStatus::completed);
    const auto labelled = readLine(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"partner","speakerLabel":"  Zed ",)"
                                   R"("startedAt":0,"endedAt":1,"originalLanguage":"en-US","originalText":"a","translatedLanguage":"vi-VN"})");
    EXPECT_EQ(labelled.speakerLabel(), QStringLiteral("Zed"));
}

TEST(ConversationTranscriptEntry, RefusesDamagedObjects) {
    // Holds the required keys except the speaker, so each case adds a speaker and one fault, and
    // the "missing speaker" case adds nothing.
    const char* good = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","startedAt":0,"endedAt":1,"originalLanguage":"en-US",)"
                       R"("originalText":"a","translatedLanguage":"vi-VN")";
    // Some cases repeat a key that good already holds, such as originalText or id. They rest on
    // the later of two equal keys being the one that is read, so %1 has to stay in front of the
    // override.
    const struct {
        const char* name;
        QString line;
    } cases[] = {
        {"unknown speaker", QStringLiteral(R"({%1,"speaker":"robot"})").arg(QLatin1String(good))},
        {"unknown status", QStringLiteral(R"({%1,"speaker":"local","translationStatus":"done"})").arg(QLatin1String(good))},
        {"missing speaker", QStringLiteral(R"({%1})").arg(QLatin1String(good))},
        {"null required", QStringLiteral(R"({%1,"speaker":"local","originalText":null})").arg(QLatin1String(good))},
        {"date as text", QStringLiteral(R"({%1,"speaker":"local","startedAt":"2024-05-01T09:30:00Z"})").arg(QLatin1String(good))},
        {"bad uuid", QStringLiteral(R"({%1,"speaker":"local","id":"not-a-uuid"})").arg(QLatin1String(good))},
        {"blank language", QStringLiteral(R"({%1,"speaker":"local","translatedLanguage":" "})").arg(QLatin1String(good))},
        {"flag as text", QStringLiteral(R"({%1,"speaker":"local","translationRequested":"yes"})").arg(QLatin1String(good))},
    };
    // Callers can tell a damaged line by this one exception type; a different type from the parser
    // or the decoder would get past a handler for it.
    for (const auto& c : cases)
        EXPECT_THROW(ConversationTranscriptEntry::fromJson(Json::parseObject(c.line.toUtf8())), DecodingError) << c.name;
}

TEST(ConversationTranscriptEntry, CorrectionsKeepWhatTheRecogniserHeard) {
    const auto heard = test::transcriptEntry(kEntryID, QStringLiteral("I red it"));
    // The new text is trimmed before it is stored, and the recognised wording moves to its own
    // field at the first correction.
    const auto first = heard.correctingOriginalText(QStringLiteral("  I read it \n"), test::transcriptTime(60));
    EXPECT_EQ(first.originalText(), QStringLiteral("I read it"));
    EXPECT_EQ(first.recognitionOriginalText(), QStringLiteral("I red it"));
    EXPECT_EQ(first.originalTextEditedAt(), test::transcriptTime(60));
    EXPECT_TRUE(first.hasCorrectedOriginalText());

    const auto second = first.correctingOriginalText(QStringLiteral("I've read it"), test::transcriptTime(90));
    // A second correction must not replace the recognised text with the first correction; it
    // changes only the current text and the edit time.
    EXPECT_EQ(second.recognitionOriginalText(), QStringLiteral("I red it"));
    EXPECT_EQ(second.originalTextEditedAt(), test::transcriptTime(90));

    const auto back = second.correctingOriginalText(QStringLiteral("I red it"), test::transcriptTime(120));
    // Going back to the recognised wording undoes the correction as a whole: the kept text and the
    // edit time are cleared, or the two entries would not be equal.
    EXPECT_EQ(back, heard);

    // An empty or blank correction, or one equal to the current text, is no edit. The result still
    // carries the edit time of 90, not 200.
    for (const char* unchanged : {"", "  \n", "I've read it"})
        EXPECT_EQ(second.correctingOriginalText(QString::fromUtf8(unchanged), test::transcriptTime(200)), second) << unchanged;
}

TEST(ConversationTranscriptEntry, RelabellingPartnerOnly) {
    const auto anna = test::transcriptEntry(kEntryID, QStringLiteral("a"), ConversationParticipant::partner, QStringLiteral("Anna"));
    // The label is trimmed before use, so " Anna " is no change.
    EXPECT_EQ(anna.labelingSpeaker(QStringLiteral(" Anna ")), anna);
    EXPECT_EQ(anna.labelingSpeaker(QStringLiteral("Bea")).speakerLabel(), QStringLiteral("Bea"));
    // Passing no label and passing a blank one both clear it, so a speaker with a blank name
    // cannot arise here.
    EXPECT_FALSE(anna.labelingSpeaker(std::nullopt).speakerLabel().has_value());
    EXPECT_FALSE(anna.labelingSpeaker(QStringLiteral("   ")).speakerLabel().has_value());
    const auto local = test::transcriptEntry(kEntryID, QStringLiteral("a"), ConversationParticipant::local);
    EXPECT_EQ(local.labelingSpeaker(QStringLiteral("Bea")), local);
    EXPECT_EQ(anna.labelingSpeaker(QStringLiteral("Bea")).originalText(), anna.originalText());
}
