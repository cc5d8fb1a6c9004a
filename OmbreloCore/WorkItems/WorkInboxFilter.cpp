/*
 * Converts inbox scopes to and from their titles and tests index rows against the filter's
 * optional conditions. Both matches overloads share one template for the four conditions common to
 * items and reviews, and each then treats status in its own way.
 */
#include "OmbreloCore/WorkItems/WorkInboxFilter.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

namespace {

// Indexed by the enum's value, so the titles must keep the enum's order: snoozed has value 5 and
// picks "Snoozed".
constexpr std::array<const char16_t*, 10> kScopeTitles{u"Attention", u"Needs review", u"My open",  u"All open",  u"Waiting",
                                                       u"Snoozed",   u"Due soon",     u"Overdue", u"Completed", u"Recently published"};

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Equal as text, or canonically equivalent (a precomposed letter and its decomposed spelling).
bool sameText(const QString& a, const QString& b) {
    if (a == b) return true;
    // Normalising leaves ASCII unchanged, so two unequal ASCII texts stay unequal and the costlier
    // step is skipped. Both must be ASCII, since a non-ASCII character can normalise to an ASCII
    // one: the Kelvin sign U+212A becomes K.
    if (isAscii(a) && isAscii(b)) return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The four conditions both kinds of row share.
template <typename Row>
bool matchesContext(const WorkInboxFilter& f, const Row& row) {
    if (f.sessionID && row.sessionID != *f.sessionID) return false;
    if (f.profileID && row.profileID != *f.profileID) return false;
    if (f.participantLabel && !sameText(row.participantLabel, *f.participantLabel)) return false;
    if (f.purpose && row.purpose != *f.purpose) return false;
    return true;
}

} // namespace

QString toWire(WorkInboxScope scope) { return QString::fromUtf16(kScopeTitles[static_cast<std::size_t>(scope)]); }
std::optional<WorkInboxScope> workInboxScopeFromWire(const QString& title) { return enumFromWire(kAllWorkInboxScopes, title); }

int WorkInboxFilter::activeCount() const {
    return int(sessionID.has_value()) + int(profileID.has_value()) + int(participantLabel.has_value()) + int(purpose.has_value()) +
           int(status.has_value());
}

bool WorkInboxFilter::matches(const WorkItemIndexEntry& row) const {
    return matchesContext(*this, row) && (!status || row.status == *status);
}

bool WorkInboxFilter::matches(const PendingOutcomeReviewIndexEntry& row) const { return !status && matchesContext(*this, row); }

const WorkInboxFilterOptions& WorkInboxFilterOptions::empty() {
    static const WorkInboxFilterOptions none;
    return none;
}

} // namespace ombrelo
