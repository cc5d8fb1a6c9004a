#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationProfile.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <vector>

namespace ombrelo {

// Every profile of the user, in the order shown, and which one is active.
struct ConversationProfileLibrary {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    QUuid activeProfileID;
    std::vector<ConversationProfile> profiles;

    // Unique ids (first wins), each profile in stored form, at most 30, never empty (the fallback
    // alone), an active id that exists, version 1.
    ConversationProfileLibrary normalized(const ConversationProfile& fallback) const;

    QJsonObject toJson() const; // dates as seconds since 2001, UUIDs upper-case
    static ConversationProfileLibrary fromJson(const QJsonValue& value);

    friend bool operator==(const ConversationProfileLibrary&, const ConversationProfileLibrary&) = default;
};

class ConversationProfileStorageError : public AppError {
public:
    enum class Case { unsupportedSchemaVersion };
    static ConversationProfileStorageError unsupportedSchemaVersion(qint64 version);

    Case kind() const noexcept { return Case::unsupportedSchemaVersion; }
    qint64 version() const noexcept { return m_version; }
    friend bool operator==(const ConversationProfileStorageError& a, const ConversationProfileStorageError& b) {
        return a.m_version == b.m_version;
    }

private:
    explicit ConversationProfileStorageError(qint64 version);
    qint64 m_version;
};

// Reads, repairs and writes "conversation-profiles.json". Every call goes to the file anew.
class ConversationProfileStorage {
public:
    explicit ConversationProfileStorage(QString fileURL = defaultFileURL());

    static QString defaultFileURL();
    const QString& fileURL() const noexcept { return m_fileURL; }

    // Creates the file with the default profile when missing; writes back a file that is not in
    // normalised form. Throws for an unreadable file or one of a newer schema, leaving it untouched.
    ConversationProfileLibrary loadOrCreate(const ConversationProfile& defaultProfile) const;
    // Writes what it is given, atomically, mode 0600 in a folder of mode 0700.
    void save(const ConversationProfileLibrary& library) const;

private:
    static QString dataDirectory();
    void applyPrivatePermissions() const;

    QString m_fileURL;
};

} // namespace ombrelo
