/*
 * Pins how built-in and custom outcome templates behave, from values in memory through JSON to the
 * file on disk. The value tests feed broken templates and libraries to the normalising methods and
 * compare what survives. The storage tests then show that save and load apply the same repairs,
 * and compare raw bytes to see whether the file was touched. Order matters throughout: built-ins
 * are found before custom templates, the first of two equal ids wins, and repeats go before the
 * size limit is applied.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"
#include "OutcomeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using S = OutcomeTemplateSection;
using Dest = OutcomeTemplateDestination;

namespace {

// Gives a template that normalising leaves alone, so a test breaks one thing at a time through its
// arguments or a later assignment. The lists differ from the fallbacks, summary and copy, so a
// wrongly applied fallback would show.
OutcomeTemplate custom(int n, QString name = QStringLiteral("Mine")) {
    return {uuid(n), std::move(name), {S::actions, S::summary}, {Dest::markdown}, at(0), at(60)};
}

// Reads the mode with stat, because the tests compare exact permission bits.
unsigned templateFileMode(const QString& path) {
    // Zeroed so that a failed stat yields mode 0, which matches neither 0600 nor 0700 and fails
    // the caller's check.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. Setuid, setgid and
    // sticky bits stay in, so an unexpected one would fail the comparison too.
    return st.st_mode & 07777;
}

} // namespace

TEST(OutcomeTemplate, BuiltInsAreFixed) {
    const auto& all = BuiltInOutcomeTemplates::all();
    // Must be an ASSERT: the loop below indexes all by position and would read past the end of a
    // shorter list.
    ASSERT_EQ(all.size(), 5u);
    // Ids, names and both list orders are spelled out here rather than taken from the code under
    // test, so an edit or a reordering of the built-ins fails.
    const std::vector<std::tuple<QString, QString, std::vector<S>, std::vector<Dest>>> expected = {
        {"2E8D31C0-DCEE-4A86-9CEB-B5B891194D66", "General follow-up", {S::summary, S::decisions, S::actions, S::openQuestions, S::risks},
         {Dest::copy, Dest::markdown, Dest::email, Dest::actionCSV, Dest::calendar}},
        {"80C68128-E89A-4539-A60B-4C59B335AFD9", "Interview feedback", {S::summary, S::decisions, S::actions, S::openQuestions},
         {Dest::copy, Dest::markdown, Dest::email}},
        {"AA7162DA-944A-48DD-A3B1-8393F8F8DA57", "Support recap", {S::summary, S::actions, S::openQuestions, S::risks},
         {Dest::copy, Dest::markdown, Dest::email, Dest::actionCSV}},
        {"CB9A6956-4D47-48FD-B474-978A995CBA9B", "Project status", {S::summary, S::decisions, S::actions, S::risks},
         {Dest::copy, Dest::markdown, Dest::email, Dest::actionCSV, Dest::calendar}},
        {"E2826144-56F0-42C0-93C3-5625F544244D", "Sales next steps", {S::summary, S::decisions, S::actions, S::openQuestions},
         {Dest::copy, Dest::markdown, Dest::email, Dest::actionCSV, Dest::calendar}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Json::uuidString(all[i].id), std::get<0>(expected[i]));
        EXPECT_EQ(all[i].name, std::get<1>(expected[i]));
        EXPECT_EQ(all[i].sections, std::get<2>(expected[i]));
        EXPECT_EQ(all[i].destinations, std::get<3>(expected[i]));
        EXPECT_EQ(all[i].createdAt, all[0].createdAt);
        // Compared with the first template's createdAt on purpose: all ten timestamps must be one
        // shared instant.
        EXPECT_EQ(all[i].updatedAt, all[0].createdAt);
    }
    EXPECT_EQ(BuiltInOutcomeTemplates::generalID, all[0].id);
    EXPECT_EQ(BuiltInOutcomeTemplates::salesID, all[4].id);
    EXPECT_EQ(BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::supportID)->name, QStringLiteral("Support recap"));
    EXPECT_EQ(BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::supportID)->createdAt, all[0].createdAt);
    // An id that belongs to no built-in gives an empty result, so callers must check before
    // dereferencing, as the lines above do not need to for a known id.
    EXPECT_FALSE(BuiltInOutcomeTemplates::templateWithID(uuid(1)));

    const OutcomeTemplateLibrary library;
    EXPECT_EQ(library.schemaVersion, 1);
    EXPECT_EQ(library.selectedTemplateID, BuiltInOutcomeTemplates::generalID);
    EXPECT_TRUE(library.customTemplates.empty());
    EXPECT_EQ(toWire(S::openQuestions), QStringLiteral("open_questions"));
    EXPECT_EQ(toWire(Dest::actionCSV), QStringLiteral("action_csv"));
    // Wire names are matched with case: "Summary" is refused although summary is a section.
    EXPECT_FALSE(outcomeTemplateSectionFromWire(QStringLiteral("Summary")));
}

TEST(OutcomeTemplate, NormalisingATemplateRepairsNameAndLists) {
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one character, two scalars
    // Trimming comes before the cut to 60, and nothing is trimmed afterwards. In the third row the
    // trimmed text is 59 letters, a space and "b", 61 characters, so the cut leaves a trailing
    // space. The limit counts visible characters, not UTF-16 units: 60 flags are 240 units and
    // must not be split. Inner double spaces survive.
    const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral(" \n\t\u2028 "), QStringLiteral("Untitled template")},
        {QString(70, u'n'), QString(60, u'n')},
        {QStringLiteral("\n\n") + QString(59, u'a') + QStringLiteral(" b\n"), QString(59, u'a') + u' '},
        {flag.repeated(61), flag.repeated(60)},
        {QStringLiteral("  Team  sync "), QStringLiteral("Team  sync")},
    };
    for (const auto& [name, expected] : names) {
        OutcomeTemplate t = custom(1, name);
        EXPECT_EQ(t.normalizedForStorage().name, expected) << name.toStdString();
    }
    OutcomeTemplate t = custom(1);
    t.sections = {S::risks, S::summary, S::risks};
    t.destinations = {Dest::email, Dest::email, Dest::copy};
    auto n = t.normalizedForStorage();
    // The first occurrence keeps its place, so the user's order stays: risks remains ahead of
    // summary.
    EXPECT_EQ(n.sections, (std::vector<S>{S::risks, S::summary}));
    EXPECT_EQ(n.destinations, (std::vector<Dest>{Dest::email, Dest::copy}));
    EXPECT_EQ(n.id, t.id);
    // Normalising is not an edit and must leave updatedAt alone.
    EXPECT_EQ(n.updatedAt, t.updatedAt);
    // An empty list is never kept: sections fall back to summary and destinations to copy.
    t.sections.clear();
    t.destinations.clear();
    n = t.normalizedForStorage();
    EXPECT_EQ(n.sections, std::vector<S>{S::summary});
    EXPECT_EQ(n.destinations, std::vector<Dest>{Dest::copy});
}

TEST(OutcomeTemplate, NormalisingALibraryDropsClashesRepeatsAndOverflow) {
    OutcomeTemplateLibrary clash;
    clash.schemaVersion = 7;
    // Of these three entries just the first may survive: the second carries a built-in's id and
    // the third repeats uuid(1). The blank name of the first is repaired, not a reason to drop it.
    clash.customTemplates = {custom(1, QStringLiteral(" ")), OutcomeTemplate{BuiltInOutcomeTemplates::interviewID, QStringLiteral("Fake"), {}, {}, at(0), at(0)},
                             custom(1, QStringLiteral("second"))};
    // This id matches both a built-in and the fake entry, so the lookup order decides which one is
    // selected.
    clash.selectedTemplateID = BuiltInOutcomeTemplates::interviewID;
    EXPECT_EQ(clash.selectedTemplate().name, QStringLiteral("Interview feedback")); // built-ins come first
    // Five built-ins plus three unfiltered custom entries. The first custom one therefore sits at
    // index 5.
    EXPECT_EQ(clash.templates().size(), 8u);
    EXPECT_EQ(clash.templates()[5].name, QStringLiteral(" ")); // as stored
    const auto n = clash.normalized();
    EXPECT_EQ(n.schemaVersion, 1);
    ASSERT_EQ(n.customTemplates.size(), 1u);
    EXPECT_EQ(n.customTemplates[0].name, QStringLiteral("Untitled template"));
    EXPECT_EQ(n.selectedTemplateID, BuiltInOutcomeTemplates::interviewID);

    OutcomeTemplateLibrary many;
    // Ids run from 100 to 134. With a limit of 30, uuid(129) is the last one kept and uuid(130)
    // the first one lost.
    for (int i = 0; i < 35; ++i) many.customTemplates.push_back(custom(100 + i));
    many.selectedTemplateID = uuid(130); // the 31st
    auto kept = many.normalized();
    EXPECT_EQ(kept.customTemplates.size(), 30u);
    EXPECT_EQ(kept.customTemplates.back().id, uuid(129));
    // The selection is checked against what is left after the cut, so choosing a dropped template
    // falls back to the general one.
    EXPECT_EQ(kept.selectedTemplateID, BuiltInOutcomeTemplates::generalID);
    many.selectedTemplateID = uuid(129);
    EXPECT_EQ(many.normalized().selectedTemplateID, uuid(129));

    OutcomeTemplateLibrary repeat;
    // The ids are 200, 200, 202 and so on up to 230: 31 entries but 30 distinct. Removing the
    // repeat first leaves room for uuid(230); cutting to 30 first would lose it and leave 29.
    for (int i = 0; i < 31; ++i) repeat.customTemplates.push_back(custom(i == 1 ? 200 : 200 + i));
    repeat.schemaVersion = 0;
    kept = repeat.normalized();
    EXPECT_EQ(kept.customTemplates.size(), 30u);
    EXPECT_EQ(kept.customTemplates.back().id, uuid(230));
    EXPECT_EQ(kept.schemaVersion, 1);

    OutcomeTemplateLibrary unknown;
    unknown.selectedTemplateID = uuid(9);
    // Lookup falls back by itself, so an unknown selection is usable even before the library is
    // normalised.
    EXPECT_EQ(unknown.selectedTemplate().id, BuiltInOutcomeTemplates::generalID);
    EXPECT_EQ(unknown.normalized().selectedTemplateID, BuiltInOutcomeTemplates::generalID);
    unknown.customTemplates = {custom(9)};
    EXPECT_EQ(unknown.selectedTemplate(), custom(9));
}

TEST(OutcomeTemplate, JsonUsesCamelCaseAndWholeSeconds) {
    OutcomeTemplateLibrary library;
    library.customTemplates = {custom(1)};
    library.selectedTemplateID = uuid(1);
    const QJsonObject json = library.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list.
    EXPECT_EQ(json.keys(), (QStringList{"customTemplates", "schemaVersion", "selectedTemplateID"}));
    const QJsonObject t = json.value(QStringLiteral("customTemplates")).toArray().at(0).toObject();
    EXPECT_EQ(t.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(t.value(QStringLiteral("sections")).toArray(), (QJsonArray{"actions", "summary"}));
    EXPECT_EQ(OutcomeTemplateLibrary::fromJson(json), library);

    // Replaces one field in copies of a valid document, so a refusal can come from that field
    // alone. The result is empty when no DecodingError was thrown.
    const auto refused = [&](const QString& key, const QJsonValue& value) {
        QJsonObject bad = t;
        bad.insert(key, value);
        QJsonObject doc = json;
        doc.insert(QStringLiteral("customTemplates"), QJsonArray{bad});
        return test::caught<DecodingError>([&] { OutcomeTemplateLibrary::fromJson(doc); });
    };
    // The path must point at the exact element: "notes" is the second entry, so index 1.
    EXPECT_EQ(refused(QStringLiteral("sections"), QJsonArray{"summary", "notes"})->codingPath(), QStringLiteral("customTemplates[0].sections[1]"));
    EXPECT_TRUE(refused(QStringLiteral("destinations"), QJsonArray{"email_draft"}));
    // Fractions and offsets are both refused, even though 23:13:20+01:00 is the same instant as
    // the accepted 22:13:20Z.
    EXPECT_TRUE(refused(QStringLiteral("createdAt"), QStringLiteral("2023-11-14T22:13:20.500Z")));
    EXPECT_TRUE(refused(QStringLiteral("createdAt"), QStringLiteral("2023-11-14T23:13:20+01:00")));
    EXPECT_TRUE(refused(QStringLiteral("name"), 5));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty
// directory, which QTemporaryDir removes afterwards.
class OutcomeTemplateStorageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The parent folders do not exist at first. That lets a test see whether load creates them,
    // and means a write has to make them.
    QString path() const { return dir.path() + QStringLiteral("/data/Ombrelo/outcome-templates.json"); }
    void writeRaw(const QByteArray& bytes) const { AtomicFile::write(path(), bytes); }
    // Dereferences the result unchecked, so call it only once the file has been written.
    QByteArray raw() const { return *AtomicFile::readIfExists(path()); }
};

TEST_F(OutcomeTemplateStorageTest, MissingFileGivesTheDefaultAndCreatesNothing) {
    const OutcomeTemplateStorage storage(path());
    EXPECT_EQ(storage.load(), OutcomeTemplateLibrary());
    // Looks at the parent folder, not just the file: a mere load must not leave an empty directory
    // behind.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path()).path()));
}

TEST_F(OutcomeTemplateStorageTest, SavesTheNormalisedFormPrivatelyAndStably) {
    const OutcomeTemplateStorage storage(path());
    OutcomeTemplateLibrary library;
    library.customTemplates = {custom(1, QString()), custom(2)};
    library.customTemplates[1].createdAt = at(0.75); // the file keeps whole seconds
    // No template has this id, so the saved file must name the general template instead.
    library.selectedTemplateID = uuid(5);
    storage.save(library);
    EXPECT_EQ(templateFileMode(path()), 0600u);
    // The folder needs the owner's execute bit to be entered, hence 0700 beside the file's 0600.
    EXPECT_EQ(templateFileMode(QFileInfo(path()).path()), 0700u);

    const QByteArray first = raw();
    EXPECT_TRUE(first.contains("\"selectedTemplateID\": \"2E8D31C0-DCEE-4A86-9CEB-B5B891194D66\""));
    EXPECT_TRUE(first.contains("\"name\": \"Untitled template\""));
    EXPECT_LT(first.indexOf("\"createdAt\""), first.indexOf("\"destinations\""));
    // The caller's library still holds its blank name, fraction and unknown selection. Saving it
    // again must give the same bytes, so nothing that varies between saves may enter the file.
    storage.save(library);
    EXPECT_EQ(raw(), first);

    const auto loaded = storage.load();
    EXPECT_EQ(loaded.customTemplates.size(), 2u);
    // Cut, not rounded: 0.75 becomes 0, where rounding would give at(1).
    EXPECT_EQ(loaded.customTemplates[1].createdAt, at(0));
    EXPECT_EQ(loaded.selectedTemplateID, BuiltInOutcomeTemplates::generalID);
}

TEST_F(OutcomeTemplateStorageTest, LoadNormalisesWithoutRewritingAndRefusesNewerSchemas) {
    OutcomeTemplateLibrary big;
    big.schemaVersion = 0;
    // Placed first so that it would take a slot, and the front position, if clashes were not
    // removed before the limit.
    big.customTemplates.push_back(OutcomeTemplate{BuiltInOutcomeTemplates::salesID, QStringLiteral("Fake"), {}, {}, at(0), at(0)});
    // Ids 300 to 339; after loading, the front must be uuid(300) and 30 must remain.
    for (int i = 0; i < 40; ++i) big.customTemplates.push_back(custom(300 + i));
    writeRaw(Json::pretty(big.toJson()));
    const QByteArray before = raw();
    const OutcomeTemplateStorage storage(path());
    const auto loaded = storage.load();
    EXPECT_EQ(loaded.schemaVersion, 1);
    EXPECT_EQ(loaded.customTemplates.size(), 30u);
    EXPECT_EQ(loaded.customTemplates.front().id, uuid(300));
    // The repairs live in memory alone; the oversized file stays as it was until something saves.
    EXPECT_EQ(raw(), before);

    QJsonObject newer = big.toJson();
    // Normalising would turn any version into 1, as it does with 7 in memory, so load has to check
    // the version before it normalises.
    newer.insert(QStringLiteral("schemaVersion"), 2);
    writeRaw(Json::pretty(newer));
    const auto e = test::caught<OutcomeTemplateStorageError>([&] { storage.load(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, OutcomeTemplateStorageError::unsupportedSchemaVersion(2));
    EXPECT_EQ(e->message(), QStringLiteral("Outcome templates were created by a newer app version (schema 2). Update OmbriAI before editing them."));
}

TEST_F(OutcomeTemplateStorageTest, DamagedFilesFailToLoadAndStayAsTheyAre) {
    const OutcomeTemplateStorage storage(path());
    // The brackets balance, so the depth is the point: the parser must give up with an error
    // rather than exhaust the stack.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    // An empty file counts as damage, unlike a missing one, which gives the default. The last two
    // rows are well-formed objects whose selected id is malformed or absent; neither falls back to
    // the general template.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not json"), QByteArray("[]"), deep,
                                    QByteArray(R"({"schemaVersion":1,"selectedTemplateID":"x","customTemplates":[]})"),
                                    QByteArray(R"({"schemaVersion":1,"customTemplates":[]})")}) {
        writeRaw(bytes);
        EXPECT_TRUE(test::caught<DecodingError>([&] { storage.load(); })) << bytes.left(40).toStdString();
        // A failed load must not replace the file with a default, or the user's data would be
        // lost.
        EXPECT_EQ(raw(), bytes);
    }
}
