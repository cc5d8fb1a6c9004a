/*
 * Checks the sentence shown for each state of AI access, in English and then in German. A fixture
 * writes a German string table and supplies the language manager, and a scope object pins the
 * process's time zone, because the pause's end is shown in local time. The test asks for the
 * English texts first, then switches the shared manager to German and asks again.
 */
#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include "../Localization/LocalizationFixture.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The machine's time zone for one test.
class TimeZoneScope {
public:
    // Both members are read before TZ is overwritten. m_had is kept because qgetenv gives an empty
    // array for an unset variable and for an empty one alike. The C library takes up the new zone
    // at tzset.
    explicit TimeZoneScope(const char* zone) : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // A variable that was unset is removed again, not set to empty, since an empty TZ means UTC
    // and not the machine's own zone.
    ~TimeZoneScope() {
        if (m_had) qputenv("TZ", m_previous);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_had;
};

const QString kEnd = QStringLiteral("2026-03-01T10:00:00.250Z");

} // namespace

TEST(AIServiceAccessText, EachStateHasItsSentenceInTheInterfaceLanguage) {
    test::LocalizationFixture fixture;
    fixture.writeTable(QStringLiteral("de"),
                       "\"AI access is temporarily paused until %@. You can continue after that time.\" = "
                       "\"KI-Zugriff pausiert bis %@. Danach geht es weiter.\";\n"
                       "\"AI access is temporarily paused. Try again later.\" = \"KI-Zugriff pausiert. Später erneut versuchen.\";\n");
    test::SharedManagerScope scope(fixture.makeManager());
    const TimeZoneScope zone("Europe/Berlin");
    using Status = AIServiceAccess::Status;

    // The end time is passed here and for the permanent lock too, yet neither text may use it.
    EXPECT_EQ(AIServiceAccessText::userFacingMessage({Status::available, kEnd}), QString());
    EXPECT_EQ(AIServiceAccessText::userFacingMessage({Status::permanentlyLocked, kEnd}),
              QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake."));
    // An end time that cannot be read as a timestamp, here one with no T, seconds or zone, falls
    // back to the sentence without a time.
    EXPECT_EQ(AIServiceAccessText::userFacingMessage({Status::temporarilyLocked, QStringLiteral("2026-03-01 10:00")}),
              QStringLiteral("AI access is temporarily paused. Try again later."));
    EXPECT_EQ(AIServiceAccessText::lockedUntilText({Status::temporarilyLocked, std::nullopt}), std::nullopt);

    // Medium date, short time, in the machine's zone (10:00 UTC is 11:00 in Berlin in March).
    const QString english = AIServiceAccessText::userFacingMessage({Status::temporarilyLocked, kEnd});
    EXPECT_TRUE(english.startsWith(QStringLiteral("AI access is temporarily paused until Mar 1, 2026"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("11:00"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral(". You can continue after that time."))) << english.toStdString();

    InterfaceLanguageManager::shared().select(InterfaceLanguage::german);
    EXPECT_EQ(AIServiceAccessText::userFacingMessage({Status::temporarilyLocked, kEnd}),
              QStringLiteral("KI-Zugriff pausiert bis 01.03.2026, 11:00. Danach geht es weiter."));
    EXPECT_EQ(AIServiceAccessText::userFacingMessage({Status::temporarilyLocked, std::nullopt}),
              QStringLiteral("KI-Zugriff pausiert. Später erneut versuchen."));
}
