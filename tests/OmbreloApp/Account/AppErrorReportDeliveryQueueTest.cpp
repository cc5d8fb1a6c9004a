/*
 * Checks how error reports are queued and posted: one at a time, in order, with a bound on those
 * waiting and no second try after a failure. Each report carries a number that can be read back
 * from the request's body, which is how the tests tell what was sent. The recording transport can
 * hold requests open, so a test can look at the queue while a post is in flight. Delivery runs on
 * its own after enqueue, so tests wait for a condition before they check.
 */
#include "OmbreloApp/Account/AppErrorReportDeliveryQueue.h"
#include "OmbreloCore/Foundation/Json.h"
#include "Platform/Http/RecordingHttpTransport.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The number goes into the error code and, padded to twelve digits, into the id: 7 ends in
// 000000000007. Distinct numbers therefore give distinct reports.
AppErrorReport report(int n) {
    return AppErrorReport{QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                          QDateTime::fromSecsSinceEpoch(1'740'000'000, Qt::UTC),
                          QStringLiteral("error"),
                          QStringLiteral("audio"),
                          QStringLiteral("start_translation_session"),
                          AppErrorReport::ErrorDetails{QStringLiteral("d"), n, QStringLiteral("m"), {}, {}, {}, {}, {}},
                          std::nullopt,
                          AppErrorReport::AppDetails(QStringLiteral("1"), QStringLiteral("1")),
                          AppErrorReport::SystemDetails{QStringLiteral("os"), QStringLiteral("x86_64")},
                          {}};
}

// The backend's acceptance: the report's id back.
HttpResponse accepted(const HttpRequest& request) {
    const QJsonValue id = QJsonDocument::fromJson(*request.body).object().value(QStringLiteral("report_id"));
    return HttpResponse{true, 201, {}, Json::compact(QJsonObject{{QStringLiteral("report_id"), id}})};
}

const ServerConfiguration kBackend(QUrl(QStringLiteral("https://api.test.example")));

// Undoes report(): the error code in the body is the number it was made with.
int reportNumber(const HttpRequest& request) {
    return QJsonDocument::fromJson(*request.body).object().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

// The transport is declared before the queue because the queue's initializer uses it.
struct Queue {
    std::shared_ptr<RecordingHttpTransport> http = std::make_shared<RecordingHttpTransport>();
    std::shared_ptr<AppErrorReportDeliveryQueue> queue = std::make_shared<AppErrorReportDeliveryQueue>(http);
    Queue() {
        http->setHandler(&accepted);
    }
    // Enqueues without waiting, as the reporter's hand-off does.
    void enqueue(int n, const QString& token = QStringLiteral("bearer-a"), const ServerConfiguration& configuration = kBackend) {
        queue->enqueue(report(n), configuration, token);
    }
};

} // namespace

TEST(AppErrorReportDeliveryQueue, TenWaitBehindTheOneInFlightAndTheRestAreDropped) {
    Queue q;
    const test::LogCapture log;
    // Set before the first enqueue, so report 1 stays in flight while the rest arrive.
    q.http->setHolding(true);
    // Report 1 is in flight, 2 to 11 fill the ten places, and 12 finds none free.
    for (int n = 1; n <= 12; ++n) q.enqueue(n);
    // The post starts asynchronously. This count is the transport's held requests, the next one
    // the queue's waiting reports.
    ASSERT_TRUE(test::waitUntil([&] { return q.http->pendingCount() == 1; }));
    EXPECT_EQ(q.queue->pendingCount(), 10u); // the one in flight does not count
    EXPECT_EQ(log.lines().count(QStringLiteral("event=error_report_dropped category=ErrorReporter "
                                               "message=\"Error report delivery queue is full; dropping excess report.\"")),
              1);
    q.http->release();
    ASSERT_TRUE(test::waitUntil([&] { return !q.queue->isDraining(); }));
    std::vector<int> sent;
    for (const HttpRequest& request : q.http->requests()) sent.push_back(reportNumber(request));
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (const HttpRequest& request : q.http->requests()) {
        EXPECT_EQ(request.url.toString(), QStringLiteral("https://api.test.example/api/v1/error-reports"));
        EXPECT_EQ(request.timeout, 8s);
    }
}

TEST(AppErrorReportDeliveryQueue, OneAtATimeAFailedPostIsLoggedOnceAndNeverRepeated) {
    Queue q;
    const test::LogCapture log;
    // Only report 2 fails, so the run shows both that it is not sent again and that report 3 still
    // goes out.
    q.http->setHandler([&](const HttpRequest& request) {
        if (reportNumber(request) == 2) return HttpResponse{true, 500, {}, R"({"message":"boom Bearer abc.def"})"};
        return accepted(request);
    });
    q.http->setHolding(true);
    for (int n = 1; n <= 3; ++n) q.enqueue(n);
    for (int released = 1; released <= 3; ++released) {
        // The second condition ends the wait if delivery stops early, and the request count below
        // then shows what is missing.
        ASSERT_TRUE(test::waitUntil([&] { return q.http->pendingCount() == 1 || !q.queue->isDraining(); }));
        EXPECT_EQ(q.http->requests().size(), static_cast<std::size_t>(released)); // the next waits for this one
        q.http->release();
        // A release also lets later requests through, so holding is turned on again for the next
        // report.
        q.http->setHolding(true);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !q.queue->isDraining(); }));
    EXPECT_EQ(q.http->requests().size(), 3u);
    const QStringList failures = log.lines().filter(QStringLiteral("error_report_delivery_failed"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Error report delivery failed: ")));
    // The server's error text may be logged, but not the bearer token it quotes.
    EXPECT_FALSE(failures[0].contains(QStringLiteral("abc.def")));

    // Idle again: the next report starts a new loop.
    q.http->setHolding(false);
    q.enqueue(4);
    // Waits for the count as well, since an idle queue alone would not show that report 4 went
    // out.
    ASSERT_TRUE(test::waitUntil([&] { return q.http->requests().size() == 4 && !q.queue->isDraining(); }));
}

TEST(AppErrorReportDeliveryQueue, EachReportGoesWithTheTokenAndServerItWasAcceptedWith) {
    Queue q;
    // Both reports are enqueued before any wait, so token and server must travel with each report
    // and not be looked up from the latest call.
    q.enqueue(1, QStringLiteral("token-before-sign-out"));
    q.enqueue(2, QStringLiteral("token-after-sign-in"), ServerConfiguration(QUrl(QStringLiteral("http://127.0.0.1:9000"))));
    ASSERT_TRUE(test::waitUntil([&] { return q.http->requests().size() == 2 && !q.queue->isDraining(); }));
    const auto requests = q.http->requests();
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer token-before-sign-out"));
    EXPECT_EQ(requests[1].header("Authorization"), QByteArray("Bearer token-after-sign-in"));
    EXPECT_EQ(requests[1].url.host(), QStringLiteral("127.0.0.1"));
}
