/*
 * Reads an application's accessibility tree and sends it actions and key presses, all through the
 * automation given to the constructor. Each read narrows a variant value to the one type its
 * caller wants, so a missing attribute and one of another type both come back empty. The menu and
 * text helpers are layered on those typed reads, and the tree walk uses them to filter by role.
 * Nothing is cached, so two calls in a row can see different states. Switching on manual
 * accessibility and restoring it belong together: the record returned by the first must be handed
 * to the second.
 */
#include "OmbreloApp/CallingApps/CallingAppAccessibilityElementQueries.h"

#include "OmbreloCore/CallingApps/CallingAppPolicies.h"

#include <QStringList>
#include <unordered_set>

namespace ombrelo {

namespace {

// An element at depth 15 still has its children queued, so results reach depth 16; elements there
// are returned but not expanded.
constexpr int kDeepestExpandedLevel = 15;

// The root has depth 0. In breadth-first order the first entry reached for an element carries its
// smallest depth.
struct AccessibilityTraversalEntry {
    AccessibilityElement element;
    int depth;
};

} // namespace

// The role set filters only what is returned: a container of another role is still expanded, so
// matches beneath it are found. The root counts towards the limit, so a limit of 1 yields nothing.
std::vector<AccessibilityElement> CallingAppAccessibilityElementQueries::descendants(const AccessibilityElement& root,
                                                                                  const std::optional<QSet<QString>>& matchingRoles,
                                                                                  int limit) const {
    std::vector<AccessibilityElement> result;
    std::vector<AccessibilityTraversalEntry> queue{{root, 0}};
    std::unordered_set<quint64> visited;
    // The queue keeps its entries and advances an index instead of removing from the front.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        // The cast keeps the comparison signed, so a zero or negative limit stops before the first
        // read.
        if (static_cast<int>(visited.size()) >= limit) break;
        // A copy, because pushing children below can reallocate the queue and would leave a
        // reference dangling.
        const AccessibilityTraversalEntry entry = queue[next];
        // Stops cycles and elements listed under two parents; a repeat does not use up the limit.
        if (!visited.insert(entry.element.identity()).second) continue;
        if (entry.depth >= 1) {
            const QString role = stringAttribute(entry.element, QStringLiteral("role")).value_or(QString());
            if (!matchingRoles || matchingRoles->contains(role)) result.push_back(entry.element);
        }
        // Comes after the result is stored, so the deepest elements are still reported.
        if (entry.depth > kDeepestExpandedLevel) continue;
        const std::optional<AccessibilityValue> children = m_automation.copyAttribute(entry.element, QStringLiteral("children"));
        if (!children) continue;
        if (const auto* list = std::get_if<std::vector<AccessibilityElement>>(&*children))
            for (const AccessibilityElement& child : *list)
                if (!child.isNull()) queue.push_back({child, entry.depth + 1});
    }
    return result;
}

std::optional<QString> CallingAppAccessibilityElementQueries::stringAttribute(const AccessibilityElement& element, const QString& attribute) const {
    const std::optional<AccessibilityValue> value = m_automation.copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<QString>(&*value)) return *text;
    return std::nullopt;
}

// A null element counts as absent, so a returned one needs no null check.
std::optional<AccessibilityElement> CallingAppAccessibilityElementQueries::elementAttribute(const AccessibilityElement& element,
                                                                                          const QString& attribute) const {
    const std::optional<AccessibilityValue> value = m_automation.copyAttribute(element, attribute);
    if (!value) return std::nullopt;
    if (const auto* found = std::get_if<AccessibilityElement>(&*value); found && !found->isNull()) return *found;
    return std::nullopt;
}

// The value is tried only when the name is absent or not text. An empty name is still a name and
// is returned as it is.
QString CallingAppAccessibilityElementQueries::menuTitle(const AccessibilityElement& element) const {
    if (std::optional<QString> title = stringAttribute(element, QStringLiteral("name"))) return *title;
    if (std::optional<QString> value = stringAttribute(element, QStringLiteral("value"))) return *value;
    return {};
}

std::optional<AccessibilityElement> CallingAppAccessibilityElementQueries::focusedUIElement(const AccessibilityElement& application) const {
    return elementAttribute(application, QStringLiteral("focused element"));
}

std::optional<AccessibilityElement> CallingAppAccessibilityElementQueries::focusedMenuElement(const AccessibilityElement& application) const {
    std::optional<AccessibilityElement> focused = focusedUIElement(application);
    if (!focused) return std::nullopt;
    const std::optional<QString> role = stringAttribute(*focused, QStringLiteral("role"));
    if (role == QLatin1String("popup menu") || role == QLatin1String("menu item")) return focused;
    return std::nullopt;
}

// Nothing means no menu item has the focus; an empty string means one has it but carries no title.
std::optional<QString> CallingAppAccessibilityElementQueries::focusedMenuItemTitle(const AccessibilityElement& application) const {
    std::optional<AccessibilityElement> focused = focusedUIElement(application);
    if (!focused) return std::nullopt;
    if (stringAttribute(*focused, QStringLiteral("role")) != QLatin1String("menu item")) return std::nullopt;
    return menuTitle(*focused);
}

QString CallingAppAccessibilityElementQueries::visibleElementText(const AccessibilityElement& element) const {
    QStringList parts;
    for (const char* attribute : {"name", "value", "description", "help"})
        if (std::optional<QString> text = stringAttribute(element, QString::fromLatin1(attribute))) parts << *text;
    return parts.join(QLatin1Char(' '));
}

// With no visible text and the identifier "audio" the result is " audio", so callers must not rely
// on an exact match.
QString CallingAppAccessibilityElementQueries::elementText(const AccessibilityElement& element) const {
    const QString visible = visibleElementText(element);
    const std::optional<QString> identifier = stringAttribute(element, QStringLiteral("identifier"));
    return identifier ? visible + QLatin1Char(' ') + *identifier : visible;
}

QString CallingAppAccessibilityElementQueries::normalizedSectionKey(const QString& text) { return CallingAppTitleKey::sectionKey(text); }

// An attribute already true is left alone and reported as not enabled here, which makes the later
// restore do nothing. A failed write is reported the same way.
ManualAccessibilityOverride CallingAppAccessibilityElementQueries::enableManualAccessibility(const AccessibilityElement& application) const {
    const QString attribute = QStringLiteral("manual accessibility");
    const std::optional<AccessibilityValue> value = m_automation.copyAttribute(application, attribute);
    std::optional<bool> previous;
    if (value)
        if (const auto* flag = std::get_if<bool>(&*value)) previous = *flag;
    if (previous == true) return {true, false};
    const bool written = m_automation.setAttribute(application, attribute, AccessibilityValue{true});
    return {previous, written};
}

// An attribute that had no boolean value before is put back as false, since there is no earlier
// value to write.
void CallingAppAccessibilityElementQueries::restore(const ManualAccessibilityOverride& change, const AccessibilityElement& application) const {
    if (!change.didEnable) return;
    m_automation.setAttribute(application, QStringLiteral("manual accessibility"), AccessibilityValue{change.previousValue.value_or(false)});
}

bool CallingAppAccessibilityElementQueries::sendKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) const {
    return m_automation.postKeyPress(key, processIdentifier);
}

AccessibilityActionResult CallingAppAccessibilityElementQueries::press(const AccessibilityElement& element) const {
    return m_automation.performAction(element, QStringLiteral("press"));
}

AccessibilityActionResult CallingAppAccessibilityElementQueries::pick(const AccessibilityElement& element) const {
    return m_automation.performAction(element, QStringLiteral("pick"));
}

} // namespace ombrelo
