// Which links reach the desktop, what a save dialog is asked for, and the clipboard of the window system.
#include "OmbreloCore/Desktop/SavePanel.h"
#include "Platform/Workspace/DesktopWorkspace.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace ombrelo {

namespace {

TEST(Workspace, OnlyHttpsLinksWithAHostAndNoUserInformationAndMailLinksAreEverOpened) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.com/release", true},
        {"HTTPS://example.com", true},
        {"mailto:?subject=Weekly%20sync&body=Hello", true},
        {"https:///no-host", false},
        {"http://example.com", false},
        // Reads as the first host, goes to the second.
        {"https://good.example@evil.example/download", false},
        {"https://user:password@example.com/", false},
        {"http://127.0.0.1:8080/download", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(Workspace::isOpenable(url), c.openable) << c.url;
        RecordingWorkspace recording;
        recording.openURL(url);
        EXPECT_EQ(recording.openedURLs.size(), c.openable ? 1 : 0) << c.url;
        // The desktop's own refuses the same links without asking the system.
        if (!c.openable) {
            EXPECT_FALSE(DesktopWorkspace().openURL(url)) << c.url;
        }
    }
}

TEST(Workspace, ASaveDialogOffersTheTypeOfItsExtensionAndPlainTextWhenNoneIsKnown) {
    EXPECT_EQ(SavePanelRequest::forFile(QStringLiteral("call-outcome.md"), QStringLiteral("md")).contentType, QStringLiteral("text/markdown"));
    EXPECT_EQ(SavePanelRequest::forFile(QStringLiteral("call-actions.csv"), QStringLiteral("csv")).contentType, QStringLiteral("text/csv"));
    EXPECT_EQ(SavePanelRequest::forFile(QStringLiteral("call-actions.ics"), QStringLiteral("ics")).contentType, QStringLiteral("text/calendar"));
    EXPECT_EQ(SavePanelRequest::forFile(QStringLiteral("call-outcome.eml"), QStringLiteral("eml")).contentType, QStringLiteral("message/rfc822"));
    EXPECT_EQ(SavePanelRequest::forFile(QStringLiteral("x.zzqq"), QStringLiteral("zzqq")).contentType, QStringLiteral("text/plain"));
}

TEST(Workspace, TheClipboardHoldsWhatWasCopied) {
    DesktopWorkspace desktop;
    ASSERT_TRUE(desktop.setPasteboardString(QStringLiteral("# Weekly sync\n- Ship the beta")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("# Weekly sync\n- Ship the beta"));
}

} // namespace

} // namespace ombrelo
