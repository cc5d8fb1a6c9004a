#pragma once

#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"

#include <QByteArray>
#include <QUuid>

namespace ombrelo {

// The answer of a create or recovery read.
struct CreateOutcomeResponse {
    QUuid requestID;
    bool replayed = false; // read, never acted on
    WorkOutcomeBundle outcome;

    friend bool operator==(const CreateOutcomeResponse&, const CreateOutcomeResponse&) = default;
};

struct AcknowledgeOutcomeResponse {
    QUuid requestID;
    bool acknowledged = false;

    friend bool operator==(const AcknowledgeOutcomeResponse&, const AcknowledgeOutcomeResponse&) = default;
};

class CreateOutcomeResponseContractCodec {
public:
    // Bodies above the largest legal outcome and its envelope are refused before parsing.
    static constexpr qsizetype maximumBodyByteCount = WorkOutcomeContractCodec::maximumDocumentByteCount + 4096;

    static CreateOutcomeResponse decode(const QByteArray& body);
};

class AcknowledgeOutcomeResponseContractCodec {
public:
    static constexpr qsizetype maximumBodyByteCount = 64 * 1024;

    static AcknowledgeOutcomeResponse decode(const QByteArray& body);
};

} // namespace ombrelo
