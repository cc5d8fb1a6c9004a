#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// Decides whether an outcome may be kept: it fits its session and limits, and every item is backed by
// evidence that really occurs in the transcript. Throws the first WorkOutcomeValidationError found.
namespace WorkOutcomeValidator {

void validate(const WorkOutcomeBundle& bundle, const std::vector<ConversationTranscriptEntry>& transcript,
              const std::optional<QUuid>& expectedSessionID, const std::optional<qint64>& expectedTranscriptRevision,
              const std::optional<QString>& expectedOutputLocale);

} // namespace WorkOutcomeValidator

} // namespace ombrelo
