#include "tools/dev-backend/DevBackend.h"
#include "tools/dev-backend/DevBackendReplies.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::devbackend {

namespace {

// Builds a finished suggestion. The two texts are in the two speakers' languages, and the caller
// decides which side is local, so the order of the arguments matters: /reply-suggestions passes
// target before source, /translations the reverse.
QJsonObject generatedSuggestion(const QString& localText, const QString& partnerText, const QString& localLanguage,
                                const QString& partnerLanguage) {
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("generated")},
                       {QStringLiteral("should_suggest"), true},
                       {QStringLiteral("local_text"), localText},
                       {QStringLiteral("partner_text"), partnerText},
                       {QStringLiteral("local_language"), localLanguage},
                       {QStringLiteral("partner_language"), partnerLanguage},
                       {QStringLiteral("sources"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Dev backend")},
                                                                          {QStringLiteral("url"), QStringLiteral("https://example.com/dev-backend")}}}}};
}

// The answer when a suggestion could be made but was not asked for yet. The token is derived from
// the request ID rather than stored, so a request "AB-1" gets "pending-ab-1" and tests can predict
// it.
QJsonObject availableSuggestion(const QString& requestID) {
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("available")},
                       {QStringLiteral("should_suggest"), true},
                       {QStringLiteral("pending_token"), QStringLiteral("pending-") + requestID.toLower()},
                       {QStringLiteral("route"), QStringLiteral("standard")}};
}

// Fakes a translation by prefixing the language: "de" and "Hi" give "[de] Hi". The two-argument
// arg() fills both places in one pass, so a "%2" inside the language is not replaced by the
// phrase.
QString marked(const QString& language, const QString& phrase) { return QStringLiteral("[%1] %2").arg(language, phrase); }

// The one account there is. The ID token's claims and the account answers both take their data
// from here, so they agree on name and address.
QJsonObject devUser() {
    return QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Dev User")},
                       {QStringLiteral("email"), QStringLiteral("dev.user@example.com")}};
}

// Returns two lower-case hex digits for each byte, so 32 bytes give 64 characters. keepStateIn()
// accepts a stored signing key in exactly that form.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    // The array starts uninitialized, so each byte has to be written here before the conversion.
    // bounded(256) gives 0 to 255.
    for (char& c : raw) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The JWT and PKCE spelling of base64: '-' and '_' in place of '+' and '/', and no '=' at the end.
// A SHA-256 digest of 32 bytes therefore takes 43 characters, not 44.
QByteArray base64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Cuts off the seven characters of "Bearer ". substr() throws if the header is shorter than that,
// so handlers call this only after requireBearer() has let the request through.
QString bearer(const httplib::Request& req) { return text(req.get_header_value("Authorization").substr(7)); }


} // namespace

// Reads a rule leniently: a field that is missing or of the wrong type counts as not given. An
// empty object therefore becomes a rule that matches the next request of any kind, is used up by
// it and changes nothing in the answer.
Rule Rule::fromJson(const QJsonObject& o) {
    Rule rule;
    const auto optionalString = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        if (v.isString()) return v.toString();
        return std::nullopt;
    };
    rule.path = optionalString("path");
    // matches() strips the slash from the request path as well, so "/api/v1/reports" and
    // "api/v1/reports" name the same route in a script.
    if (rule.path && rule.path->startsWith(u'/')) rule.path = rule.path->mid(1);
    rule.method = optionalString("method");
    rule.code = optionalString("code");
    rule.message = optionalString("message");
    if (o.value(QStringLiteral("ai_access")).isObject()) rule.aiAccess = o.value(QStringLiteral("ai_access")).toObject();
    // This number goes into the JSON body and may have a fraction. The retry_after_header below is
    // separate text for the HTTP header, so a script can give one without the other or make them
    // differ.
    if (o.value(QStringLiteral("retry_after_seconds")).isDouble())
        rule.retryAfterSeconds = o.value(QStringLiteral("retry_after_seconds")).toDouble();
    if (auto header = optionalString("retry_after_header")) rule.retryAfterHeader = header;
    if (auto body = optionalString("body")) rule.body = body->toUtf8();
    const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) rule.headers[it.key()] = it.value().toString();
    rule.delayMilliseconds = o.value(QStringLiteral("delay_ms")).toInt(0);
    rule.loseAnswer = o.value(QStringLiteral("lose_answer")).toBool(false);
    // How many requests the rule answers: one by default. A negative number is never counted down
    // and so lasts until a reset, while 0 matches nothing.
    rule.times = o.value(QStringLiteral("times")).toInt(1);
    // Must follow the reading of ai_access, which decides the default: 423 if that object was
    // given, else 0. Status 0 tells applyScript() to let the normal handler answer.
    rule.status = o.value(QStringLiteral("status")).toInt(rule.aiAccess ? 423 : 0);
    return rule;
}

// Tests the limits a rule sets; a method or path it leaves out matches everything. The method
// ignores case, the path does not.
bool Rule::matches(const QString& requestMethod, const QString& requestPath) const {
    if (times == 0) return false;
    if (method && method->compare(requestMethod, Qt::CaseInsensitive) != 0) return false;
    if (!path) return true;
    const QString relative = requestPath.startsWith(u'/') ? requestPath.mid(1) : requestPath;
    // A star at the end makes the path a prefix: "api/v1/rep*" matches both api/v1/reports and
    // api/v1/reply-suggestions/match, and "*" alone matches every path. A star anywhere else is an
    // ordinary character.
    if (path->endsWith(u'*')) return relative.startsWith(path->chopped(1));
    return relative == *path;
}

// The form in which /__control/requests shows a request. The header list may hold a name twice,
// but a JSON object cannot, so the last value wins here. Body bytes that are not valid UTF-8 come
// out as replacement characters.
QJsonObject RecordedRequest::toJson() const {
    QJsonObject headerObject;
    for (const auto& [name, value] : headers) headerObject.insert(name, value);
    return QJsonObject{{QStringLiteral("method"), method},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("query"), query},
                       {QStringLiteral("headers"), headerObject},
                       {QStringLiteral("body"), QString::fromUtf8(body)}};
}

// Starts with a fresh random key, so ID tokens signed by an earlier process verify only if
// keepStateIn() brings that process's key back. The key is used as its 64 hex characters, not
// decoded to 32 bytes. The handlers registered here capture this, so the object must stay at its
// address while the server can run.
DevBackend::DevBackend() : m_server(std::make_unique<httplib::Server>()), m_signingKey(randomHex(32).toLatin1()) {
    install();
    installIdentityProvider();
}

DevBackend::~DevBackend() = default;

namespace {

// 1 << 20 is 1048576 bytes; a file of exactly that size is still read.
constexpr qint64 kStateFileLimit = 1 << 20;

// The file's bytes if it is a regular file of a sane size (never through a link, never blocking on a pipe).
std::optional<QByteArray> readStateFile(const QByteArray& path, QString& problem) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. O_NONBLOCK
    // lets the open of a pipe without a writer return, so that the type check below can turn it
    // down.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // A file that does not exist is the normal first start and leaves the problem empty. The
        // caller tells it from a failure by that.
        if (errno != ENOENT) problem = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    QByteArray bytes;
    // Asks the open descriptor, not the path, so the file that is checked is the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) problem = QStringLiteral("not a regular file");
    else if (info.st_size > kStateFileLimit) problem = QStringLiteral("larger than %1 bytes").arg(kStateFileLimit);
    else {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        // read() may deliver less than was asked for, so it goes on from where it stopped, and an
        // interrupting signal only repeats the call. End of file or another error ends the loop
        // with what has arrived.
        while (done < bytes.size()) {
            const ssize_t got = ::read(descriptor, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        // Drops the unread tail if the file turned out shorter than fstat() said, so that no
        // filler bytes reach the JSON parser.
        bytes.truncate(done);
    }
    ::close(descriptor);
    // The problem text also serves as the failure flag, so the caller has to pass in an empty
    // string.
    if (!problem.isEmpty()) return std::nullopt;
    return bytes;
}

} // namespace

// Loads the signing key and sessions from the file and makes saveState() write there from now on.
// Returns an empty string on success, which includes a file that is not there yet, else the
// reason. Belongs before run(): it may replace m_signingKey, which the token methods read without
// taking the lock.
QString DevBackend::keepStateIn(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_stateFile = path;
    const QByteArray native = path.toLocal8Bit();
    // The part before the last slash. Without a slash, lastIndexOf() gives -1, which max() turns
    // into 0, so the folder is empty and mkdir() is skipped; the same goes for a file directly
    // under the root.
    const QByteArray folder = native.left(std::max<qsizetype>(native.lastIndexOf('/'), 0));
    // Makes only the last folder of the path, open to its owner alone; the folders above it must
    // exist. A folder that is already there is fine and keeps its permissions.
    if (!folder.isEmpty() && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make %1: %2").arg(QString::fromLocal8Bit(folder), QString::fromLocal8Bit(std::strerror(errno)));
    QString problem;
    const std::optional<QByteArray> bytes = readStateFile(native, problem);
    if (bytes) {
        // Text that is not JSON becomes an empty object, whose schema_version reads as 0, so the
        // check below rejects it along with files of another layout.
        const QJsonObject state = QJsonDocument::fromJson(*bytes).object();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        const QString key = state.value(QStringLiteral("signing_key")).toString();
        if (state.value(QStringLiteral("schema_version")).toInt() != 1 || !hex.match(key).hasMatch() ||
            !state.value(QStringLiteral("sessions")).isArray()) {
            problem = QStringLiteral("not a state file of this version");
        } else {
            // Nothing is taken over until the version, the key and the type of the session list
            // have all passed, so a rejected file leaves the key and sessions in memory as they
            // were.
            m_signingKey = key.toLatin1();
            // Entries without the prefix given out by /api/v1/auth/google are skipped. If that
            // prefix changes there, it has to change here too, or saved sessions are lost on the
            // next start.
            for (const QJsonValue& session : state.value(QStringLiteral("sessions")).toArray())
                if (session.isString() && session.toString().startsWith(QStringLiteral("dev-session-"))) m_sessions.insert(session.toString());
        }
    }
    // Runs after a problem as well, so a first start creates the file, and a file with unusable
    // content is replaced by one with the current key.
    saveState();
    return problem;
}

// Writes the key and all sessions to the state file. It reads m_sessions without locking, so
// callers hold m_mutex. Errors are not reported: if a step fails, the file from the last
// successful save stays in place.
void DevBackend::saveState() {
    // Without keepStateIn() there is no path, and the state lives in memory only.
    if (m_stateFile.isEmpty()) return;
    QJsonArray sessions;
    for (const QString& session : m_sessions) sessions.append(session);
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("schema_version"), 1},
                                                       {QStringLiteral("signing_key"), QString::fromLatin1(m_signingKey)},
                                                       {QStringLiteral("sessions"), sessions}})
                                 .toJson();
    // Written beside it and renamed over it: a reader sees the old file or the new one.
    const QByteArray target = m_stateFile.toLocal8Bit();
    // The random suffix keeps two writers from sharing a staging file, and O_EXCL makes the open
    // fail rather than reuse an existing one. Staging in the same folder keeps the rename within
    // one file system, which rename() needs.
    const QByteArray staged = target + ".tmp-" + randomHex(8).toLatin1();
    const int descriptor = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return;
    // A partial write counts as a failure; it is not continued.
    bool written = ::write(descriptor, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    // The data is flushed before the rename, so that after a crash the final name does not point
    // to a file whose content never reached the disk.
    written = ::fsync(descriptor) == 0 && written;
    ::close(descriptor);
    // If the write, the flush or the rename failed, the staged file is removed and the target is
    // left alone.
    if (!written || ::rename(staged.constData(), target.constData()) != 0) ::unlink(staged.constData());
}

// Binds to loopback only and returns the port in use, or -1 on failure. With port 0 the system
// picks a free one, so callers must use the returned number, not the one they passed.
int DevBackend::bind(int port) {
    if (port == 0) return m_server->bind_to_any_port("127.0.0.1");
    return m_server->bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks the calling thread until stop(). bind() must have succeeded before.
void DevBackend::run() { m_server->listen_after_bind(); }

// Ends scripted delays first, then the server, so handlers sleeping in waitInterruptibly() can
// finish instead of holding up the shutdown for the rest of their delay.
void DevBackend::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a waiter has either not yet tested the flag or is already
        // waiting for the notification; it cannot miss the change between the two.
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
}

// Returns true when the full time has passed and false when the server is stopping. The wait gives
// up m_mutex, so other requests are served meanwhile, and the predicate keeps a spurious wake-up
// from cutting the delay short.
bool DevBackend::waitInterruptibly(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, duration, [this] { return m_stopping; });
}

// Copies the request into the list behind /__control/requests. The copy is built before the lock
// is taken, so only the append is serialized. The list grows until a reset.
void DevBackend::record(const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.method = text(req.method);
    recorded.path = text(req.path);
    // The query is cut from the raw target, so it keeps its percent-encoding and the order of its
    // parameters, which parsed parameters would not show.
    const auto question = req.target.find('?');
    if (question != std::string::npos) recorded.query = text(req.target.substr(question + 1));
    for (const auto& [name, value] : req.headers) {
        // Headers the socket layer adds, not the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        recorded.headers.emplace_back(text(name), text(value));
    }
    recorded.body = QByteArray::fromStdString(req.body);
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(recorded));
}

// Returns true if it has answered the request, in which case the caller must stop.
bool DevBackend::answersMaintenance(const httplib::Request& req, httplib::Response& res) {
    {
        std::lock_guard lock(m_mutex);
        // rfind() with position 0 is a test for a prefix: only paths that begin with "/api/" are
        // affected.
        if (!m_maintenance || req.path.rfind("/api/", 0) != 0) return false;
    }
    // The maintenance answer carries its code and no message.
    sendJson(res, 503, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("service_maintenance")}}}});
    return true;
}

// Applies the first matching rule in the order they were scripted. Returns true if the answer is
// complete and false if the normal handler should run, possibly after a delay. An unlimited rule
// hides later rules that match the same requests.
bool DevBackend::applyScript(const httplib::Request& req, httplib::Response& res, bool* loseAnswer) {
    std::optional<Rule> rule;
    {
        std::lock_guard lock(m_mutex);
        for (Rule& candidate : m_rules) {
            if (!candidate.matches(text(req.method), text(req.path))) continue;
            // Copied because the rule in the list may be erased below, and because the delay runs
            // without the lock. Choosing and counting down under one lock keeps two parallel
            // requests from both using a rule meant for one.
            rule = candidate;
            if (candidate.times > 0) --candidate.times;
            break;
        }
        // Done after the loop, since erasing inside it would upset the iteration. Rules scripted
        // with times 0 go at the same moment.
        std::erase_if(m_rules, [](const Rule& r) { return r.times == 0; });
    }
    if (!rule) return false;
    if (rule->delayMilliseconds > 0 && !waitInterruptibly(std::chrono::milliseconds(rule->delayMilliseconds))) {
        sendError(res, 503, QStringLiteral("service_maintenance"), QStringLiteral("The server is stopping."));
        return true;
    }
    if (rule->status == 0) { // a delay only, or a lost answer: the handler runs
        // lose_answer has an effect only here, on rules with status 0; a rule with a status sends
        // its answer whole. A caller that passes no pointer gets just the delay.
        if (loseAnswer) *loseAnswer = rule->loseAnswer;
        return false;
    }
    res.status = rule->status;
    for (const auto& [name, value] : rule->headers) res.set_header(name.toStdString(), value.toStdString());
    if (rule->retryAfterHeader) res.set_header("Retry-After", rule->retryAfterHeader->toStdString());
    // A raw body replaces the JSON built below, so code, message, ai_access and
    // retry_after_seconds are ignored beside it. It is sent byte for byte, which allows malformed
    // JSON to be scripted.
    if (rule->body) {
        res.set_content(bytes(*rule->body), kJson);
        return true;
    }
    QJsonObject body;
    if (rule->code) body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), *rule->code}});
    if (rule->message) body.insert(QStringLiteral("message"), *rule->message);
    if (rule->aiAccess) body.insert(QStringLiteral("ai_access"), *rule->aiAccess);
    if (rule->retryAfterSeconds) body.insert(QStringLiteral("retry_after_seconds"), *rule->retryAfterSeconds);
    // A rule with a status but no content fields answers with an empty body, not with "{}".
    if (body.isEmpty()) res.set_content("", kJson);
    else sendJson(res, rule->status, body);
    return true;
}

// Sets the server's limits and registers all routes except the identity provider's. The payload
// limit is 64 MiB and an idle connection is kept for 30 seconds.
void DevBackend::install() {
    httplib::Server& s = *m_server;
    s.set_payload_max_length(64 * 1024 * 1024);
    s.set_keep_alive_timeout(30);
    s.set_keep_alive_max_count(10000);
    s.set_tcp_nodelay(true); // headers and body go out as separate writes
    installControlRoutes();
    installAccountRoutes();
    installAppVersionRoutes();
    installTranslationRoutes();
    installOutcomeRoutes();
    installReportRoutes();
}

// Every API answer: recorded first, then maintenance, then scripted, else answered normally and timed.
httplib::Server::Handler DevBackend::api(httplib::Server::Handler handler) {
    // The handler is captured by copy, since the wrapper is called long after the function that
    // registered it has returned.
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // Comes before the rules on purpose: a request answered by maintenance uses up no scripted
        // rule, so the script is still complete when maintenance ends.
        if (answersMaintenance(req, res)) return;
        bool loseAnswer = false;
        if (applyScript(req, res, &loseAnswer)) return;
        // Started after applyScript(), so a scripted delay is not counted and the header shows the
        // handler's own time. Scripted and maintenance answers do not carry the header.
        const auto start = std::chrono::steady_clock::now();
        handler(req, res);
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        res.set_header("X-Dev-Backend-Handling-Micros", std::to_string(micros.count()));
        if (loseAnswer) {
            // The headers go out, the body never does: the connection closes short of it.
            const std::size_t length = std::max<std::size_t>(res.body.size(), 1);
            // A 120-byte answer announces 120 bytes and sends none, because the provider reports
            // failure on its first call. The minimum of 1 covers empty answers such as a 204,
            // where a length of 0 would leave nothing to fall short of.
            res.body.clear();
            res.set_content_provider(length, kJson, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        }
    };
}

// These routes are not wrapped by api(), so they are not recorded, use up no rules and keep
// working during maintenance. Otherwise a rule for every path would also catch the calls that
// manage the rules.
void DevBackend::installControlRoutes() {
    httplib::Server& s = *m_server;
    // Control API: scripting, the request record, reset. Not part of the backend API.
    s.Post("/__control/script", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req);
        if (!body) return sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("Expected a rule object."));
        std::lock_guard lock(m_mutex);
        // Takes either one rule or {"rules": [...]}. New rules go to the end, behind those still
        // waiting, so several calls build one sequence.
        if (body->value(QStringLiteral("rules")).isArray()) {
            for (const QJsonValue& rule : body->value(QStringLiteral("rules")).toArray()) m_rules.push_back(Rule::fromJson(rule.toObject()));
        } else {
            m_rules.push_back(Rule::fromJson(*body));
        }
        // The number of all rules now waiting, not of those just added.
        sendJson(res, 200, QJsonObject{{QStringLiteral("rules"), static_cast<int>(m_rules.size())}});
    });
    // Maintenance on or off: meanwhile every request of the backend API (not the identity provider)
    // gets the maintenance answer; sessions and scripts are kept for when it ends.
    s.Post("/__control/maintenance", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req);
        if (!body || !body->value(QStringLiteral("active")).isBool())
            return sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"active\" must be true or false."));
        std::lock_guard lock(m_mutex);
        m_maintenance = body->value(QStringLiteral("active")).toBool();
        sendJson(res, 200, QJsonObject{{QStringLiteral("active"), m_maintenance}});
    });
    // Clears what requests and scripts have built up, and writes the emptied session list to the
    // state file. The signing key stays, so an ID token issued before the reset can still buy a
    // new session until it expires.
    s.Post("/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        m_maintenance = false;
        m_rules.clear();
        m_requests.clear();
        m_outcomes.clear();
        m_outcomeRequests.clear();
        m_acknowledged.clear();
        m_appVersionManifest.reset();
        m_grants.clear();
        m_sessions.clear();
        saveState();
        sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    s.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
        QJsonArray requests;
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_requests) requests.append(r.toJson());
        sendJson(res, 200, QJsonObject{{QStringLiteral("requests"), requests}});
    });
    s.Get("/__control/outcomes", [this](const httplib::Request&, httplib::Response& res) {
        QJsonArray outcomes;
        std::lock_guard lock(m_mutex);
        for (const auto& [key, outcome] : m_outcomes)
            outcomes.append(QJsonObject{{QStringLiteral("request_id"), key}, {QStringLiteral("acknowledged"), m_acknowledged[key]}});
        sendJson(res, 200, QJsonObject{{QStringLiteral("outcomes"), outcomes}});
    });
    s.Get("/__control/health", [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, QJsonObject{{QStringLiteral("ok"), true}});
    });
}

// Registers sign-in, account lookup and sign-out. The three meet only in m_sessions: a token is
// valid as long as it is in that set.
void DevBackend::installAccountRoutes() {
    httplib::Server& s = *m_server;
    // Account: an ID token of the identity provider below buys a session; its bearer token reads
    // the account until the session is deleted.
    s.Post("/api/v1/auth/google", api([this](const httplib::Request& req, httplib::Response& res) {
        const auto body = requireBody(req, res, {QStringLiteral("id_token"), QStringLiteral("device_name")});
        if (!body) return;
        if (!verifiesIdToken(body->value(QStringLiteral("id_token")).toString()))
            return sendError(res, 401, QStringLiteral("invalid_id_token"), QStringLiteral("The Google sign-in could not be verified."));
        const QString token = QStringLiteral("dev-session-") + randomHex(16);
        {
            std::lock_guard lock(m_mutex);
            m_sessions.insert(token);
            // Saved under the same lock as the insertion, before the client gets its token, so a
            // later save cannot be overtaken by an older list.
            saveState();
        }
        sendJson(res, 200, QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("user"), devUser()}});
    }));
    s.Get("/api/v1/auth/me", api([this](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        std::lock_guard lock(m_mutex);
        if (!m_sessions.count(bearer(req)))
            return sendError(res, 401, QStringLiteral("unauthorized"), QStringLiteral("This session has ended. Sign in again."));
        sendJson(res, 200, QJsonObject{{QStringLiteral("user"), devUser()}});
    }));
    s.Delete("/api/v1/auth/session", api([this](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        std::lock_guard lock(m_mutex);
        // erase() returns how many entries it removed, so checking and deleting are one step.
        // Signing out twice gives 204, then 401, and the second call writes no file.
        if (!m_sessions.erase(bearer(req)))
            return sendError(res, 401, QStringLiteral("unauthorized"), QStringLiteral("This session has ended. Sign in again."));
        saveState();
        res.status = 204;
    }));
}

// Registers the version check and the control route that sets its answer. The scripted manifest is
// sent back as it came, without a check of its fields, and holds until null is posted or a reset.
void DevBackend::installAppVersionRoutes() {
    httplib::Server& s = *m_server;
    // The version manifest: {"manifest": {...}} answers that document from now on, {"manifest": null}
    // goes back to naming the asking build the latest. Slow, failing or malformed answers are scripted rules.
    s.Post("/__control/app-version", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyObject(req);
        if (!body || !(body->value(QStringLiteral("manifest")).isObject() || body->value(QStringLiteral("manifest")).isNull()))
            return sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"manifest\" must be an object or null."));
        std::lock_guard lock(m_mutex);
        if (body->value(QStringLiteral("manifest")).isObject()) m_appVersionManifest = body->value(QStringLiteral("manifest")).toObject();
        else m_appVersionManifest.reset();
        sendJson(res, 200, QJsonObject{{QStringLiteral("scripted"), m_appVersionManifest.has_value()}});
    });
    s.Get("/api/v1/app-version", api([this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m_mutex);
            if (m_appVersionManifest) return sendJson(res, 200, *m_appVersionManifest);
        }
        // Echoes what the client says it is: asked with version 1.2.0 and build 7, it names 1.2.0
        // and 7 as the latest, so no update appears. The fixed values serve requests without these
        // parameters.
        const QString version = req.has_param("version") ? text(req.get_param_value("version")) : QStringLiteral("0.1.0");
        const QString build = req.has_param("build") ? text(req.get_param_value("build")) : QStringLiteral("1");
        sendJson(res, 200, QJsonObject{{QStringLiteral("latest"), QJsonObject{{QStringLiteral("version"), version},
                                                                              {QStringLiteral("build"), build},
                                                                              {QStringLiteral("requires_installer"), false}}}});
    }));
}

// Registers the text routes. Their handlers capture nothing, so each answer is worked out from the
// request alone and repeats exactly for the same input.
void DevBackend::installTranslationRoutes() {
    httplib::Server& s = *m_server;
    // Translation and reply suggestions.
    s.Post("/api/v1/translations", api([](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res,
                                      {QStringLiteral("request_id"), QStringLiteral("text"), QStringLiteral("source_language"),
                                       QStringLiteral("target_language")},
                                      {QStringLiteral("suggest_reply"), QStringLiteral("classify_suggestion")});
        if (!body) return;
        const QString phrase = body->value(QStringLiteral("text")).toString();
        const QString source = body->value(QStringLiteral("source_language")).toString();
        const QString target = body->value(QStringLiteral("target_language")).toString();
        // Splits at runs of whitespace and skips empty parts, so " good  morning " counts as 2 and
        // blank text as 0.
        const auto wordCount = [](const QString& text) { return static_cast<qint64>(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()); };
        QJsonObject answer{{QStringLiteral("translation"), marked(target, phrase)},
                           {QStringLiteral("requested_word_count"), wordCount(phrase)},
                           {QStringLiteral("translated_word_count"), wordCount(phrase)}};
        // suggest_reply wins if both flags are set. The source language is the local side here:
        // "Hi" from en to de gives the local text "[en] Reply to: Hi" and the partner text "[de]
        // Reply".
        if (body->value(QStringLiteral("suggest_reply")).toBool())
            answer.insert(QStringLiteral("suggestion"),
                          generatedSuggestion(marked(source, QStringLiteral("Reply to: ") + phrase), marked(target, QStringLiteral("Reply")), source, target));
        else if (body->value(QStringLiteral("classify_suggestion")).toBool())
            answer.insert(QStringLiteral("suggestion"), availableSuggestion(body->value(QStringLiteral("request_id")).toString()));
        sendJson(res, 200, answer);
    }));
    s.Post("/api/v1/reply-suggestions", api([](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res,
                                      {QStringLiteral("pending_token"), QStringLiteral("request_id"), QStringLiteral("text"),
                                       QStringLiteral("translated_text"), QStringLiteral("source_language"),
                                       QStringLiteral("target_language")});
        if (!body) return;
        const QString source = body->value(QStringLiteral("source_language")).toString();
        const QString target = body->value(QStringLiteral("target_language")).toString();
        // The sides are swapped against /translations, because the person replying speaks the
        // target language. With "Hi" (en) and its translation "Hallo" (de), the local text is
        // "[de] Reply to: Hallo" and the partner text "[en] Reply to: Hi".
        sendJson(res, 200, QJsonObject{{QStringLiteral("suggestion"),
                                        generatedSuggestion(marked(target, QStringLiteral("Reply to: ") + body->value(QStringLiteral("translated_text")).toString()),
                                                            marked(source, QStringLiteral("Reply to: ") + body->value(QStringLiteral("text")).toString()),
                                                            target, source)}});
    }));
    s.Post("/api/v1/reply-suggestions/route", api([](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res, {QStringLiteral("request_id"), QStringLiteral("text"), QStringLiteral("language")},
                                      {QStringLiteral("classify_only")});
        if (!body) return;
        const QString language = body->value(QStringLiteral("language")).toString();
        const QString phrase = body->value(QStringLiteral("text")).toString();
        // With classify_only the client learns just that a suggestion is available and gets a
        // pending token; otherwise the suggestion comes at once. Only one language is known here,
        // so it stands for both sides.
        const QJsonObject suggestion = body->value(QStringLiteral("classify_only")).toBool()
                                           ? availableSuggestion(body->value(QStringLiteral("request_id")).toString())
                                           : generatedSuggestion(marked(language, QStringLiteral("Reply to: ") + phrase),
                                                                 marked(language, QStringLiteral("Reply")), language, language);
        sendJson(res, 200, QJsonObject{{QStringLiteral("suggestion"), suggestion}});
    }));
    s.Post("/api/v1/reply-suggestions/match", api([](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res,
                                      {QStringLiteral("request_id"), QStringLiteral("text"), QStringLiteral("suggested_reply"),
                                       QStringLiteral("language")});
        if (!body) return;
        // Outer whitespace and case are ignored, so " Yes" matches "yes "; any other difference,
        // even a full stop, counts as not used.
        const bool used = body->value(QStringLiteral("text")).toString().trimmed().compare(
                              body->value(QStringLiteral("suggested_reply")).toString().trimmed(), Qt::CaseInsensitive) == 0;
        sendJson(res, 200, QJsonObject{{QStringLiteral("suggestion_used"), used}});
    }));
}

// Registers the summary route and the two report routes. Nothing sent here is kept beyond the
// request record, and the IDs are returned so that the client can match answer to request.
void DevBackend::installReportRoutes() {
    httplib::Server& s = *m_server;
    // Summaries and reports.
    s.Post("/api/v1/summaries", api([](const httplib::Request& req, httplib::Response& res) {
        if (!requireBearer(req, res)) return;
        const auto body = requireBody(req, res, {QStringLiteral("request_id")});
        if (!body) return;
        // An empty array passes and gives "Summary of 0 turns."; a missing transcript is answered
        // with 400.
        if (!body->value(QStringLiteral("transcript")).isArray())
            return sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"transcript\" must be an array."));
        QJsonObject answer{{QStringLiteral("summary"), QStringLiteral("Summary of %1 turns.").arg(body->value(QStringLiteral("transcript")).toArray().size())},
                           {QStringLiteral("request_id"), body->value(QStringLiteral("request_id"))}};
        if (body->value(QStringLiteral("output_type")).isString()) answer.insert(QStringLiteral("output_type"), body->value(QStringLiteral("output_type")));
        sendJson(res, 200, answer);
    }));
    // Both paths share one handler that acknowledges the report with 201 and its own ID.
    for (const char* path : {"/api/v1/error-reports", "/api/v1/reports"}) {
        s.Post(path, api([](const httplib::Request& req, httplib::Response& res) {
            if (!requireBearer(req, res)) return;
            const auto body = requireBody(req, res, {QStringLiteral("report_id")});
            if (!body) return;
            sendJson(res, 201, QJsonObject{{QStringLiteral("report_id"), body->value(QStringLiteral("report_id"))}});
        }));
    }
}

// Produces a compact JWT: header, payload and signature, each in base64url and joined by dots. The
// signature covers the encoded text of the first two parts, so verifiesIdToken() can check it
// without rebuilding the JSON.
QString DevBackend::signedIdToken(const QJsonObject& claims) const {
    const QByteArray header = base64url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        base64url(QMessageAuthenticationCode::hash(header + '.' + payload, m_signingKey, QCryptographicHash::Sha256));
    return QString::fromLatin1(header + '.' + payload + '.' + signature);
}

// Accepts a token only if it has three parts, carries this backend's signature and has not
// expired. The other claims, such as audience and nonce, are not looked at.
bool DevBackend::verifiesIdToken(const QString& idToken) const {
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3) return false;
    const QByteArray signed_ = (parts[0] + u'.' + parts[1]).toLatin1();
    const QByteArray expected = base64url(QMessageAuthenticationCode::hash(signed_, m_signingKey, QCryptographicHash::Sha256));
    // Compared in encoded form, and before the payload is parsed, so claims are read only from
    // tokens signed with the current key.
    if (expected != parts[2].toLatin1()) return false;
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    // A missing or non-numeric exp reads as 0 and so counts as expired, as does a token in the
    // very second that exp names.
    return claims.value(QStringLiteral("exp")).toInteger() > QDateTime::currentSecsSinceEpoch();
}

// The identity provider of local runs and tests: the authorization-code flow of a public client
// with PKCE (S256 only) and a redirect to a loopback address, answered without asking anyone.
void DevBackend::installIdentityProvider() {
    httplib::Server& s = *m_server;
    // Hides the member api() within this function. This version records and applies rules but
    // skips maintenance, the timing header and lost answers, so signing in at the provider works
    // while the API is down.
    const auto api = [this](httplib::Server::Handler handler) -> httplib::Server::Handler {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (!applyScript(req, res)) handler(req, res);
        };
    };
    // OAuth errors have a plain string under "error", unlike the API's object with a code, so they
    // need their own helper.
    const auto oauthError = [](httplib::Response& res, int status, const char* error, const QString& description) {
        sendJson(res, status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(error)},
                                          {QStringLiteral("error_description"), description}});
    };
    // Static, so the handlers can use them without a capture after this function has returned. A
    // challenge is always 43 characters, the length of a SHA-256 digest in unpadded base64url; a
    // verifier may have 43 to 128.
    static const QRegularExpression verifierShape(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    static const QRegularExpression challengeShape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));

    s.Get("/oauth/authorize", api([this, oauthError](const httplib::Request& req, httplib::Response& res) {
        const auto param = [&](const char* name) { return req.has_param(name) ? text(req.get_param_value(name)) : QString(); };
        const QString clientID = param("client_id");
        const QUrl redirect(param("redirect_uri"), QUrl::StrictMode);
        // port() gives -1 when the address names no port, so the port has to be written out. Any
        // port is accepted, since a native client listens on whichever one is free.
        const bool loopback = redirect.isValid() && redirect.scheme() == u"http" && redirect.port() > 0 &&
                              (redirect.host() == u"127.0.0.1" || redirect.host() == u"::1" || redirect.host() == u"localhost") &&
                              !redirect.hasFragment();
        // A bad client or redirect address is answered here, never redirected to.
        if (clientID.isEmpty()) return oauthError(res, 400, "invalid_request", QStringLiteral("client_id is required."));
        if (!loopback)
            return oauthError(res, 400, "invalid_request", QStringLiteral("redirect_uri must be an http address on a loopback host with a port."));
        QUrlQuery answer;
        const auto redirectWith = [&](QUrlQuery query) {
            if (req.has_param("state")) query.addQueryItem(QStringLiteral("state"), param("state"));
            QUrl target = redirect;
            // Keeps parameters the redirect address already has: with a query of x=1 the result
            // holds x=1, then the code or error, then the state. The state is returned on errors
            // too, so the client can match them to its request.
            QUrlQuery merged(target);
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) merged.addQueryItem(key, value);
            target.setQuery(merged);
            res.status = 302;
            res.set_header("Location", target.toString(QUrl::FullyEncoded).toStdString());
        };
        // From here on the redirect address has been checked, so errors travel back to the client
        // through it instead of being shown to the browser.
        if (param("response_type") != u"code")
            return redirectWith(QUrlQuery{{QStringLiteral("error"), QStringLiteral("unsupported_response_type")}});
        if (param("code_challenge_method") != u"S256" || !challengeShape.match(param("code_challenge")).hasMatch())
            return redirectWith(QUrlQuery{{QStringLiteral("error"), QStringLiteral("invalid_request")}});
        // Looks for openid as a whole word among the space-separated scopes, so "openid email"
        // passes and "openidx" does not.
        if (!param("scope").split(u' ').contains(QStringLiteral("openid")))
            return redirectWith(QUrlQuery{{QStringLiteral("error"), QStringLiteral("invalid_scope")}});
        const QString code = randomHex(24);
        {
            std::lock_guard lock(m_mutex);
            // Keeps what /oauth/token must compare later. The redirect address is stored as the
            // text received, not as the parsed URL, because the exchange has to repeat it exactly.
            // Without an audience the client ID takes its place in the token.
            m_grants[code] = AuthorizationGrant{clientID, param("redirect_uri"), param("code_challenge"),
                                                param("audience").isEmpty() ? clientID : param("audience"), param("nonce"),
                                                std::chrono::steady_clock::now()};
        }
        redirectWith(QUrlQuery{{QStringLiteral("code"), code}});
    }));

    s.Post("/oauth/token", api([this, oauthError](const httplib::Request& req, httplib::Response& res) {
        QByteArray form = QByteArray::fromStdString(req.body);
        // Form encoding writes a space as '+', which QUrlQuery leaves as it is. It has to be
        // replaced before percent-decoding, or an escaped plus would be lost as well: "a+b%2Bc"
        // must become "a b+c".
        form.replace('+', ' ');
        const QUrlQuery query(QString::fromUtf8(form));
        const auto field = [&](const char* name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
        if (field("grant_type") != u"authorization_code")
            return oauthError(res, 400, "unsupported_grant_type", QStringLiteral("Only authorization_code is supported."));
        std::optional<AuthorizationGrant> grant;
        {
            std::lock_guard lock(m_mutex);
            // A code is good for one exchange, whatever its outcome.
            if (auto it = m_grants.find(field("code")); it != m_grants.end()) {
                grant = it->second;
                // Finding and erasing happen under one lock, so of two parallel exchanges with the
                // same code only one gets the grant. The checks that follow work on the copy.
                m_grants.erase(it);
            }
        }
        // The age is measured with the steady clock, so a change of the system time neither
        // expires a code nor extends its ten minutes.
        if (!grant || std::chrono::steady_clock::now() - grant->issuedAt > std::chrono::minutes(10))
            return oauthError(res, 400, "invalid_grant", QStringLiteral("The authorization code is unknown, used or expired."));
        if (field("client_id") != grant->clientID || field("redirect_uri") != grant->redirectURI)
            return oauthError(res, 400, "invalid_grant", QStringLiteral("The code was issued to another client or redirect address."));
        const QString verifier = field("code_verifier");
        // Repeats the client's S256 step: hash the verifier, encode the digest and compare it with
        // the challenge stored at /oauth/authorize. Only whoever began the flow knows a verifier
        // that fits.
        const QString challenge = QString::fromLatin1(base64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
        if (!verifierShape.match(verifier).hasMatch() || challenge != grant->codeChallenge)
            return oauthError(res, 400, "invalid_grant", QStringLiteral("The code verifier does not match the code challenge."));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonObject user = devUser();
        // The token is valid for 3600 seconds from now, by the system clock that verifiesIdToken()
        // also reads.
        QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("dev-backend")},
                           {QStringLiteral("aud"), grant->audience},
                           {QStringLiteral("azp"), grant->clientID},
                           {QStringLiteral("sub"), QStringLiteral("dev-user-1")},
                           {QStringLiteral("email"), user.value(QStringLiteral("email"))},
                           {QStringLiteral("name"), user.value(QStringLiteral("name"))},
                           {QStringLiteral("iat"), now},
                           {QStringLiteral("exp"), now + 3600}};
        // The client's nonce is returned inside the signed token so it can tie the token to its
        // own request; if none was sent, the claim is left out.
        if (!grant->nonce.isEmpty()) claims.insert(QStringLiteral("nonce"), grant->nonce);
        const QString idToken = signedIdToken(claims);
        res.set_header("Cache-Control", "no-store");
        // The access token is random filler that is stored nowhere. The ID token is the part that
        // counts, since /api/v1/auth/google exchanges it for a session.
        sendJson(res, 200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("dev-idp-") + randomHex(16)},
                                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                       {QStringLiteral("expires_in"), 3599},
                                       {QStringLiteral("scope"), QStringLiteral("openid profile email")},
                                       {QStringLiteral("id_token"), idToken}});
    }));
}

} // namespace ombrelo::devbackend
