#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

namespace ombrelo {

// Placeholder of the evidence sheet: the transcript entry an outcome item rests on.
class OutcomeEvidenceSheet final : public PlaceholderSurface {
    Q_OBJECT
public:
    OutcomeEvidenceSheet(ConversationTranscriptEntry entry, const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
