/*
 * Drives other applications' interfaces over AT-SPI: it finds an application's element by process,
 * reads attributes, performs press and pick actions, and sends a few keys through X11. Methods
 * that look up, read or act on elements begin with ensureStarted, which initialises libatspi once
 * and then handles waiting events on a private main context. An element owns one GObject reference
 * through its shared pointer. Helpers that return an accessible hand over a reference, which the
 * caller must release or pass to atspiWrap. Failed remote calls mostly turn into an empty result,
 * because an application may exit or stop answering at any time.
 */
#include "Platform/Accessibility/AtSpiAccessibilityAutomation.h"

#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/SharedLibrary.h"
#include "Platform/Accessibility/X11KeyDelivery.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <thread>

#include <atspi/atspi.h>

namespace ombrelo {

namespace {

constexpr quint32 kKeysymEscape = 0xff1b;
constexpr quint32 kKeysymReturn = 0xff0d;
constexpr quint32 kKeysymComma = 0x002c;
constexpr quint32 kKeysymControlLeft = 0xffe3;

// The pointer is borrowed: the element keeps the reference, so callers must not release it. The
// const is cast away because libatspi takes mutable pointers.
AtspiAccessible* atspiOf(const AccessibilityElement& element) {
    return static_cast<AtspiAccessible*>(const_cast<void*>(element.handle()));
}

AccessibilityElement atspiWrap(AtspiAccessible* accessible) {
    // Takes over one reference.
    if (!accessible) return {};
    const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
    // Bus name and object path identify the remote object, so two wrappers of the same object hash
    // alike although their addresses differ. The newline keeps the two parts apart.
    const QByteArray identity = QByteArray(object->app && object->app->bus_name ? object->app->bus_name : "") + '\n' +
                                QByteArray(object->path ? object->path : "");
    const quint64 hash = qHash(identity, 0x5eed) ^ (static_cast<quint64>(qHash(identity, 0x0b5e)) << 32);
    return AccessibilityElement(std::shared_ptr<const void>(accessible, [](const void* p) { g_object_unref(const_cast<void*>(p)); }), hash);
}

// Clearing the pointer matters as much as freeing it: GLib calls expect a null error on entry, and
// callers here reuse one variable for several calls.
void atspiDrop(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

// A failed call reads as the invalid role, so callers need no error handling of their own.
AtspiRole atspiRoleOf(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) {
        atspiDrop(error);
        return ATSPI_ROLE_INVALID;
    }
    return role;
}

// An element whose state set cannot be had counts as not having the state.
bool atspiHasState(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// Returns a reference the caller must release, or null at the top of the tree or on failure.
AtspiAccessible* atspiParentOf(AtspiAccessible* accessible) {
    GError* error = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, &error);
    atspiDrop(error);
    return parent;
}

// The plain menu role is included, so a menu placed directly in a menu bar is reported as a menu
// bar item by atspiRoleWord.
bool isMenuItemRole(AtspiRole role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM || role == ATSPI_ROLE_MENU;
}

QString atspiRoleWord(AtspiAccessible* accessible) {
    const AtspiRole role = atspiRoleOf(accessible);
    if (role == ATSPI_ROLE_INVALID) return {};
    if (isMenuItemRole(role)) {
        // The role alone does not tell a top-level entry from an entry inside an open menu, so the
        // parent's role decides.
        AtspiAccessible* parent = atspiParentOf(accessible);
        const AtspiRole parentRole = parent ? atspiRoleOf(parent) : ATSPI_ROLE_INVALID;
        if (parent) g_object_unref(parent);
        if (parentRole == ATSPI_ROLE_MENU_BAR) return QStringLiteral("menu bar item");
        return QStringLiteral("menu item");
    }
    if (role == ATSPI_ROLE_POPUP_MENU) return QStringLiteral("popup menu");
    gchar* name = atspi_role_get_name(role);
    const QString word = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return word;
}

// Frees both arguments, whatever the result. The error pointer is a copy, so a caller that goes on
// using its own variable must null it. An empty string is still a value; null text is none.
std::optional<QString> atspiText(gchar* text, GError* error) {
    if (error) {
        g_error_free(error);
        g_free(text);
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

// Searches breadth first for the nearest descendant in the given state. The root itself is never a
// match, and the limit bounds how many elements are queued, since each one costs remote calls.
AtspiAccessible* atspiFindState(AtspiAccessible* root, AtspiStateType state, int limit) {
    std::vector<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(root))};
    AtspiAccessible* found = nullptr;
    for (std::size_t next = 0; next < queue.size() && !found; ++next) {
        AtspiAccessible* current = queue[next];
        if (next > 0 && atspiHasState(current, state)) {
            // The queue's own references are all released at the end, so the result needs one more
            // to outlive them.
            found = static_cast<AtspiAccessible*>(g_object_ref(current));
            break;
        }
        // With the queue full, elements already in it are still tested but no longer expanded.
        if (static_cast<int>(queue.size()) >= limit) continue;
        GError* error = nullptr;
        // On failure libatspi returns -1, so the loop below does not run and the element is
        // treated as childless.
        const gint count = atspi_accessible_get_child_count(current, &error);
        atspiDrop(error);
        for (gint i = 0; i < count && static_cast<int>(queue.size()) < limit; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, &error);
            atspiDrop(error);
            if (child) queue.push_back(child);
        }
    }
    for (AtspiAccessible* entry : queue) g_object_unref(entry);
    return found;
}

// A menu of the application that is on screen now: a popup window of its own, or one opened under a
// menu bar item of one of its windows.
AtspiAccessible* atspiShowingMenu(AtspiAccessible* application) {
    // A popup or menu must be both showing and visible, because closed menus can stay in the tree.
    const auto isShowingMenu = [](AtspiAccessible* element) {
        const AtspiRole role = atspiRoleOf(element);
        return (role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU) && atspiHasState(element, ATSPI_STATE_SHOWING) &&
               atspiHasState(element, ATSPI_STATE_VISIBLE);
    };
    std::vector<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(application))};
    AtspiAccessible* found = nullptr;
    // Here the limit applies to elements visited, not queued: after 400 the search gives up and
    // reports no menu.
    for (std::size_t next = 0; next < queue.size() && next < 400 && !found; ++next) {
        AtspiAccessible* current = queue[next];
        if (next > 0 && isShowingMenu(current)) {
            found = static_cast<AtspiAccessible*>(g_object_ref(current));
            break;
        }
        // Menus hang below windows, menu bars and menu bar items: nothing else is opened.
        if (next > 0) {
            const AtspiRole role = atspiRoleOf(current);
            if (role != ATSPI_ROLE_FRAME && role != ATSPI_ROLE_WINDOW && role != ATSPI_ROLE_DIALOG && role != ATSPI_ROLE_MENU_BAR &&
                role != ATSPI_ROLE_MENU_ITEM && role != ATSPI_ROLE_MENU && role != ATSPI_ROLE_FILLER && role != ATSPI_ROLE_PANEL)
                continue;
            // A container that is not showing is dropped with everything below it, which saves
            // remote calls on hidden windows.
            if (!atspiHasState(current, ATSPI_STATE_SHOWING)) continue;
        }
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(current, &error);
        atspiDrop(error);
        for (gint i = 0; i < count && i < 256; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, &error);
            atspiDrop(error);
            if (child) queue.push_back(child);
        }
    }
    for (AtspiAccessible* entry : queue) g_object_unref(entry);
    return found;
}

// Looks at the application's direct children, at most 64, and returns the first active one with
// its reference; the others are released on the way.
AtspiAccessible* atspiActiveWindow(AtspiAccessible* application) {
    GError* error = nullptr;
    const gint windows = atspi_accessible_get_child_count(application, &error);
    atspiDrop(error);
    for (gint i = 0; i < windows && i < 64; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, &error);
        atspiDrop(error);
        if (!window) continue;
        if (atspiHasState(window, ATSPI_STATE_ACTIVE)) return window;
        g_object_unref(window);
    }
    return nullptr;
}

// Also true when no X display is set, since keys cannot be delivered through X11 in that case
// either.
bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") || qEnvironmentVariableIsEmpty("DISPLAY");
}

// One property call on the accessibility bus's status object; plain messages, no introspection.
QDBusMessage accessibilityStatusCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setArguments(arguments);
    return call;
}

void atspiCloseMenuOf(AtspiAccessible* item) {
    // Choosing an item closes its menu, as a click does; some toolkits leave it open when the item is
    // activated over AT-SPI, so the item that opened the menu is asked to close it.
    AtspiAccessible* menu = atspiParentOf(item);
    if (!menu) return;
    const AtspiRole role = atspiRoleOf(menu);
    // A menu that has already closed is left alone, because invoking ShowMenu on its opener might
    // open it again.
    if ((role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU) && atspiHasState(menu, ATSPI_STATE_SHOWING)) {
        if (AtspiAccessible* opener = atspiParentOf(menu)) {
            // The opener must itself be a menu item; a menu opened from anything else, such as a
            // button, is not touched.
            if (isMenuItemRole(atspiRoleOf(opener))) {
                if (AtspiAction* actions = atspi_accessible_get_action_iface(opener)) {
                    GError* error = nullptr;
                    const gint count = atspi_action_get_n_actions(actions, &error);
                    atspiDrop(error);
                    for (gint i = 0; i < count; ++i) {
                        const std::optional<QString> name = atspiText(atspi_action_get_action_name(actions, i, &error), error);
                        error = nullptr;
                        if (name && name->compare(QLatin1String("ShowMenu"), Qt::CaseInsensitive) == 0) {
                            atspi_action_do_action(actions, i, &error);
                            atspiDrop(error);
                            break;
                        }
                    }
                    g_object_unref(actions);
                }
            }
            g_object_unref(opener);
        }
    }
    g_object_unref(menu);
}

} // namespace

// Holds what must be set up once per automation object. While available is false, methods that
// need libatspi return an empty or failed result.
struct AtSpiAccessibilityAutomation::State {
    std::once_flag started;
    std::thread::id thread;
    GMainContext* context = nullptr;
    bool available = false;

    // FALSE makes the iteration non-blocking, so this handles the events that are ready and
    // returns without waiting for more.
    void pump() const {
        if (context)
            while (g_main_context_iteration(context, FALSE)) {
            }
    }
};

AtSpiAccessibilityAutomation::AtSpiAccessibilityAutomation() : AtSpiAccessibilityAutomation(Options{}) {}

AtSpiAccessibilityAutomation::AtSpiAccessibilityAutomation(Options options) : m_options(options), m_state(std::make_unique<State>()) {}

AtSpiAccessibilityAutomation::~AtSpiAccessibilityAutomation() {
    // libatspi's connection stays for the process; only the context of its own goes.
    if (m_state->context && m_state->available) atspi_set_main_context(nullptr);
    // The reference is dropped after libatspi has been switched back to the default context above;
    // the other way round it could be left with a released context.
    if (m_state->context) g_main_context_unref(m_state->context);
}

// The setup runs once even if it fails: an early return still uses up the flag, so this object
// does not try again. The pump at the end runs on every call.
void AtSpiAccessibilityAutomation::ensureStarted() {
    std::call_once(m_state->started, [this] {
        m_state->thread = std::this_thread::get_id();
        int failed = -1;
        try {
            failed = atspi_init();
        } catch (const SharedLibraryError&) {
            return; // no libatspi on this machine: nothing to automate with
        }
        m_state->available = failed == 0 || failed == 1; // 1: already initialised in this process
        if (!m_state->available) return;
        // The first value limits an ordinary call; the second, twice as long, is the allowance for
        // applications that are still starting.
        atspi_set_timeout(static_cast<gint>(m_options.callTimeLimit.count()), static_cast<gint>(m_options.callTimeLimit.count()) * 2);
        m_state->context = g_main_context_new();
        atspi_set_main_context(m_state->context);
    });
    m_state->pump();
}

// What counts as trust here is the accessibility bus's IsEnabled property, not a permission of
// this process. An error, a time-out or an empty reply reads as false.
bool AtSpiAccessibilityAutomation::isProcessTrusted() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        accessibilityStatusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")}), QDBus::Block,
        static_cast<int>(m_options.callTimeLimit.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // The property reply wraps its value in a D-Bus variant, so it is unwrapped twice before it
    // becomes a bool.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// Switches the IsEnabled property on and ignores the reply; a caller learns whether it worked by
// asking isProcessTrusted afterwards.
void AtSpiAccessibilityAutomation::requestTrust() {
    QDBusConnection::sessionBus().call(accessibilityStatusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                                                                       QVariant::fromValue(QDBusVariant(true))}),
                                       QDBus::Block, static_cast<int>(m_options.callTimeLimit.count()));
}

AccessibilityElement AtSpiAccessibilityAutomation::applicationElement(qint32 processIdentifier, const QStringList& applicationNames,
                                                                      const std::function<bool(qint32)>& isApplicationProcess) {
    return findApplication(processIdentifier, applicationNames, isApplicationProcess, m_options.applicationSearchTime);
}

namespace {

// The parent of a process, read from /proc; 0 when it is gone or cannot be read.
qint32 atspiParentProcess(qint32 processIdentifier) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processIdentifier));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.read(4096);
    // "pid (name) state ppid ...": the name may hold anything, so read after its last parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return 0;
    // Skipping the parenthesis and the space leaves the state first and the parent second: for "42
    // (a b) S 7 1" the fields start with "S" and "7", so the result is 7.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

// Walks up the parent chain, at most 64 steps. Process 1 is refused as an ancestor because nearly
// everything descends from it and would match. A process is not its own descendant.
bool atspiIsDescendant(qint32 processIdentifier, qint32 ancestor) {
    if (processIdentifier <= 1 || ancestor <= 1) return false;
    qint32 current = processIdentifier;
    for (int depth = 0; depth < 64 && current > 1; ++depth) {
        current = atspiParentProcess(current);
        if (current == ancestor) return true;
    }
    return false;
}

} // namespace

// Scans the desktop's applications about every 100 ms until one matches or the time is up, and
// blocks the calling thread meanwhile. An exact process match beats a descendant, and a descendant
// beats a name match. The repeated look gives a freshly started application time to register on
// the bus.
AccessibilityElement AtSpiAccessibilityAutomation::findApplication(qint32 processIdentifier, const QStringList& applicationNames,
                                                                   const std::function<bool(qint32)>& isApplicationProcess,
                                                                   std::chrono::milliseconds searchTime) {
    ensureStarted();
    if (!m_state->available) return {};
    const auto deadline = std::chrono::steady_clock::now() + searchTime;
    for (;;) {
        m_state->pump();
        // Decided before the scan, so even a search time of zero gets one full look, and that look
        // may use the names.
        const bool lastLook = std::chrono::steady_clock::now() >= deadline;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        AtspiAccessible* started = nullptr; // the process itself, or one it started (a launcher's program)
        std::vector<AtspiAccessible*> named;
        GError* error = nullptr;
        const gint count = desktop ? atspi_accessible_get_child_count(desktop, &error) : 0;
        atspiDrop(error);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
            atspiDrop(error);
            if (!application) continue;
            const guint pid = atspi_accessible_get_process_id(application, &error);
            const bool pidKnown = !error;
            atspiDrop(error);
            // The first descendant is kept, but an exact match later in the list replaces it.
            // Looking for 100 with 120, a child of 100, listed first: 120 is held, then released
            // when 100 turns up.
            if (pidKnown && (static_cast<qint32>(pid) == processIdentifier || (!started && atspiIsDescendant(static_cast<qint32>(pid), processIdentifier)))) {
                if (started) g_object_unref(started);
                started = static_cast<AtspiAccessible*>(g_object_ref(application));
                if (static_cast<qint32>(pid) == processIdentifier) {
                    g_object_unref(application);
                    break;
                }
            }
            const std::optional<QString> name = atspiText(atspi_accessible_get_name(application, &error), error);
            error = nullptr;
            // Candidates are only collected here; whether one may be used is decided after the
            // scan. Without a confirming callback or a known process id, a name never counts.
            if (name && applicationNames.contains(*name) && pidKnown && isApplicationProcess && isApplicationProcess(static_cast<qint32>(pid)))
                named.push_back(static_cast<AtspiAccessible*>(g_object_ref(application)));
            g_object_unref(application);
        }
        if (desktop) g_object_unref(desktop);
        // By name only when the process tree found nothing by the end of the search, and only when
        // one application carries the name whose process is confirmed as the application's: any
        // other process may call itself so.
        AtspiAccessible* chosen = started;
        if (!chosen && lastLook && named.size() == 1) chosen = static_cast<AtspiAccessible*>(g_object_ref(named.front()));
        for (AtspiAccessible* application : named) g_object_unref(application);
        if (chosen) {
            // With caching off, later reads ask the application itself, so states and names that
            // change while it is being driven are not stale.
            atspi_accessible_set_cache_mask(chosen, ATSPI_CACHE_NONE);
            return atspiWrap(chosen);
        }
        if (lastLook) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// No value stands for an unknown attribute as well as for a failed read. An empty name is passed
// on as it is, while an empty description or identifier counts as absent.
std::optional<AccessibilityValue> AtSpiAccessibilityAutomation::copyAttribute(const AccessibilityElement& element, const QString& attribute) {
    ensureStarted();
    AtspiAccessible* accessible = atspiOf(element);
    if (!accessible || !m_state->available) return std::nullopt;
    GError* error = nullptr;
    const auto text = [](const std::optional<QString>& value) -> std::optional<AccessibilityValue> {
        if (!value) return std::nullopt;
        return AccessibilityValue{*value};
    };
    if (attribute == QLatin1String("role")) {
        const QString role = atspiRoleWord(accessible);
        if (role.isEmpty()) return std::nullopt;
        return AccessibilityValue{role};
    }
    if (attribute == QLatin1String("name")) return text(atspiText(atspi_accessible_get_name(accessible, &error), error));
    if (attribute == QLatin1String("description")) {
        std::optional<QString> description = atspiText(atspi_accessible_get_description(accessible, &error), error);
        if (description && description->isEmpty()) return std::nullopt;
        return text(description);
    }
    if (attribute == QLatin1String("identifier")) {
        std::optional<QString> identifier = atspiText(atspi_accessible_get_accessible_id(accessible, &error), error);
        if (identifier && identifier->isEmpty()) return std::nullopt;
        return text(identifier);
    }
    if (attribute == QLatin1String("value")) {
        // The value comes from the text interface alone, so an element without one has none here.
        // The end offset -1 means up to the end of the text.
        AtspiText* textInterface = atspi_accessible_get_text_iface(accessible);
        if (!textInterface) return std::nullopt;
        std::optional<QString> value = atspiText(atspi_text_get_text(textInterface, 0, -1, &error), error);
        g_object_unref(textInterface);
        return text(value);
    }
    if (attribute == QLatin1String("children")) {
        // A failed count gives no value, whereas an element without children gives an empty list.
        // Children that cannot be fetched are left out, so positions in the list may differ from
        // those in the application.
        const gint count = atspi_accessible_get_child_count(accessible, &error);
        if (error) {
            atspiDrop(error);
            return std::nullopt;
        }
        std::vector<AccessibilityElement> children;
        for (gint i = 0; i < count && i < 4096; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
            atspiDrop(error);
            if (child) children.push_back(atspiWrap(child));
        }
        return AccessibilityValue{std::move(children)};
    }
    if (attribute == QLatin1String("parent")) {
        AtspiAccessible* parent = atspiParentOf(accessible);
        if (!parent) return std::nullopt;
        return AccessibilityValue{atspiWrap(parent)};
    }
    if (attribute == QLatin1String("focused element")) {
        // An open menu goes before the active window, since it is what the user is dealing with.
        // Within it a selected item is preferred to a focused one, and the menu itself is returned
        // when neither exists.
        if (AtspiAccessible* menu = atspiShowingMenu(accessible)) {
            AtspiAccessible* item = atspiFindState(menu, ATSPI_STATE_SELECTED, 200);
            if (!item) item = atspiFindState(menu, ATSPI_STATE_FOCUSED, 200);
            if (item) {
                g_object_unref(menu);
                return AccessibilityValue{atspiWrap(item)};
            }
            return AccessibilityValue{atspiWrap(menu)};
        }
        AtspiAccessible* window = atspiActiveWindow(accessible);
        if (!window) return std::nullopt;
        // The search skips its root, so the window itself is not reported even if it has the
        // focused state.
        AtspiAccessible* focused = atspiFindState(window, ATSPI_STATE_FOCUSED, 600);
        g_object_unref(window);
        if (!focused) return std::nullopt;
        return AccessibilityValue{atspiWrap(focused)};
    }
    // "help" and "manual accessibility" have no counterpart here.
    return std::nullopt;
}

bool AtSpiAccessibilityAutomation::setAttribute(const AccessibilityElement&, const QString&, const AccessibilityValue&) {
    // Applications under AT-SPI expose their tree whenever the bus is enabled: nothing to switch on.
    return false;
}

namespace {

// A row of a list, tree or table is chosen by selecting it in its container, as a click does:
// its own "Toggle" would unselect a row that is already the current one.
std::optional<bool> atspiSelectInContainer(AtspiAccessible* accessible) {
    // No value means selection does not apply here and the caller should look for an action
    // instead; true means the row is selected.
    const AtspiRole role = atspiRoleOf(accessible);
    if (role != ATSPI_ROLE_LIST_ITEM && role != ATSPI_ROLE_TREE_ITEM && role != ATSPI_ROLE_TABLE_CELL && role != ATSPI_ROLE_PAGE_TAB)
        return std::nullopt;
    // Returning early avoids a second selection call on a row that is already current.
    if (atspiHasState(accessible, ATSPI_STATE_SELECTED)) return true;
    AtspiAccessible* container = atspiParentOf(accessible);
    if (!container) return std::nullopt;
    std::optional<bool> selected;
    if (AtspiSelection* selection = atspi_accessible_get_selection_iface(container)) {
        GError* error = nullptr;
        const gint index = atspi_accessible_get_index_in_parent(accessible, &error);
        if (!error && index >= 0) {
            // The container is asked as well, since its view of the selection may differ from the
            // row's own state. Any error is cleared before the select call reuses the variable.
            if (atspi_selection_is_child_selected(selection, index, &error) && !error) {
                selected = true;
            } else {
                atspiDrop(error);
                selected = atspi_selection_select_child(selection, index, &error) && !error;
            }
        }
        atspiDrop(error);
        g_object_unref(selection);
    }
    g_object_unref(container);
    return selected;
}

} // namespace

// Tries selection in the container first and falls back to the element's named actions when that
// does not apply or does not succeed. Actions other than press and pick are refused.
AccessibilityActionResult AtSpiAccessibilityAutomation::performAction(const AccessibilityElement& element, const QString& action) {
    ensureStarted();
    AtspiAccessible* accessible = atspiOf(element);
    if (!accessible || !m_state->available) return AccessibilityActionResult::failed;
    if (action != QLatin1String("press") && action != QLatin1String("pick")) return AccessibilityActionResult::failed;
    if (std::optional<bool> selected = atspiSelectInContainer(accessible); selected == true) return AccessibilityActionResult::performed;
    AtspiAction* actions = atspi_accessible_get_action_iface(accessible);
    if (!actions) return AccessibilityActionResult::failed;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(actions, &error);
    atspiDrop(error);
    gint chosen = -1;
    int chosenRank = 100;
    // Earlier names win regardless of the order in which the application lists them: with "Toggle"
    // and "Press" on offer, ranks 4 and 0, "Press" is run.
    static const char* const preferred[] = {"press", "click", "activate", "showmenu", "toggle", "pick"};
    for (gint i = 0; i < count; ++i) {
        const std::optional<QString> name = atspiText(atspi_action_get_action_name(actions, i, &error), error);
        error = nullptr;
        if (!name) continue;
        // Folding makes "ShowMenu", "Show Menu" and "show_menu" all match "showmenu".
        const QString folded = name->toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
        for (int rank = 0; rank < static_cast<int>(std::size(preferred)); ++rank)
            if (folded == QLatin1String(preferred[rank]) && rank < chosenRank) {
                chosen = i;
                chosenRank = rank;
            }
    }
    AccessibilityActionResult result = AccessibilityActionResult::failed;
    if (chosen >= 0) {
        const bool done = atspi_action_do_action(actions, chosen, &error);
        // No answer in time: the application is busy with what the action started, typically a
        // modal dialog it runs until the user closes it.
        // (libdbus words its time-out so, untranslated; libatspi passes its text on.)
        if (error) result = error->message && g_str_has_prefix(error->message, "Did not receive a reply") ? AccessibilityActionResult::unanswered
                                                                                                          : AccessibilityActionResult::failed;
        else result = done ? AccessibilityActionResult::performed : AccessibilityActionResult::failed;
        atspiDrop(error);
    }
    g_object_unref(actions);
    // A press leaves menus as they are, because it may be the very step that opens one. An
    // unanswered pick does not close anything either, as the application is still busy.
    if (result == AccessibilityActionResult::performed && action == QLatin1String("pick")) atspiCloseMenuOf(accessible);
    return result;
}

// True means the key was delivered to the given process. On a Wayland session, or without a
// display, it returns false before any attempt and logs nothing.
bool AtSpiAccessibilityAutomation::postKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) {
    if (isWaylandSession()) return false;
    X11KeyDelivery::Press press;
    switch (key) {
    case AccessibilityKeyPress::escape: press.keysym = kKeysymEscape; break;
    case AccessibilityKeyPress::returnKey: press.keysym = kKeysymReturn; break;
    // Sent as Control with comma; the modifier travels with the key in one press description.
    case AccessibilityKeyPress::settingsShortcut:
        press.keysym = kKeysymComma;
        press.modifiers = {kKeysymControlLeft};
        break;
    }
    // Sent only into the application's own focused window: never where the keyboard happens to be.
    X11KeyDelivery keyboard;
    const X11KeyDelivery::Outcome outcome = keyboard.send(processIdentifier, press);
    if (outcome == X11KeyDelivery::Outcome::delivered) return true;
    // Outcomes other than a missing focus or a grabbed keyboard are logged together as
    // unavailable.
    const char* reason = outcome == X11KeyDelivery::Outcome::notFocused        ? "not_focused"
                         : outcome == X11KeyDelivery::Outcome::keyboardGrabbed ? "keyboard_grabbed"
                                                                               : "unavailable";
    Log::event("calling_app_key_not_sent", {{"pid", processIdentifier}, {"reason", QString::fromLatin1(reason)}});
    return false;
}

} // namespace ombrelo
