/*
 * Warms, in one worker job, the caches the interface's first texts will use. The calling thread
 * only looks up the language tag and its bundle; the results of the calls in the job are thrown
 * away.
 */
#include "OmbreloApp/Ui/Window/InterfaceLanguageAhead.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/LocalizationBundle.h"
#include "OmbreloApp/Localization/StringFormat.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QDateTime>
#include <QThreadPool>
#include <QTimeZone>
#include <memory>

namespace ombrelo {

void prepareInterfaceLanguageAhead(const InterfaceLanguageManager& language) {
    const QString tag = toWire(language.resolvedLanguage());
    // The job captures this shared pointer and the tag by value, never the manager, so the bundle
    // stays alive until the job ends.
    std::shared_ptr<LocalizationBundle> bundle;
    if (const auto found = language.localizedBundles().find(tag); found != language.localizedBundles().end()) bundle = found->second;
    workerPool().start([bundle, tag] {
        if (bundle) bundle->table();
        // The language list's order and names, the counts in labels, the session list's times.
        Text::LocalizedCaseInsensitiveComparator().compare(QStringLiteral("a"), QStringLiteral("b"));
        AppLanguage(QStringLiteral("fr")).displayName();
        StringFormat::format(QStringLiteral("%lld"), tag, {FormatArgument(qint64(1))});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QTimeZone zone = QTimeZone::systemTimeZone();
        // The same tag and system zone make the same cache key as the window's own calls, so those
        // find these formatters ready.
        for (const DateTimeText::Style style : {DateTimeText::Style::time, DateTimeText::Style::dateTime})
            DateTimeText::format(now, style, tag, zone);
    });
}

} // namespace ombrelo
