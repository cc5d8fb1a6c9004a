/*
 * Answers accessibility calls from an in-memory element tree and keeps a log of what was asked of
 * it, with a virtual clock beside it for waits. A test builds the tree first; the automation calls
 * then hand out type-erased handles made by wrap and turn them back with unwrap. One recursive
 * mutex guards the tree and the logs, while action and key scripts are copied under it and run
 * after that lock is released. The clock follows the same pattern with its own mutex: due events
 * are collected first and run afterwards.
 */
#include "Platform/Accessibility/ScriptedAccessibilityAutomation.h"

namespace ombrelo {

ScriptedAccessibilityAutomation::~ScriptedAccessibilityAutomation() {
    // Scripts may hold elements of the tree: drop them so no cycle outlives it.
    for (const ElementPointer& element : m_all) {
        // Walking m_all instead of the tree also reaches elements that were removed from their
        // parent. It holds a reference to each of them, so clearing children here destroys none
        // during the loop.
        element->onAction = nullptr;
        element->children.clear();
    }
    onKeyPress = nullptr;
}

// Registering a process identifier again replaces the entry that lookups find, but the earlier
// element stays alive in m_all.
ScriptedAccessibilityAutomation::ElementPointer ScriptedAccessibilityAutomation::addApplication(qint32 processIdentifier, const QString& name) {
    std::lock_guard lock(m_mutex);
    auto application = std::make_shared<Element>();
    application->role = QStringLiteral("application");
    application->title = name;
    application->identity = m_nextIdentity++;
    m_all.push_back(application);
    m_applications[processIdentifier] = {name, application};
    return application;
}

// The parent must not be null. It owns the child, while the child refers back weakly, so plain
// nesting forms no ownership cycle.
ScriptedAccessibilityAutomation::ElementPointer ScriptedAccessibilityAutomation::add(const ElementPointer& parent, const QString& role,
                                                                                   const std::optional<QString>& title) {
    std::lock_guard lock(m_mutex);
    auto element = std::make_shared<Element>();
    element->role = role;
    element->title = title;
    element->parent = parent;
    element->identity = m_nextIdentity++;
    parent->children.push_back(element);
    m_all.push_back(element);
    return element;
}

// The child's own parent stays the one given to add, so "parent" reads and remove still follow the
// first path only.
void ScriptedAccessibilityAutomation::link(const ElementPointer& parent, const ElementPointer& child) {
    std::lock_guard lock(m_mutex);
    parent->children.push_back(child);
}

// The reference is weak, and a null element clears the focus, after which "focused element" reads
// as absent.
void ScriptedAccessibilityAutomation::setFocused(const ElementPointer& application, const ElementPointer& element) {
    std::lock_guard lock(m_mutex);
    application->focused = element;
}

int ScriptedAccessibilityAutomation::trustRequests() const {
    std::lock_guard lock(m_mutex);
    return m_trustRequests;
}

std::vector<ScriptedAccessibilityAutomation::KeyPressRecord> ScriptedAccessibilityAutomation::keyPresses() const {
    std::lock_guard lock(m_mutex);
    return m_keyPresses;
}

std::vector<QString> ScriptedAccessibilityAutomation::actions() const {
    std::lock_guard lock(m_mutex);
    return m_actions;
}

std::vector<std::pair<QString, AccessibilityValue>> ScriptedAccessibilityAutomation::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

int ScriptedAccessibilityAutomation::attributeReads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

bool ScriptedAccessibilityAutomation::isProcessTrusted() {
    std::lock_guard lock(m_mutex);
    return trusted;
}

// The request is counted even when it grants nothing.
void ScriptedAccessibilityAutomation::requestTrust() {
    std::lock_guard lock(m_mutex);
    ++m_trustRequests;
    if (grantsTrustOnRequest) trusted = true;
}

// The aliasing constructor shares ownership with the element while exposing it as an untyped const
// pointer, so the handle's pointer keeps the element alive. The element must not be null, since
// its identity is read here.
AccessibilityElement ScriptedAccessibilityAutomation::wrap(const ElementPointer& element) const {
    return AccessibilityElement(std::shared_ptr<const void>(element, element.get()), element->identity);
}

// The cast is unchecked, so only handles made by wrap may come in. Removing const is valid because
// the elements are created non-const. Callers test the result for null.
ScriptedAccessibilityAutomation::Element* ScriptedAccessibilityAutomation::unwrap(const AccessibilityElement& element) {
    return static_cast<Element*>(const_cast<void*>(element.handle()));
}

// A known process identifier wins outright, without looking at the names or asking the predicate.
// Otherwise exactly one application must match by name and be confirmed: with two named "Editor"
// under 10 and 11, confirming only 11 finds it, while confirming both returns an empty element.
// The predicate runs with the lock held; the mutex being recursive lets it call back in on the
// same thread.
AccessibilityElement ScriptedAccessibilityAutomation::applicationElement(qint32 processIdentifier, const QStringList& applicationNames,
                                                                         const std::function<bool(qint32)>& isApplicationProcess) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_applications.find(processIdentifier); found != m_applications.end()) return wrap(found->second.second);
    if (!isApplicationProcess) return {};
    std::vector<ElementPointer> named;
    for (const auto& [pid, application] : m_applications)
        if (applicationNames.contains(application.first) && isApplicationProcess(pid)) named.push_back(application.second);
    return named.size() == 1 ? wrap(named.front()) : AccessibilityElement();
}

std::optional<AccessibilityValue> ScriptedAccessibilityAutomation::copyAttribute(const AccessibilityElement& handle, const QString& attribute) {
    std::lock_guard lock(m_mutex);
    // Counted before any check, so failed reads are included.
    ++m_reads;
    Element* element = unwrap(handle);
    if (!element || element->unreadable) return std::nullopt;
    // An unset text reads as absent, whereas a set but empty one still reads as a value.
    const auto text = [](const std::optional<QString>& value) -> std::optional<AccessibilityValue> {
        if (!value) return std::nullopt;
        return AccessibilityValue{*value};
    };
    if (attribute == QLatin1String("role")) return AccessibilityValue{element->role};
    if (attribute == QLatin1String("name")) return text(element->title);
    if (attribute == QLatin1String("value")) return text(element->value);
    if (attribute == QLatin1String("description")) return text(element->description);
    if (attribute == QLatin1String("help")) return text(element->help);
    if (attribute == QLatin1String("identifier")) return text(element->identifier);
    // A childless element answers with an empty list, not with an absent value.
    if (attribute == QLatin1String("children")) {
        std::vector<AccessibilityElement> children;
        for (const ElementPointer& child : element->children) children.push_back(wrap(child));
        return AccessibilityValue{std::move(children)};
    }
    if (attribute == QLatin1String("parent")) {
        if (ElementPointer parent = element->parent.lock()) return AccessibilityValue{wrap(parent)};
        return std::nullopt;
    }
    if (attribute == QLatin1String("focused element")) {
        if (ElementPointer focused = element->focused.lock()) return AccessibilityValue{wrap(focused)};
        return std::nullopt;
    }
    if (attribute == QLatin1String("manual accessibility")) return element->manualAccessibility;
    // An unknown attribute gives the same answer as an unset one.
    return std::nullopt;
}

bool ScriptedAccessibilityAutomation::setAttribute(const AccessibilityElement& handle, const QString& attribute, const AccessibilityValue& value) {
    std::lock_guard lock(m_mutex);
    // Logged ahead of the checks, so refused writes appear too.
    m_writes.emplace_back(attribute, value);
    Element* element = unwrap(handle);
    if (!element || element->unreadable) return false;
    if (attribute != QLatin1String("manual accessibility") || !element->manualAccessibilityWritable) return false;
    // The value is kept whatever type it holds, and copyAttribute returns it unchanged.
    element->manualAccessibility = value;
    return true;
}

AccessibilityActionResult ScriptedAccessibilityAutomation::performAction(const AccessibilityElement& handle, const QString& action) {
    std::function<void()> script;
    bool late = false;
    {
        std::lock_guard lock(m_mutex);
        Element* element = unwrap(handle);
        if (!element) return AccessibilityActionResult::failed;
        // The label is the title, else the value, else nothing: an untitled element with value
        // "Row 3" logs "pick Row 3". Logging precedes the failure checks, but a null handle has
        // already returned.
        m_actions.push_back(action + QLatin1Char(' ') + element->title.value_or(element->value.value_or(QString())));
        if (element->unreadable || element->pressFails) return AccessibilityActionResult::failed;
        if (action != QLatin1String("press") && action != QLatin1String("pick")) return AccessibilityActionResult::failed;
        script = element->onAction;
        late = element->answersLate;
    }
    // Running outside this lock lets other threads read the logs or change the tree while the
    // script is busy. The local copy also allows the script to replace its element's onAction.
    if (script) script();
    // A late element has still run its script to the end; only the reported result differs.
    return late ? AccessibilityActionResult::unanswered : AccessibilityActionResult::performed;
}

// Every occurrence under the original parent goes, but places added by link remain. The element
// stays in m_all and keeps its parent reference, so existing handles still read it. An application
// has no parent, so nothing happens to it.
void ScriptedAccessibilityAutomation::remove(const ElementPointer& element) {
    std::lock_guard lock(m_mutex);
    if (ElementPointer parent = element->parent.lock()) std::erase(parent->children, element);
}

bool ScriptedAccessibilityAutomation::postKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) {
    std::function<void(KeyPressRecord)> script;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the script runs, so the script already finds this press in keyPresses().
        m_keyPresses.push_back({key, processIdentifier});
        script = onKeyPress;
    }
    if (script) script({key, processIdentifier});
    return true;
}

// With events at 100, 250 and 300 ms, a first sleep of 250 ms runs the first two in time order and
// leaves the third. Both see now() as 250, because the clock moves the whole duration before they
// run.
void VirtualAccessibilitySleeper::sleep(std::chrono::milliseconds duration) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_mutex);
        m_waits.push_back(duration);
        m_now += duration;
        for (auto event = m_events.begin(); event != m_events.end() && event->first <= m_now;) {
            due.push_back(std::move(event->second));
            // erase returns the next event, which is why the loop header has no increment.
            event = m_events.erase(event);
        }
    }
    // This mutex is not recursive, so an event calling at, now or sleep would deadlock if it were
    // still held here.
    for (const auto& event : due) event();
}

// The time is absolute on the virtual clock, not a delay. An event whose time has already passed
// waits for the next sleep, even one of zero length.
void VirtualAccessibilitySleeper::at(std::chrono::milliseconds time, std::function<void()> event) {
    std::lock_guard lock(m_mutex);
    m_events.emplace(time, std::move(event));
}

std::chrono::milliseconds VirtualAccessibilitySleeper::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::vector<std::chrono::milliseconds> VirtualAccessibilitySleeper::waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
}

} // namespace ombrelo
