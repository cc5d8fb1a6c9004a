#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include <QString>
#include <memory>
#include <optional>

namespace ombrelo {

// A draft file written in a layout this version does not read.
class SessionConfigurationDraftStorageError : public AppError {
public:
    enum class Case { unsupportedSchema };
    static SessionConfigurationDraftStorageError unsupportedSchema(qint64 version);

    Case kind() const noexcept { return Case::unsupportedSchema; }
    qint64 version() const noexcept { return m_version; }
    friend bool operator==(const SessionConfigurationDraftStorageError& a, const SessionConfigurationDraftStorageError& b) {
        return a.m_version == b.m_version;
    }

private:
    explicit SessionConfigurationDraftStorageError(qint64 version);
    qint64 m_version;
};

// Keeps the one session draft as "work-session-draft.json" in the data folder. Used on one thread.
class SessionConfigurationDraftStorage final {
public:
    static QString defaultFileURL();

    explicit SessionConfigurationDraftStorage(QString fileURL, std::shared_ptr<Clock> clock = Clock::system());

    const QString& fileURL() const noexcept { return m_fileURL; }

    // None when there is no file. Throws the read or decoding error, or unsupportedSchema for a
    // version other than 1; the file is left as it is.
    std::optional<SessionConfigurationDraft> load() const;
    // Writes atomically (0600 in a 0700 folder). A draft file that cannot be read (newer, older or
    // damaged) is first moved aside beside it, so the save never destroys what it could not read.
    void save(const SessionConfigurationDraft& draft);
    void remove(); // no file is no error
    // Deletes a draft last changed more than timeToLive seconds before now (a negative time to
    // live counts as 0). Load errors are thrown and the file is neither judged nor removed.
    bool deleteIfExpired(const QDateTime& now, double timeToLive);

private:
    void moveAsideUnreadable(const QString& reason);

    QString m_fileURL;
    std::shared_ptr<Clock> m_clock;
};

} // namespace ombrelo
