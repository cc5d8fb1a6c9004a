/*
 * Checks the text LocalOutcomeRenderer makes from an outcome bundle, with or without a completed
 * review: Markdown, plain text and an e-mail message. The cases start from the fixture's bundle()
 * and completedReview(), alter copies where needed and mostly compare with literal strings, so new
 * fixture wording breaks expectations here too. Action lines get the closest look, because their
 * owner and due can come from a work item, the review or the bundle.
 */
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/Outcomes/ReviewedOutcomeProjection.h"
#include "OmbreloCore/WorkItems/WorkItemFixtures.h"
#include "ReviewFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
namespace wi = ombrelo::test::workitems;
using Section = OutcomeTemplateSection;

namespace {

// The work item made from action candidate 11 of the fixture bundle.
WorkItem fromCandidate(int n) {
    WorkItem w = wi::item(n);
    // Both source IDs tie the item to the fixture's outcome and candidate, while n only tells
    // items apart. Rows further down replace or clear these IDs, and the item then no longer
    // applies.
    w.sourceOutcomeID = uuid(3);
    w.sourceCandidateID = uuid(11);
    // Differs from the candidate's text, so a renderer that printed the item's title would fail
    // the comparison.
    w.title = QStringLiteral("Item title is not used");
    w.ownerKind = WorkItemOwnerKind::participant;
    w.ownerLabel = QStringLiteral("Bo");
    // The review says "next Tuesday" for the same action, so the printed due shows which source
    // was used.
    return wi::dueOn(w, QStringLiteral("2024-04-02"));
}

// The section list is passed on as given, so an empty list or a repeated section reaches the
// renderer.
OutcomeTemplate templateWith(std::vector<Section> sections, QString name = QStringLiteral("Mine")) {
    return {uuid(40), std::move(name), std::move(sections), {OutcomeTemplateDestination::copy}, at(0), at(0)};
}

} // namespace

TEST(LocalOutcomeRenderer, ReviewedDocumentsInBothFormats) {
    const WorkOutcomeBundle b = bundle();
    const OutcomeReviewRecord r = completedReview();
    // Without a template the title is "Call outcome". The action line has a due but no owner here,
    // while the unreviewed rendering of the same bundle names Anna: the completed review decides,
    // not the candidate.
    EXPECT_EQ(LocalOutcomeRenderer::markdown(b, r),
              QStringLiteral("# Call outcome\n\n## Summary\n\nBeta ships Friday.\n\n## Decisions\n\n- Ship the beta on Friday\n\n"
                             "## Actions\n\n- Write the release notes (Due: next Tuesday)\n\n## Open questions\n\n- Is the budget approved?\n\n"
                             "## Risks\n\n- Vendor delay\n"));
    // Same order and blank lines as the Markdown form; only the heading marks go and the dash
    // becomes a bullet.
    EXPECT_EQ(LocalOutcomeRenderer::plainText(b, r),
              QStringLiteral("Call outcome\n\nSummary\n\nBeta ships Friday.\n\nDecisions\n\n\u2022 Ship the beta on Friday\n\n"
                             "Actions\n\n\u2022 Write the release notes (Due: next Tuesday)\n\nOpen questions\n\n\u2022 Is the budget approved?\n\n"
                             "Risks\n\n\u2022 Vendor delay\n"));

    // The general template passed explicitly gives its name; a custom one its own sections.
    const auto general = BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::generalID);
    EXPECT_TRUE(LocalOutcomeRenderer::markdown(b, r, nullptr, general).startsWith(QStringLiteral("# General follow-up\n\n## Summary")));
    // With no sections, the title, its blank line and the closing newline remain, hence three
    // newlines after the name.
    EXPECT_EQ(LocalOutcomeRenderer::markdown(b, r, nullptr, templateWith({})), QStringLiteral("# Mine\n\n\n"));
    // A repeated section is printed twice; the renderer follows the template's list without
    // removing duplicates.
    EXPECT_EQ(LocalOutcomeRenderer::plainText(b, r, nullptr, templateWith({Section::risks, Section::risks})),
              QStringLiteral("Mine\n\nRisks\n\n\u2022 Vendor delay\n\nRisks\n\n\u2022 Vendor delay\n"));

    OutcomeReviewRecord open = r;
    open.status = OutcomeReviewStatus::inProgress;
    open.completedAt.reset();
    // Each entry point is called separately, since every one of them has to refuse an unfinished
    // review by itself.
    for (const auto& render : std::vector<std::function<void()>>{
             [&] { LocalOutcomeRenderer::markdown(b, open); }, [&] { LocalOutcomeRenderer::plainText(b, open); },
             [&] { LocalOutcomeRenderer::sectionText(Section::summary, b, open, nullptr, LocalOutcomeFormat::markdown); },
             [&] { LocalOutcomeRenderer::emailMessage(b, open, nullptr, QStringLiteral("S")); }}) {
        const auto e = test::caught<ReviewedOutcomeProjectionError>(render);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), QStringLiteral("Finish the Outcome review before rendering reviewed results."));
    }
    OutcomeReviewRecord unrelated = r;
    // The review stays completed, so this error comes from checking the record against the bundle
    // and not from the unfinished state.
    unrelated.sessionID = uuid(9);
    EXPECT_TRUE(test::caught<OutcomeReviewValidationError>([&] { LocalOutcomeRenderer::plainText(b, unrelated); }));
}

TEST(LocalOutcomeRenderer, ReviewedActionsTakeOwnerAndDueFromTheirOneWorkItem) {
    const WorkOutcomeBundle b = bundle();
    const OutcomeReviewRecord r = completedReview();
    const QString fromItem = QStringLiteral("- Write the release notes (Owner: Bo; Due: 2024-04-02)");
    const QString fromReview = QStringLiteral("- Write the release notes (Due: next Tuesday)");
    struct Row {
        const char* name;
        std::vector<WorkItem> items;
        QString line;
    };
    // Builds a new item for each call, so one row's change can't leak into the next.
    const auto changed = [](std::function<void(WorkItem&)> change) {
        WorkItem w = fromCandidate(1);
        change(w);
        return w;
    };
    // An item replaces the review's owner and due only if it is the single one that qualifies:
    // valid, confirmed, not dismissed, and from the same session, outcome and candidate. Items
    // that fail are not counted, so a dismissed one beside a good one does no harm. Three matches
    // are tried besides two because a lookup that dropped its entry at the second match would take
    // the third for the only one.
    const std::vector<Row> rows = {
        {"one qualifying item", {fromCandidate(1)}, fromItem},
        {"an instant as well", {changed([](WorkItem& w) { w = wi::dueAt(w, at(86'400)); })},
         QStringLiteral("- Write the release notes (Owner: Bo; Due: 2023-11-15T22:13:20.000Z)")},
        {"two items for one action", {fromCandidate(1), fromCandidate(2)}, fromReview},
        {"two, then a third", {fromCandidate(1), fromCandidate(2), fromCandidate(3)}, fromReview},
        {"dismissed item", {changed([](WorkItem& w) { w.status = WorkItemStatus::dismissed; })}, fromReview},
        {"unconfirmed item", {changed([](WorkItem& w) { w.reviewState = WorkItemReviewState::needsReview; })}, fromReview},
        {"invalid item", {changed([](WorkItem& w) { w.ownerLabel.reset(); })}, fromReview},
        {"other session", {changed([](WorkItem& w) { w.sessionID = uuid(9); })}, fromReview},
        {"other outcome", {changed([](WorkItem& w) { w.sourceOutcomeID = uuid(9); })}, fromReview},
        {"no source", {changed([](WorkItem& w) { w.sourceOutcomeID.reset(); w.sourceCandidateID.reset(); })}, fromReview},
        {"a dismissed one beside the one", {changed([](WorkItem& w) { w.status = WorkItemStatus::dismissed; }), fromCandidate(2)}, fromItem},
    };
    for (const auto& row : rows) {
        const QString section = LocalOutcomeRenderer::sectionText(Section::actions, b, r, &row.items, LocalOutcomeFormat::markdown);
        EXPECT_EQ(section, QStringLiteral("## Actions\n\n") + row.line + u'\n') << row.name;
    }

    // The reviewed owner and due when no item applies: a participant, one due only.
    OutcomeReviewRecord settled = r;
    // The review gives no text of its own, so the candidate's wording stays. The instant is
    // printed in UTC despite the Berlin time zone: at(0) is 22:13:20, so at(3600) gives 23:13:20Z,
    // not 00:13:20 of the next day.
    itemOf(settled, 11) = OutcomeItemReview(uuid(11), Resolution::confirmed, std::nullopt, WorkItemOwnerKind::participant, QStringLiteral("Cy"),
                                            {std::nullopt, at(3600), QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateTime}, at(200));
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::actions, b, settled, nullptr, LocalOutcomeFormat::plainText),
              QStringLiteral("Actions\n\n\u2022 Write the release notes (Owner: Cy; Due: 2023-11-14T23:13:20.000Z)\n"));
}

TEST(LocalOutcomeRenderer, UnreviewedContentComesFromTheBundleOrTheGivenItems) {
    const WorkOutcomeBundle b = bundle();
    // With neither review nor items, owner and due are those of the bundle's own candidate.
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::actions, b, nullptr, LocalOutcomeFormat::markdown),
              QStringLiteral("## Actions\n\n- Write the release notes (Owner: Anna; Due: next Tuesday)\n"));
    // A null pointer and an empty list mean different things: null falls back to the bundle's
    // actions, while an empty list says there are none, and the section disappears together with
    // its heading.
    const std::vector<WorkItem> none;
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::actions, b, &none, LocalOutcomeFormat::markdown), QString());
    EXPECT_FALSE(LocalOutcomeRenderer::markdown(b, &none).contains(QStringLiteral("## Actions")));

    // Items are not matched against the bundle; dismissed ones are left out; both dues show.
    WorkItem both = wi::item(1);
    // Both fields are set directly so that the item carries two dues; the date is printed before
    // the instant.
    both.dueDate = QStringLiteral("2024-01-02");
    both.dueAt = at(0);
    WorkItem dismissed = wi::item(2);
    dismissed.status = WorkItemStatus::dismissed;
    // A participant without a label gives no name to print, and with no due either the brackets
    // are dropped too: "Task 3".
    WorkItem nobody = wi::item(3);
    nobody.ownerKind = WorkItemOwnerKind::participant;
    const std::vector<WorkItem> items{both, dismissed, nobody};
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::actions, b, &items, LocalOutcomeFormat::plainText),
              QStringLiteral("Actions\n\n\u2022 Task 1 (Owner: Me; Due: 2024-01-02; Due: 2023-11-14T22:13:20.000Z)\n\u2022 Task 3\n"));

    WorkOutcomeBundle blank = b;
    // Whitespace alone counts as empty, so the document goes from the title straight to the
    // decisions.
    blank.summary = QStringLiteral(" \n\t ");
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::summary, blank, nullptr, LocalOutcomeFormat::plainText), QString());
    EXPECT_TRUE(LocalOutcomeRenderer::plainText(blank).startsWith(QStringLiteral("Call outcome\n\nDecisions\n\n")));
}

// The user's own lines reach the text form unchanged and stay text in Markdown.
TEST(LocalOutcomeRenderer, UserTextIsNeverStructure) {
    WorkOutcomeBundle b = bundle();
    // The lines imitate a heading, a list item and an indented block, and one ends in CRLF. Plain
    // text must keep all of it, the CRLF included.
    b.summary = QStringLiteral("#3 is the blocker\n- keep this\n    indented\r\nlast");
    b.decisions[0].text = QStringLiteral("1. first\n\n> quoted *bold* [x](y) <b>&amp;</b> `c` | ~t~ \\");
    b.risks[0].text = QStringLiteral("===\n2) two\n+ plus");
    const OutcomeReviewRecord r = completedReview();

    const QString plain = LocalOutcomeRenderer::plainText(b, r);
    EXPECT_TRUE(plain.contains(QStringLiteral("Summary\n\n") + b.summary + QStringLiteral("\n\nDecisions")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\u2022 ") + b.decisions[0].text + u'\n'));
    EXPECT_TRUE(plain.contains(QStringLiteral("\u2022 ") + b.risks[0].text + u'\n'));

    const QString md = LocalOutcomeRenderer::markdown(b, r);
    // Leading spaces become &#32; because Markdown would strip or reinterpret plain indentation;
    // the CRLF is reduced to a newline.
    EXPECT_TRUE(md.contains(QStringLiteral("## Summary\n\n\\#3 is the blocker\n\\- keep this\n&#32;&#32;&#32;&#32;indented\nlast\n\n")));
    // Lines after the first get two spaces so that they stay inside the bullet, even past a blank
    // line. Escaping the ampersand keeps "&amp;" readable as typed, and the final backslash is
    // doubled so that it can't act on the line break.
    EXPECT_TRUE(md.contains(QStringLiteral("- 1\\. first\n\n  \\> quoted \\*bold\\* \\[x\\](y) \\<b\\>\\&amp;\\</b\\> \\`c\\` \\| \\~t\\~ \\\\\n")));
    EXPECT_TRUE(md.contains(QStringLiteral("- \\===\n  2\\) two\n  \\+ plus\n")));
    // A Markdown heading ends with its line, so the newline in the name becomes a space. Passing
    // nullptr second selects the form without a review.
    EXPECT_EQ(LocalOutcomeRenderer::markdown(b, nullptr, templateWith({}, QStringLiteral("Q&A #2\nnext"))),
              QStringLiteral("# Q\\&A \\#2 next\n\n\n"));
    EXPECT_EQ(LocalOutcomeRenderer::plainText(b, nullptr, templateWith({}, QStringLiteral("Q&A #2"))), QStringLiteral("Q&A #2\n\n\n"));

    // A section's plain form keeps the entries exactly, leading "#" included.
    EXPECT_EQ(LocalOutcomeRenderer::sectionText(Section::summary, b, r, nullptr, LocalOutcomeFormat::plainText),
              QStringLiteral("Summary\n\n") + b.summary + u'\n');
}

TEST(LocalOutcomeRenderer, EmailMessageCarriesThePlainDocument) {
    const WorkOutcomeBundle b = bundle();
    const QString message = LocalOutcomeRenderer::emailMessage(b, completedReview(), nullptr, QStringLiteral("Follow-up"));
    const QStringList parts = message.split(QStringLiteral("\r\n\r\n"));
    // The first blank line ends the headers, so two parts also mean that the encoded body has no
    // blank line. The check must stop the test before parts[1] is read.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].contains(QStringLiteral("Subject: Follow-up")));
    // fromBase64 skips characters outside the alphabet by default, so line folding in the body
    // doesn't affect the comparison.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(parts[1].toLatin1())), LocalOutcomeRenderer::plainText(b, completedReview()));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(
                  LocalOutcomeRenderer::emailMessage(b, nullptr, QStringLiteral("x")).split(QStringLiteral("\r\n\r\n"))[1].toLatin1())),
              LocalOutcomeRenderer::plainText(b));
}
