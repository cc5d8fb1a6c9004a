#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Sessions/ResolvedSessionConfigurationSnapshot.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include <optional>

namespace ombrelo {

// A draft that cannot become a runnable configuration for its profile.
class SessionConfigurationResolutionError : public AppError {
public:
    enum class Case { unsupportedDraftSchema, requiredFieldCannotBeCleared, invalidLocale, profileMismatch, unsupportedOutputType };

    static SessionConfigurationResolutionError unsupportedDraftSchema(qint64 version);
    static SessionConfigurationResolutionError requiredFieldCannotBeCleared(SessionConfigurationField field);
    static SessionConfigurationResolutionError invalidLocale(SessionConfigurationField field);
    static SessionConfigurationResolutionError profileMismatch();
    static SessionConfigurationResolutionError unsupportedOutputType();

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    std::optional<SessionConfigurationField> field() const noexcept { return m_field; }

    friend bool operator==(const SessionConfigurationResolutionError& a, const SessionConfigurationResolutionError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_field == b.m_field;
    }

private:
    SessionConfigurationResolutionError(Case kase, const QString& message);
    Case m_case;
    qint64 m_version = 0;
    std::optional<SessionConfigurationField> m_field;
};

namespace SessionConfigurationResolver {
// Merges the draft over its profile. Throws SessionConfigurationResolutionError, or the
// ResolvedSessionConfigurationValidationError of the final check. Pure: changes nothing.
ResolvedSessionConfigurationSnapshot resolve(const SessionConfigurationDraft& draft, const ConversationProfile& profile,
                                             const QDateTime& resolvedAt);
// As AppLanguage::normalize: trimmed, read and written back as a BCP 47 tag ("en_US" gives "en-US").
QString normalizedLocaleIdentifier(const QString& identifier);
} // namespace SessionConfigurationResolver

} // namespace ombrelo
