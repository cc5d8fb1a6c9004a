// The outcome API: created once per request id, readable until acknowledged.
#include "tools/dev-backend/DevBackend.h"
#include "tools/dev-backend/DevBackendReplies.h"

#include <QDate>
#include <QJsonArray>
#include <QUuid>
#include <vector>

namespace ombrelo::devbackend {

namespace {

// Name space for the version 5 UUIDs below. Such a UUID is computed from the name space and a
// name, so the same request id gives the same outcome and item ids in every run; changing this
// value changes all of them.
const QUuid kOutcomeNamespace = QUuid::fromString(QStringLiteral("5B8C0E0A-6C1D-4C9A-9B57-0D2E5E7F4A11"));

// Candidates quoted from the conversation itself, so a review has something to confirm: a decision
// on the first turn with text and an action on the last one, due a week after the request.
struct OutcomeCandidates {
    QJsonArray decisions;
    QJsonArray actions;
};

// Works on the entries that pass the filter, in transcript order. With none left both arrays stay
// empty; with just one, the decision and the action quote the same turn.
OutcomeCandidates outcomeCandidatesFrom(const QJsonArray& transcript, const QString& key) {
    std::vector<QJsonObject> turns;
    for (const QJsonValue& value : transcript) {
        const QJsonObject turn = value.toObject();
        // The id becomes the evidence's transcript_entry_id, so an entry without a usable UUID
        // can't be quoted. A value that isn't an object turns into an empty one and drops out here
        // too.
        if (QUuid::fromString(turn.value(QStringLiteral("id")).toString()).isNull()) continue;
        if (turn.value(QStringLiteral("text")).toString().trimmed().isEmpty()) continue;
        turns.push_back(turn);
    }
    OutcomeCandidates out;
    if (turns.empty()) return out;
    const auto evidence = [](const QJsonObject& turn) {
        // Trimmed twice: the cut at 200 characters can land just after a space, which would
        // otherwise end the excerpt.
        const QString excerpt = turn.value(QStringLiteral("text")).toString().trimmed().left(200).trimmed();
        return QJsonArray{QJsonObject{{QStringLiteral("transcript_entry_id"), turn.value(QStringLiteral("id"))},
                                      {QStringLiteral("speaker"), turn.value(QStringLiteral("speaker"))},
                                      {QStringLiteral("started_at"), turn.value(QStringLiteral("started_at"))},
                                      {QStringLiteral("ended_at"), turn.value(QStringLiteral("ended_at"))},
                                      {QStringLiteral("excerpt"), excerpt}}};
    };
    // The suffix keeps the ids of one request apart: the names hashed are "<key>/decision" and
    // "<key>/action", while the outcome itself uses the bare key. A second item of the same kind
    // would need a suffix of its own.
    const auto itemID = [&key](const char* kind) {
        return QUuid::createUuidV5(kOutcomeNamespace, key + u'/' + QLatin1String(kind)).toString(QUuid::WithoutBraces).toUpper();
    };
    const QString first = turns.front().value(QStringLiteral("text")).toString().trimmed().left(200);
    const QString last = turns.back().value(QStringLiteral("text")).toString().trimmed().left(200);
    out.decisions.append(QJsonObject{{QStringLiteral("id"), itemID("decision")},
                                     {QStringLiteral("text"), QStringLiteral("Agreed: ") + first},
                                     {QStringLiteral("statement_kind"), QStringLiteral("decision")},
                                     {QStringLiteral("evidence_strength"), QStringLiteral("explicit")},
                                     {QStringLiteral("evidence_refs"), evidence(turns.front())}});
    // The due date follows the local clock: a request made on 2025-03-28 gets 2025-04-04. A replay
    // returns the stored outcome, so its date stays as first given.
    out.actions.append(QJsonObject{{QStringLiteral("id"), itemID("action")},
                                   {QStringLiteral("text"), QStringLiteral("Follow up: ") + last},
                                   {QStringLiteral("due_text"), QStringLiteral("in a week")},
                                   {QStringLiteral("due_date"), QDate::currentDate().addDays(7).toString(Qt::ISODate)},
                                   {QStringLiteral("due_precision"), QStringLiteral("date_only")},
                                   {QStringLiteral("needs_owner_confirmation"), true},
                                   {QStringLiteral("needs_due_confirmation"), true},
                                   {QStringLiteral("evidence_strength"), QStringLiteral("explicit")},
                                   {QStringLiteral("evidence_refs"), evidence(turns.back())}});
    return out;
}

// Map keys take this form, answers the upper-case one. A string that doesn't parse would end up as
// the nil UUID and share one key with every other such string, so callers check the id first.
QString lowerUuid(const QString& raw) { return QUuid::fromString(raw).toString(QUuid::WithoutBraces).toLower(); }
QString upperUuid(const QString& raw) { return QUuid::fromString(raw).toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

void DevBackend::installOutcomeRoutes() {
    httplib::Server& s = *m_server;
    // Outcomes: created once per request id, readable until acknowledged.
    s.Post("/api/v2/outcomes", api([this](const httplib::Request& req, httplib::Response& res) {
        // Each check that fails has already written its answer, so the handler has to return
        // without touching the response again.
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res, {QStringLiteral("request_id"), QStringLiteral("output_type")});
        if (!body) return;
        // A missing source, or one that isn't an object, reads as empty here and is refused by the
        // session id check that follows.
        const QJsonObject source = body->value(QStringLiteral("source")).toObject();
        if (QUuid::fromString(source.value(QStringLiteral("session_id")).toString()).isNull())
            return sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"source.session_id\" must be a UUID."));
        const QString requestID = body->value(QStringLiteral("request_id")).toString();
        // requireBody has already refused a request_id that isn't a UUID. Lowering it makes two
        // spellings of one id meet in the same map entry.
        const QString key = lowerUuid(requestID);
        // Held to the end of the handler, so that looking the key up and storing the outcome are
        // one step. Released in between, two requests with the same id could both find nothing and
        // both create.
        std::lock_guard lock(m_mutex);
        // Comes before the replay check because acknowledging leaves the outcome in m_outcomes;
        // the other way round, an acknowledged outcome would be replayed.
        if (m_acknowledged[key])
            return sendError(res, 409, QStringLiteral("outcome_result_acknowledged"), QStringLiteral("This outcome was already received."));
        if (auto it = m_outcomes.find(key); it != m_outcomes.end()) {
            // The whole body is compared, with the order of its keys ignored. The same id with
            // another output_type gets the 409, and so does the same id written in the other
            // letter case, since the strings then differ.
            if (m_outcomeRequests[key] != *body)
                return sendError(res, 409, QStringLiteral("idempotency_key_reused"),
                                 QStringLiteral("This request id was already used for another request."));
            return sendJson(res, 200, QJsonObject{{QStringLiteral("request_id"), upperUuid(requestID)},
                                                  {QStringLiteral("replayed"), true},
                                                  {QStringLiteral("outcome"), it->second}});
        }
        const QJsonArray transcript = body->value(QStringLiteral("transcript")).toArray();
        // Counts every transcript entry, also those the candidates skip: three entries of which
        // one is blank give "Summary of 3 turns."
        const qsizetype turns = transcript.size();
        const OutcomeCandidates candidates = outcomeCandidatesFrom(transcript, key);
        QString type = body->value(QStringLiteral("output_type")).toString();
        if (type == u"custom") type = QStringLiteral("concise_summary");
        const QString summary = QStringLiteral("Summary of %1 turns.").arg(turns);
        // Apart from the action's due date, the content depends on the request alone; created_at
        // is a constant for that reason. A transcript_revision that is missing or no integer
        // becomes 0, and a missing output_locale becomes en-US.
        QJsonObject outcome{{QStringLiteral("schema_version"), 1},
                            {QStringLiteral("id"), QUuid::createUuidV5(kOutcomeNamespace, key).toString(QUuid::WithoutBraces).toUpper()},
                            {QStringLiteral("request_id"), upperUuid(requestID)},
                            {QStringLiteral("session_id"), upperUuid(source.value(QStringLiteral("session_id")).toString())},
                            {QStringLiteral("source_transcript_revision"), source.value(QStringLiteral("transcript_revision")).toInteger(0)},
                            {QStringLiteral("output_locale"), body->value(QStringLiteral("output_locale")).toString(QStringLiteral("en-US"))},
                            {QStringLiteral("template_id"), type},
                            {QStringLiteral("summary"), summary},
                            {QStringLiteral("decisions"), candidates.decisions},
                            {QStringLiteral("action_items"), candidates.actions},
                            {QStringLiteral("open_questions"), QJsonArray{}},
                            {QStringLiteral("risks"), QJsonArray{}},
                            {QStringLiteral("rendered_document"), QStringLiteral("# Summary\n\n") + summary},
                            {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00.000Z")}};
        // Copied only when it is a string; otherwise the key is left out of the outcome rather
        // than sent as null.
        if (source.value(QStringLiteral("source_through_at")).isString())
            outcome.insert(QStringLiteral("source_through_at"), source.value(QStringLiteral("source_through_at")));
        // Both maps are filled together: a replay compares against m_outcomeRequests, and without
        // its entry a repeated request would be taken for a reused id.
        m_outcomes[key] = outcome;
        m_outcomeRequests[key] = *body;
        sendJson(res, 200, QJsonObject{{QStringLiteral("request_id"), upperUuid(requestID)},
                                       {QStringLiteral("replayed"), false},
                                       {QStringLiteral("outcome"), outcome}});
    }));
    // Matches lower-case ids only, the form of the map keys: 32 hex digits and 4 hyphens make the
    // 36 characters. Answers carry the id in upper case, so a client has to lower it for this
    // path.
    s.Get(R"(/api/v2/outcomes/([0-9a-f-]{36}))", api([this](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const QString key = text(req.matches[1]);
        std::lock_guard lock(m_mutex);
        // The [] adds a false entry for an unknown id, which reads the same as having none. It
        // does write to the map, so even this GET needs the lock.
        if (m_acknowledged[key])
            return sendError(res, 409, QStringLiteral("outcome_result_acknowledged"), QStringLiteral("This outcome was already received."));
        const auto it = m_outcomes.find(key);
        if (it == m_outcomes.end()) return sendError(res, 404, QStringLiteral("outcome_not_found"), QStringLiteral("No such outcome request."));
        sendJson(res, 200, QJsonObject{{QStringLiteral("request_id"), upperUuid(key)},
                                       {QStringLiteral("replayed"), false},
                                       {QStringLiteral("outcome"), it->second}});
    }));
    s.Post(R"(/api/v2/outcomes/([0-9a-f-]{36})/ack)", api([this](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const QString key = text(req.matches[1]);
        std::lock_guard lock(m_mutex);
        // The outcome stays stored after an acknowledgement, so a repeated one succeeds again
        // instead of getting the 404.
        if (m_outcomes.find(key) == m_outcomes.end())
            return sendError(res, 404, QStringLiteral("outcome_not_found"), QStringLiteral("No such outcome request."));
        // From here on, creating or reading this id answers 409.
        m_acknowledged[key] = true;
        sendJson(res, 200, QJsonObject{{QStringLiteral("request_id"), upperUuid(key)}, {QStringLiteral("acknowledged"), true}});
    }));
}

} // namespace ombrelo::devbackend
