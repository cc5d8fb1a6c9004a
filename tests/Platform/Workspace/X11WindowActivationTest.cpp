#include "Platform/Workspace/DesktopWorkspace.h"
#include "Platform/Workspace/X11AllDesktops.h"
#include "Platform/Workspace/X11FullScreenWatch.h"
#include "Platform/Workspace/X11WindowActivation.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace ombrelo {
namespace {

// An X server of the test's own, with no window manager.
class ActivationTestXServer {
public:
    ActivationTestXServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
        test::endsWithThisProcess(m_process);
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray output;
        test::waitUntil(
            [&] {
                output += m_process.readAllStandardOutput();
                return output.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(20));
        const QString number = QString::fromLatin1(output).trimmed();
        if (!number.isEmpty() && QRegularExpression(QStringLiteral("^\\d+$")).match(number).hasMatch()) m_display = QLatin1Char(':') + number;
    }
    ~ActivationTestXServer() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QString& display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// Another program on that server: its own connection and top-level windows that name a process and a class.
class ActivationTestClient {
public:
    explicit ActivationTestClient(const QString& display) {
        const QByteArray name = display.toLocal8Bit();
        c = xcb_connect(name.constData(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~ActivationTestClient() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<quint16>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    struct Window {
        quint32 pid = 0;
        QByteArray windowClass = QByteArray("call\0Call", 9);
        bool mapped = true;
        bool overrideRedirect = false;
    };

    xcb_window_t create(const Window& spec) {
        const xcb_window_t window = xcb_generate_id(c);
        const quint32 overrideRedirect = spec.overrideRedirect ? 1 : 0;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 10, 10, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (spec.pid) xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &spec.pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<quint32>(spec.windowClass.size()),
                            spec.windowClass.constData());
        if (spec.mapped) xcb_map_window(c, window);
        sync();
        return window;
    }

    void setProperty(xcb_window_t window, const char* property, xcb_atom_t type, std::vector<quint32> values) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32, static_cast<quint32>(values.size()), values.data());
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_window_t focus() {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t focused = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focused;
    }

    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }

    // The root's children, lowest first.
    std::vector<xcb_window_t> stack() {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        std::vector<xcb_window_t> children(xcb_query_tree_children(reply), xcb_query_tree_children(reply) + xcb_query_tree_children_length(reply));
        std::free(reply);
        return children;
    }
    bool isAbove(xcb_window_t upper, xcb_window_t lower) {
        const std::vector<xcb_window_t> order = stack();
        return std::find(order.begin(), order.end(), upper) > std::find(order.begin(), order.end(), lower);
    }

    xcb_connection_t* c;
    xcb_window_t root;
};

class X11WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.display().isEmpty()) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
        client = std::make_unique<ActivationTestClient>(server.display());
    }
    ActivationTestXServer server;
    std::unique_ptr<ActivationTestClient> client;
};

using Outcome = X11WindowActivation::Outcome;

TEST_F(X11WindowActivationTest, WithoutAWindowManagerTheProgramsShownWindowsAreRaisedAndFocused) {
    const xcb_window_t mainWindow = client->create({.pid = 1001});
    const xcb_window_t other = client->create({.pid = 2002});
    const xcb_window_t closedDialog = client->create({.pid = 1001, .mapped = false});
    client->create({.pid = 1001, .overrideRedirect = true}); // a menu of its own
    ASSERT_TRUE(client->isAbove(other, mainWindow));

    X11WindowActivation activation(server.display());
    ASSERT_TRUE(activation.isConnected());
    EXPECT_FALSE(activation.hasWindowManager());
    EXPECT_EQ(activation.windowsOf(1001), std::vector<quint32>{mainWindow});
    EXPECT_EQ(activation.activate(1001), Outcome::raisedAndFocused);
    client->sync();
    EXPECT_EQ(client->focus(), mainWindow);
    EXPECT_TRUE(client->isAbove(mainWindow, other));
    EXPECT_FALSE(client->viewable(closedDialog)) << "a window the program hid stays hidden";

    // A window iconified by a manager that has ended comes back; a program without windows is told apart.
    const xcb_window_t iconified = client->create({.pid = 3003, .mapped = false});
    client->setProperty(iconified, "WM_STATE", client->atom("WM_STATE"), {3, 0});
    EXPECT_EQ(activation.activate(3003), Outcome::raisedAndFocused);
    client->sync();
    EXPECT_TRUE(client->viewable(iconified));
    EXPECT_EQ(client->focus(), iconified);
    EXPECT_EQ(activation.activate(4004), Outcome::noWindow);
    EXPECT_EQ(activation.activate(0), Outcome::noWindow);
}

TEST_F(X11WindowActivationTest, ASandboxedProgramsWindowIsFoundByItsClassAndItsOwnProcessWins) {
    // Inside its sandbox the program is process 2; outside it is 5005.
    const xcb_window_t sandboxed = client->create({.pid = 2, .windowClass = QByteArray("org.example.Call\0Org.example.Call", 33)});
    X11WindowActivation activation(server.display());
    EXPECT_EQ(activation.activate(5005), Outcome::noWindow);
    EXPECT_EQ(activation.activate(5005, {QStringLiteral("org.example.call"), QString()}), Outcome::raisedAndFocused);
    client->sync();
    EXPECT_EQ(client->focus(), sandboxed);

    const xcb_window_t own = client->create({.pid = 5005, .windowClass = QByteArray("other\0Other", 11)});
    EXPECT_EQ(activation.windowsOf(5005, {QStringLiteral("org.example.call")}), std::vector<quint32>{own});
}

TEST_F(X11WindowActivationTest, AWindowManagerIsAskedToActivateAsForTheUsersClick) {
    const xcb_window_t mainWindow = client->create({.pid = 1001});
    const xcb_window_t minimised = client->create({.pid = 1001});
    const xcb_window_t other = client->create({.pid = 2002});
    const xcb_window_t focusedBefore = client->focus();

    // A manager of the test's own: its check window, what it supports, the clients it manages, and
    // the root's redirection, through which requests reach it.
    ActivationTestClient manager(server.display());
    const xcb_window_t check = xcb_generate_id(manager.c);
    xcb_create_window(manager.c, XCB_COPY_FROM_PARENT, check, manager.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    X11WindowActivation activation(server.display());
    manager.setProperty(manager.root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
    EXPECT_FALSE(activation.hasWindowManager()) << "a check window that does not name itself is left from a manager that ended";
    manager.setProperty(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check});
    manager.setProperty(manager.root, "_NET_SUPPORTED", XCB_ATOM_ATOM, {manager.atom("_NET_CLIENT_LIST")});
    EXPECT_FALSE(activation.hasWindowManager()) << "a manager that does not activate on request";
    manager.setProperty(manager.root, "_NET_SUPPORTED", XCB_ATOM_ATOM, {manager.atom("_NET_CLIENT_LIST"), manager.atom("_NET_ACTIVE_WINDOW")});
    manager.setProperty(manager.root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {mainWindow, minimised, other});
    manager.setProperty(minimised, "_NET_WM_STATE", XCB_ATOM_ATOM, {manager.atom("_NET_WM_STATE_HIDDEN")});
    const quint32 redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    ASSERT_EQ(xcb_request_check(manager.c, xcb_change_window_attributes_checked(manager.c, manager.root, XCB_CW_EVENT_MASK, &redirect)), nullptr);
    ASSERT_TRUE(activation.hasWindowManager());

    EXPECT_EQ(activation.activate(1001), Outcome::requestedFromWindowManager);
    std::vector<xcb_client_message_event_t> requests;
    const xcb_atom_t activeWindow = manager.atom("_NET_ACTIVE_WINDOW");
    test::waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(manager.c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    if (message->type == activeWindow) requests.push_back(*message);
                }
                std::free(event);
            }
            return !requests.empty();
        },
        std::chrono::seconds(5));
    ASSERT_EQ(requests.size(), 1u) << "the minimised window is left where the user put it";
    EXPECT_EQ(requests.front().window, mainWindow);
    EXPECT_EQ(requests.front().format, 32);
    EXPECT_EQ(requests.front().data.data32[0], 2u) << "asked as a pager asks, for the user";
    EXPECT_NE(requests.front().data.data32[1], 0u) << "with the server's time";
    EXPECT_EQ(client->focus(), focusedBefore) << "the manager decides; nothing was focused behind its back";

    // Only minimised windows: the top one is asked back.
    manager.setProperty(mainWindow, "_NET_WM_STATE", XCB_ATOM_ATOM, {manager.atom("_NET_WM_STATE_HIDDEN")});
    requests.clear();
    EXPECT_EQ(activation.activate(1001), Outcome::requestedFromWindowManager);
    test::waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(manager.c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) requests.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
                std::free(event);
            }
            return !requests.empty();
        },
        std::chrono::seconds(5));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().window, minimised);

    // The workspace asks through an activation that closes its connection at once: every request
    // still reaches the manager (the server drops what a closed connection left unhandled).
    constexpr std::size_t kAsked = 50;
    for (std::size_t i = 0; i < kAsked; ++i) EXPECT_EQ(X11WindowActivation(server.display()).activate(1001), Outcome::requestedFromWindowManager);
    requests.clear();
    test::waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(manager.c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) requests.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
                std::free(event);
            }
            return requests.size() >= kAsked;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(requests.size(), kAsked);
}

// The captions panel's placement: a window about to be shown carries "all desktops" and the sticky
// state itself (a state already there stays), and for a shown one the manager is asked for both.
TEST_F(X11WindowActivationTest, AWindowIsPutOnEveryDesktopItselfAndThroughTheManager) {
    const xcb_window_t unmapped = client->create({.pid = 1001, .mapped = false});
    client->setProperty(unmapped, "_NET_WM_STATE", XCB_ATOM_ATOM, {client->atom("_NET_WM_STATE_ABOVE")});
    ASSERT_TRUE(X11AllDesktops::place(unmapped, server.display()));
    const std::optional<X11AllDesktops::Placement> placed = X11AllDesktops::read(unmapped, server.display());
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->desktop, 0xFFFFFFFFu);
    EXPECT_TRUE(placed->isSticky);
    xcb_get_property_reply_t* states = xcb_get_property_reply(
        client->c, xcb_get_property(client->c, 0, unmapped, client->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 16), nullptr);
    ASSERT_NE(states, nullptr);
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(states));
    const std::vector<xcb_atom_t> held(atoms, atoms + xcb_get_property_value_length(states) / 4);
    std::free(states);
    EXPECT_NE(std::find(held.begin(), held.end(), client->atom("_NET_WM_STATE_ABOVE")), held.end());

    ActivationTestClient manager(server.display());
    const quint32 redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    ASSERT_EQ(xcb_request_check(manager.c, xcb_change_window_attributes_checked(manager.c, manager.root, XCB_CW_EVENT_MASK, &redirect)), nullptr);
    const xcb_window_t shown = client->create({.pid = 1001});
    ASSERT_TRUE(X11AllDesktops::place(shown, server.display()));
    std::vector<xcb_client_message_event_t> requests;
    test::waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(manager.c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) requests.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
                std::free(event);
            }
            return requests.size() >= 2;
        },
        std::chrono::seconds(5));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].window, shown);
    EXPECT_EQ(requests[0].type, manager.atom("_NET_WM_DESKTOP"));
    EXPECT_EQ(requests[0].data.data32[0], 0xFFFFFFFFu);
    EXPECT_EQ(requests[1].type, manager.atom("_NET_WM_STATE"));
    EXPECT_EQ(requests[1].data.data32[0], 1u) << "add";
    EXPECT_EQ(requests[1].data.data32[1], manager.atom("_NET_WM_STATE_STICKY"));
}

TEST_F(X11WindowActivationTest, TheDesktopWorkspaceRaisesARunningProgramOnItsDisplayOnly) {
    const xcb_window_t mainWindow = client->create({.pid = 6006});
    client->create({.pid = 7007});
    DesktopWorkspace::Locations locations = DesktopWorkspace::systemLocations();
    locations.display = server.display();
    EXPECT_TRUE(DesktopWorkspace(locations).activateApplication(6006, {}));
    client->sync();
    EXPECT_EQ(client->focus(), mainWindow);

    test::LogCapture log;
    EXPECT_FALSE(DesktopWorkspace(locations).activateApplication(8008, {}));
    locations.display.clear(); // a Wayland session: nothing to raise through
    EXPECT_FALSE(DesktopWorkspace(locations).activateApplication(6006, {}));
    EXPECT_TRUE(log.contains(QStringLiteral("event=application_not_activated pid=8008 reason=no_window"))) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("event=application_not_activated pid=6006 reason=no_x_display")));
}

// The test plays the window manager: it lists a client, marks it full screen, hides it, moves it to
// another desktop and restacks, as managers write these properties; the watch follows each.
TEST_F(X11WindowActivationTest, AFullScreenWindowOnTheDesktopShownIsHeardOf) {
    const xcb_window_t call = client->create({.pid = 4004});
    const xcb_window_t other = client->create({.pid = 5005});
    const xcb_atom_t fullScreen = client->atom("_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t hidden = client->atom("_NET_WM_STATE_HIDDEN");
    client->setProperty(client->root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {0});
    for (const xcb_window_t window : {call, other}) client->setProperty(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {0});
    client->setProperty(client->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {call, other});

    X11FullScreenWatch watch(server.display());
    ASSERT_TRUE(watch.isWatching());
    EXPECT_FALSE(watch.showsFullScreenWindow());
    int restacks = 0;
    QObject::connect(&watch, &X11FullScreenWatch::restacked, &watch, [&] { ++restacks; });
    const auto heard = [&](bool shown) { return test::waitUntil([&] { return watch.showsFullScreenWindow() == shown; }, std::chrono::seconds(10)); };

    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    for (const Step& step : std::vector<Step>{
             {"full screen", [&] { client->setProperty(call, "_NET_WM_STATE", XCB_ATOM_ATOM, {fullScreen}); }, true},
             {"minimised", [&] { client->setProperty(call, "_NET_WM_STATE", XCB_ATOM_ATOM, {fullScreen, hidden}); }, false},
             {"shown again", [&] { client->setProperty(call, "_NET_WM_STATE", XCB_ATOM_ATOM, {fullScreen}); }, true},
             {"on another desktop", [&] { client->setProperty(call, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {1}); }, false},
             {"that desktop shown", [&] { client->setProperty(client->root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {1}); }, true},
             {"closed", [&] { client->setProperty(client->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {other}); }, false},
             {"another one full screen on every desktop", [&] {
                  client->setProperty(other, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {0xFFFFFFFF});
                  client->setProperty(other, "_NET_WM_STATE", XCB_ATOM_ATOM, {fullScreen});
              }, true}}) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(heard(step.shown));
    }
    client->setProperty(client->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {call, other});
    EXPECT_TRUE(test::waitUntil([&] { return restacks > 0; }, std::chrono::seconds(10)));
}

} // namespace
} // namespace ombrelo
