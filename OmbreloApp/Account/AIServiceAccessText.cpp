/*
 * Turns the state of an account's AI access into a sentence for the user. The status picks the
 * sentence; for a temporary lock the end time is first formatted through ICU. A missing date, an
 * unusable language tag or a failed formatter yields no date there, and the sentence without a
 * time is used instead.
 */
#include "OmbreloApp/Account/AIServiceAccessText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ombrelo::AIServiceAccessText {

std::optional<QString> lockedUntilText(const AIServiceAccess& access) {
    const auto until = access.lockedUntilDate();
    if (!until) return std::nullopt;
    // ICU calls return at once when the status handed in already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const QString identifier = toWire(InterfaceLanguageManager::shared().resolvedLanguage());
    const icu::Locale locale = icu::Locale::forLanguageTag(identifier.toStdString(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!formatter) return std::nullopt;
    // The zone is looked up on every use, so a change of the system's zone shows at once.
    formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch as a double, the same unit as toMSecsSinceEpoch(),
    // so nothing is scaled.
    formatter->format(static_cast<UDate>(until->toMSecsSinceEpoch()), out);
    // Both string types hold UTF-16 units, so the buffer is copied as it stands; the length goes
    // along because ICU does not promise a terminating zero.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString userFacingMessage(const AIServiceAccess& access) {
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    switch (access.status) {
    case AIServiceAccess::Status::available:
        return {};
    case AIServiceAccess::Status::temporarilyLocked:
        if (const auto until = lockedUntilText(access))
            return language.localizedFormat(QStringLiteral("AI access is temporarily paused until %@. You can continue after that time."),
                                            {*until});
        return language.localized(QStringLiteral("AI access is temporarily paused. Try again later."));
    case AIServiceAccess::Status::permanentlyLocked:
        return language.localized(QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake."));
    }
    return {};
}

} // namespace ombrelo::AIServiceAccessText
