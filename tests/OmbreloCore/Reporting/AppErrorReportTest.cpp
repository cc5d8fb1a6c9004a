#include "OmbreloCore/Reporting/AppErrorReport.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

AppErrorReport sampleReport() {
    return AppErrorReport{QUuid::fromString(QStringLiteral("6f1c2a9e-0d4b-4c55-9a43-1b2c3d4e5f60")),
                          QDateTime::fromMSecsSinceEpoch(1'740'820'500'250, Qt::UTC),
                          QStringLiteral("error"),
                          QStringLiteral("translation"),
                          QStringLiteral("start_translation_session"),
                          AppErrorReport::ErrorDetails{QStringLiteral("dev.ombrelo.server-api"), 503, QStringLiteral("down"), {}, {}, {}, {}, {}},
                          std::nullopt,
                          AppErrorReport::AppDetails(QStringLiteral("1.2"), QStringLiteral("7")),
                          AppErrorReport::SystemDetails{QStringLiteral("Debian 12"), QStringLiteral("x86_64")},
                          AppErrorReport::ContextDetails{true, false, 2, true, QStringLiteral("none"), {}, {}}};
}

} // namespace

TEST(AppErrorReport, BodyKeysAndOptionalMembers) {
    AppErrorReport report = sampleReport();
    QJsonObject body = report.toJson();
    EXPECT_FALSE(body.contains(QStringLiteral("transport")));
    EXPECT_EQ(body.value(QStringLiteral("report_id")).toString(), QStringLiteral("6F1C2A9E-0D4B-4C55-9A43-1B2C3D4E5F60"));
    EXPECT_EQ(body.value(QStringLiteral("occurred_at")).toString(), QStringLiteral("2025-03-01T09:15:00Z"));
    const QJsonObject error = body.value(QStringLiteral("error")).toObject();
    EXPECT_TRUE(error.value(QStringLiteral("underlying")).isArray());
    EXPECT_EQ(error.value(QStringLiteral("underlying")).toArray().size(), 0);
    EXPECT_FALSE(error.contains(QStringLiteral("source_error")));
    EXPECT_EQ(body.value(QStringLiteral("app")).toObject().value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    const QJsonObject context = body.value(QStringLiteral("context")).toObject();
    EXPECT_FALSE(context.contains(QStringLiteral("input_device_name")));
    EXPECT_EQ(context.value(QStringLiteral("queued_phrase_count")).toInt(), 2);

    report.transport = AppErrorReport::TransportDetails{503, std::nullopt, std::nullopt};
    body = report.toJson();
    EXPECT_EQ(body.value(QStringLiteral("transport")).toObject(), (QJsonObject{{QStringLiteral("http_status"), 503}}));

    report.error.sourceError = AppErrorReport::SourceError(QStringLiteral("X"), QStringLiteral("d"), 4, QStringLiteral("m"));
    const QJsonObject source = report.toJson().value(QStringLiteral("error")).toObject().value(QStringLiteral("source_error")).toObject();
    EXPECT_EQ(source.value(QStringLiteral("class")).toString(), QStringLiteral("X"));
    EXPECT_EQ(source.value(QStringLiteral("code")).toInt(), 4);
}

TEST(AppErrorReport, BodyIsWrittenInItsKeyOrder) {
    AppErrorReport report = sampleReport();
    EXPECT_EQ(report.encodedBody(),
              QByteArray(R"({"severity":"error","category":"translation","operation":"start_translation_session",)"
                         R"("error":{"domain":"dev.ombrelo.server-api","code":503,"message":"down","underlying":[]},)"
                         R"("app":{"version":"1.2","build":"7","platform":"linux"},)"
                         R"("system":{"architecture":"x86_64","os_version":"Debian 12"},)"
                         R"("context":{"is_running":true,"is_outgoing_muted":false,"queued_phrase_count":2,"history_enabled":true,"audio_backend":"none"},)"
                         R"("report_id":"6F1C2A9E-0D4B-4C55-9A43-1B2C3D4E5F60","occurred_at":"2025-03-01T09:15:00Z"})"));

    report.error = AppErrorReport::ErrorDetails{
        QStringLiteral("d"), -1, QStringLiteral("m"), QStringLiteral("why"), QStringLiteral("try"),
        {{QStringLiteral("u"), 2, QStringLiteral("under")}}, QStringLiteral("C"),
        AppErrorReport::SourceError(QStringLiteral("C"), QStringLiteral("sd"), 5, QStringLiteral("sm"), {{QStringLiteral("x"), 6, QStringLiteral("y")}})};
    report.transport = AppErrorReport::TransportDetails{409, QStringLiteral("busy"), QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"))};
    report.context.inputDeviceName = QStringLiteral("Mic \"A\"");
    report.context.outputDeviceName = QStringLiteral("Speaker");
    EXPECT_EQ(report.encodedBody(),
              QByteArray(R"({"severity":"error","category":"translation","operation":"start_translation_session",)"
                         R"("error":{"domain":"d","code":-1,"message":"m","underlying":[{"domain":"u","code":2,"message":"under"}],)"
                         R"("failure_reason":"why","recovery_suggestion":"try","source_class":"C",)"
                         R"("source_error":{"domain":"sd","code":5,"message":"sm","underlying":[{"domain":"x","code":6,"message":"y"}],"class":"C"}},)"
                         R"("transport":{"http_status":409,"server_error_code":"busy","request_id":"11111111-2222-4333-8444-555555555555"},)"
                         R"("app":{"version":"1.2","build":"7","platform":"linux"},)"
                         R"("system":{"architecture":"x86_64","os_version":"Debian 12"},)"
                         R"("context":{"is_running":true,"is_outgoing_muted":false,"queued_phrase_count":2,"history_enabled":true,"audio_backend":"none",)"
                         R"("input_device_name":"Mic \"A\"","output_device_name":"Speaker"},)"
                         R"("report_id":"6F1C2A9E-0D4B-4C55-9A43-1B2C3D4E5F60","occurred_at":"2025-03-01T09:15:00Z"})"));
    // The sorted form holds the same content.
    EXPECT_EQ(QJsonDocument::fromJson(report.encodedBody()).object(), report.toJson());
}

TEST(ErrorRedaction, RemovesCredentialsAddressesAndTokens) {
    struct Case {
        QString input;
        QString expected;
    };
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9aaaa.eyJzdWIiOiIxMjM0NTY3ODkwIn0bbbb.SflKxwRJSMeKKF2QT4fwpM");
    const std::vector<Case> cases{
        {QStringLiteral("Authorization: Bearer abc.DEF-123"), QStringLiteral("[REDACTED]")},
        {QStringLiteral("GET /x?user=7&access_token=s3cr3t&page=2"), QStringLiteral("GET /x?user=7&[REDACTED]&page=2")},
        {QStringLiteral("key sk-proj_AbC-123 used"), QStringLiteral("key [REDACTED] used")},
        {QStringLiteral("mail Jane.Doe@Example.COM now"), QStringLiteral("mail [REDACTED] now")},
        {QStringLiteral("cut jane@examp"), QStringLiteral("cut [REDACTED]")},
        {QStringLiteral("jwt ") + jwt, QStringLiteral("jwt [REDACTED]")},
        {QStringLiteral("partial eyJhbGciOi"), QStringLiteral("partial [REDACTED]")},
        {QStringLiteral("nothing secret here"), QStringLiteral("nothing secret here")},
        {QStringLiteral("{'refresh_token': 'x'}"), QStringLiteral("{'[REDACTED]}")},
        {QStringLiteral("{'password': 'p \\' w0rd', 'user': 'ann'}"), QStringLiteral("{'[REDACTED], 'user': 'ann'}")},
        {QStringLiteral("token='abc"), QStringLiteral("[REDACTED]")}, // cut before its closing quote
        {QStringLiteral("Authorization: Basic dXNlcjpwYXNz"), QStringLiteral("[REDACTED]")},
        {QStringLiteral("headers={'Authorization': 'Basic dXNlcjpwYXNz'} sent"), QStringLiteral("headers={'[REDACTED]'} sent")},
        {QStringLiteral("Proxy-Authorization: Digest abc= next"), QStringLiteral("Proxy-[REDACTED] next")},
        {QStringLiteral("authorization failed"), QStringLiteral("authorization failed")},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorRedaction::redact(c.input), c.expected) << c.input.toStdString();
}

TEST(ErrorRedaction, RemovesQuotedCredentialsOfAWholeJsonResponse) {
    const QString body = QStringLiteral(
        R"({"access_token": "ya29.A0ARrdaM-secret value", "token_type": "Bearer", "expires_in": 3599,)"
        R"( "refresh_token":"1//0gRefresh", "id_token" : "opaque-id", "password":"p@ss w0rd", "api-key": "k-123",)"
        R"( "user": {"name": "Jane", "note": "fine"}})");
    const QString redacted = ErrorRedaction::redact(body);
    for (const char* secret : {"ya29", "secret value", "1//0gRefresh", "opaque-id", "p@ss", "w0rd", "k-123"})
        EXPECT_FALSE(redacted.contains(QString::fromUtf8(secret))) << secret << " in " << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QStringLiteral("\"expires_in\": 3599")));
    EXPECT_TRUE(redacted.contains(QStringLiteral("\"note\": \"fine\"")));
}

TEST(SourceError, CapsAndKeepsFirstFiveUnderlying) {
    std::vector<AppErrorReport::UnderlyingError> underlying;
    for (int i = 0; i < 7; ++i)
        underlying.push_back({QStringLiteral("d%1").arg(i), i, QString(3000, u'x')});
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const AppErrorReport::SourceError error(QString(300, u'c'), QStringLiteral("dom"), 9, family.repeated(6000), underlying);
    EXPECT_EQ(error.className(), QString(160, u'c'));
    EXPECT_EQ(error.message(), family.repeated(4000)); // counted in user-perceived characters
    ASSERT_EQ(error.underlying().size(), 5u);
    EXPECT_EQ(error.underlying()[4].domain, QStringLiteral("d4"));
    EXPECT_EQ(error.underlying()[0].message.size(), 2000);
}

TEST(SourceError, CapturesDecodingErrorsWithFixedSentences) {
    try {
        JsonReader::fromObject(QJsonObject{}).string(QStringLiteral("translation"));
        FAIL();
    } catch (const DecodingError& e) {
        const auto source = AppErrorReport::SourceError::capturing(e);
        EXPECT_EQ(source.message(), QStringLiteral("Missing JSON key 'translation' at <root>."));
        EXPECT_EQ(source.className(), QStringLiteral("ombrelo::DecodingError"));
        EXPECT_TRUE(source.underlying().empty());
    }
    const auto plain = AppErrorReport::SourceError::capturing(std::runtime_error("token=abc failed"));
    EXPECT_EQ(plain.message(), QStringLiteral("[REDACTED] failed"));
}
