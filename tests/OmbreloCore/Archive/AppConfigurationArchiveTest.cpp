/*
 * Checks which schema version an exported configuration gets, which documents pass validation
 * before a transfer, and how a document turns back into the app's own libraries. Archives come
 * from the library fixture, where an absent count leaves a part out and a count of zero puts in an
 * empty one; several expectations hang on that difference. The validation table starts each row
 * from a valid version 4 archive, applies one change and compares what validateForTransfer throws
 * with the expected error. The conversion test instead edits one archive in place, so its later
 * steps build on its earlier ones.
 */
#include "OmbreloCore/Archive/AppConfigurationArchive.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloCore/Foundation/Json.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::archive;
using Case = AppConfigurationArchiveError::Case;
using Error = AppConfigurationArchiveError;

namespace {

// Turns the throw into a value, so that a table row can expect either one error or, with nullopt,
// none. Only Error is caught; another exception type passes through and fails the calling test.
std::optional<Error> validationError(const AppConfigurationArchive& archive) {
    try {
        archive.validateForTransfer();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Equal numbers give equal identifiers, which the row with 31 profiles uses to repeat one on
// purpose.
PortableConversationProfile portable(int n) { return PortableConversationProfile(profile(n)); }

} // namespace

TEST(AppConfigurationArchive, BuildingChoosesTheVersionFromWhatIsIncluded) {
    // With neither templates nor sessions the archive settles on version 2, although the current
    // version is 4.
    const AppConfigurationArchive settingsOnly = library(2, std::nullopt, std::nullopt);
    EXPECT_EQ(settingsOnly.schemaVersion, 2);
    EXPECT_EQ(settingsOnly.format, QStringLiteral("ombriai_configuration"));
    const QJsonObject written = Json::parseObject(AppConfigurationArchiveCodec::encode(settingsOnly));
    // The keys must be missing altogether, not written as null or as empty lists, because an empty
    // list counts as a part that is present.
    EXPECT_FALSE(written.contains(QStringLiteral("sessions")));
    EXPECT_FALSE(written.contains(QStringLiteral("outcome_templates")));

    // Zero templates still makes a template library, one without custom templates, and its
    // presence alone raises the version to 4.
    EXPECT_EQ(library(1, 0, std::nullopt).schemaVersion, 4);
    // The same holds for sessions: zero is an empty list, so the version is 4 and the encoded
    // document carries an empty array.
    const AppConfigurationArchive emptySessions = library(1, std::nullopt, 0);
    EXPECT_EQ(emptySessions.schemaVersion, 4);
    EXPECT_EQ(Json::parseObject(AppConfigurationArchiveCodec::encode(emptySessions)).value(QStringLiteral("sessions")), QJsonArray());
}

TEST(AppConfigurationArchive, BuildingNormalisesTheTemplateLibrary) {
    OutcomeTemplateLibrary library = templates(1);
    // The library's only custom template is number 300, so 999 names nothing and the constructor
    // has to put the general built-in template in its place.
    library.selectedTemplateID = id(0, 999); // a deleted template
    const AppConfigurationArchive archive(at(1), settings(), profileID(0), profiles(1), std::nullopt, library);
    EXPECT_EQ(archive.outcomeTemplates->selectedTemplateID, BuiltInOutcomeTemplates::generalID);
}

TEST(AppConfigurationArchive, EveryCheckFailsInItsOrderWithItsError) {
    struct Row {
        const char* name;
        std::function<void(AppConfigurationArchive&)> change;
        std::optional<Error> expected;
    };
    // Makes the sessions fit for version 3, which takes sessions but refuses work items in them.
    // The fields are reset to absent, not emptied; a later row tries empty lists separately.
    const auto withoutWork = [](AppConfigurationArchive& a) {
        for (auto& s : *a.sessions) {
            s.workItems.reset();
            s.outcomeReviews.reset();
        }
    };
    // Rows with two faults fix the order of the checks: the error they expect belongs to the check
    // that must run first. Format comes before version, and the number of profiles before repeated
    // identifiers. The 10001 sessions are left blank, so their count has to be refused before
    // their content matters.
    const std::vector<Row> rows{
        {"valid", [](auto&) {}, std::nullopt},
        {"format differs in case", [](auto& a) { a.format = QStringLiteral("OmbriAI_Configuration"); }, Error::of(Case::invalidFormat)},
        {"format before version",
         [](auto& a) {
             a.format = QStringLiteral("other");
             a.schemaVersion = 9;
         },
         Error::of(Case::invalidFormat)},
        {"version 0", [](auto& a) { a.schemaVersion = 0; }, Error::unsupportedSchemaVersion(0)},
        {"version 5", [](auto& a) { a.schemaVersion = 5; }, Error::unsupportedSchemaVersion(5)},
        {"no profiles", [](auto& a) { a.profiles.clear(); }, Error::of(Case::noProfiles)},
        {"31 profiles with a repeated id",
         [](auto& a) {
             a.profiles.clear();
             // Gives the numbers 0 to 29 and then 0 again: 31 profiles with one repeat. The count
             // error is expected, so the limit of 30 is tested before duplicates.
             for (int n = 0; n < 31; ++n) a.profiles.push_back(portable(n % 30));
         },
         Error::tooManyProfiles(31)},
        {"repeated profile id", [](auto& a) { a.profiles.push_back(a.profiles.front()); }, Error::of(Case::duplicateProfileIdentifiers)},
        {"unknown active profile", [](auto& a) { a.activeProfileID = id(0, 12345); }, Error::of(Case::invalidActiveProfileIdentifier)},
        {"version 3 sessions without work",
         [&](auto& a) {
             // Templates need version 4, so they go as well; otherwise this row would fail on them
             // and say nothing about the sessions.
             a.outcomeTemplates.reset();
             a.schemaVersion = 3;
             withoutWork(a);
         },
         std::nullopt},
        {"templates in version 2",
         [](auto& a) {
             // Sessions are not allowed in version 2 either. Removing them leaves the templates as
             // the only thing that does not fit.
             a.sessions.reset();
             a.schemaVersion = 2;
         },
         Error::of(Case::invalidOutcomeTemplateData)},
        {"templates in version 3",
         [&](auto& a) {
             a.schemaVersion = 3;
             // Without this the sessions' work items would be a second fault in version 3, and the
             // row could not tell which one was reported.
             withoutWork(a);
         },
         Error::of(Case::invalidOutcomeTemplateData)},
        {"template library version 2", [](auto& a) { a.outcomeTemplates->schemaVersion = 2; },
         Error::unsupportedOutcomeTemplateSchemaVersion(2)},
        {"31 custom templates",
         [](auto& a) { a.outcomeTemplates = PortableOutcomeTemplateLibrary(templates(31)); }, Error::tooManyOutcomeTemplates(31)},
        {"custom template with a built-in id",
         [](auto& a) { a.outcomeTemplates->customTemplates[0].id = BuiltInOutcomeTemplates::salesID; },
         Error::of(Case::invalidOutcomeTemplateData)},
        {"repeated custom template id",
         [](auto& a) { a.outcomeTemplates->customTemplates[1].id = a.outcomeTemplates->customTemplates[0].id; },
         Error::of(Case::invalidOutcomeTemplateData)},
        {"selection names no template", [](auto& a) { a.outcomeTemplates->selectedTemplateID = id(0, 4242); },
         Error::of(Case::invalidOutcomeTemplateData)},
        {"no custom templates and a built-in selection",
         [](auto& a) { a.outcomeTemplates = PortableOutcomeTemplateLibrary(OutcomeTemplateLibrary{}); }, std::nullopt},
        {"empty sessions in version 2",
         [](auto& a) {
             // An emplaced list is present but empty. Version 2 refuses it for being there at all,
             // while the next row, with the list absent, passes.
             a.outcomeTemplates.reset();
             a.sessions.emplace();
             a.schemaVersion = 2;
         },
         Error::of(Case::invalidSessionData)},
        {"no sessions key in version 2",
         [](auto& a) {
             a.outcomeTemplates.reset();
             a.sessions.reset();
             a.schemaVersion = 2;
         },
         std::nullopt},
        {"10001 sessions, none of them checked",
         [](auto& a) { a.sessions = std::vector<PortableConversationSession>(10'001); }, Error::tooManySessions(10'001)},
        {"repeated session id", [](auto& a) { a.sessions->push_back(a.sessions->front()); }, Error::of(Case::duplicateSessionIdentifiers)},
        {"an inconsistent session", [](auto& a) { a.sessions->back().record.transcriptRevision = -1; }, Error::of(Case::invalidSessionData)},
        {"version 3 with empty work item lists",
         [&](auto& a) {
             a.outcomeTemplates.reset();
             a.schemaVersion = 3;
             withoutWork(a);
             // Empty lists are present yet hold nothing, and version 3 accepts them just as it
             // accepts absent ones.
             for (auto& s : *a.sessions) s.workItems.emplace();
         },
         std::nullopt},
        {"version 3 with work items",
         [](auto& a) {
             // The sessions keep the work items the fixture made, so this time version 3 has to
             // refuse them.
             a.outcomeTemplates.reset();
             a.schemaVersion = 3;
         },
         Error::of(Case::invalidSessionData)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one row's change cannot reach the next.
        AppConfigurationArchive archive = library(2, 2, 2);
        row.change(archive);
        EXPECT_EQ(validationError(archive), row.expected);
    }
}

TEST(AppConfigurationArchive, ConversionsKeepTheDocumentsOrderAndFillAbsentLists) {
    AppConfigurationArchive archive = library(3, std::nullopt, 2);
    archive.activeProfileID = profileID(2);
    // The order becomes 2, 1, 0. An implementation that sorted the profiles or moved the active
    // one would be noticed, and position 1 still holds profile 1, whose name is changed next.
    std::reverse(archive.profiles.begin(), archive.profiles.end());
    archive.profiles[1].name = QStringLiteral("  Spaced  ");
    // From here on this variable hides the fixture function of the same name within the test.
    const ConversationProfileLibrary library = archive.conversationProfileLibrary();
    EXPECT_EQ(library.schemaVersion, 1);
    EXPECT_EQ(library.activeProfileID, profileID(2));
    ASSERT_EQ(library.profiles.size(), 3u);
    EXPECT_EQ(library.profiles[0].id, profileID(2));
    EXPECT_EQ(library.profiles[1].name, QStringLiteral("Spaced")); // stored form

    EXPECT_FALSE(archive.outcomeTemplateLibrary());
    for (auto& s : *archive.sessions) {
        s.record.transcriptRevision = 3;
        // Absent lists are legal in a document, but the app's snapshots hold plain vectors, so the
        // conversion has to fill in empty ones.
        s.workItems.reset();
        s.outcomeReviews.reset();
    }
    archive.schemaVersion = 3;
    const auto snapshots = archive.conversationSessionSnapshots();
    ASSERT_TRUE(snapshots);
    for (const auto& snapshot : *snapshots) {
        EXPECT_TRUE(snapshot.workItems.empty());
        EXPECT_TRUE(snapshot.outcomeReviews.empty());
    }
    // Without sessions the result is no value instead of an empty vector, which lets a caller tell
    // "not in the document" from "no sessions". Version 2 goes with it, as that form passes
    // validation.
    archive.sessions.reset();
    archive.schemaVersion = 2;
    EXPECT_FALSE(archive.conversationSessionSnapshots());
}
