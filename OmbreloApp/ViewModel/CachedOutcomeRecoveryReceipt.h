#pragma once

#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"

#include <QUuid>
#include <map>
#include <optional>

namespace ombrelo {

// What is known of the pending receipt stored in one unfinished output.
struct CachedOutcomeRecoveryReceipt {
    enum class State {
        parsed,  // decoded and validated: `receipt` holds it
        legacy,  // the output has no structured data, so there is no receipt to read
        loading, // structured data not decoded yet
        invalid, // decoding or validation failed
    };

    State state = State::loading;
    std::optional<ValidatedPendingOutcomeGenerationReceipt> receipt;

    static CachedOutcomeRecoveryReceipt parsed(ValidatedPendingOutcomeGenerationReceipt value) { return {State::parsed, std::move(value)}; }
    static CachedOutcomeRecoveryReceipt of(State state) { return {state, std::nullopt}; }

    friend bool operator==(const CachedOutcomeRecoveryReceipt&, const CachedOutcomeRecoveryReceipt&) = default;
};

// By artifact id.
using OutcomeRecoveryReceiptCache = std::map<QUuid, CachedOutcomeRecoveryReceipt>;
using OutcomeRecoveryReceiptSeeds = std::map<QUuid, ValidatedPendingOutcomeGenerationReceipt>;

} // namespace ombrelo
