/*
 * Pins the contract around the background audio helper: the shared key and notification strings,
 * the choice of a registration action, the mapping of raw statuses, and the rule for running
 * outgoing audio. The policies are called as plain functions of their arguments, so no helper is
 * started and no settings are read. A raw status becomes a state first, and that state together
 * with the token match then selects the action.
 */
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using State = BackgroundAudioHelperRegistrationState;
using Action = BackgroundAudioHelperRegistrationAction;

// The literals are repeated on purpose: comparing a constant with itself would not notice a
// changed key.
TEST(BackgroundAudioHelperIPC, SharedNames) {
    EXPECT_STREQ(BackgroundAudioHelperIPC::sharedDefaultsSuiteName, "dev.ombrelo.app");
    EXPECT_STREQ(BackgroundAudioHelperIPC::physicalInputDeviceUIDKey, "Ombrelo.options.physicalInputDeviceUID");
    EXPECT_STREQ(BackgroundAudioHelperIPC::physicalOutputDeviceUIDKey, "Ombrelo.options.physicalOutputDeviceUID");
    EXPECT_STREQ(BackgroundAudioHelperIPC::outgoingMutedKey, "Ombrelo.options.isOutgoingMuted");
    EXPECT_STREQ(BackgroundAudioHelperIPC::idleConfigurationDidChangeNotification,
                 "dev.ombrelo.audio-helper.idle-configuration-changed");
}

// The token match matters only for the enabled and approval-pending states, where a mismatch leads
// to reregister. The unregistered and not-found states register either way, and the unknown
// statuses 7 and -1 fail.
TEST(BackgroundAudioHelperRegistrationPolicy, WholeTable) {
    struct Case {
        State state;
        bool tokenMatches;
        Action action;
    };
    const Case cases[] = {
        {State::notRegistered(), true, Action::registerAgent},  {State::notRegistered(), false, Action::registerAgent},
        {State::enabled(), true, Action::ready},                {State::enabled(), false, Action::reregister},
        {State::requiresApproval(), true, Action::requiresApproval}, {State::requiresApproval(), false, Action::reregister},
        {State::notFound(), true, Action::registerAgent},       {State::notFound(), false, Action::registerAgent},
        {State::fromStatus(7), true, Action::fail},             {State::fromStatus(-1), false, Action::fail},
    };
    for (const auto& c : cases) EXPECT_EQ(BackgroundAudioHelperRegistrationPolicy::action(c.state, c.tokenMatches), c.action);
}

TEST(BackgroundAudioHelperRegistrationState, StatusesMapToNamedCasesOrUnknown) {
    EXPECT_EQ(State::fromStatus(0), State::notRegistered());
    EXPECT_EQ(State::fromStatus(1), State::enabled());
    EXPECT_EQ(State::fromStatus(2), State::requiresApproval());
    EXPECT_EQ(State::fromStatus(3), State::notFound());
    // An unlisted status keeps its number, so unknown 7 and unknown 8 remain different states.
    EXPECT_EQ(State::fromStatus(7), State::unknown(7));
    EXPECT_EQ(State::fromStatus(7).unknownValue(), 7);
    EXPECT_FALSE(State::unknown(7) == State::unknown(8));
}

// The first argument says the microphone is busy, the second that outgoing audio is muted. Both
// are bools, so a swap would compile; the (true, false) and (false, true) rows catch it.
TEST(BackgroundAudioHelperRoutingPolicy, OutgoingRunsOnlyForAnUnmutedBusyMicrophone) {
    EXPECT_TRUE(BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(true, false));
    EXPECT_FALSE(BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(true, true));
    EXPECT_FALSE(BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(false, false));
    EXPECT_FALSE(BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(false, true));
}
