/*
 * Turns the two inbox row lists into what one view shows: positions of the visible rows, a count
 * per scope, and the filter menu's options. Each row first feeds the menu, then must pass the
 * filter, is then classified by date and state and counted, and last is tested against the shown
 * scope and the search text. Counts therefore respect the filter but ignore the search, and the
 * menu ignores both. One DateContext serves a whole build, so every row is judged against the same
 * instant.
 */
#include "OmbreloCore/WorkItems/WorkInboxProjection.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/TimeZones.h"

#include <QHash>
#include <algorithm>

namespace ombrelo {

namespace {

constexpr qint64 kDueSoonSeconds = 7 * 24 * 3600;
// Rows handled between two looks at the cancellation token, so a cancelled build stops within 256
// rows of the loop it is in.
constexpr qsizetype kCancellationStride = 256;

// Today in one zone, made once per zone and build.
struct ZoneDay {
    QTimeZone zone;
    QString today;
    QDate todayDate;
    // Empty when the zone gives no valid start for today; isDueSoon then answers false for
    // date-only rows.
    std::optional<QDateTime> todayStart;
};

// A "yyyy-MM-dd" text already checked by LocalCalendarDate::isValid.
QDate dayOf(const QString& text) {
    const QStringView v(text);
    return QDate(v.mid(0, 4).toInt(), v.mid(5, 2).toInt(), v.mid(8, 2).toInt());
}

// The date questions of one build. Rows name their zone by identifier; an unknown one is served by the
// device's zone but keyed by the identifier as given.
class DateContext {
public:
    // make reads m_now, so m_now must stay declared before m_device: members are initialised in
    // declaration order, not in the order written here.
    DateContext(QDateTime now, QTimeZone deviceZone) : m_now(std::move(now)), m_device(make(deviceZone)) {}

    const QDateTime& now() const noexcept { return m_now; }

    // The reference may point into m_days, and a later call that inserts another zone can move the
    // entries, so use it before asking for the next row's day.
    const ZoneDay& day(const WorkItemIndexEntry& row) {
        if (!row.dueTimezone) return m_device;
        auto it = m_days.constFind(*row.dueTimezone);
        if (it == m_days.constEnd()) it = m_days.insert(*row.dueTimezone, make(TimeZones::zone(*row.dueTimezone).value_or(m_device.zone)));
        return it.value();
    }

    bool isOverdue(const WorkItemIndexEntry& row) {
        // Zero-padded dates sort as text in calendar order, so no parsing is needed: "2024-03-09"
        // < "2024-03-10" is overdue, while an item due today is not. A date-only row without a
        // date falls through to its due instant.
        if (row.duePrecision == WorkItemDuePrecision::dateOnly && row.dueDate) return *row.dueDate < day(row).today;
        return row.dueAt && *row.dueAt < m_now;
    }

    // Seconds between the starts of the two days, so a week with a clock change is an hour longer or shorter.
    bool isDueSoon(const WorkItemIndexEntry& row, bool overdue) {
        if (row.duePrecision == WorkItemDuePrecision::dateOnly && row.dueDate) {
            const ZoneDay& d = day(row);
            if (*row.dueDate != d.today && *row.dueDate < d.today) return false;
            // The validity check must come before dayOf, which cuts digits at fixed places without
            // checking them.
            if (!LocalCalendarDate::isValid(*row.dueDate) || !d.todayStart) return false;
            const QDate due = dayOf(*row.dueDate);
            // A clock change moves a day's start by hours, a skipped or doubled day by one day: only days
            // near the seven-day edge need the zone's own starts.
            const qint64 days = d.todayDate.daysTo(due);
            // Days 0 to 5 are surely inside the window and 10 or more surely outside, so only 6 to
            // 9 pay for a zone lookup. Seven days ahead is normally 604800 seconds and just fits;
            // across an autumn change of one hour it is 608400 and does not.
            if (days <= 5) return true;
            if (days >= 10) return false;
            const QDateTime dueStart = due.startOfDay(d.zone);
            return dueStart.isValid() && d.todayStart->secsTo(dueStart) <= kDueSoonSeconds;
        }
        // Both ends are included: an item due exactly now is not yet overdue and counts as soon,
        // as does one due exactly seven days from now.
        if (row.dueAt) return !overdue && *row.dueAt <= m_now.addSecs(kDueSoonSeconds);
        return false;
    }

private:
    ZoneDay make(const QTimeZone& zone) const {
        const QDate today = m_now.toTimeZone(zone).date();
        const QDateTime start = today.startOfDay(zone);
        return {zone, today.toString(QStringLiteral("yyyy-MM-dd")), today, start.isValid() ? std::optional(start) : std::nullopt};
    }

    QDateTime m_now;
    ZoneDay m_device;
    QHash<QString, ZoneDay> m_days;
};

bool isAsciiOnly(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// The search needle: trimmed, then folded for case and diacritics.
class Needle {
public:
    // The ASCII test looks at the folded text, so a query such as "Café" can still take the fast
    // path. It also needs m_text to be declared before m_ascii.
    explicit Needle(const QString& query) : m_text(Text::searchFold(Text::trimmed(query))), m_ascii(isAsciiOnly(m_text)) {}

    bool isEmpty() const { return m_text.isEmpty(); }

    // The field folded the same way contains the needle. Plain ASCII folds to its lower case, so it needs
    // no normaliser; the needle has no blanks at its ends, so trimming the field changes nothing.
    bool foundIn(const QString& field) const {
        // A needle that is still non-ASCII after folding cannot occur in an ASCII field, so the
        // answer is false without a search.
        if (isAsciiOnly(field)) return m_ascii && field.contains(m_text, Qt::CaseInsensitive);
        return Text::searchFold(field).contains(m_text);
    }

private:
    QString m_text;
    bool m_ascii;
};

// One field must hold the whole needle; words spread over the title and the participant do not
// match. The wire texts of owner kind and purpose are searched too, and a missing owner label
// counts as empty text.
bool matchesSearch(const WorkItemIndexEntry& row, const Needle& needle) {
    return needle.foundIn(row.title) || needle.foundIn(row.ownerLabel.value_or(QString())) || needle.foundIn(toWire(row.ownerKind)) ||
           needle.foundIn(row.sessionTitle) || needle.foundIn(row.profileNameSnapshot) || needle.foundIn(row.participantLabel) ||
           needle.foundIn(toWire(row.purpose));
}

bool matchesSearch(const PendingOutcomeReviewIndexEntry& row, const Needle& needle) {
    return needle.foundIn(row.sessionTitle) || needle.foundIn(row.profileNameSnapshot) || needle.foundIn(row.participantLabel) ||
           needle.foundIn(toWire(row.purpose));
}

// Which scopes a work-item row belongs to.
struct RowStates {
    // The date test alone, whatever the item's status or snooze; the scopes that need live work
    // combine it with active.
    bool overdue = false;
    bool snoozed = false;
    bool active = false;
    bool dueSoon = false;
    bool needsReview = false;
    bool completed = false;
    bool recentlyPublished = false;

    bool belongsTo(WorkInboxScope scope, const WorkItemIndexEntry& row) const {
        switch (scope) {
        // A row awaiting review needs attention even when it is snoozed or no longer open, whereas
        // an overdue one must also be active.
        case WorkInboxScope::attention: return needsReview || (active && overdue);
        case WorkInboxScope::needsReview: return needsReview;
        case WorkInboxScope::myOpen: return active && row.ownerKind == WorkItemOwnerKind::me;
        case WorkInboxScope::open: return active;
        case WorkInboxScope::waitingOnOthers: return active && row.ownerKind == WorkItemOwnerKind::participant;
        case WorkInboxScope::snoozed: return snoozed;
        case WorkInboxScope::dueSoon: return dueSoon;
        case WorkInboxScope::overdue: return active && overdue;
        case WorkInboxScope::completed: return completed;
        case WorkInboxScope::recentlyPublished: return recentlyPublished;
        }
        return false;
    }
};

// The order matters: active needs snoozed, and dueSoon needs both active and overdue. A snooze
// that ends exactly now is over, so the row is active again. Snoozed and active exclude each
// other, and a row that is not open is neither.
RowStates statesOf(const WorkItemIndexEntry& row, DateContext& dates, const QDateTime& windowStart) {
    const QDateTime& now = dates.now();
    RowStates s;
    s.overdue = dates.isOverdue(row);
    s.snoozed = row.isOpen() && row.snoozedUntil && *row.snoozedUntil > now;
    s.active = row.isOpen() && !s.snoozed;
    s.dueSoon = s.active && dates.isDueSoon(row, s.overdue);
    s.needsReview = row.reviewState == WorkItemReviewState::needsReview;
    s.completed = row.status == WorkItemStatus::done || row.status == WorkItemStatus::dismissed;
    // Both ends count; a publication time later than now is left out.
    s.recentlyPublished = row.publishedAt && *row.publishedAt >= windowStart && *row.publishedAt <= now;
    return s;
}

// The same clock time 30 calendar days earlier in the device's zone.
QDateTime windowStartOf(const QDateTime& now, const QTimeZone& zone) {
    // Adding days in the zone keeps the clock time across a clock change, which subtracting 30
    // times 86400 seconds would not. That plain subtraction serves only when the zoned result is
    // invalid.
    const QDateTime start = now.toTimeZone(zone).addDays(-WorkInboxProjection::recentlyPublishedDayCount);
    return start.isValid() ? start : now.addSecs(-qint64(WorkInboxProjection::recentlyPublishedDayCount) * 86400);
}

// The filter menu's collections; every row of both lists passes through, bounded as it goes.
class OptionCollector {
public:
    explicit OptionCollector(const WorkInboxFilter& filter) : m_filter(filter) {}

    template <typename Row>
    void collect(const Row& row) {
        // Taken before the filter is applied, so the title is known even if other conditions
        // reject all of the session's rows.
        if (m_filter.sessionID && row.sessionID == *m_filter.sessionID) m_sessionTitle = row.sessionTitle;
        // The size is checked before inserting, so the map stops at the cap, plus one place for
        // the filter's own profile if it turns up later: 201 entries at most with a cap of 200.
        // Below the cap, a later row's name replaces an earlier one for the same profile.
        if (m_profiles.size() < WorkInboxProjection::maximumFilterOptionCount || (m_filter.profileID && row.profileID == *m_filter.profileID))
            m_profiles.insert(row.profileID, row.profileNameSnapshot);
        if (!row.participantLabel.isEmpty() &&
            (m_labels.size() < WorkInboxProjection::maximumFilterOptionCount || m_filter.participantLabel == row.participantLabel))
            m_labels.insert(row.participantLabel);
        // The enum value is the bit number, so it must stay below the width of unsigned.
        m_purposes |= 1u << static_cast<unsigned>(row.purpose);
    }

    const std::optional<QString>& sessionTitle() const noexcept { return m_sessionTitle; }

    WorkInboxFilterOptions options() const {
        WorkInboxFilterOptions out;
        for (auto it = m_profiles.constBegin(); it != m_profiles.constEnd(); ++it) out.profiles.push_back({it.key(), it.value()});
        const Text::LocalizedCaseInsensitiveComparator collator;
        const auto profileOrder = [&collator](const WorkInboxProfileOption& a, const WorkInboxProfileOption& b) {
            const int byName = collator.compare(a.name, b.name);
            // The hash yields profiles in no fixed order; the id breaks ties so that two profiles
            // with the same name keep the same order from build to build.
            return byName != 0 ? byName < 0 : Json::uuidString(a.id) < Json::uuidString(b.id);
        };
        out.profiles = bounded(std::move(out.profiles), profileOrder, [this](const WorkInboxProfileOption& o) {
            return m_filter.profileID && o.id == *m_filter.profileID;
        });
        out.participantLabels.assign(m_labels.constBegin(), m_labels.constEnd());
        const auto labelOrder = [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
        out.participantLabels = bounded(std::move(out.participantLabels), labelOrder, [this](const QString& label) {
            return m_filter.participantLabel && label == *m_filter.participantLabel;
        });
        // Starting from the full list of purposes gives each one met exactly once; the sort then
        // orders them by wire text.
        for (ConversationWorkSessionPurpose p : kAllConversationWorkSessionPurposes)
            if (m_purposes & (1u << static_cast<unsigned>(p))) out.purposes.push_back(p);
        std::stable_sort(out.purposes.begin(), out.purposes.end(),
                         [](ConversationWorkSessionPurpose a, ConversationWorkSessionPurpose b) { return toWire(a) < toWire(b); });
        return out;
    }

private:
    // Sorted and cut to 200, keeping the retained value in its sorted place when the list had it.
    template <typename T, typename Less, typename Retained>
    static std::vector<T> bounded(std::vector<T> list, Less less, Retained retained) {
        std::stable_sort(list.begin(), list.end(), less);
        const auto limit = static_cast<std::size_t>(WorkInboxProjection::maximumFilterOptionCount);
        if (list.size() <= limit) return list;
        const auto kept = std::find_if(list.begin(), list.begin() + limit, retained) != list.begin() + limit;
        const auto later = std::find_if(list.begin() + limit, list.end(), retained);
        // The selected value takes the last kept place when it sorted beyond the limit: with 201
        // entries and the selected one at index 200, it overwrites index 199. Without this the
        // menu could lack the choice now in force.
        if (!kept && later != list.end()) list[limit - 1] = *later;
        list.resize(limit);
        std::stable_sort(list.begin(), list.end(), less);
        return list;
    }

    // Held by reference, so the filter must outlive the collector.
    const WorkInboxFilter& m_filter;
    QHash<QUuid, QString> m_profiles;
    QSet<QString> m_labels;
    unsigned m_purposes = 0; // one bit per purpose met
    std::optional<QString> m_sessionTitle;
};

} // namespace

const WorkInboxProjection& WorkInboxProjection::empty() {
    static const WorkInboxProjection none;
    return none;
}

WorkInboxProjection WorkInboxProjection::build(const std::vector<WorkItemIndexEntry>& items,
                                               const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, WorkInboxScope scope,
                                               const WorkInboxFilter& filter, const QString& query, const QDateTime& now,
                                               const QTimeZone& deviceZone, const CancellationToken& cancellation) {
    const Needle needle(query);
    const QDateTime windowStart = windowStartOf(now, deviceZone);
    DateContext dates(now, deviceZone);
    WorkInboxProjection out;
    std::array<qint64, kAllWorkInboxScopes.size()> counts{};
    // Room for every row: only the pages the shown positions use are ever touched.
    out.visibleItemPositions.reserve(items.size());
    out.visiblePendingReviewPositions.reserve(pendingReviews.size());
    OptionCollector options(filter);

    for (std::size_t i = 0; i < items.size(); ++i) {
        // Partial results are dropped, and the caller gets a copy of the empty projection instead
        // of a half-counted one.
        if (i % kCancellationStride == 0 && cancellation.isCancelled()) return empty();
        const WorkItemIndexEntry& row = items[i];
        options.collect(row);
        if (!filter.matches(row)) continue;
        const RowStates states = statesOf(row, dates, windowStart);
        // One row can count in several scopes: my active item due yesterday adds to attention, my
        // open, all open and overdue.
        for (WorkInboxScope s : kAllWorkInboxScopes)
            if (states.belongsTo(s, row)) ++counts[static_cast<std::size_t>(s)];
        if (states.belongsTo(scope, row) && (needle.isEmpty() || matchesSearch(row, needle))) {
            // Positions index the caller's vector, so they hold only while that list stays
            // unchanged.
            out.visibleItemPositions.push_back(i);
            if (states.overdue) out.overdueItemIDs.insert(row.workItemID);
        }
    }
    const bool showsReviews = scope == WorkInboxScope::attention || scope == WorkInboxScope::needsReview;
    for (std::size_t i = 0; i < pendingReviews.size(); ++i) {
        if (i % kCancellationStride == 0 && cancellation.isCancelled()) return empty();
        const PendingOutcomeReviewIndexEntry& row = pendingReviews[i];
        options.collect(row);
        if (!filter.matches(row)) continue;
        // Every review that passes the filter counts in both scopes, whichever scope is shown and
        // whatever the search text. A status condition has already rejected them all in matches.
        ++counts[static_cast<std::size_t>(WorkInboxScope::needsReview)];
        ++counts[static_cast<std::size_t>(WorkInboxScope::attention)];
        if (showsReviews && (needle.isEmpty() || matchesSearch(row, needle))) out.visiblePendingReviewPositions.push_back(i);
    }
    // Each scope gets an entry, including those with a count of zero.
    for (WorkInboxScope s : kAllWorkInboxScopes) out.counts[s] = counts[static_cast<std::size_t>(s)];
    out.filterOptions = options.options();
    out.filteredSessionTitle = options.sessionTitle();
    return out;
}

WorkInboxProjection WorkInboxProjection::build(const std::vector<WorkItemIndexEntry>& items,
                                               const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, WorkInboxScope scope,
                                               const WorkInboxFilter& filter, const QString& query, const QDateTime& now,
                                               const CancellationToken& cancellation) {
    // The system zone decides today for rows that name no zone or an unknown one, and the clock
    // time at which the recently published window starts.
    return build(items, pendingReviews, scope, filter, query, now, TimeZones::system(), cancellation);
}

} // namespace ombrelo
