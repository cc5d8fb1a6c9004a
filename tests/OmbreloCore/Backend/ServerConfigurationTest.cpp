/*
 * Checks how the server's base URL is picked, vetted and extended with path components. The tests
 * pass their own environment and bundle values to fromRuntime, which tries the environment, then
 * the bundle, then the built-in default. A value that is present but unacceptable ends the search
 * with an error instead of moving on to the next source.
 */
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

QHash<QString, QString> env(const QString& value) { return {{QStringLiteral("OMR_SERVER_BASE_URL"), value}}; }
// Takes any JSON value, so that tests can also pass a number or a boolean where a string belongs.
QJsonObject bundle(const QJsonValue& value) { return {{QStringLiteral("OMRServerBaseURL"), value}}; }

// Returns the text the error complains about, after checking that the message quotes it. If
// nothing is thrown, the marker at the end makes the caller's comparison fail visibly.
QString refusedCandidate(const QHash<QString, QString>& environment, const QJsonObject& info) {
    try {
        ServerConfiguration::fromRuntime(environment, info);
    } catch (const ServerConfigurationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid server URL: %1. Use HTTPS (or HTTP only for loopback development).")
                                   .arg(e.candidate()));
        return e.candidate();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

TEST(ServerConfiguration, ResolvesSourcesInOrder) {
    EXPECT_EQ(ServerConfiguration::fromRuntime(env(QStringLiteral("  https://api.example.com/base \n")), {}).baseURL(),
              QUrl(QStringLiteral("https://api.example.com/base")));
    // A value of nothing but whitespace counts as absent, so the bundle is asked next.
    EXPECT_EQ(ServerConfiguration::fromRuntime(env(QStringLiteral("   ")), bundle(QStringLiteral("https://b.example.com"))).baseURL(),
              QUrl(QStringLiteral("https://b.example.com")));
    // Bundle values that aren't strings are passed over like missing ones and raise no error.
    EXPECT_EQ(ServerConfiguration::fromRuntime({}, bundle(42)).baseURL(), ServerConfiguration::defaultBaseURL());
    EXPECT_EQ(ServerConfiguration::fromRuntime({}, bundle(true)).baseURL(), ServerConfiguration::defaultBaseURL());
    EXPECT_EQ(ServerConfiguration::fromRuntime({}, bundle(QStringLiteral(" "))).baseURL(), ServerConfiguration::defaultBaseURL());
    EXPECT_EQ(ServerConfiguration::fromRuntime({}, {}).baseURL(), ServerConfiguration::defaultBaseURL());
    EXPECT_EQ(ServerConfiguration::defaultBaseURL().scheme(), QStringLiteral("https"));
}

TEST(ServerConfiguration, AcceptsHttpsAndLoopbackHttpOnly) {
    // Plain HTTP is limited to loopback hosts, while HTTPS is accepted for other hosts too, such
    // as 10.0.0.2.
    for (const char* accepted : {"http://localhost:8080/api", "http://127.0.0.1", "http://[::1]:9/x", "https://10.0.0.2"})
        EXPECT_NO_THROW(ServerConfiguration::fromRuntime(env(QString::fromUtf8(accepted)), {})) << accepted;
    const QJsonObject goodBundle = bundle(QStringLiteral("https://good.example.com"));
    for (const char* refused : {"http://192.168.1.10", "http://example.com", "http://localhost.example.com",
                                "http://localhost@evil.example", "ftp://localhost", "ws://127.0.0.1", "HTTP://localhost",
                                "api.example.com", "http://exa mple.com", "https://[bad"}) {
        // A refused value never falls back to the bundle key.
        EXPECT_EQ(refusedCandidate(env(QString::fromUtf8(refused)), goodBundle), QString::fromUtf8(refused)) << refused;
    }
    // The reported candidate is the trimmed text, not the raw one.
    EXPECT_EQ(refusedCandidate({}, bundle(QStringLiteral(" http://example.com "))), QStringLiteral("http://example.com"));
}

TEST(ServerConfiguration, AppendsPathComponents) {
    // Both forms of the base must give the same result, without a doubled or missing slash.
    for (const char* base : {"https://h.example/root", "https://h.example/root/"}) {
        const ServerConfiguration configuration(QUrl(QString::fromUtf8(base)));
        EXPECT_EQ(configuration.url({QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("translations")}).toString(),
                  QStringLiteral("https://h.example/root/api/v1/translations"));
        // Slashes inside a component stay separators and aren't percent-encoded.
        EXPECT_EQ(configuration.url({QStringLiteral("api/v2/outcomes/ab-c/ack")}).toString(),
                  QStringLiteral("https://h.example/root/api/v2/outcomes/ab-c/ack"));
    }
    EXPECT_EQ(ServerConfiguration(QUrl(QStringLiteral("http://127.0.0.1:5"))).url({QStringLiteral("api")}).toString(),
              QStringLiteral("http://127.0.0.1:5/api"));
}
