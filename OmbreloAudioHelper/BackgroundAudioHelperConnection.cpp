/*
 * Calls other than the ping pass through onMain, check m_claimed and m_invalidated on the main
 * thread, and then spawn a controller coroutine that carries the reply with it. The two flags keep
 * this peer's share of the controller's claim count at zero or one: a claim raises it once, and
 * either a release or the end of the connection lowers it once. m_stateLock guards both flags,
 * because the ping and the invalidation touch them without first moving to the main thread.
 */
#include "OmbreloAudioHelper/BackgroundAudioHelperConnection.h"

#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"

namespace ombrelo {

// The life token and the poster are copied here, so later calls can test for the controller and
// post to it without reading its fields from another thread.
BackgroundAudioHelperConnection::BackgroundAudioHelperConnection(BackgroundAudioHelperController& controller)
    : m_controller(&controller), m_alive(controller.lifeToken()), m_post(controller.poster()) {}

void BackgroundAudioHelperConnection::onMain(HelperBoolReply reply, std::function<void(BackgroundAudioHelperController&, HelperBoolReply)> work) {
    if (m_alive.expired()) return reply(false);
    std::weak_ptr<BackgroundAudioHelperConnection> weak = weak_from_this();
    std::weak_ptr<void> controllerAlive = m_alive;
    BackgroundAudioHelperController* controller = m_controller;
    // A controller that goes before the posted work runs takes the work with it; the reply then
    // is never answered, which the application counts as false when its limit passes.
    m_post([weak, controllerAlive, controller, reply, work = std::move(work)] {
        if (weak.expired() || controllerAlive.expired()) return reply(false);
        work(*controller, reply);
    });
}

// Answered on the calling thread, so a true reply shows that the connection is open but not that
// the main thread is making progress.
void BackgroundAudioHelperConnection::ping(HelperBoolReply reply) {
    bool invalidated;
    {
        std::lock_guard lock(m_stateLock);
        invalidated = m_invalidated;
    }
    reply(!invalidated);
}

void BackgroundAudioHelperConnection::applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                                 std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                                 HelperBoolReply reply) {
    auto self = shared_from_this();
    onMain(std::move(reply), [self, physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted](BackgroundAudioHelperController& controller,
                                                                                                    HelperBoolReply reply) {
        {
            std::lock_guard lock(self->m_stateLock);
            // A connection that holds a claim hands its configuration over with its release.
            if (self->m_invalidated || self->m_claimed) return reply(false);
        }
        controller.spawn(QStringLiteral("apply_idle_audio_configuration"),
                         controller.applyIdleAudioConfiguration(physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted, reply));
    });
}

void BackgroundAudioHelperConnection::claimAudioOwnership(HelperBoolReply reply) {
    auto self = shared_from_this();
    onMain(std::move(reply), [self](BackgroundAudioHelperController& controller, HelperBoolReply reply) -> void {
        {
            std::lock_guard lock(self->m_stateLock);
            // After an invalidation no claim is taken, since connectionInvalidated has already run
            // and would not end it.
            if (self->m_invalidated || self->m_claimed) return reply(true); // a repeated claim counts once
            // Set before the coroutine starts, so an invalidation that comes while the claim is
            // suspended still finds it and posts its end.
            self->m_claimed = true;
        }
        // The controller and the reply are parameters, not captures: parameters live in the
        // coroutine frame, while captures would go with this temporary lambda at the first
        // suspension.
        controller.spawn(QStringLiteral("claim"), [](BackgroundAudioHelperController& controller, HelperBoolReply reply) -> QCoro::Task<> {
            bool claimed = false;
            try {
                claimed = co_await controller.claimForMainApp();
            } catch (...) {
                reply(false); // the application hears it now, and the failure is logged
                throw;
            }
            reply(claimed);
        }(controller, std::move(reply)));
    });
}

void BackgroundAudioHelperConnection::releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID,
                                                           std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                           bool appliesIdleConfiguration, HelperBoolReply reply) {
    auto self = shared_from_this();
    onMain(std::move(reply), [self, physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted,
                              appliesIdleConfiguration](BackgroundAudioHelperController& controller, HelperBoolReply reply) -> void {
        {
            std::lock_guard lock(self->m_stateLock);
            // Nothing to release: the configuration that came with it is ignored.
            if (self->m_invalidated || !self->m_claimed) return reply(true);
            // Cleared before the release is spawned, so a connection that ends meanwhile does not
            // lower the controller's count a second time.
            self->m_claimed = false;
        }
        // Left empty, this makes the controller keep whatever configuration it already holds.
        std::optional<BackgroundAudioHelperController::IdleAudioConfiguration> configuration;
        if (appliesIdleConfiguration)
            configuration = BackgroundAudioHelperController::IdleAudioConfiguration{physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted};
        controller.spawn(QStringLiteral("release"), controller.releaseForMainApp(std::move(configuration), std::move(reply)));
    });
}

void BackgroundAudioHelperConnection::connectionInvalidated() {
    bool heldClaim;
    {
        std::lock_guard lock(m_stateLock);
        if (m_invalidated) return;
        m_invalidated = true;
        // Takes the claim and clears it in one step. A peer that claimed and then vanished gives
        // true and one end_claim; a peer whose release already ran gives false and nothing is
        // posted.
        heldClaim = std::exchange(m_claimed, false);
    }
    if (!heldClaim || m_alive.expired()) return;
    std::weak_ptr<void> controllerAlive = m_alive;
    BackgroundAudioHelperController* controller = m_controller;
    m_post([controllerAlive, controller] {
        if (!controllerAlive.expired()) controller->spawn(QStringLiteral("end_claim"), controller->endMainAppClaim());
    });
}

bool BackgroundAudioHelperConnection::isClaimed() const {
    std::lock_guard lock(m_stateLock);
    return m_claimed;
}

bool BackgroundAudioHelperConnection::isInvalidated() const {
    std::lock_guard lock(m_stateLock);
    return m_invalidated;
}

} // namespace ombrelo
