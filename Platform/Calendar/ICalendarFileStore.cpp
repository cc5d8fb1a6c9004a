#include "Platform/Calendar/ICalendarFileStore.h"

#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/SharedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <libical/ical.h>
#include <memory>
#include <set>

namespace ombrelo {

namespace {

// Every libical function this file calls. libical is not linked: only reading calendars uses it, so it
// is opened when a calendar file is first read rather than at every start. Some libical names are
// macros over a function (icalerrno is "(*(icalerrno_return()))"): such a name cannot be listed or
// used here; list the function it expands to and call that through the table.
#define OMBRELO_LIBICAL_FUNCTIONS(X)                                                                                                \
    X(icalparser_parse_string) X(icalcomponent_free) X(icalcomponent_isa) X(icalcomponent_get_first_component)                    \
    X(icalcomponent_get_next_component) X(icalcomponent_get_first_property) X(icalcomponent_get_next_property)                    \
    X(icalcomponent_get_uid) X(icalcomponent_get_summary) X(icalcomponent_get_dtstart) X(icalcomponent_get_dtend)                 \
    X(icalproperty_get_first_parameter) X(icalparameter_get_cn) X(icalproperty_get_attendee) X(icalproperty_get_url)              \
    X(icalproperty_get_rrule) X(icalproperty_get_exrule) X(icalproperty_get_rdate) X(icalproperty_get_datetime_with_component)    \
    X(icalrecur_iterator_new) X(icalrecur_iterator_set_start) X(icalrecur_iterator_next) X(icalrecur_iterator_free)               \
    X(icaltime_null_time) X(icaltime_is_null_time) X(icaltime_is_date) X(icaltime_compare) X(icaltime_as_timet_with_zone)         \
    X(icaltime_from_timet_with_zone) X(icaltimezone_get_utc_timezone)

struct LibIcal {
#define OMBRELO_LIBICAL_MEMBER(name) decltype(&::name) name;
    OMBRELO_LIBICAL_FUNCTIONS(OMBRELO_LIBICAL_MEMBER)
#undef OMBRELO_LIBICAL_MEMBER
};

// Loads libical and resolves its functions on the first call; throws SharedLibraryError when it cannot.
const LibIcal& libical() {
    static SharedLibrary library(OMBRELO_LIBICAL_SONAME);
#define OMBRELO_LIBICAL_RESOLVE(name) library.function<decltype(&::name)>(#name),
    static const LibIcal table{OMBRELO_LIBICAL_FUNCTIONS(OMBRELO_LIBICAL_RESOLVE)};
#undef OMBRELO_LIBICAL_RESOLVE
    return table;
}

#undef OMBRELO_LIBICAL_FUNCTIONS

// libical's functions, or null with the reason when the library cannot be loaded.
const LibIcal* loadedLibical(QString* failure = nullptr) {
    try {
        return &libical();
    } catch (const SharedLibraryError& error) {
        if (failure) *failure = error.message();
        return nullptr;
    }
}

// A component exists only once libical is loaded.
struct ComponentDeleter {
    void operator()(icalcomponent* component) const { libical().icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

std::vector<CalendarParticipant> participantsOf(const LibIcal& ical, icalcomponent* event) {
    std::vector<CalendarParticipant> out;
    for (icalproperty* p = ical.icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = ical.icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        if (icalparameter* cn = ical.icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
            participant.name = text(ical.icalparameter_get_cn(cn));
        QString address = text(ical.icalproperty_get_attendee(p));
        if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) participant.email = address.mid(7);
        if (!participant.name.isEmpty() || !participant.email.isEmpty()) out.push_back(participant);
    }
    return out;
}

std::optional<QUrl> urlOf(const LibIcal& ical, icalcomponent* event) {
    icalproperty* p = ical.icalcomponent_get_first_property(event, ICAL_URL_PROPERTY);
    if (!p) return std::nullopt;
    const QUrl url(text(ical.icalproperty_get_url(p)), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

// The occurrences of one event that overlap the window, found by a bounded walk: a hostile rule (every
// second, for ever, or with a huge COUNT) costs at most maximumRecurrenceSteps iterator steps, and a
// rule without COUNT starts its walk at the window rather than at DTSTART. A whole-day event without
// an end lasts one day, and DTEND is where an occurrence ends (not the end of that day).
class OccurrenceWalk {
public:
    OccurrenceWalk(const LibIcal& ical, icalcomponent* event, time_t from, time_t to)
        : m_ical(ical), m_event(event), m_from(from), m_to(to) {}

    // Start times of the occurrences overlapping [from, to), ascending; empty without DTSTART.
    std::vector<time_t> run() {
        const icaltimetype dtstart = m_ical.icalcomponent_get_dtstart(m_event);
        if (m_ical.icaltime_is_null_time(dtstart)) return {};
        m_dtstart = dtstart;
        m_duration = durationOf(dtstart);
        std::vector<time_t> starts;
        consider(dtstart, starts);
        for (icalproperty* p = m_ical.icalcomponent_get_first_property(m_event, ICAL_RRULE_PROPERTY); p;
             p = m_ical.icalcomponent_get_next_property(m_event, ICAL_RRULE_PROPERTY))
            walkRule(m_ical.icalproperty_get_rrule(p), starts);
        for (icalproperty* p = m_ical.icalcomponent_get_first_property(m_event, ICAL_RDATE_PROPERTY); p;
             p = m_ical.icalcomponent_get_next_property(m_event, ICAL_RDATE_PROPERTY)) {
            const icaltimetype time = m_ical.icalproperty_get_rdate(p).time; // periods are not read
            if (!m_ical.icaltime_is_null_time(time)) consider(time, starts);
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        removeExcluded(starts);
        if (starts.size() > static_cast<std::size_t>(ICalendarFileStore::maximumOccurrencesPerEvent))
            starts.resize(static_cast<std::size_t>(ICalendarFileStore::maximumOccurrencesPerEvent));
        return starts;
    }

    time_t duration() const { return m_duration; }
    qint64 steps() const { return m_steps; }

private:
    time_t unixTime(const icaltimetype& t) const {
        return m_ical.icaltime_as_timet_with_zone(t, t.zone ? t.zone : m_ical.icaltimezone_get_utc_timezone());
    }

    time_t durationOf(const icaltimetype& dtstart) const {
        const icaltimetype dtend = m_ical.icalcomponent_get_dtend(m_event); // DTEND, or DTSTART plus DURATION
        if (m_ical.icaltime_is_null_time(dtend)) return m_ical.icaltime_is_date(dtstart) ? 24 * 60 * 60 : 0;
        return std::max<time_t>(0, unixTime(dtend) - unixTime(dtstart));
    }

    bool overlaps(time_t start) const {
        const time_t end = start + m_duration;
        return start < m_to && (end > m_from || (end == start && start >= m_from));
    }

    bool spent() const { return m_steps >= ICalendarFileStore::maximumRecurrenceSteps; }

    icaltimetype next(icalrecur_iterator* iterator) {
        ++m_steps;
        return m_ical.icalrecur_iterator_next(iterator);
    }

    void consider(const icaltimetype& time, std::vector<time_t>& starts) const {
        const time_t start = unixTime(time);
        if (overlaps(start)) starts.push_back(start);
    }

    // An iterator over the rule, started where the window needs it when the rule allows that.
    icalrecur_iterator* iteratorFrom(const icalrecurrencetype& rule, time_t earliest) const {
        icalrecur_iterator* iterator = m_ical.icalrecur_iterator_new(rule, m_dtstart);
        if (!iterator || rule.count != 0) return iterator; // a counted rule is walked from its start
        const icaltimezone* zone = m_dtstart.zone;
        icaltimetype from = m_ical.icaltime_from_timet_with_zone(earliest, m_ical.icaltime_is_date(m_dtstart),
                                                                 zone ? zone : m_ical.icaltimezone_get_utc_timezone());
        if (!zone) from.zone = nullptr; // floating, as DTSTART
        if (m_ical.icaltime_compare(from, m_dtstart) <= 0 || m_ical.icalrecur_iterator_set_start(iterator, from)) return iterator;
        m_ical.icalrecur_iterator_free(iterator);
        return m_ical.icalrecur_iterator_new(rule, m_dtstart);
    }

    void walkRule(const icalrecurrencetype& rule, std::vector<time_t>& starts) {
        icalrecur_iterator* iterator = iteratorFrom(rule, m_from - m_duration);
        if (!iterator) return;
        std::size_t found = 0;
        while (!spent() && found < static_cast<std::size_t>(ICalendarFileStore::maximumOccurrencesPerEvent)) {
            const icaltimetype time = next(iterator);
            if (m_ical.icaltime_is_null_time(time)) break;
            const time_t start = unixTime(time);
            if (start >= m_to) break;
            if (overlaps(start)) {
                starts.push_back(start);
                ++found;
            }
        }
        m_ical.icalrecur_iterator_free(iterator);
    }

    // EXDATE by instant, or by UTC day when it is a date; EXRULE walked alongside the sorted starts.
    void removeExcluded(std::vector<time_t>& starts) {
        std::set<time_t> instants;
        std::set<int> days;
        for (icalproperty* p = m_ical.icalcomponent_get_first_property(m_event, ICAL_EXDATE_PROPERTY); p;
             p = m_ical.icalcomponent_get_next_property(m_event, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype time = m_ical.icalproperty_get_datetime_with_component(p, m_event);
            if (m_ical.icaltime_is_null_time(time)) continue;
            if (m_ical.icaltime_is_date(time)) days.insert(time.year * 10000 + time.month * 100 + time.day);
            else instants.insert(unixTime(time));
        }
        const auto dayOf = [this](time_t t) {
            const icaltimetype utc = m_ical.icaltime_from_timet_with_zone(t, 0, m_ical.icaltimezone_get_utc_timezone());
            return utc.year * 10000 + utc.month * 100 + utc.day;
        };
        std::erase_if(starts, [&](time_t t) { return instants.count(t) || (!days.empty() && days.count(dayOf(t))); });
        for (icalproperty* p = m_ical.icalcomponent_get_first_property(m_event, ICAL_EXRULE_PROPERTY); p && !starts.empty();
             p = m_ical.icalcomponent_get_next_property(m_event, ICAL_EXRULE_PROPERTY)) {
            icalrecur_iterator* iterator = iteratorFrom(m_ical.icalproperty_get_exrule(p), starts.front());
            if (!iterator) continue;
            std::vector<time_t> kept;
            icaltimetype time = m_ical.icaltime_null_time();
            bool ended = false;
            for (time_t start : starts) {
                // Advance the rule to the first of its times not before this start.
                while (!ended && (m_ical.icaltime_is_null_time(time) || unixTime(time) < start)) {
                    if (spent()) {
                        ended = true;
                        break;
                    }
                    time = next(iterator);
                    ended = m_ical.icaltime_is_null_time(time);
                }
                if (ended || unixTime(time) != start) kept.push_back(start);
            }
            m_ical.icalrecur_iterator_free(iterator);
            starts = std::move(kept);
        }
    }

    const LibIcal& m_ical;
    icalcomponent* m_event;
    time_t m_from;
    time_t m_to;
    icaltimetype m_dtstart = m_ical.icaltime_null_time();
    time_t m_duration = 0;
    qint64 m_steps = 0;
};

QStringList calendarFiles(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) return {info.absoluteFilePath()};
    if (!info.isDir()) return {};
    QStringList files;
    for (const QFileInfo& entry : QDir(path).entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name))
        files << entry.absoluteFilePath();
    return files;
}

} // namespace

ICalendarFileStore::ICalendarFileStore(QStringList paths) : m_paths(std::move(paths)) {}

CalendarAuthorizationStatus ICalendarFileStore::authorizationStatus() const {
    bool anyExists = false;
    for (const QString& path : m_paths) {
        const QFileInfo info(path);
        if (!info.exists()) continue;
        anyExists = true;
        if (info.isReadable() && (!info.isDir() || info.isExecutable())) return CalendarAuthorizationStatus::fullAccess;
    }
    return anyExists ? CalendarAuthorizationStatus::denied : CalendarAuthorizationStatus::fullAccess;
}

std::vector<CalendarEvent> ICalendarFileStore::eventsIn(const QByteArray& bytes, const QDateTime& from, const QDateTime& to,
                                                      qint64* recurrenceSteps) {
    std::vector<CalendarEvent> out;
    if (recurrenceSteps) *recurrenceSteps = 0;
    const LibIcal* loaded = loadedLibical();
    if (!loaded) return out; // events() tells why
    const LibIcal& ical = *loaded;
    Component root(ical.icalparser_parse_string(bytes.constData()));
    if (!root) return out;
    const auto visit = [&](icalcomponent* event) {
        if (ical.icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) return; // an edited occurrence of another event
        CalendarEvent base;
        base.identifier = text(ical.icalcomponent_get_uid(event));
        // No SUMMARY is no title (null), which the meeting picker names for the user.
        base.title = text(ical.icalcomponent_get_summary(event));
        base.participants = participantsOf(ical, event);
        base.url = urlOf(ical, event);
        base.isAllDay = ical.icaltime_is_date(ical.icalcomponent_get_dtstart(event)) != 0;
        const bool repeats = ical.icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
                             ical.icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
        OccurrenceWalk walk(ical, event, static_cast<time_t>(from.toSecsSinceEpoch()), static_cast<time_t>(to.toSecsSinceEpoch()));
        const std::vector<time_t> starts = walk.run();
        if (recurrenceSteps) *recurrenceSteps += walk.steps();
        for (const time_t start : starts) {
            CalendarEvent event = base;
            event.startDate = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
            event.endDate = QDateTime::fromSecsSinceEpoch(start + walk.duration(), Qt::UTC);
            // Occurrences of one repeating event share its UID; the start tells them apart.
            if (repeats) event.identifier += u'/' + event.startDate.toString(Qt::ISODate);
            out.push_back(std::move(event));
        }
    };
    if (ical.icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) visit(root.get());
    for (icalcomponent* c = ical.icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = ical.icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
        visit(c);
    return out;
}

std::vector<CalendarEvent> ICalendarFileStore::events(const QDateTime& from, const QDateTime& to) const {
    std::vector<CalendarEvent> out;
    for (const QString& path : m_paths) {
        for (const QString& file : calendarFiles(path)) {
            QFile handle(file);
            if (handle.size() > maximumFileBytes || !handle.open(QIODevice::ReadOnly)) {
                Log::warning(QStringLiteral("calendar_file_skipped"), {{QStringLiteral("file"), QFileInfo(file).fileName()}});
                continue;
            }
            // Without libical no calendar can be read: each is skipped as an unreadable one, with the reason.
            QString unavailable;
            if (!loadedLibical(&unavailable)) {
                Log::warning(QStringLiteral("calendar_file_skipped"),
                             {{QStringLiteral("file"), QFileInfo(file).fileName()}, {QStringLiteral("reason"), unavailable}});
                continue;
            }
            std::vector<CalendarEvent> found = eventsIn(handle.readAll(), from, to);
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
    return out;
}

} // namespace ombrelo
