#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace ombrelo {

// The update the window shows: optional ("available") or blocking ("required").
struct AppUpdatePolicy {
    enum class Kind { available, required };

    Kind kind = Kind::available;
    QString version;
    QString build;
    QString message;                  // plain text
    std::optional<QUrl> downloadURL;  // only an address the window may open
    std::optional<QUrl> releaseNotesURL;
    bool requiresInstaller = false;

    friend bool operator==(const AppUpdatePolicy&, const AppUpdatePolicy&) = default;
};

// The running build as the bundle names it; "0" where an entry is missing.
struct CurrentAppVersion {
    QString version = QStringLiteral("0");
    QString build = QStringLiteral("0");
    static CurrentAppVersion current();
};

// The backend's version manifest: the latest release and, optionally, the oldest build still allowed.
struct AppVersionManifest {
    struct Release {
        QString version;
        QString build;
        std::optional<QUrl> downloadURL;
        std::optional<QUrl> releaseNotesURL;
        bool requiresInstaller = false;
    };
    struct Minimum {
        QString build;
        std::optional<QString> message;
    };

    // The longest version text and minimum-version message kept (longer ones are cut).
    static constexpr qsizetype kMaximumVersionCharacterCount = 64;
    static constexpr qsizetype kMaximumMessageCharacterCount = 1000;

    Release latest;
    std::optional<Minimum> minimum;

    // Throws DecodingError for a missing required key, a wrong type or a URL that does not parse.
    // An address the desktop would not open (anything but https with a host and no user
    // information) decodes as absent, so no button offers it.
    static AppVersionManifest decode(const QByteArray& body);
};

namespace AppVersionPolicy {

// A download or release-notes address the desktop will open.
bool isOpenableReleaseURL(const QUrl& url);
std::optional<AppUpdatePolicy> policy(const AppVersionManifest& manifest, const CurrentAppVersion& current);
// Negative, zero or positive as a is older than, the same as or newer than b.
int compareBuild(const QString& a, const QString& b);
std::optional<std::vector<qint64>> numericBuildParts(const QString& build);

} // namespace AppVersionPolicy

} // namespace ombrelo
