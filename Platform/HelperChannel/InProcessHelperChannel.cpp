/*
 * Joins an application end and a helper end within one process, with the turn-by-turn delivery of
 * a socket. connect returns the application's end at once and queues the accept step; requests
 * sent earlier wait in the link and are queued after acceptance. Queued work runs from the event
 * loop of the thread that made the channel, so nothing is delivered while that loop stands still.
 * The mutex guards the fields of State; those of Link have no lock and belong to that thread.
 */
#include "Platform/HelperChannel/InProcessHelperChannel.h"

#include <QObject>
#include <atomic>
#include <map>
#include <mutex>
#include <unistd.h>

namespace ombrelo {

namespace {

struct Link;

} // namespace

struct InProcessHelperChannel::State {
    mutable std::mutex mutex;
    // Until setPeer is called, the helper sees this process and its user as the peer.
    HelperPeer peer{::getuid(), ::getpid()};
    bool reachable = true;
    bool listening = false;
    bool invalidated = false;
    AcceptHandler accept;
    // Weak, so the list does not keep a connection alive; expired entries are skipped until
    // breakConnections clears them.
    std::vector<std::weak_ptr<Link>> links;
    int attempts = 0;
    std::vector<QJsonObject> requests;
    // Qt discards calls still queued for an object when it is destroyed, so pending work goes away
    // with the state.
    QObject context; // the thread that made the channel delivers everything

    template <typename F>
    void post(F work) {
        QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
    }
};

namespace {

// One connection: the application's end and the helper's end share it.
struct Link {
    struct Pending {
        HelperBoolReply reply;
        HelperChannelConnection::FailureHandler failure;
    };

    std::weak_ptr<InProcessHelperChannel::State> state;
    bool accepted = false;
    bool ended = false;
    bool clientInvalidated = false; // the application dropped it; the helper learns on its turn
    qint64 nextId = 0;
    std::map<qint64, Pending> pending;
    std::vector<std::pair<qint64, QJsonObject>> waiting; // sent before the helper accepted
    std::function<void()> clientEnd;
    HelperChannelPeerConnection::RequestHandler serverRequests;
    std::function<void()> serverEnd;

    // The request is recorded before a handler is looked for, so requests() also lists those
    // answered false for want of one. `self` owns this link and supplies the weak pointer for the
    // reply.
    void deliver(const std::shared_ptr<Link>& self, qint64 id, const QJsonObject& request) {
        auto channel = state.lock();
        if (!channel || ended) return;
        {
            std::lock_guard lock(channel->mutex);
            channel->requests.push_back(request);
        }
        std::weak_ptr<Link> weak = self;
        // May be called from another thread and more than once: copies share the flag, and only
        // the first call gets through. The answer is queued, so the application's handler does not
        // run inside the helper's call. The weak pointers let the helper keep a reply beyond the
        // life of the connection.
        HelperBoolReply reply = [weak, channel = std::weak_ptr(channel), id, answered = std::make_shared<std::atomic<bool>>(false)](bool value) {
            if (answered->exchange(true)) return;
            auto owner = channel.lock();
            if (!owner) return;
            owner->post([weak, id, value] {
                auto link = weak.lock();
                if (!link || link->ended) return;
                auto it = link->pending.find(id);
                if (it == link->pending.end()) return;
                // Taken out of the map before the call, because the handler may send again or end
                // the link.
                auto call = std::move(it->second);
                link->pending.erase(it);
                if (call.reply) call.reply(value);
            });
        };
        if (serverRequests) serverRequests(request, std::move(reply));
        else reply(false);
    }

    // Ends both sides. `notifyClient`: the application's end handler runs (not after invalidate()).
    void end(bool notifyClient) {
        if (ended) return;
        // Set before any handler runs, so a handler that ends the link again returns at once.
        ended = true;
        // The map is emptied first, so handlers that reach the link do not disturb this loop.
        auto calls = std::exchange(pending, {});
        for (auto& [id, call] : calls)
            if (call.failure) call.failure(QStringLiteral("the connection has ended"));
        auto client = std::exchange(clientEnd, nullptr);
        auto server = std::exchange(serverEnd, nullptr);
        if (notifyClient && client) client();
        // A helper that refused the connection hears nothing of its end.
        if (accepted && server) server();
        serverRequests = nullptr; // after the end handler, which may still need what it holds
    }
};

class ClientEnd final : public HelperChannelConnection {
public:
    explicit ClientEnd(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    // Dropping the last reference ends the connection as invalidate() does; after an earlier end
    // it does nothing.
    ~ClientEnd() override { invalidate(); }

    void send(const QJsonObject& request, HelperBoolReply reply, FailureHandler failure) override {
        auto channel = m_link->state.lock();
        if (!channel) return;
        if (m_link->ended || m_link->clientInvalidated) {
            // Queued so that the failure handler does not run before send returns.
            channel->post([failure] { if (failure) failure(QStringLiteral("the connection has ended")); });
            return;
        }
        const qint64 id = ++m_link->nextId;
        // Registered before delivery, since the reply finds its call by this id. Ids start at 1.
        m_link->pending.emplace(id, Link::Pending{std::move(reply), std::move(failure)});
        if (!m_link->accepted) {
            m_link->waiting.emplace_back(id, request);
            return;
        }
        channel->post([link = m_link, id, request] { link->deliver(link, id, request); });
    }

    void setEndHandler(std::function<void()> handler) override { m_link->clientEnd = std::move(handler); }

    // Clears the end handler, so the application hears only the failures of its open calls.
    // Requests already queued still reach the helper, as they come before the end in the queue.
    // With two calls open, the helper's end handler runs first and both failures follow.
    void invalidate() override {
        if (m_link->ended || m_link->clientInvalidated) return;
        auto channel = m_link->state.lock();
        m_link->clientEnd = nullptr;
        m_link->clientInvalidated = true;
        auto calls = std::exchange(m_link->pending, {});
        // The helper learns of it on its own turn, as over a socket.
        if (channel) channel->post([link = m_link] { link->end(false); });
        else m_link->end(false);
        if (channel)
            channel->post([calls = std::move(calls)]() mutable {
                for (auto& [id, call] : calls)
                    if (call.failure) call.failure(QStringLiteral("the connection was invalidated"));
            });
    }

private:
    std::shared_ptr<Link> m_link;
};

class ServerEnd final : public HelperChannelPeerConnection {
public:
    explicit ServerEnd(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    void setRequestHandler(RequestHandler handler) override { m_link->serverRequests = std::move(handler); }
    void setEndHandler(std::function<void()> handler) override { m_link->serverEnd = std::move(handler); }
    // Nothing to start: requests flow once the accept handler returns true, so it should set the
    // request handler before that.
    void resume() override {}

private:
    std::shared_ptr<Link> m_link;
};

} // namespace

InProcessHelperChannel::InProcessHelperChannel() : m_state(std::make_shared<State>()) {}

InProcessHelperChannel::~InProcessHelperChannel() { breakConnections(); }

void InProcessHelperChannel::setPeer(HelperPeer peer) {
    std::lock_guard lock(m_state->mutex);
    m_state->peer = std::move(peer);
}

void InProcessHelperChannel::setReachable(bool reachable) {
    std::lock_guard lock(m_state->mutex);
    m_state->reachable = reachable;
}

// Links are collected under the lock but ended outside it, because their handlers may call the
// channel again. Unlike an invalidate from the application, this runs the handlers directly,
// before it returns.
void InProcessHelperChannel::breakConnections() {
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& weak : m_state->links)
            if (auto link = weak.lock()) links.push_back(link);
        m_state->links.clear();
    }
    for (auto& link : links) link->end(true);
}

// A connection the application has invalidated still counts until its queued end has run.
int InProcessHelperChannel::openConnectionCount() const {
    std::lock_guard lock(m_state->mutex);
    int count = 0;
    for (const auto& weak : m_state->links)
        if (auto link = weak.lock(); link && !link->ended && link->accepted) ++count;
    return count;
}

int InProcessHelperChannel::connectAttempts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->attempts;
}

std::vector<QJsonObject> InProcessHelperChannel::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::shared_ptr<HelperChannelConnection> InProcessHelperChannel::connect() {
    auto link = std::make_shared<Link>();
    link->state = m_state;
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->attempts;
        m_state->links.push_back(link);
    }
    // Holds the state weakly, as a strong pointer in the state's own queue would keep it alive.
    m_state->post([state = std::weak_ptr(m_state), link] {
        auto channel = state.lock();
        if (!channel || link->ended) return;
        HelperPeer peer;
        AcceptHandler accept;
        bool open = false;
        {
            std::lock_guard lock(channel->mutex);
            peer = channel->peer;
            accept = channel->accept;
            // Judged on this turn, not in connect(): setReachable(false) called right after
            // connect() still refuses the connection.
            open = channel->reachable && channel->listening && !channel->invalidated;
        }
        auto server = std::make_shared<ServerEnd>(link);
        // Called without the lock, so the accept handler can use the channel's own methods.
        if (!open || !accept || !accept(peer, server)) {
            link->end(true);
            return;
        }
        link->accepted = true;
        // Queued in the order they were sent; a request sent from now on lines up behind them.
        for (auto& [id, request] : std::exchange(link->waiting, {}))
            channel->post([link, id = id, request = request] { link->deliver(link, id, request); });
    });
    return std::make_shared<ClientEnd>(link);
}

void InProcessHelperChannel::setAcceptHandler(AcceptHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->accept = std::move(handler);
}

bool InProcessHelperChannel::resume() {
    std::lock_guard lock(m_state->mutex);
    // Invalidation is final; listening cannot be started again afterwards.
    if (m_state->invalidated) return false;
    m_state->listening = true;
    return true;
}

void InProcessHelperChannel::invalidate() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->invalidated = true;
        m_state->listening = false;
    }
    // Must stay outside the block above, since it locks the same non-recursive mutex.
    breakConnections();
}

} // namespace ombrelo
