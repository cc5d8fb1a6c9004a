#include "Platform/Calendar/ICalendarFileStore.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <libical/ical.h>
#include <memory>

namespace ombrelo {

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

std::vector<CalendarParticipant> participantsOf(icalcomponent* event) {
    std::vector<CalendarParticipant> out;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) participant.name = text(icalparameter_get_cn(cn));
        QString address = text(icalproperty_get_attendee(p));
        if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) participant.email = address.mid(7);
        if (!participant.name.isEmpty() || !participant.email.isEmpty()) out.push_back(participant);
    }
    return out;
}

std::optional<QUrl> urlOf(icalcomponent* event) {
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY);
    if (!p) return std::nullopt;
    const QUrl url(text(icalproperty_get_url(p)), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

struct Collector {
    CalendarEvent base;
    bool repeats = false;
    int count = 0;
    std::vector<CalendarEvent>* out = nullptr;
};

// A hostile rule (every second for a year) must not fill memory.
constexpr int kMaximumOccurrencesPerEvent = 1000;

void collectOccurrence(icalcomponent*, struct icaltime_span* span, void* data) {
    auto* collector = static_cast<Collector*>(data);
    if (++collector->count > kMaximumOccurrencesPerEvent) return;
    CalendarEvent event = collector->base;
    event.startDate = QDateTime::fromSecsSinceEpoch(span->start, Qt::UTC);
    event.endDate = QDateTime::fromSecsSinceEpoch(std::max(span->end, span->start), Qt::UTC);
    // Occurrences of one repeating event share its UID; the start tells them apart.
    if (collector->repeats) event.identifier += u'/' + event.startDate.toString(Qt::ISODate);
    collector->out->push_back(std::move(event));
}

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

std::vector<CalendarEvent> ICalendarFileStore::eventsIn(const QByteArray& bytes, const QDateTime& from, const QDateTime& to) {
    std::vector<CalendarEvent> out;
    Component root(icalparser_parse_string(bytes.constData()));
    if (!root) return out;
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    const icaltimetype start = icaltime_from_timet_with_zone(static_cast<time_t>(from.toSecsSinceEpoch()), 0, utc);
    const icaltimetype end = icaltime_from_timet_with_zone(static_cast<time_t>(to.toSecsSinceEpoch()), 0, utc);
    const auto visit = [&](icalcomponent* event) {
        if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) return; // an edited occurrence of another event
        Collector collector;
        collector.base.identifier = text(icalcomponent_get_uid(event));
        collector.base.title = text(icalcomponent_get_summary(event));
        collector.base.participants = participantsOf(event);
        collector.base.url = urlOf(event);
        collector.repeats = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
                            icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
        collector.out = &out;
        if (icaltime_is_null_time(icalcomponent_get_dtstart(event))) return;
        icalcomponent_foreach_recurrence(event, start, end, collectOccurrence, &collector);
    };
    if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) visit(root.get());
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
        visit(c);
    // The range test of the recurrence walk is loose at its edges; keep exactly the overlapping ones.
    std::erase_if(out, [&](const CalendarEvent& e) { return !(e.startDate < to && (e.endDate > from || (e.endDate == e.startDate && e.startDate >= from))); });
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
            std::vector<CalendarEvent> found = eventsIn(handle.readAll(), from, to);
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
    return out;
}

} // namespace ombrelo
