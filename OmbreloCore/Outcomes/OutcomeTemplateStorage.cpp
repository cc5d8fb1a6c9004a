/*
 * Loads and saves the template library as one JSON file, under a mutex held for the whole of each
 * call. Loading parses, refuses a newer schema and then normalises; saving normalises and writes.
 */
#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/ProcessFileLock.h"

namespace ombrelo {

OutcomeTemplateStorageError::OutcomeTemplateStorageError(qint64 version)
    : AppError(QStringLiteral("OmbreloCore.OutcomeTemplateStorageError"), 0,
               QStringLiteral("Outcome templates were created by a newer app version (schema %1). Update OmbriAI before editing them.")
                   .arg(version)),
      m_version(version) {}

OutcomeTemplateStorageError OutcomeTemplateStorageError::unsupportedSchemaVersion(qint64 version) { return OutcomeTemplateStorageError(version); }

// The lock is looked up through the member because the parameter has already been moved from; this
// relies on m_fileURL being declared before m_lock.
OutcomeTemplateStorage::OutcomeTemplateStorage(QString fileURL)
    : m_fileURL(std::move(fileURL)), m_lock(ProcessFileLock::forPath(m_fileURL)) {}

QString OutcomeTemplateStorage::defaultFileURL() { return Paths::dataRoot() + QStringLiteral("/outcome-templates.json"); }

OutcomeTemplateLibrary OutcomeTemplateStorage::load() const {
    // The mutex is not recursive, so load and save must not call each other while holding it.
    std::lock_guard guard(*m_lock);
    const auto file = AtomicFile::readRegularIfExists(m_fileURL, Json::kDefaultMaxBytes);
    if (!file) return {};
    const auto library = OutcomeTemplateLibrary::fromJson(Json::parseObject(file->bytes));
    // Must run before normalized(), which resets the version to the current one and would hide a
    // newer file.
    if (library.schemaVersion > OutcomeTemplateLibrary::currentSchemaVersion)
        throw OutcomeTemplateStorageError::unsupportedSchemaVersion(library.schemaVersion);
    return library.normalized();
}

void OutcomeTemplateStorage::save(const OutcomeTemplateLibrary& library) const {
    std::lock_guard guard(*m_lock);
    AtomicFile::writeJson(m_fileURL, library.normalized().toJson());
}

} // namespace ombrelo
