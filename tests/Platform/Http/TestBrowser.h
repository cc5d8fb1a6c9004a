#pragma once

#include "DevBackendProcess.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

class QNetworkAccessManager;

namespace ombrelo::test {

// Plays the user's web browser over HTTP, one page at a time: redirects are reported, not followed.
class TestBrowser {
public:
    struct Page {
        int status = 0;   // 0: no answer
        QUrl location;    // of a redirect
        QByteArray body;
    };

    TestBrowser();
    ~TestBrowser();

    // Runs the event loop until the page has loaded.
    Page load(const QUrl& url);
    // From the address the application opened (its listener's start address, which redirects to
    // the authorization page): the authorization page, then the address that redirects to (the
    // application's listener).
    Page completeAuthorization(const QUrl& startAddress);
    // A browser launcher: reports the browser opened, and completes each authorization a moment
    // later, on the event loop.
    std::function<void(const QUrl&, std::function<void(bool)>)> launcher();

    const std::vector<QUrl>& opened() const { return m_opened; }
    // The authorization addresses the start addresses led to.
    const std::vector<QUrl>& authorizations() const { return m_authorizations; }
    const std::vector<Page>& finalPages() const { return m_finalPages; }

private:
    QNetworkAccessManager* m_network;
    std::vector<QUrl> m_opened;
    std::vector<QUrl> m_authorizations;
    std::vector<Page> m_finalPages;
};

// An ID token of the dev-backend's identity provider, through a whole authorization with PKCE.
QString issueIdToken(DevBackendProcess& backend, const QString& clientID = QStringLiteral("dev-client.apps.example"));

} // namespace ombrelo::test
