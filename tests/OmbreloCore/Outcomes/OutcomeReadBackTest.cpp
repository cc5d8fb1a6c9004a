// Renders fixed outcomes into the golden folder's files and compares them byte for byte; the
// readers nobody here wrote (Python's icalendar, csv, email and urllib.parse, and cmark) read
// the same files back in the OutcomeRenderingsReadBack test against expected.json.
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/EmailDraft.h"
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/WorkItems/WorkItemFixtures.h"
#include "ReviewFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
namespace wi = ombrelo::test::workitems;

namespace {

// Relative to the source tree; expectGolden joins it with a file name before test::sourcePath
// resolves the whole.
const QString kGoldenFolder = QStringLiteral("tests/OmbreloCore/Outcomes/golden/");

// Compares with the golden file, or rewrites it when OMBRELO_UPDATE_GOLDEN is set.
void expectGolden(const QString& name, const QByteArray& bytes) {
    const QString path = test::sourcePath(kGoldenFolder + name);
    QFile file(path);
    // Only the presence of the variable counts, so an empty value also switches to rewriting. In
    // that mode the helper returns before any comparison, so the run says nothing about whether
    // the renderings changed; the difference has to be read in the rewritten files.
    if (qEnvironmentVariableIsSet("OMBRELO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return;
    }
    // ASSERT leaves only this helper, not the calling test, so one missing golden file is reported
    // and the remaining ones are still compared. The file is opened without QIODevice::Text, which
    // keeps line endings exactly as rendered.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.readAll(), bytes) << name.toStdString() << " differs; OMBRELO_UPDATE_GOLDEN=1 rewrites it";
}

WorkOutcomeBundle trickyBundle() {
    // The fixture holds one decision, one action, one open question and one risk, so index 0
    // exists in each list changed here. The action keeps its fixture text.
    WorkOutcomeBundle b = bundle();
    // Each line starts with something Markdown could take for structure: a number sign, a list
    // dash, four spaces of indent, an ordered-list number. The blank line must survive as a real
    // paragraph break.
    b.summary = QStringLiteral("#3 is the blocker\n- not a list\n    not code\n1. not ordered\n\nA second paragraph with <b>tags</b> & \"quotes\".");
    b.decisions[0].text = QStringLiteral("Ship *v2* on <Friday> & [celebrate](https://example.invalid)");
    b.openQuestions[0].text = QStringLiteral("> not a quote | ~~no~~ `tick` \\ back");
    // A line of equals signs under text would make a heading of it, and a number sign after a
    // blank line can open one, so both places inside a list entry are covered.
    b.risks[0].text = QStringLiteral("===\n+ plus\n2) two\n\n# after a blank line");
    return b;
}

std::vector<WorkItem> exportItems() {
    // A due day without a time. The title begins with an equals sign, which a spreadsheet would
    // run as a formula, and also holds the quote, comma, semicolon and line break that CSV and
    // iCalendar must quote or escape.
    WorkItem formula = wi::dueOn(wi::item(1), QStringLiteral("2024-12-31"));
    formula.title = QStringLiteral("=HYPERLINK(\"x\"), then \u201Cpay\u201D;\nsecond line");
    // 00:30 UTC is 02:30 in Berlin, half an hour before the clocks go back. 02:30 comes twice that
    // night, so only the UTC instant tells which one is meant.
    WorkItem mark = wi::dueAt(wi::item(2), QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC), QStringLiteral("Europe/Berlin"));
    // The combining accent joins the equals sign into one visible character, yet the CSV row still
    // expects the guarding apostrophe. Repeating the text makes it long enough for iCalendar line
    // folding, which must not split a multi-byte character.
    mark.title = QStringLiteral("=\u0301 accented formula \u00FCber die Grenze \U0001F468\u200D\U0001F469\u200D\U0001F467 ").repeated(2).trimmed();
    mark.ownerKind = WorkItemOwnerKind::participant;
    mark.ownerLabel = QStringLiteral("Zo\u00EB, the lead; team \\ A");
    WorkItem plain = wi::dueAt(wi::item(3), QDateTime(QDate(2024, 3, 31), QTime(1, 15), Qt::UTC));
    // The two formats differ on the control character: the CSV row expects the title unchanged,
    // while the calendar summary expects U+0001 gone and the tab kept.
    plain.title = QStringLiteral("Call\tback\x01 now");
    plain.ownerKind = WorkItemOwnerKind::unassigned;
    return {formula, mark, plain};
}

// With is_date set, start is a bare day such as 2024-12-31; otherwise it is an instant with its
// offset, such as 2024-10-27T00:30:00+00:00.
QJsonObject eventJson(const QString& uid, const QString& summary, const QString& description, const QString& start, bool isDate) {
    return {{"uid", uid}, {"summary", summary}, {"description", description}, {"dtstart", start}, {"is_date", isDate}};
}

} // namespace

TEST(OutcomeReadBack, RenderingsMatchTheGoldenFiles) {
    const WorkOutcomeBundle b = trickyBundle();
    const OutcomeReviewRecord review = completedReview();
    const auto items = exportItems();
    const QString longSubject =
        QStringLiteral("Nachbereitung: \u00DCbergabe der Ergebnisse \u2014 \U0001F468\u200D\U0001F469\u200D\U0001F467 Stra\u00DFe ").repeated(4).trimmed();
    const QString asciiSubject = QStringLiteral("Call outcome: weekly sync");
    // Every special character here means something in a URL or a mail header. The literal %20 has
    // to come back as three characters, not as a space, and the plus sign as a plus.
    const EmailDraft mailDraft(QStringLiteral("Q&A = 1+1? caf\u00E9"), QStringLiteral("line one\r\nline two & #hash %20 +plus =?x?="));

    expectGolden(QStringLiteral("call-outcome.md"), LocalOutcomeRenderer::markdown(b, review).toUtf8());
    expectGolden(QStringLiteral("call-outcome.txt"), LocalOutcomeRenderer::plainText(b, review).toUtf8());
    expectGolden(QStringLiteral("call-outcome.eml"), LocalOutcomeRenderer::emailMessage(b, review, nullptr, longSubject).toUtf8());
    expectGolden(QStringLiteral("call-outcome-ascii.eml"), LocalOutcomeRenderer::emailMessage(b, review, nullptr, asciiSubject).toUtf8());
    expectGolden(QStringLiteral("call-actions.csv"), LocalOutcomeRenderer::actionCSV(items).toUtf8());
    expectGolden(QStringLiteral("call-actions.ics"),
                 LocalOutcomeRenderer::calendar(items, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)).toUtf8());
    const EmailDraftRoute route = EmailDraftRoutePlanner::route(mailDraft);
    // Stops the test when the planner picks another route, since the URL is compared only as a
    // mailto link.
    ASSERT_EQ(route.kind, EmailDraftRoute::Kind::mailto);
    expectGolden(QStringLiteral("mailto.txt"), route.url.toEncoded());

    // What each reader must read back: the user's own texts, exactly.
    const QString plain = LocalOutcomeRenderer::plainText(b, review);
    const QString session = QStringLiteral("00000000-0000-4000-8000-000000000001");
    // Most values are taken from the inputs, not parsed out of the renderings, so a rendering
    // mistake cannot repeat itself here. The email bodies are the exception: they reuse plainText,
    // whose bytes call-outcome.txt pins down. In the CSV rows the first two titles gain a leading
    // apostrophe because they start with an equals sign; the third stays as it is.
    const QJsonObject expected{
        {"markdown",
         QJsonObject{{"title", "Call outcome"},
                     {"sections", QJsonArray{QJsonObject{{"heading", "Summary"}, {"paragraphs", b.summary}},
                                             QJsonObject{{"heading", "Decisions"}, {"entries", QJsonArray{b.decisions[0].text}}},
                                             QJsonObject{{"heading", "Actions"}, {"entries", QJsonArray{"Write the release notes (Due: next Tuesday)"}}},
                                             QJsonObject{{"heading", "Open questions"}, {"entries", QJsonArray{b.openQuestions[0].text}}},
                                             QJsonObject{{"heading", "Risks"}, {"entries", QJsonArray{b.risks[0].text}}}}}}},
        {"emails", QJsonArray{QJsonObject{{"file", "call-outcome.eml"}, {"subject", longSubject}, {"body", plain}},
                              QJsonObject{{"file", "call-outcome-ascii.eml"}, {"subject", asciiSubject}, {"body", plain}}}},
        {"mailto", QJsonObject{{"subject", mailDraft.subject}, {"body", mailDraft.body}}},
        {"csv",
         QJsonArray{
             QJsonArray{"id", "title", "owner", "due_date", "due_at", "due_timezone", "due_precision", "status", "review_state", "session_id"},
             QJsonArray{"00000000-0000-4000-8000-000000000101", QStringLiteral("'") + items[0].title, "Me", "2024-12-31", "", "", "date_only", "open",
                        "confirmed", session},
             QJsonArray{"00000000-0000-4000-8000-000000000102", QStringLiteral("'") + items[1].title, *items[1].ownerLabel, "",
                        "2024-10-27T00:30:00.000Z", "Europe/Berlin", "date_time", "open", "confirmed", session},
             QJsonArray{"00000000-0000-4000-8000-000000000103", items[2].title, "", "", "2024-03-31T01:15:00.000Z", "", "date_time", "open",
                        "confirmed", session}}},
        {"calendar",
         QJsonArray{eventJson("00000000-0000-4000-8000-000000000101@work-items.ombrelo.dev", items[0].title, "Owner: Me", "2024-12-31", true),
                    eventJson("00000000-0000-4000-8000-000000000102@work-items.ombrelo.dev", items[1].title,
                              QStringLiteral("Owner: ") + *items[1].ownerLabel, "2024-10-27T00:30:00+00:00", false),
                    eventJson("00000000-0000-4000-8000-000000000103@work-items.ombrelo.dev", QStringLiteral("Call\tback now"), "",
                              "2024-03-31T01:15:00+00:00", false)}},
    };
    // Going through expectGolden too means that one rewriting run renews the renderings and the
    // expectations together.
    expectGolden(QStringLiteral("expected.json"), Json::pretty(expected));
}
