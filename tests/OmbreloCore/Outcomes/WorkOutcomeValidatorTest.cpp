/*
 * Checks the rules a bundle must meet against its transcript, the literal search for excerpts, and
 * the cutting done when bundle values are constructed. The validator is driven by a table: each
 * row alters a valid input, validate returns or throws, and the result is compared with the
 * expected error. Several rows plant more than one fault, which fixes the order of the checks as
 * well as their results. The matcher is built over a text and then queried with excerpts, in
 * chosen cases and on random text where Qt's own search gives the answer to compare with.
 */
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"
#include "OmbreloCore/Outcomes/ExcerptMatcher.h"
#include "OutcomeFixtures.h"

#include <random>

#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using ValidatorCase = WorkOutcomeValidationError::Case;

namespace {

// A full set of arguments for validate that passes unchanged, which the rows rely on: a row's
// error must come from its own change. The three optionals are the caller's expectations, and
// resetting one switches that comparison off. The members share the fixtures' names, hence the
// qualified calls.
struct Input {
    WorkOutcomeBundle bundle = test::outcomes::bundle();
    std::vector<ConversationTranscriptEntry> transcript = test::outcomes::transcript();
    std::optional<QUuid> session = uuid(1);
    std::optional<qint64> revision = 3;
    std::optional<QString> locale = QStringLiteral("en-US");
};

// A row changes its Input in place and relies on starting from the valid default.
struct Row {
    const char* name;
    std::function<void(Input&)> change;
    std::optional<WorkOutcomeValidationError> expected; // none: passes
};

// This and the next two helpers build the shapes of expected error: one naming an item or
// transcript entry, one naming a field, and one with no detail.
WorkOutcomeValidationError id(ValidatorCase kase, int n) { return WorkOutcomeValidationError::withIdentifier(kase, uuid(n)); }
WorkOutcomeValidationError field(ValidatorCase kase, const char* name) {
    return WorkOutcomeValidationError::withField(kase, QString::fromLatin1(name));
}
WorkOutcomeValidationError plainValidatorError(ValidatorCase kase) { return WorkOutcomeValidationError::of(kase); }

// Each character is one UTF-16 unit and one scalar, so a length made here hits a bound exactly
// however length is counted.
QString spaces(int n) { return QString(n, u' '); }
QString letters(int n) { return QString(n, u'x'); }

// Returns a reference, so changes land in the row's own Input. The default action has an owner
// label, a due phrase, a day, a zone and date-only precision; rows for another precision must
// first clear what does not fit it.
WorkOutcomeActionCandidate& firstActionCandidate(Input& in) { return in.bundle.actionItems[0]; }

} // namespace

// Each error once, and the precedence between them: the first failing check in the contract's order wins.
TEST(WorkOutcomeValidator, ReportsTheFirstFailureInContractOrder) {
    // Schema 2 wins over a wrong session and an empty summary, a locale mismatch over the custom
    // template, and that over a summary of 20001 characters. Length is checked before blankness,
    // so 20001 spaces are a bounds error. Bounds are inclusive: 20000 passes. Evidence times may
    // be 10 ms off but not 11. With unspecified precision, a due phrase without confirmation is
    // reported before the left-over day, which would be a precision error. An item may not cite
    // one entry twice, yet two items may share an entry.
    const std::vector<Row> rows = {
        {"valid", [](Input&) {}, std::nullopt},
        {"no expectations at all", [](Input& in) { in.session.reset(); in.revision.reset(); in.locale.reset(); }, std::nullopt},
        {"schema beats everything", [](Input& in) { in.bundle.schemaVersion = 2; in.bundle.sessionID = uuid(9); in.bundle.summary.clear(); },
         WorkOutcomeValidationError::unsupportedSchema(2)},
        {"other session", [](Input& in) { in.bundle.sessionID = uuid(9); }, plainValidatorError(ValidatorCase::invalidSession)},
        {"other revision", [](Input& in) { in.revision = 4; }, plainValidatorError(ValidatorCase::invalidTranscriptRevision)},
        {"negative expected revision counts as 0", [](Input& in) { in.revision = -3; in.bundle.sourceTranscriptRevision = 0; }, std::nullopt},
        {"negative stored revision without expectation", [](Input& in) { in.revision.reset(); in.bundle.sourceTranscriptRevision = -1; },
         plainValidatorError(ValidatorCase::invalidTranscriptRevision)},
        {"locale ignores letter case", [](Input& in) { in.bundle.outputLocale = QStringLiteral("EN-us"); }, std::nullopt},
        {"locale underscore differs, before template", [](Input& in) { in.bundle.outputLocale = QStringLiteral("en_US"); in.bundle.templateID = ConversationSessionOutputType::custom; },
         plainValidatorError(ValidatorCase::invalidOutputLocale)},
        {"custom template before bounds", [](Input& in) { in.bundle.templateID = ConversationSessionOutputType::custom; in.bundle.summary = letters(20001); },
         plainValidatorError(ValidatorCase::unsupportedTemplate)},
        {"locale of one scalar", [](Input& in) { in.locale.reset(); in.bundle.outputLocale = QStringLiteral("e"); }, field(ValidatorCase::invalidBounds, "output_locale")},
        {"summary at its bound", [](Input& in) { in.bundle.summary = letters(20000); }, std::nullopt},
        {"summary over its bound", [](Input& in) { in.bundle.summary = letters(20001); }, field(ValidatorCase::invalidBounds, "summary")},
        {"over-long blank summary is a bound", [](Input& in) { in.bundle.summary = spaces(20001); }, field(ValidatorCase::invalidBounds, "summary")},
        {"blank summary", [](Input& in) { in.bundle.summary = QStringLiteral(" \n\t\u2028"); }, field(ValidatorCase::blankRequiredText, "summary")},
        {"blank document", [](Input& in) { in.bundle.renderedDocument = QStringLiteral("\u00A0"); }, field(ValidatorCase::blankRequiredText, "rendered_document")},
        {"501 actions", [](Input& in) { in.bundle.actionItems.resize(501, in.bundle.actionItems[0]); }, field(ValidatorCase::invalidBounds, "items")},
        {"201 decisions", [](Input& in) { in.bundle.decisions.resize(201, in.bundle.decisions[0]); }, field(ValidatorCase::invalidBounds, "items")},
        {"21 references on a decision", [](Input& in) { in.bundle.decisions[0].evidenceReferences.resize(21, in.bundle.decisions[0].evidenceReferences[0]); },
         field(ValidatorCase::invalidBounds, "decisions")},
        {"blank second decision", [](Input& in) { in.bundle.decisions.push_back(in.bundle.decisions[0]); in.bundle.decisions[1].id = uuid(20); in.bundle.decisions[1].text = spaces(3); },
         field(ValidatorCase::blankRequiredText, "decisions[1].text")},
        {"due date of 11 scalars before precision", [](Input& in) { firstActionCandidate(in).dueDate = QStringLiteral("2024-03-051"); }, field(ValidatorCase::invalidBounds, "action_items")},
        {"owner label of 201", [](Input& in) { firstActionCandidate(in).ownerLabel = letters(201); }, field(ValidatorCase::invalidBounds, "action_items")},
        {"blank action text", [](Input& in) { firstActionCandidate(in).text = QString(); }, field(ValidatorCase::blankRequiredText, "action_items[0].text")},
        {"risk text over bound", [](Input& in) { in.bundle.risks[0].text = letters(4001); }, field(ValidatorCase::invalidBounds, "evidence_items")},
        {"blank risk", [](Input& in) { in.bundle.risks[0].text = spaces(1); }, field(ValidatorCase::blankRequiredText, "risks[0].text")},
        {"excerpt over bound before matching", [](Input& in) { in.bundle.risks[0].evidenceReferences[0].excerpt = letters(501); }, field(ValidatorCase::invalidBounds, "evidence_refs")},
        {"decision and risk share an id", [](Input& in) { in.bundle.risks[0].id = uuid(10); }, id(ValidatorCase::duplicateItemIdentifier, 10)},
        {"transcript repeats an entry", [](Input& in) { in.transcript.push_back(in.transcript[0]); }, id(ValidatorCase::duplicateTranscriptEntryIdentifier, 1000)},
        {"unsupported item with good evidence", [](Input& in) { in.bundle.risks[0].evidenceStrength = OutcomeEvidenceStrength::unsupported; }, id(ValidatorCase::unsupportedEvidence, 13)},
        {"ambiguous item without evidence", [](Input& in) { in.bundle.openQuestions[0].evidenceReferences.clear(); }, id(ValidatorCase::missingEvidence, 12)},
        {"item cites one entry twice", [](Input& in) { auto& r = in.bundle.risks[0].evidenceReferences; r.push_back(r[0]); }, id(ValidatorCase::duplicateEvidenceReference, 1002)},
        {"two items cite one entry", [](Input&) {}, std::nullopt}, // question and risk both cite entry 2
        {"end before start", [](Input& in) { auto& r = in.bundle.risks[0].evidenceReferences[0]; r.endedAt = r.startedAt.addMSecs(-1); }, id(ValidatorCase::invalidEvidenceInterval, 1002)},
        {"unknown entry", [](Input& in) { in.bundle.risks[0].evidenceReferences[0].transcriptEntryID = uuid(77); }, id(ValidatorCase::unknownTranscriptEntry, 77)},
        {"empty transcript", [](Input& in) { in.transcript.clear(); }, id(ValidatorCase::unknownTranscriptEntry, 1000)},
        {"blank excerpt before mismatch", [](Input& in) { in.bundle.risks[0].evidenceReferences[0].excerpt = spaces(3); }, id(ValidatorCase::blankEvidenceExcerpt, 1002)},
        {"excerpt in other letter case", [](Input& in) { in.bundle.risks[0].evidenceReferences[0].excerpt = QStringLiteral("the vendor"); }, id(ValidatorCase::evidenceExcerptMismatch, 1002)},
        {"excerpt with a leading space", [](Input& in) { in.bundle.decisions[0].evidenceReferences[0].excerpt = QStringLiteral(" We will"); }, id(ValidatorCase::evidenceExcerptMismatch, 1000)},
        {"excerpt is the whole text", [](Input& in) { in.bundle.decisions[0].evidenceReferences[0].excerpt = in.transcript[0].originalText(); }, std::nullopt},
        {"speaker after excerpt", [](Input& in) { in.bundle.decisions[0].evidenceReferences[0].speaker = ConversationParticipant::partner; }, id(ValidatorCase::evidenceSpeakerMismatch, 1000)},
        {"times exactly 0.01 s off", [](Input& in) { auto& r = in.bundle.decisions[0].evidenceReferences[0]; r.startedAt = r.startedAt.addMSecs(10); r.endedAt = r.endedAt.addMSecs(-10); }, std::nullopt},
        {"times 0.011 s off", [](Input& in) { auto& r = in.bundle.decisions[0].evidenceReferences[0]; r.endedAt = r.endedAt.addMSecs(11); }, id(ValidatorCase::evidenceTimestampMismatch, 1000)},
        {"sub-interval of the entry", [](Input& in) { auto& r = in.bundle.decisions[0].evidenceReferences[0]; r.endedAt = r.startedAt; }, id(ValidatorCase::evidenceTimestampMismatch, 1000)},
        {"blank owner label", [](Input& in) { firstActionCandidate(in).ownerLabel = QStringLiteral(" \n"); }, id(ValidatorCase::invalidOwnerLabel, 11)},
        {"no owner, no confirmation", [](Input& in) { firstActionCandidate(in).ownerLabel.reset(); }, id(ValidatorCase::missingOwnerConfirmation, 11)},
        {"no owner, confirmation asked", [](Input& in) { firstActionCandidate(in).ownerLabel.reset(); firstActionCandidate(in).needsOwnerConfirmation = true; }, std::nullopt},
        {"blank due text", [](Input& in) { firstActionCandidate(in).dueText = QStringLiteral("  "); }, id(ValidatorCase::invalidDueText, 11)},
        {"unspecified: due text needs confirmation first", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::unspecified; a.needsDueConfirmation = false; },
         id(ValidatorCase::missingDueConfirmation, 11)},
        {"unspecified: time zone is a precision fault", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::unspecified; a.dueDate.reset(); a.dueTimezone = QStringLiteral("Nowhere/Land"); },
         id(ValidatorCase::invalidDuePrecision, 11)},
        {"unspecified with nothing", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::unspecified; a.dueDate.reset(); a.dueTimezone.reset(); }, std::nullopt},
        {"date only without due text", [](Input& in) { firstActionCandidate(in).dueText.reset(); }, id(ValidatorCase::missingDueText, 11)},
        {"date only on 30 February", [](Input& in) { firstActionCandidate(in).dueDate = QStringLiteral("2024-02-30"); }, id(ValidatorCase::invalidDuePrecision, 11)},
        {"date only with an instant", [](Input& in) { firstActionCandidate(in).dueAt = at(5); }, id(ValidatorCase::invalidDuePrecision, 11)},
        {"date only with unknown zone", [](Input& in) { firstActionCandidate(in).dueTimezone = QStringLiteral("Mars/Olympus"); }, id(ValidatorCase::invalidDueTimezone, 11)},
        {"date time with date and instant", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::dateTime; a.dueAt = at(5); }, id(ValidatorCase::invalidDuePrecision, 11)},
        {"date time without instant", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::dateTime; a.dueDate.reset(); }, id(ValidatorCase::invalidDuePrecision, 11)},
        {"date time without due text", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::dateTime; a.dueDate.reset(); a.dueAt = at(5); a.dueText.reset(); },
         id(ValidatorCase::missingDueText, 11)},
        {"date time valid", [](Input& in) { auto& a = firstActionCandidate(in); a.duePrecision = WorkItemDuePrecision::dateTime; a.dueDate.reset(); a.dueAt = at(5); }, std::nullopt},
        {"no items against an empty transcript", [](Input& in) { auto& b = in.bundle; b.decisions.clear(); b.actionItems.clear(); b.openQuestions.clear(); b.risks.clear(); in.transcript.clear(); },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built inside the loop because change alters it; a shared Input would carry faults over
        // into later rows.
        Input in;
        row.change(in);
        try {
            // Success is a plain return and failure an exception, so both paths need a check
            // against the row.
            WorkOutcomeValidator::validate(in.bundle, in.transcript, in.session, in.revision, in.locale);
            // The streamed text is evaluated only when the check fails, and then expected holds a
            // value, so a row that should pass does not dereference an empty optional.
            EXPECT_FALSE(row.expected.has_value()) << "passed; expected " << row.expected->message().toStdString();
        } catch (const WorkOutcomeValidationError& e) {
            // Asserted because the next line dereferences expected. An unexpected refusal
            // therefore ends the test and the remaining rows do not run.
            ASSERT_TRUE(row.expected.has_value()) << "refused: " << e.message().toStdString();
            EXPECT_EQ(e, *row.expected) << e.message().toStdString();
        }
    }
}

TEST(WorkOutcomeValidator, ErrorsCarryTheirTextsAndCodes) {
    // The identifier is given in lower case, while the message must show it in upper case and
    // without the braces that QUuid's default text form has.
    const auto e = WorkOutcomeValidationError::withIdentifier(ValidatorCase::evidenceExcerptMismatch,
                                                              QUuid(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd")));
    EXPECT_EQ(e.message(), QStringLiteral("Evidence excerpt does not occur in transcript entry 0A1B2C3D-0000-4000-8000-00000000ABCD."));
    // The literal numbers pin the codes, so a change to the cases that shifts one of them fails
    // here.
    EXPECT_EQ(e.code(), 11);
    EXPECT_EQ(e.domain(), QStringLiteral("OmbreloCore.WorkOutcomeValidationError"));
    // The field path goes into the message unchanged, index included.
    EXPECT_EQ(WorkOutcomeValidationError::withField(ValidatorCase::blankRequiredText, QStringLiteral("risks[2].text")).message(),
              QStringLiteral("Outcome field risks[2].text must contain non-whitespace text."));
    EXPECT_EQ(WorkOutcomeValidationError::of(ValidatorCase::unsupportedTemplate).code(), 25);
}

TEST(ExcerptMatcher, SearchIsLiteral) {
    // Builds a matcher for each call; the view it is given stays valid until the call has
    // returned.
    const auto contains = [](QStringView text, QStringView excerpt) { return ExcerptMatcher(text).contains(excerpt); };
    // At offset 0 five characters agree before c meets d. The real match starts at offset 3,
    // inside that partial one, so the search must not skip past it.
    EXPECT_TRUE(contains(u"abcabcabd", u"abcabd"));
    EXPECT_FALSE(contains(u"abcabcabc", u"abcabd"));
    EXPECT_FALSE(contains(u"gru\u0308sse", u"grüsse")); // no canonical matching
    EXPECT_FALSE(contains(u"Ship", u"ship"));            // no case folding
    // An excerpt longer than the text cannot occur in it.
    EXPECT_FALSE(contains(u"ab", u"abc"));
    const QString text = QString(20000, u'a');
    // A costly case for a naive search: each of the 19501 possible starts agrees for 499
    // characters and fails on the last, nearly ten million comparisons in all.
    EXPECT_FALSE(contains(text, QString(499, u'a') + u'b'));
    // With b appended the excerpt is exactly the last 500 characters, so a match that ends with
    // the text must count.
    EXPECT_TRUE(contains(text + u'b', QString(499, u'a') + u'b'));
}

TEST(ExcerptMatcher, HalfACharacterIsNoEvidence) {
    const QString text = QStringLiteral("wave \U0001F44B now");
    // The emoji lies outside the 16-bit range and takes two UTF-16 units. "wave " fills positions
    // 0 to 4, so its halves are at 5 and 6.
    const QChar high = text[5], low = text[6];
    ASSERT_TRUE(high.isHighSurrogate());
    const ExcerptMatcher matcher(text);
    // A match may begin or end at the emoji as long as it takes in both halves.
    EXPECT_TRUE(matcher.contains(QStringLiteral("wave \U0001F44B")));
    EXPECT_TRUE(matcher.contains(QStringLiteral("\U0001F44B now")));
    // Each of these is a literal run of units in the text, so a plain unit search would find it.
    // They are refused because the match would begin or end between the two halves of the pair.
    for (const QString& half : {QString(high), QString(low), QStringLiteral("wave ") + high, low + QStringLiteral(" now")})
        EXPECT_FALSE(matcher.contains(half)) << half.size();
    // An unpaired surrogate in the text still matches itself alone.
    EXPECT_TRUE(ExcerptMatcher(QStringLiteral("a") + high + QStringLiteral("b")).contains(QStringLiteral("a") + high));
}

TEST(WorkOutcomeBundle, BuildingCutsAndMatchingTolerates) {
    const auto t = transcript();
    // Construction repairs what the validator would refuse: an end before the start is raised to
    // the start, here from 4 to 5, and the excerpt of 501 characters is cut to 500. The
    // validator's rows therefore set such values on the fields directly.
    const OutcomeEvidenceReference reversed(t[0].id(), t[0].speaker(), at(5), at(4), QString(501, u'e'));
    EXPECT_EQ(reversed.endedAt, at(5));
    EXPECT_EQ(reversed.excerpt.size(), 500);

    const WorkOutcomeActionCandidate a(uuid(1), QStringLiteral("t"), QStringLiteral(" \n "), QStringLiteral("  ") + QString(210, u'd'),
                                       {}, true, true,
                                       OutcomeEvidenceStrength::explicit_, std::vector<OutcomeEvidenceReference>(21, reversed));
    // A label of nothing but white space becomes absent instead of being stored as blank text.
    EXPECT_FALSE(a.ownerLabel.has_value());
    // Cutting first would keep two blanks and 198 letters, and trimming would then leave only 198
    // of the 200.
    EXPECT_EQ(*a.dueText, QString(200, u'd')); // trimmed before cut
    // 21 references were passed in; the surplus one is dropped without an error.
    EXPECT_EQ(a.evidenceReferences.size(), 20u);

    WorkOutcomeBundle b = bundle();
    // Construction cuts over-long lists and raises a negative revision to 0. The copies all share
    // one id, which is accepted here: unique ids are the validator's concern.
    const WorkOutcomeBundle built(1, b.id, b.requestID, b.sessionID, -4, b.sourceThroughAt, b.outputLocale, b.templateID, b.summary,
                                  std::vector<WorkOutcomeDecision>(201, b.decisions[0]),
                                  std::vector<WorkOutcomeActionCandidate>(501, b.actionItems[0]), {}, {}, b.renderedDocument,
                                  b.createdAt);
    EXPECT_EQ(built.sourceTranscriptRevision, 0);
    EXPECT_EQ(built.decisions.size(), 200u);
    EXPECT_EQ(built.actionItems.size(), 500u);
    // The negative argument is treated as 0 as well, so -3 matches the revision that was stored
    // from -4.
    EXPECT_TRUE(built.matchesTranscript(-3, b.sourceThroughAt));

    // The revision must be equal, while the time may differ a little: 10 ms still matches and 20
    // ms does not. A time on one side only is a mismatch; absent on both sides is a match.
    EXPECT_FALSE(b.matchesTranscript(4, b.sourceThroughAt));
    EXPECT_TRUE(b.matchesTranscript(3, b.sourceThroughAt->addMSecs(10)));
    EXPECT_FALSE(b.matchesTranscript(3, b.sourceThroughAt->addMSecs(20)));
    EXPECT_FALSE(b.matchesTranscript(3, std::nullopt));
    b.sourceThroughAt.reset();
    EXPECT_TRUE(b.matchesTranscript(3, std::nullopt));

    const WorkOutcomeBundle full = bundle();
    // Nothing is merged: there are four references although two name the same entry, so the count
    // is not the number of entries cited. The size is asserted before the list is indexed.
    const auto all = full.allEvidenceReferences();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].transcriptEntryID, t[0].id()); // decisions first
    EXPECT_EQ(all[2].transcriptEntryID, all[3].transcriptEntryID); // the question and the risk cite one entry, twice
}

TEST(ExcerptMatcher, AgreesWithPlainSearchOnSmallAlphabets) {
    // Small alphabets give many repeated substrings, where the automaton clones states.
    std::mt19937 random(7);
    // The seed is constant and the standard fixes the sequence of mt19937, so each run checks the
    // same 400 texts with twelve patterns each and a failure can be repeated.
    for (int round = 0; round < 400; ++round) {
        QString text;
        // Gives an alphabet of 2 to 6 letters, from a and b up to a to f.
        const auto letters = static_cast<char16_t>(2 + random() % 5); // more than two exercises the overflow table
        // Lengths run from 0 to 79, so an empty text can turn up as well.
        const int length = static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) text += QChar(u'a' + static_cast<char16_t>(random() % letters));
        std::vector<QString> patterns;
        for (int p = 0; p < 12; ++p) {
            QString pattern;
            // Patterns have 1 to 6 characters and are never empty; the empty excerpt is checked in
            // the last test.
            const int n = 1 + static_cast<int>(random() % 6);
            // Patterns draw on the same letters as the text, so that both hits and misses are
            // likely.
            for (int i = 0; i < n; ++i) pattern += QChar(u'a' + static_cast<char16_t>(random() % letters));
            patterns.push_back(pattern);
        }
        // One matcher answers all twelve patterns, so a query that disturbed its state would show
        // up in a later answer.
        const ExcerptMatcher matcher(text);
        // Qt's search can serve as the reference because these letters are single units. On
        // surrogate pairs the two would differ, since the matcher refuses half a character.
        for (std::size_t i = 0; i < patterns.size(); ++i)
            EXPECT_EQ(matcher.contains(patterns[i]), text.contains(patterns[i])) << text.toStdString() << " / " << patterns[i].toStdString();
    }
}

TEST(ExcerptMatcher, HandlesWideAlphabetsAndAstralText) {
    QString text;
    // The characters are all different, so each one begins a substring of its own.
    for (char16_t u = 0x4E00; u < 0x4E00 + 3000; ++u) text += QChar(u); // the root holds 3,000 transitions
    text += QStringLiteral("grüße 👋 dir");
    const ExcerptMatcher matcher(text);
    // The text is an excerpt of itself, which follows one path through every character.
    EXPECT_TRUE(matcher.contains(text));
    // Positions 1234 to 1733 lie wholly within the run of 3,000 characters.
    EXPECT_TRUE(matcher.contains(QStringView(text).mid(1234, 500)));
    EXPECT_TRUE(matcher.contains(u"👋 d"));
    // The text has a space between the emoji and the d, and the search does not skip white space.
    EXPECT_FALSE(matcher.contains(u"👋d"));
    // Both characters occur side by side, but in the opposite order.
    EXPECT_FALSE(matcher.contains(QString(QChar(0x4E01)) + QChar(0x4E00)));
    // An empty excerpt counts as contained. Refusing blank evidence is left to the validator,
    // which has its own error for it.
    EXPECT_TRUE(matcher.contains(u""));
    // A matcher over an empty text can be built and queried, and it finds no character.
    EXPECT_FALSE(ExcerptMatcher(u"").contains(u"a"));
}
