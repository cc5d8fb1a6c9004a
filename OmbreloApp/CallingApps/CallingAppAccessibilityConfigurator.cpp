/*
 * Drives another application's user interface through accessibility calls, either to pick the
 * microphone and speaker in its device menus or to open its audio settings. configure records the
 * open windows, then follows the definition's strategy: selectMenuBarDevice once per device, or
 * openAudioSettings, which tries a keyboard shortcut before searching the menus. Every step
 * presses or picks an element, waits, and looks again, because the other process reacts in its own
 * time. The recorded windows decide later whether Escape may be sent, so they must be taken before
 * the first action.
 */
#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"

#include "OmbreloCore/CallingApps/CallingAppPolicies.h"

#include <algorithm>
#include <cmath>

namespace ombrelo {

namespace {

// Section names too common to click right after the shortcut. The search then covers the whole
// application, where a button called "call" or "audio" need not belong to the settings.
const QSet<QString>& genericSectionKeys() {
    static const QSet<QString> keys{QStringLiteral("advanced"), QStringLiteral("audio"),    QStringLiteral("call"),
                                    QStringLiteral("calls"),    QStringLiteral("devices"),  QStringLiteral("media"),
                                    QStringLiteral("meetings")};
    return keys;
}

// The titles of the item that opens an application's settings on Linux, compared by title key,
// which folds the single ellipsis character to three full stops ("Settings…" is "Settings...").
const QStringList& settingsItemTitles() {
    static const QStringList titles{QStringLiteral("settings..."),  QStringLiteral("settings"),      QStringLiteral("preferences..."),
                                    QStringLiteral("preferences"),  QStringLiteral("configure..."), QStringLiteral("options...")};
    return titles;
}

// The catalogue's own words for the item: the known Linux path's item, and the steps of the other
// path that lead to the settings (not its last step, which names the section itself).
QStringList callingAppSettingsItemKeys(const CallingAppDefinition& definition) {
    // The position in this list is the item's rank, and openPreferencesFromMenu takes the lowest
    // rank a menu offers. With "preferences" as the second step of the known path, it moves to
    // rank 0, ahead of "settings...", and its later copy is skipped.
    QStringList keys;
    const auto add = [&keys](const QString& title) {
        const QString key = CallingAppTitleKey::of(title);
        if (!key.isEmpty() && !keys.contains(key)) keys << key;
    };
    // Entry 0 is the menu and entry 1 the item inside it, so a shorter path names no item.
    if (definition.linuxSettingsPath && definition.linuxSettingsPath->size() >= 2) add(definition.linuxSettingsPath->at(1));
    for (const QString& title : settingsItemTitles()) add(title);
    if (definition.desktopSettingsPath)
        for (qsizetype i = 0; i + 1 < definition.desktopSettingsPath->size(); ++i) {
            // Both spellings are added, since an application may or may not end the title with an
            // ellipsis. A path of one step adds nothing, because that step is the section.
            add(definition.desktopSettingsPath->at(i));
            add(definition.desktopSettingsPath->at(i) + QStringLiteral("..."));
        }
    return keys;
}

bool isCallingAppWindowRole(const std::optional<QString>& role) {
    return role == QLatin1String("dialog") || role == QLatin1String("frame") || role == QLatin1String("window") ||
           role == QLatin1String("alert") || role == QLatin1String("file chooser");
}

const QSet<QString>& menuBarItemRole() {
    static const QSet<QString> roles{QStringLiteral("menu bar item")};
    return roles;
}

const QSet<QString>& menuItemRole() {
    static const QSet<QString> roles{QStringLiteral("menu item")};
    return roles;
}

// Menu bar items are left out on purpose of the check: focus resting on a closed menu's title
// counts as closed. An absent role is no menu either.
bool isMenuRole(const std::optional<QString>& role) { return role == QLatin1String("popup menu") || role == QLatin1String("menu item"); }

// An unanswered action counts as delivered, because an application that went modal may have
// carried it out without replying. Treating it as failed would make callers act a second time.
bool callingAppActionDelivered(AccessibilityActionResult result) { return result != AccessibilityActionResult::failed; }

} // namespace

// m_queries is built from *m_automation, so the automation must not be null and m_automation must
// be declared before m_queries.
CallingAppAccessibilityConfigurator::CallingAppAccessibilityConfigurator(std::shared_ptr<AccessibilityAutomation> automation, Sleep sleep,
                                                                         int traversalLimit)
    : m_automation(std::move(automation)), m_queries(*m_automation), m_sleep(std::move(sleep)), m_traversalLimit(traversalLimit) {}

void CallingAppAccessibilityConfigurator::wait(double seconds) const {
    // Rounded rather than cut off, so a product that lands just below a whole number, as binary
    // fractions can, does not lose a millisecond.
    m_sleep(std::chrono::milliseconds(std::lround(seconds * 1000)));
}

CallingAppConfigurationResult CallingAppAccessibilityConfigurator::configure(qint32 processIdentifier, const CallingAppDefinition& definition,
                                                                           const QString& microphoneName, const QString& speakerName,
                                                                           const std::function<bool(qint32)>& isApplicationProcess) {
    QStringList names{definition.name};
    names << definition.applicationNames;
    const AccessibilityElement application = m_automation->applicationElement(processIdentifier, names, isApplicationProcess);
    if (application.isNull()) return CallingAppConfigurationResult::applicationUnreachable();
    // closeMenuWithEscape compares against this list. It is rebuilt on each run, since windows
    // left from an earlier run would otherwise look newly opened and hold Escape back.
    m_windowsAtStart.clear();
    for (const AccessibilityElement& window : windowsOf(application)) m_windowsAtStart.push_back(window.identity());

    if (definition.setupStrategy == CallingAppSetupStrategy::deviceMenus) {
        // Closes a menu that may already be open, so that the first press opens a menu instead of
        // closing one.
        closeMenuWithEscape(application, processIdentifier);
        wait(0.15);
        const bool microphone = selectMenuBarDevice(microphoneName, application, processIdentifier, definition.deviceMenuNames);
        wait(0.25);
        // The speaker is tried even when the microphone failed, so the partial result can say
        // which of the two was set.
        const bool speaker = selectMenuBarDevice(speakerName, application, processIdentifier, definition.deviceMenuNames);
        if (microphone && speaker) return CallingAppConfigurationResult::configured();
        if (microphone || speaker) return CallingAppConfigurationResult::partiallyConfigured(microphone, speaker);
        return CallingAppConfigurationResult::manualSetupRequired();
    }

    const ManualAccessibilityOverride change = m_queries.enableManualAccessibility(application);
    if (change.didEnable) wait(0.25);
    const bool opened = openAudioSettings(application, processIdentifier, definition);
    // Restored whether or not the settings opened; the change is needed only while the elements
    // are being read and pressed.
    m_queries.restore(change, application);
    return opened ? CallingAppConfigurationResult::settingsOpened() : CallingAppConfigurationResult::manualSetupRequired();
}

// Top-level children are taken whatever their role, while children one level down must have a
// window role, or ordinary panels and buttons would count as windows. Deeper levels are not read.
// A missing or differently typed children attribute gives an empty list.
std::vector<AccessibilityElement> CallingAppAccessibilityConfigurator::windowsOf(const AccessibilityElement& application) const {
    // Top-level windows, and the dialogs a toolkit lists under the window they belong to.
    std::vector<AccessibilityElement> windows;
    if (application.isNull()) return windows;
    const std::optional<AccessibilityValue> top = m_automation->copyAttribute(application, QStringLiteral("children"));
    const auto* list = top ? std::get_if<std::vector<AccessibilityElement>>(&*top) : nullptr;
    if (!list) return windows;
    for (const AccessibilityElement& window : *list) {
        if (window.isNull()) continue;
        windows.push_back(window);
        const std::optional<AccessibilityValue> inner = m_automation->copyAttribute(window, QStringLiteral("children"));
        if (const auto* children = inner ? std::get_if<std::vector<AccessibilityElement>>(&*inner) : nullptr)
            for (const AccessibilityElement& child : *children)
                if (!child.isNull() && isCallingAppWindowRole(m_queries.stringAttribute(child, QStringLiteral("role")))) windows.push_back(child);
    }
    return windows;
}

// Compares identities, not titles, so a second window with the same title is still found. A new
// top-level window is returned ahead of a new dialog inside it.
std::optional<AccessibilityElement> CallingAppAccessibilityConfigurator::windowOpenedSince(const AccessibilityElement& application,
                                                                                         const std::vector<quint64>& before) const {
    for (const AccessibilityElement& window : windowsOf(application))
        if (std::find(before.begin(), before.end(), window.identity()) == before.end()) return window;
    return std::nullopt;
}

void CallingAppAccessibilityConfigurator::closeMenuWithEscape(const AccessibilityElement& application, qint32 processIdentifier) {
    // Escape would close a dialog this run opened (the settings it is about to show) instead of a menu.
    if (windowOpenedSince(application, m_windowsAtStart)) return;
    m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
}

bool CallingAppAccessibilityConfigurator::openAudioSettings(const AccessibilityElement& application, qint32 processIdentifier,
                                                            const CallingAppDefinition& definition) {
    const QStringList& sectionNames = definition.settingsSectionNames;
    // A shortcut only where the application is known to have one; a guessed one could do anything.
    if (definition.linuxSettingsShortcut == CallingAppSettingsShortcut::controlComma &&
        m_queries.sendKeyPress(AccessibilityKeyPress::settingsShortcut, processIdentifier)) {
        wait(0.9);
        QStringList specific;
        for (const QString& name : sectionNames)
            if (!genericSectionKeys().contains(CallingAppAccessibilityElementQueries::normalizedSectionKey(name))) specific << name;
        // If the names are all generic, or none of the specific ones can be clicked, the menu
        // route below is tried even though the shortcut may have opened the settings.
        if (!specific.isEmpty() && waitAndClickFirstSettingsSection(specific, application)) {
            wait(0.45);
            return true;
        }
    }
    const std::optional<AccessibilityElement> settings = openPreferencesFromMenu(application, definition, processIdentifier);
    if (!settings) return false;
    // Generic names are allowed here, because the scope is normally the window the menu item
    // opened. If no section can be clicked, the result is false although the settings are open,
    // and configure asks for manual setup.
    if (!waitAndClickFirstSettingsSection(sectionNames, *settings)) return false;
    wait(0.45);
    return true;
}

// Tries up to four times with 0.15 seconds between tries, 0.45 seconds of waiting in all, for a
// window that is still filling in its contents.
bool CallingAppAccessibilityConfigurator::waitAndClickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& scope) {
    bool clicked = clickFirstSettingsSection(sectionNames, scope);
    for (int retry = 0; !clicked && retry < 3; ++retry) {
        wait(0.15);
        clicked = clickFirstSettingsSection(sectionNames, scope);
    }
    return clicked;
}

bool CallingAppAccessibilityConfigurator::clickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& scope) {
    QStringList keys;
    for (const QString& name : sectionNames) {
        const QString key = CallingAppAccessibilityElementQueries::normalizedSectionKey(name);
        // An empty key would equal the key of every element without text, and the first such
        // element would be pressed.
        if (!key.isEmpty()) keys << key;
    }
    if (keys.isEmpty()) return false;
    // Elements and their texts are read once and reused for all keys, as each read is a call to
    // the other process. Both vectors share one index and must stay the same length.
    const std::vector<AccessibilityElement> elements = m_queries.descendants(scope, std::nullopt, m_traversalLimit);
    std::vector<QString> elementKeys;
    elementKeys.reserve(elements.size());
    for (const AccessibilityElement& element : elements)
        elementKeys.push_back(CallingAppAccessibilityElementQueries::normalizedSectionKey(m_queries.elementText(element)));

    // Keys form the outer loop, so the definition's order wins over the order on screen. The
    // trailing space limits prefixes to whole words: "audio" matches "audio settings" but not
    // "audiobooks".
    for (const QString& key : keys) {
        const QString prefix = key + QLatin1Char(' ');
        int candidates = 0;
        // At most eight matches per key are tried, which bounds the time spent on a word that
        // occurs all over the window.
        for (std::size_t i = 0; i < elements.size() && candidates < 8; ++i) {
            if (elementKeys[i] != key && !elementKeys[i].startsWith(prefix)) continue;
            ++candidates;
            AccessibilityElement target = elements[i];
            // The matching text is often a label that takes no press, while the row or button
            // around it does. The element and up to three ancestors are tried, and the first press
            // delivered ends the search.
            for (int presses = 0; presses < 4; ++presses) {
                if (callingAppActionDelivered(m_queries.press(target))) return true;
                std::optional<AccessibilityElement> parent = m_queries.elementAttribute(target, QStringLiteral("parent"));
                if (!parent) break;
                target = *parent;
            }
        }
    }
    return false;
}

// Looks through the menu bar items and keeps those whose title the policy allows, in their
// original order. An empty result makes selectMenuBarDevice return false without pressing
// anything.
std::vector<AccessibilityElement> CallingAppAccessibilityConfigurator::permittedMenuBarItems(const AccessibilityElement& application,
                                                                                          const QStringList& permittedMenuNames) const {
    std::vector<AccessibilityElement> permitted;
    for (const AccessibilityElement& item : m_queries.descendants(application, menuBarItemRole(), 300))
        if (CallingAppMenuSelectionPolicy::allows(m_queries.menuTitle(item), permittedMenuNames)) permitted.push_back(item);
    return permitted;
}

std::vector<AccessibilityElement> CallingAppAccessibilityConfigurator::menuBarItemsInSearchOrder(const AccessibilityElement& application,
                                                                                              const CallingAppDefinition& definition) const {
    // Every top-level menu: the catalogue's known menu first, then a menu named after the
    // application (where other desktops keep the settings), then the others in their order.
    const std::vector<AccessibilityElement> all = m_queries.descendants(application, menuBarItemRole(), 300);
    QStringList known;
    if (definition.linuxSettingsPath && definition.linuxSettingsPath->size() >= 2) known << definition.linuxSettingsPath->front();
    QStringList applicationMenus{definition.name};
    applicationMenus << definition.applicationNames;
    std::vector<AccessibilityElement> ordered;
    std::vector<AccessibilityElement> named;
    std::vector<AccessibilityElement> others;
    for (const AccessibilityElement& item : all) {
        const QString title = m_queries.menuTitle(item);
        // The tests run in this order, so a menu that fits both the known name and the
        // application's name is listed once, in the first group. Within a group the menu bar's
        // order is kept.
        if (CallingAppMenuSelectionPolicy::allows(title, known)) ordered.push_back(item);
        else if (CallingAppMenuSelectionPolicy::allows(title, applicationMenus)) named.push_back(item);
        else others.push_back(item);
    }
    ordered.insert(ordered.end(), named.begin(), named.end());
    ordered.insert(ordered.end(), others.begin(), others.end());
    return ordered;
}

// Returns the element in which to look for sections: the window the settings item opened, or the
// whole application when no new window appeared. It is empty when no menu led to the settings.
std::optional<AccessibilityElement> CallingAppAccessibilityConfigurator::openPreferencesFromMenu(const AccessibilityElement& application,
                                                                                               const CallingAppDefinition& definition,
                                                                                               qint32 processIdentifier) {
    const QStringList keys = callingAppSettingsItemKeys(definition);
    // Set by each call of settingsItemIn and describes the menu searched last, so it must be read
    // before the next call.
    bool listsItems = false;
    const auto settingsItemIn = [this, &keys, &listsItems](const AccessibilityElement& menu) -> std::optional<std::pair<AccessibilityElement, QString>> {
        std::optional<std::pair<AccessibilityElement, QString>> best;
        // Starts one past the last rank, so any match beats it. With the built-in titles alone, a
        // menu that lists "Preferences" (rank 3) above "Settings..." (rank 0) still yields
        // "Settings...". Equal ranks keep the item listed first.
        qsizetype bestRank = keys.size();
        const std::vector<AccessibilityElement> items = m_queries.descendants(menu, menuItemRole(), 500);
        listsItems = !items.empty();
        for (const AccessibilityElement& item : items) {
            const QString title = m_queries.menuTitle(item);
            const qsizetype rank = keys.indexOf(CallingAppTitleKey::of(title));
            if (rank >= 0 && rank < bestRank) {
                best = std::make_pair(item, title);
                bestRank = rank;
            }
        }
        return best;
    };
    // Toolkits list a closed menu's items, so the search opens only the menu that holds the item
    // (or one that lists nothing until it is opened): it ends in moments when there is none.
    for (const AccessibilityElement& candidate : menuBarItemsInSearchOrder(application, definition)) {
        std::optional<std::pair<AccessibilityElement, QString>> found = settingsItemIn(candidate);
        // Items are listed and none fits, so the menu need not be opened. A menu that lists
        // nothing goes on, to be searched again once open.
        if (!found && listsItems) continue;
        // The menu is opened as a user would; an item already listed is picked even where the
        // toolkit refuses to open the menu (behind another modal window of the application).
        if (!callingAppActionDelivered(m_queries.press(candidate)) && !found) continue;
        wait(0.22);
        if (!found) found = settingsItemIn(candidate);
        if (!found) {
            closeMenuWithEscape(application, processIdentifier);
            continue;
        }
        const auto& [settingsItem, settingsTitle] = *found;
        std::vector<quint64> before;
        // Taken just before the pick, so only a window opened by this item counts as its result.
        // One opened earlier by the shortcut is already in the list.
        for (const AccessibilityElement& window : windowsOf(application)) before.push_back(window.identity());
        const AccessibilityActionResult picked = m_queries.pick(settingsItem);
        // The menu is still open after a failed pick and has to be closed before the next one is
        // tried.
        if (picked == AccessibilityActionResult::failed) {
            closeMenuWithEscape(application, processIdentifier);
            continue;
        }
        if (picked == AccessibilityActionResult::unanswered) {
            // The application went modal: the dialog it opened is the answer.
            for (int poll = 0; poll < 30; ++poll) {
                if (std::optional<AccessibilityElement> dialog = windowOpenedSince(application, before)) {
                    // The window can be listed before its contents are, so it gets a moment before
                    // its sections are searched.
                    wait(0.6);
                    return dialog;
                }
                wait(0.1);
            }
            if (m_queries.focusedMenuElement(application)) closeMenuWithEscape(application, processIdentifier);
            continue;
        }
        wait(0.25);
        bool closed = waitForMenuToClose(application, 4);
        // Return activates whichever item has the focus, so the policy sees the focused title next
        // to the expected one before the key is sent.
        if (!closed && CallingAppMenuSelectionPolicy::shouldConfirmSelection(m_queries.focusedMenuItemTitle(application), settingsTitle)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::returnKey, processIdentifier);
            closed = waitForMenuToClose(application, 6);
        }
        if (closed) {
            wait(0.6);
            // Without a new window the settings may be showing in one that was already open, so
            // the whole application is searched.
            return windowOpenedSince(application, before).value_or(application);
        }
        // Up to two Escapes are sent, the first only while a menu element has the focus, since a
        // single Escape can close just a submenu and leave its parent open.
        if (m_queries.focusedMenuElement(application)) closeMenuWithEscape(application, processIdentifier);
        closeMenuWithEscape(application, processIdentifier);
    }
    return std::nullopt;
}

// Tries the permitted menus in turn until one accepts the device. Success means that the item was
// picked and the menu then closed; a menu left open counts as a failure and the next one is tried.
bool CallingAppAccessibilityConfigurator::selectMenuBarDevice(const QString& deviceName, const AccessibilityElement& application,
                                                              qint32 processIdentifier, const QStringList& permittedMenuNames) {
    for (const AccessibilityElement& candidate : permittedMenuBarItems(application, permittedMenuNames)) {
        if (!callingAppActionDelivered(m_queries.press(candidate))) continue;
        wait(0.25);
        // Searches below the opened menu only, so an item of the same name in another menu is not
        // taken.
        const std::optional<AccessibilityElement> item = waitForExactMenuItem(deviceName, candidate);
        if (!item || !callingAppActionDelivered(m_queries.pick(*item))) {
            closeMenuWithEscape(application, processIdentifier);
            wait(0.15);
            continue;
        }
        wait(0.25);
        if (waitForMenuToClose(application, 4)) return true;
        // Some menus only highlight the picked item and wait for Return. The longer wait
        // afterwards, six polls instead of four, allows for the extra step.
        if (CallingAppMenuSelectionPolicy::shouldConfirmSelection(m_queries.focusedMenuItemTitle(application), deviceName)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::returnKey, processIdentifier);
            if (waitForMenuToClose(application, 6)) return true;
        }
        // An open menu would get in the way of pressing the next candidate.
        if (m_queries.focusedMenuElement(application)) closeMenuWithEscape(application, processIdentifier);
        wait(0.15);
    }
    return false;
}

// Compares whole title keys, so "Speaker 2" is not taken for "Speaker". Items may be filled in
// after the menu opens, hence eight scans with seven pauses, about 0.7 seconds.
std::optional<AccessibilityElement> CallingAppAccessibilityConfigurator::waitForExactMenuItem(const QString& title, const AccessibilityElement& menuBarItem) {
    const QString target = CallingAppTitleKey::of(title);
    for (int scan = 0; scan < 8; ++scan) {
        if (scan > 0) wait(0.1);
        for (const AccessibilityElement& item : m_queries.descendants(menuBarItem, menuItemRole(), 600))
            if (CallingAppTitleKey::of(m_queries.menuTitle(item)) == target) return item;
    }
    return std::nullopt;
}

// Judges by focus: the menu counts as closed when nothing has the focus or the focused element has
// no menu role.
bool CallingAppAccessibilityConfigurator::waitForMenuToClose(const AccessibilityElement& application, int attempts) {
    for (int poll = 0; poll < attempts; ++poll) {
        const std::optional<AccessibilityElement> focused = m_queries.focusedUIElement(application);
        if (!focused) return true;
        if (!isMenuRole(m_queries.stringAttribute(*focused, QStringLiteral("role")))) return true;
        // No pause follows the last poll, and the check after the loop looks once more. Four
        // attempts therefore mean three pauses, 0.3 seconds, and up to five looks; zero attempts
        // still look once.
        if (poll + 1 < attempts) wait(0.1);
    }
    const std::optional<AccessibilityElement> focused = m_queries.focusedUIElement(application);
    if (!focused) return true;
    return !isMenuRole(m_queries.stringAttribute(*focused, QStringLiteral("role")));
}

} // namespace ombrelo
