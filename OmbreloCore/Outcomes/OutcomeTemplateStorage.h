#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include <memory>
#include <mutex>

namespace ombrelo {

class OutcomeTemplateStorageError : public AppError {
public:
    enum class Case { unsupportedSchemaVersion };

    static OutcomeTemplateStorageError unsupportedSchemaVersion(qint64 version);
    Case kind() const noexcept { return Case::unsupportedSchemaVersion; }
    qint64 version() const noexcept { return m_version; }
    friend bool operator==(const OutcomeTemplateStorageError& a, const OutcomeTemplateStorageError& b) { return a.m_version == b.m_version; }

private:
    explicit OutcomeTemplateStorageError(qint64 version);
    qint64 m_version;
};

// "outcome-templates.json": the template library, normalised on the way in and out.
class OutcomeTemplateStorage {
public:
    explicit OutcomeTemplateStorage(QString fileURL); // touches no file
    static QString defaultFileURL();

    const QString& fileURL() const noexcept { return m_fileURL; }

    // The default library when there is no file; the file is never rewritten by a load.
    OutcomeTemplateLibrary load() const;
    // Writes the normalised library atomically, 0600 in a 0700 folder.
    void save(const OutcomeTemplateLibrary& library) const;

private:
    QString m_fileURL;
    std::shared_ptr<std::mutex> m_lock; // shared by every storage on this file
};

} // namespace ombrelo
