/*
 * Turns each way an export document can be refused into an error with a code, a readable text and,
 * where it applies, the offending number. The named factories take that number, a version or a
 * count, while of() serves the cases without one. Both routes end in the one constructor, which
 * has describe() compose the text.
 */
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"

namespace ombrelo {

namespace {

// The number appears only in the version and count texts; schema 5, for instance, gives "The
// export file uses schema 5. Update OmbriAI before importing it." The other cases ignore it.
QString describe(AppConfigurationArchiveError::Case kase, qint64 n) {
    using Case = AppConfigurationArchiveError::Case;
    const QString number = QString::number(n);
    switch (kase) {
    case Case::unsupportedSchemaVersion:
        return QStringLiteral("The export file uses schema ") + number + QStringLiteral(". Update OmbriAI before importing it.");
    case Case::tooManyProfiles:
        // The limits in these texts are written out, while the archive's checks use constants such
        // as maximumProfileCount and maximumSessionCount. Change both together.
        return QStringLiteral("The export file contains ") + number + QStringLiteral(" profiles, but OmbriAI supports at most 30.");
    case Case::tooManySessions:
        return QStringLiteral("The export file contains ") + number +
               QStringLiteral(" sessions, but OmbriAI supports at most 10000 sessions per import.");
    case Case::unsupportedOutcomeTemplateSchemaVersion:
        return QStringLiteral("The export file contains Outcome templates using unsupported schema ") + number +
               QStringLiteral(". Update OmbriAI before importing it.");
    case Case::tooManyOutcomeTemplates:
        return QStringLiteral("The export file contains ") + number +
               QStringLiteral(" custom Outcome templates, but OmbriAI supports at most 30.");
    case Case::archiveTooLarge: return QStringLiteral("The selected file is too large to be a valid OmbriAI export.");
    case Case::invalidFormat: return QStringLiteral("This is not a OmbriAI data export.");
    case Case::noProfiles: return QStringLiteral("The export file does not contain any conversation profiles.");
    case Case::duplicateProfileIdentifiers: return QStringLiteral("The export file contains duplicate profile identifiers.");
    case Case::invalidActiveProfileIdentifier:
        return QStringLiteral("The export file's active profile does not exist in its profile library.");
    case Case::duplicateSessionIdentifiers: return QStringLiteral("The export file contains duplicate session identifiers.");
    case Case::invalidSessionData: return QStringLiteral("The export file contains invalid or mismatched session data.");
    case Case::invalidOutcomeTemplateData: return QStringLiteral("Outcome templates require the schema 4 portable archive format.");
    }
    // An enumerator without a case above would end here with an empty text, so a new one needs its
    // own entry.
    return {};
}

} // namespace

// The enumerator's value doubles as the error code, so reordering the enum changes the codes.
// describe() is a free function fed from the parameters because the base is built before m_case
// and m_value are set.
AppConfigurationArchiveError::AppConfigurationArchiveError(Case kase, qint64 value)
    : AppError(QStringLiteral("OmbreloCore.AppConfigurationArchiveError"), static_cast<int>(kase), describe(kase, value)),
      m_case(kase), m_value(value) {}

AppConfigurationArchiveError AppConfigurationArchiveError::unsupportedSchemaVersion(qint64 version) {
    return {Case::unsupportedSchemaVersion, version};
}
AppConfigurationArchiveError AppConfigurationArchiveError::tooManyProfiles(qint64 count) { return {Case::tooManyProfiles, count}; }
AppConfigurationArchiveError AppConfigurationArchiveError::tooManySessions(qint64 count) { return {Case::tooManySessions, count}; }
AppConfigurationArchiveError AppConfigurationArchiveError::unsupportedOutcomeTemplateSchemaVersion(qint64 version) {
    return {Case::unsupportedOutcomeTemplateSchemaVersion, version};
}
AppConfigurationArchiveError AppConfigurationArchiveError::tooManyOutcomeTemplates(qint64 count) {
    return {Case::tooManyOutcomeTemplates, count};
}
// Meant for cases whose text has no number; a counted case made this way would report 0.
AppConfigurationArchiveError AppConfigurationArchiveError::of(Case kase) { return {kase, 0}; }

} // namespace ombrelo
