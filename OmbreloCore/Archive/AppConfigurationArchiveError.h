#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>

namespace ombrelo {

// The one error of the portable configuration archive: its document, codec, session checks and the
// import's size check. The message is the text the export and import show.
class AppConfigurationArchiveError : public AppError {
public:
    enum class Case {
        unsupportedSchemaVersion,
        tooManyProfiles,
        tooManySessions,
        unsupportedOutcomeTemplateSchemaVersion,
        tooManyOutcomeTemplates,
        archiveTooLarge,
        invalidFormat,
        noProfiles,
        duplicateProfileIdentifiers,
        invalidActiveProfileIdentifier,
        duplicateSessionIdentifiers,
        invalidSessionData,
        invalidOutcomeTemplateData,
    };

    // The cases that carry a number.
    static AppConfigurationArchiveError unsupportedSchemaVersion(qint64 version);
    static AppConfigurationArchiveError tooManyProfiles(qint64 count);
    static AppConfigurationArchiveError tooManySessions(qint64 count);
    static AppConfigurationArchiveError unsupportedOutcomeTemplateSchemaVersion(qint64 version);
    static AppConfigurationArchiveError tooManyOutcomeTemplates(qint64 count);
    // The cases without one; a case that carries a number gets 0.
    static AppConfigurationArchiveError of(Case kase);

    Case kind() const noexcept { return m_case; }
    qint64 value() const noexcept { return m_value; }
    const QString& errorDescription() const noexcept { return message(); }

    friend bool operator==(const AppConfigurationArchiveError& a, const AppConfigurationArchiveError& b) {
        return a.m_case == b.m_case && a.m_value == b.m_value;
    }

private:
    AppConfigurationArchiveError(Case kase, qint64 value);
    Case m_case;
    qint64 m_value;
};

} // namespace ombrelo
