/*
 * Checks how a conversation context bounds its note, its list of turns and its streamed text, and
 * how the language policy picks translation targets, session modes and partner languages.
 * Appending to a context returns the resulting context, which the tests chain or assign back. The
 * policy half calls plain functions that depend on the language pair passed in, with one set of
 * rules for two equal languages and another for two different ones.
 */
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const AppLanguage en = AppLanguage::english();
const AppLanguage vi = AppLanguage::vietnamese();
const AppLanguage fr(QStringLiteral("fr-FR"));
const AppLanguage de(QStringLiteral("de-DE"));

// The arguments are in the order tests vary them, which is not the order of the fields: the
// languages come before the texts in the turn. Unless told otherwise a turn goes from Vietnamese
// to English.
ConversationTurn turn(ConversationParticipant who, const QString& source, const QString& translated = {},
                      const AppLanguage& from = vi, const AppLanguage& to = en) {
    return {who, from, to, source, translated};
}

QString wordsText(int count, const QString& separator) {
    QStringList words;
    for (int i = 0; i < count; ++i) words << QStringLiteral("w%1").arg(i);
    return words.join(separator);
}

} // namespace

TEST(ConversationContext, NoteIsTrimmedAndCutToFiftyWords) {
    const QString fifty = wordsText(50, QStringLiteral(" \n "));
    // Exactly fifty words is within the limit, so only the ends are trimmed and the inner spacing
    // survives.
    EXPECT_EQ(ConversationContext({}, QStringLiteral("  ") + fifty + QStringLiteral("\n")).userContext(), fifty);
    // One word more and the text is split and rejoined: w50 is lost and each gap becomes a single
    // blank.
    EXPECT_EQ(ConversationContext({}, wordsText(51, QStringLiteral("\n  "))).userContext(), wordsText(50, QStringLiteral(" ")));

    // A blank note counts as no note, which makes this context equal to the empty one.
    const ConversationContext blank({}, QStringLiteral(" \n\t "));
    EXPECT_FALSE(blank.userContext());
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_EQ(blank, ConversationContext::empty());
    // A limit of zero gives an empty string.
    EXPECT_EQ(ConversationContext::boundedUserContext(QStringLiteral("a b"), 0), QString());
    EXPECT_EQ(ConversationContext::boundedUserContext(QStringLiteral(" one\ttwo  three "), 2), QStringLiteral("one two"));
}

TEST(ConversationContext, AppendingKeepsTheLastTurnsAndTheNote) {
    ConversationContext context({}, QStringLiteral("note"));
    // Five turns, "0" to "4", with a limit of 4: the oldest one is dropped and "1" moves to the
    // front.
    for (int i = 0; i < 5; ++i) context = context.appending(turn(ConversationParticipant::local, QString::number(i)), 4);
    ASSERT_EQ(context.recentTurns().size(), 4u);
    EXPECT_EQ(context.recentTurns().front().sourceText, QStringLiteral("1"));
    EXPECT_EQ(context.recentTurns().back().sourceText, QStringLiteral("4"));

    const auto none = context.appending(turn(ConversationParticipant::local, "x"), 0);
    EXPECT_TRUE(none.recentTurns().empty());
    EXPECT_EQ(none.userContext(), QStringLiteral("note"));
    // The two ways of appending differ at a limit of zero. The plain one above drops the turns but
    // keeps the note, while the streaming one returns a wholly empty context.
    EXPECT_EQ(context.appendingStreamingSegment(turn(ConversationParticipant::local, "x"), 0), ConversationContext::empty());
}

TEST(ConversationContext, StreamingSegmentsMergeIntoTheTurnTheyContinue) {
    // Speaker and languages match, so the second segment extends the first turn. Each text is
    // trimmed and joined with one blank, and the empty translation adds nothing, not even a
    // trailing blank.
    auto context = ConversationContext::empty()
                       .appendingStreamingSegment(turn(ConversationParticipant::partner, " Hello ", "Xin chào"))
                       .appendingStreamingSegment(turn(ConversationParticipant::partner, "there", ""));
    ASSERT_EQ(context.recentTurns().size(), 1u);
    EXPECT_EQ(context.recentTurns()[0].sourceText, QStringLiteral("Hello there"));
    EXPECT_EQ(context.recentTurns()[0].translatedText, QStringLiteral("Xin chào"));

    // The same speaker with another target language starts a new turn, since one turn holds a
    // single language pair. The local segment after it differs in speaker as well, which makes
    // three.
    context = context.appendingStreamingSegment(turn(ConversationParticipant::partner, "again", "", vi, fr));
    context = context.appendingStreamingSegment(turn(ConversationParticipant::local, "me"));
    EXPECT_EQ(context.recentTurns().size(), 3u);
}

TEST(ConversationContext, StreamedTextsKeepTheirMostRecentCharacters) {
    // "é" written as e + combining accent counts as one character.
    const QString accented = QStringLiteral("e\u0301");
    QString long900;
    // Every tenth character is a blank, the last one included. The 810 accented letters take two
    // code units each, so a limit counted in code units would keep far fewer characters than one
    // counted in graphemes.
    for (int i = 0; i < 900; ++i) long900 += (i % 10 == 9) ? QStringLiteral(" ") : accented;
    const auto one = ConversationContext::empty().appendingStreamingSegment(turn(ConversationParticipant::local, long900));
    EXPECT_EQ(Text::graphemeCount(one.recentTurns()[0].sourceText), 799); // 800 then trimmed of the final blank
    // With the final blank put back, the result is a suffix of the input: the cut removes the
    // oldest text.
    EXPECT_TRUE(long900.endsWith(one.recentTurns()[0].sourceText + u' '));

    const QString part(500, u'a');
    // Joined, the parts have 500 + 1 + 500 = 1001 characters. The last 800 are the 500 b's, the
    // blank and 299 of the a's, so the limit applies to the merged text and not to each segment.
    const auto merged = ConversationContext::empty()
                            .appendingStreamingSegment(turn(ConversationParticipant::local, part))
                            .appendingStreamingSegment(turn(ConversationParticipant::local, QString(500, u'b')));
    const QString text = merged.recentTurns()[0].sourceText;
    EXPECT_EQ(text.size(), 800);
    EXPECT_TRUE(text.startsWith(QString(299, u'a') + u' '));
}

TEST(ConversationLanguagePolicy, MonolingualSetupsTranslateOnlyIntoTheTranscriptLanguage) {
    using namespace ConversationLanguagePolicy;
    for (auto who : kAllConversationParticipants) {
        // With one spoken language, the transcript language is the target for both participants.
        // If it is unset or equals the spoken language there is nothing to translate.
        EXPECT_EQ(translationTargetLanguage(who, vi, vi, en), en);
        EXPECT_FALSE(translationTargetLanguage(who, vi, vi, std::nullopt));
        EXPECT_FALSE(translationTargetLanguage(who, vi, vi, vi));
    }
    EXPECT_TRUE(requiresTranslation(vi, vi, en));
    EXPECT_FALSE(requiresTranslation(vi, vi, vi));
    EXPECT_FALSE(requiresTranslation(vi, vi, std::nullopt));
    EXPECT_TRUE(requiresTranslation(vi, en, std::nullopt));
    // With two languages each participant is translated into the other's, and the transcript
    // language fr is ignored.
    EXPECT_EQ(translationTargetLanguage(ConversationParticipant::local, vi, en, fr), en);
    EXPECT_EQ(translationTargetLanguage(ConversationParticipant::partner, vi, en, fr), vi);
    EXPECT_FALSE(normalizedTranscriptTranslationLanguage(fr, vi, en));

    // There is no translated voice between equal languages, so the mode falls back to the original
    // audio with a transcript; a pair of different languages keeps it.
    EXPECT_EQ(effectiveSessionMode(ConversationSessionMode::translatedVoice, vi, vi), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(effectiveSessionMode(ConversationSessionMode::translatedVoice, vi, en), ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(supportsSessionMode(ConversationSessionMode::originalAudioWithTranscript, vi, vi));
}

TEST(ConversationLanguagePolicy, PreferredPartnerLanguage) {
    using ConversationLanguagePolicy::preferredBilingualPartnerLanguage;
    const std::vector<AppLanguage> available{fr, vi, en};
    // Vietnamese is chosen for English although French comes first in the list, and English is
    // chosen for Vietnamese in the same way.
    EXPECT_EQ(preferredBilingualPartnerLanguage(en, std::nullopt, available), vi);
    EXPECT_EQ(preferredBilingualPartnerLanguage(vi, std::nullopt, available), en);
    // The second argument wins when it is on offer. German is not in the list, so the next call
    // returns to the usual choice, English.
    EXPECT_EQ(preferredBilingualPartnerLanguage(vi, fr, available), fr);
    EXPECT_EQ(preferredBilingualPartnerLanguage(vi, de, available), en);
    // With neither English nor Vietnamese on offer, the other available language is taken. A list
    // that holds only the speaker's own language gives no result.
    EXPECT_EQ(preferredBilingualPartnerLanguage(de, std::nullopt, {fr, de}), fr);
    EXPECT_FALSE(preferredBilingualPartnerLanguage(en, std::nullopt, {en}));
}
