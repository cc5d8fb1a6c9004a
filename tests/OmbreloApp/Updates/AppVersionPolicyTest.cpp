#include "OmbreloApp/Updates/AppVersionManifest.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

QByteArray manifestBody(const QString& latestBuild, const QString& extraLatest = QString(), const QString& minimum = QString()) {
    QString body = QStringLiteral(R"({"latest": {"version": "2.0", "build": "%1", "requires_installer": false%2})").arg(latestBuild, extraLatest);
    if (!minimum.isEmpty()) body += QStringLiteral(", \"minimum\": ") + minimum;
    return (body + QStringLiteral("}")).toUtf8();
}

CurrentAppVersion running(const QString& build) { return CurrentAppVersion{QStringLiteral("1.0"), build}; }

} // namespace

TEST(AppVersionPolicyTest, BuildsCompareByTheirNumericPartsAndOtherwiseAsAFileManagerOrdersNames) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},           {"1.10", "1.9", 1},      {"2024.1_3", "2024.1.2", 1}, {"7+1", "7.1", 0},
        {"1.9", "1.10", -1},           {"12", "12", 0},         {"1.2b", "1.2a", 1},         {"build9", "build10", -1},
        {"", "1", -1},                 {"99999999999999999999", "2", 1}, // too large for 64 bits: compared as text, digits by value
        {"1..2", "1.2", 0},            {"3", "0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppVersionPolicy::compareBuild(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " vs " << c.b;

    EXPECT_EQ(AppVersionPolicy::numericBuildParts(QStringLiteral("2024.1_3")), (std::vector<qint64>{2024, 1, 3}));
    EXPECT_FALSE(AppVersionPolicy::numericBuildParts(QStringLiteral("")));
    EXPECT_FALSE(AppVersionPolicy::numericBuildParts(QStringLiteral("...")));
    EXPECT_FALSE(AppVersionPolicy::numericBuildParts(QStringLiteral("1.2b")));
    EXPECT_FALSE(AppVersionPolicy::numericBuildParts(QStringLiteral("1.99999999999999999999")));
}

TEST(AppVersionPolicyTest, TheMinimumBuildMakesARequiredUpdateAndANewerLatestAnAvailableOne) {
    const auto decoded = [](const QByteArray& body) { return AppVersionManifest::decode(body); };

    const auto available = AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("42"))), running(QStringLiteral("41")));
    ASSERT_TRUE(available);
    EXPECT_EQ(available->kind, AppUpdatePolicy::Kind::available);
    EXPECT_EQ(available->message, QStringLiteral("Version 2.0 is available."));
    EXPECT_EQ(available->build, QStringLiteral("42"));

    EXPECT_FALSE(AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("41"))), running(QStringLiteral("41"))));
    EXPECT_FALSE(AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("1.2"))), running(QStringLiteral("1.2.0"))));
    // A build the bundle does not name counts as "0".
    EXPECT_TRUE(AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("1"))), CurrentAppVersion{}));

    // The minimum wins even when the latest is not newer; the policy still names the latest release.
    const auto required = AppVersionPolicy::policy(
        decoded(manifestBody(QStringLiteral("41"), QString(), QStringLiteral(R"({"build": "40", "message": "Security fix"})"))),
        running(QStringLiteral("39")));
    ASSERT_TRUE(required);
    EXPECT_EQ(required->kind, AppUpdatePolicy::Kind::required);
    EXPECT_EQ(required->message, QStringLiteral("Security fix"));
    EXPECT_EQ(required->version, QStringLiteral("2.0"));
    EXPECT_EQ(required->build, QStringLiteral("41"));

    const auto emptyMessage = AppVersionPolicy::policy(
        decoded(manifestBody(QStringLiteral("41"), QString(), QStringLiteral(R"({"build": "40", "message": ""})"))), running(QStringLiteral("1")));
    ASSERT_TRUE(emptyMessage);
    EXPECT_EQ(emptyMessage->message, QString());
    const auto defaultMessage = AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("41"), QString(), QStringLiteral(R"({"build": "40"})"))),
                                                         running(QStringLiteral("1")));
    ASSERT_TRUE(defaultMessage);
    EXPECT_EQ(defaultMessage->message, QStringLiteral("Update to version 2.0 before continuing."));

    const auto nullMinimum = AppVersionPolicy::policy(decoded(manifestBody(QStringLiteral("41"), QString(), QStringLiteral("null"))), running(QStringLiteral("1")));
    ASSERT_TRUE(nullMinimum);
    EXPECT_EQ(nullMinimum->kind, AppUpdatePolicy::Kind::available);
}

TEST(AppVersionPolicyTest, AManifestWithoutItsRequiredKeysOrWithWrongTypesDoesNotDecode) {
    const QByteArray refused[] = {
        R"({"latest": {"version": "2", "build": "3"}})",                                   // no requires_installer
        R"({"latest": {"version": "2", "build": 3, "requires_installer": false}})",        // a number for a build
        R"({"latest": {"version": "2", "build": "3", "requires_installer": "no"}})",
        R"({"minimum": {"build": "3"}})",
        R"({"latest": {"version": "2", "build": "3", "requires_installer": false}, "minimum": {"message": "x"}})",
        R"({"latest": {"version": "2", "build": "3", "requires_installer": false, "download_url": "https://exa mple.com/"}})",
        R"({"latest": {"version": "2", "build": "3", "requires_installer": false, "download_url": 7}})",
        "not json",
    };
    for (const QByteArray& body : refused) EXPECT_THROW(AppVersionManifest::decode(body), DecodingError) << body.constData();
}

// The manifest is not signed: only an address the desktop may safely be handed, and will open,
// becomes a button. A loopback http link would make a button that does nothing.
TEST(AppVersionPolicyTest, OnlyHttpsWithAHostAndNoUserInformationBecomesADownloadOrReleaseNotesAddress) {
    struct Case {
        const char* address;
        bool kept;
    };
    const Case cases[] = {
        {"https://downloads.example.com/OmbriAI-2.0.deb", true},
        {"http://127.0.0.1:8080/notes", false},
        {"http://localhost/notes", false},
        {"http://[::1]/notes", false},
        {"https://downloads.example.com@evil.example/OmbriAI.deb", false},
        {"https://user:secret@downloads.example.com/OmbriAI.deb", false},
        {"mailto:releases@example.com", false},
        {"http://example.com/OmbriAI.deb", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ombriai-handler://run", false},
        {"https:///no-host", false},
        {"HTTPS://example.com/", true}, // schemes are case-insensitive in a URL and read back lower-case
    };
    for (const Case& c : cases) {
        const QString extra = QStringLiteral(R"(, "download_url": "%1", "release_notes_url": "%1")").arg(QString::fromLatin1(c.address));
        const AppVersionManifest manifest = AppVersionManifest::decode(manifestBody(QStringLiteral("9"), extra));
        EXPECT_EQ(manifest.latest.downloadURL.has_value(), c.kept) << c.address;
        EXPECT_EQ(manifest.latest.releaseNotesURL.has_value(), c.kept) << c.address;
    }
}

// Texts shown from the manifest are bounded: a huge version text or minimum message is cut.
TEST(AppVersionPolicyTest, TheVersionTextAndTheMinimumMessageAreBounded) {
    const QString longVersion = QString(900 * 1024, u'9');
    const QString longMessage = QStringLiteral("Update now. ").repeated(8 * 1024);
    QJsonObject latest{{QStringLiteral("version"), longVersion}, {QStringLiteral("build"), QStringLiteral("41")},
                       {QStringLiteral("requires_installer"), false}};
    const AppVersionManifest huge = AppVersionManifest::decode(QJsonDocument(QJsonObject{{QStringLiteral("latest"), latest}}).toJson());
    EXPECT_EQ(huge.latest.version, longVersion.left(AppVersionManifest::kMaximumVersionCharacterCount));
    latest.insert(QStringLiteral("version"), longVersion.left(300));
    QJsonObject minimum{{QStringLiteral("build"), QStringLiteral("40")}, {QStringLiteral("message"), longMessage}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("latest"), latest}, {QStringLiteral("minimum"), minimum}}).toJson();
    const AppVersionManifest manifest = AppVersionManifest::decode(body);
    ASSERT_TRUE(manifest.minimum && manifest.minimum->message);
    EXPECT_EQ(*manifest.minimum->message, longMessage.left(AppVersionManifest::kMaximumMessageCharacterCount));
    const auto required = AppVersionPolicy::policy(manifest, running(QStringLiteral("1")));
    ASSERT_TRUE(required);
    EXPECT_EQ(required->message.size(), AppVersionManifest::kMaximumMessageCharacterCount);
    EXPECT_EQ(required->version.size(), AppVersionManifest::kMaximumVersionCharacterCount);
    // A text made of clusters is cut between them, never inside one.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    latest.insert(QStringLiteral("version"), family.repeated(100));
    const AppVersionManifest clusters = AppVersionManifest::decode(QJsonDocument(QJsonObject{{QStringLiteral("latest"), latest}}).toJson());
    EXPECT_EQ(clusters.latest.version, family.repeated(AppVersionManifest::kMaximumVersionCharacterCount));
}
