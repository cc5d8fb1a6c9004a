/*
 * Checks how outcome JSON is written and read, both as a bundle and inside the create and
 * acknowledge responses. Most tests take the encoded fixture bundle as a QJsonObject, alter one
 * place through edit or addKey, serialise it again and compare the decoded value or the error. Two
 * error types are kept apart: WorkOutcomeValidationError for keys that are not allowed, and
 * DecodingError for duplicate keys, missing or wrongly typed values and oversized bodies. Where a
 * document has several faults, the expected error fixes which check runs first.
 */
#include "OmbreloCore/Outcomes/OutcomeResponses.h"
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"
#include "OutcomeFixtures.h"

#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;

namespace {

// Starting from the encoder's own output keeps each altered document acceptable apart from the
// change a test makes.
QJsonObject bundleJson() { return Json::parse(WorkOutcomeContractCodec::encode(bundle())).object(); }

// Edits a nested place of a document: path segments are keys or array indices.
void edit(QJsonObject& root, const QStringList& path, const std::function<void(QJsonValueRef)>& change) {
    // Qt's JSON containers are values, so toArray and toObject give copies. Each level therefore
    // copies its container, recurses into an element of the copy and assigns the copy back through
    // ref; without that assignment the change would be lost. An empty path calls change on the
    // root itself.
    std::function<void(QJsonValueRef, int)> walk = [&](QJsonValueRef ref, int depth) {
        if (depth == path.size()) return change(ref);
        bool isIndex = false;
        // A segment that reads as a number is taken as an array index, so a key made of digits
        // cannot be addressed. The index must exist, because array[index] does not grow the array.
        const int index = path[depth].toInt(&isIndex);
        if (isIndex) {
            QJsonArray array = ref.toArray();
            walk(array[index], depth + 1);
            ref = array;
        } else {
            QJsonObject object = ref.toObject();
            // On a mutable QJsonObject, operator[] inserts a missing key as null, so change can
            // also create a field.
            walk(object[path[depth]], depth + 1);
            ref = object;
        }
    };
    QJsonValue holder(root);
    // change needs a QJsonValueRef, which can only refer into a container. The root is therefore
    // wrapped in a one-element array and read back from it after the walk.
    QJsonArray box{holder};
    walk(box[0], 0);
    root = box.at(0).toObject();
}

void addKey(QJsonObject& root, const QStringList& path, const QString& key) {
    // insert replaces an existing key of the same name. The value 1 is a filler: refused keys are
    // judged by name, and the test of an allowed key overwrites it.
    edit(root, path, [&](QJsonValueRef ref) {
        QJsonObject object = ref.toObject();
        object.insert(key, 1);
        ref = object;
    });
}

// Returns the error so that a caller can check its kind, path or text. Another exception type
// passes through and fails the test. If nothing is thrown, a failure is recorded and an empty
// error returned, so the caller's comparisons still have a value to work on.
template <typename F>
DecodingError decodingError(F f) {
    try {
        f();
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "no decoding error";
    return DecodingError::dataCorrupted({}, {});
}

} // namespace

TEST(WorkOutcomeContractCodec, RoundTripsAndWritesSortedPrettyJson) {
    WorkOutcomeBundle b = bundle();
    // An empty list and an absent optional are written differently: risks must still appear as a
    // list, while the missing date must leave no key behind.
    b.risks.clear();
    b.sourceThroughAt.reset();
    const QByteArray bytes = WorkOutcomeContractCodec::encode(b);
    EXPECT_TRUE(bytes.contains("\n    \"action_items\""));
    EXPECT_FALSE(bytes.contains("source_through_at"));
    // Either layout of an empty array will do; what counts is that the key is present with a list.
    EXPECT_TRUE(bytes.contains("\"risks\": [\n    ]") || bytes.contains("\"risks\": []"));
    EXPECT_EQ(WorkOutcomeContractCodec::decode(bytes), b);
    // The stored JSON value reads back into an equal bundle (integers pass through doubles).
    EXPECT_EQ(WorkOutcomeBundle::fromStructuredData(b.structuredData()), b);
}

TEST(WorkOutcomeContractCodec, RefusesUnknownKeysAtEveryLevelNamingWhere) {
    // path leads to the object that receives the key, and where is the full location expected in
    // the error. "Summary" shows that key names are case-sensitive. statement_kind is refused on a
    // question but accepted on a decision further down, so the allowed keys differ from level to
    // level.
    const struct {
        QStringList path;
        QString key;
        QString where;
    } rows[] = {
        {{}, QStringLiteral("Summary"), QStringLiteral("Summary")},
        {{QStringLiteral("decisions"), QStringLiteral("0")}, QStringLiteral("owner_label"), QStringLiteral("decisions[0].owner_label")},
        {{QStringLiteral("open_questions"), QStringLiteral("0")}, QStringLiteral("statement_kind"), QStringLiteral("open_questions[0].statement_kind")},
        {{QStringLiteral("action_items"), QStringLiteral("0"), QStringLiteral("evidence_refs"), QStringLiteral("0")},
         QStringLiteral("confidence"), QStringLiteral("action_items[0].evidence_refs[0].confidence")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where.toStdString());
        QJsonObject doc = bundleJson();
        addKey(doc, row.path, row.key);
        // A later type error does not hide the unknown key: the key pass runs first.
        doc.insert(QStringLiteral("risks"), QStringLiteral("not a list"));
        // A DecodingError caused by the bad risks value would not be caught here and would fail
        // the test.
        try {
            WorkOutcomeContractCodec::decode(compact(doc));
            ADD_FAILURE();
        } catch (const WorkOutcomeValidationError& e) {
            EXPECT_EQ(e, WorkOutcomeValidationError::unexpectedField(row.key, row.where));
            EXPECT_EQ(e.field(), row.key);
            EXPECT_EQ(e.path(), row.where);
            EXPECT_EQ(e.message(), QStringLiteral("Outcome contains unsupported field %1.").arg(row.key));
        }
    }
    // The counterpart to the rows: the same kind of insertion with a key that decisions do allow.
    // The filler 1 is then replaced by a known word, so that typed decoding succeeds too.
    QJsonObject allowed = bundleJson();
    addKey(allowed, {QStringLiteral("decisions"), QStringLiteral("0")}, QStringLiteral("statement_kind"));
    edit(allowed, {QStringLiteral("decisions"), QStringLiteral("0"), QStringLiteral("statement_kind")},
         [](QJsonValueRef ref) { ref = QStringLiteral("proposal"); });
    EXPECT_EQ(WorkOutcomeContractCodec::decode(compact(allowed)).decisions[0].statementKind, WorkOutcomeDecisionKind::proposal);
}

TEST(WorkOutcomeContractCodec, RefusesDuplicateKeysThatQtWouldHide) {
    const QByteArray doc = WorkOutcomeContractCodec::encode(bundle());
    // A QJsonObject cannot hold the same key twice, so the duplicate has to be written into the
    // bytes.
    QByteArray twice = doc;
    twice.replace("\"summary\":", "\"summary\": \"hidden\", \"summary\":");
    const DecodingError e = decodingError([&] { WorkOutcomeContractCodec::decode(twice); });
    EXPECT_EQ(e.codingPath(), QStringLiteral("summary"));
    QByteArray nested = doc;
    // replace changes every excerpt in the document. The error names the one under action_items
    // because sorted keys put that list ahead of decisions, open_questions and risks.
    nested.replace("\"excerpt\":", "\"excerpt\": \"x\", \"excerpt\":");
    EXPECT_EQ(decodingError([&] { WorkOutcomeContractCodec::decode(nested); }).codingPath(),
              QStringLiteral("action_items[0].evidence_refs[0].excerpt"));
}

TEST(WorkOutcomeContractCodec, TypedDecodingErrorsNameTheKeyPath) {
    using Kind = DecodingError::Kind;
    // A missing key is reported at the object that lacks it, here action_items[0], while a bad
    // value is reported at its own path. The fixture has one risk, so the appended 3 becomes
    // risks[1]. A string of unknown meaning, such as "strong" or "yesterday", has the right JSON
    // type and therefore counts as corrupted data, not as a type mismatch.
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> change;
        Kind kind;
        QString path;
    } rows[] = {
        {"missing flag", [](QJsonObject& d) { edit(d, {QStringLiteral("action_items"), QStringLiteral("0")}, [](QJsonValueRef r) { QJsonObject o = r.toObject(); o.remove(QStringLiteral("needs_due_confirmation")); r = o; }); },
         Kind::keyNotFound, QStringLiteral("action_items[0]")},
        {"null summary", [](QJsonObject& d) { d.insert(QStringLiteral("summary"), QJsonValue::Null); }, Kind::valueNotFound, QStringLiteral("summary")},
        {"decisions as text", [](QJsonObject& d) { d.insert(QStringLiteral("decisions"), QStringLiteral("x")); }, Kind::typeMismatch, QStringLiteral("decisions")},
        {"mixed array", [](QJsonObject& d) { edit(d, {QStringLiteral("risks")}, [](QJsonValueRef r) { QJsonArray a = r.toArray(); a.append(3); r = a; }); },
         Kind::typeMismatch, QStringLiteral("risks[1]")},
        {"refs as text", [](QJsonObject& d) { edit(d, {QStringLiteral("risks"), QStringLiteral("0"), QStringLiteral("evidence_refs")}, [](QJsonValueRef r) { r = QStringLiteral("x"); }); },
         Kind::typeMismatch, QStringLiteral("risks[0].evidence_refs")},
        {"unknown strength", [](QJsonObject& d) { edit(d, {QStringLiteral("risks"), QStringLiteral("0"), QStringLiteral("evidence_strength")}, [](QJsonValueRef r) { r = QStringLiteral("strong"); }); },
         Kind::dataCorrupted, QStringLiteral("risks[0].evidence_strength")},
        {"bad date", [](QJsonObject& d) { d.insert(QStringLiteral("created_at"), QStringLiteral("yesterday")); }, Kind::dataCorrupted, QStringLiteral("created_at")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject doc = bundleJson();
        row.change(doc);
        const DecodingError e = decodingError([&] { WorkOutcomeContractCodec::decode(compact(doc)); });
        EXPECT_EQ(e.kind(), row.kind);
        EXPECT_EQ(e.codingPath(), row.path);
    }

    // In an optional field an explicit null reads as absent, unlike the null in the required
    // summary above.
    QJsonObject nulls = bundleJson();
    nulls.insert(QStringLiteral("source_through_at"), QJsonValue::Null);
    edit(nulls, {QStringLiteral("action_items"), QStringLiteral("0"), QStringLiteral("due_at")}, [](QJsonValueRef r) { r = QJsonValue::Null; });
    const WorkOutcomeBundle read = WorkOutcomeContractCodec::decode(compact(nulls));
    EXPECT_FALSE(read.sourceThroughAt.has_value());
    EXPECT_FALSE(read.actionItems[0].dueAt.has_value());

    // Values beyond the limits are returned unchanged: refusing them is the validator's work.
    QJsonObject over = bundleJson();
    edit(over, {QStringLiteral("risks"), QStringLiteral("0"), QStringLiteral("evidence_refs")}, [](QJsonValueRef r) {
        // The first reference is repeated until there are 25. Constructing an item in code keeps
        // at most 20, so this also shows that decoding does not cut the list.
        QJsonArray a = r.toArray();
        while (a.size() < 25) a.append(a.at(0));
        r = a;
    });
    EXPECT_EQ(WorkOutcomeContractCodec::decode(compact(over)).risks[0].evidenceReferences.size(), 25u);

    // An array or a string at the top level is refused just like a broken document, and so is an
    // array handed over as structured data.
    EXPECT_EQ(decodingError([] { WorkOutcomeContractCodec::decode("[]"); }).description(), QStringLiteral("Expected an object."));
    EXPECT_THROW(WorkOutcomeContractCodec::decode("\"text\""), DecodingError);
    EXPECT_EQ(decodingError([] { WorkOutcomeBundle::fromStructuredData(ConversationSessionJSONValue(QJsonArray{})); }).description(),
              QStringLiteral("Expected an object."));
}

TEST(OutcomeResponses, CreateResponseIsStrictAndConsistent) {
    const QJsonObject outcome = bundleJson();
    // extra is laid over the defaults first and without is applied last, so a key named in both
    // ends up removed.
    const auto body = [&](const QJsonObject& extra, const QStringList& without = {}) {
        QJsonObject o{{QStringLiteral("request_id"), Json::uuidString(uuid(2)).toLower()},
                      {QStringLiteral("replayed"), false},
                      {QStringLiteral("outcome"), outcome}};
        for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
        for (const QString& key : without) o.remove(key);
        return compact(o);
    };
    const CreateOutcomeResponse ok = CreateOutcomeResponseContractCodec::decode(body({}));
    EXPECT_EQ(ok.requestID, uuid(2)); // lower case in the envelope, upper case in the outcome
    EXPECT_EQ(ok.outcome, bundle());

    // The lambda turns the exception into its field name. If nothing is thrown it returns an empty
    // string, which fails the comparison.
    EXPECT_EQ([&] { try { CreateOutcomeResponseContractCodec::decode(body({{QStringLiteral("trace"), 1}})); } catch (const WorkOutcomeValidationError& e) { return e.field(); } return QString(); }(),
              QStringLiteral("trace"));
    EXPECT_EQ(decodingError([&] { CreateOutcomeResponseContractCodec::decode(body({}, {QStringLiteral("outcome")})); }).description(),
              QStringLiteral("Missing outcome."));
    // With an unknown key and a missing outcome together, the unknown key is reported.
    EXPECT_THROW(CreateOutcomeResponseContractCodec::decode(body({{QStringLiteral("x"), 1}}, {QStringLiteral("outcome")})),
                 WorkOutcomeValidationError);
    // A present outcome of the wrong type, null included, gets a different text from an absent
    // one.
    for (const QJsonValue& bad : {QJsonValue(QJsonArray{}), QJsonValue(QJsonValue::Null)})
        EXPECT_EQ(decodingError([&] { CreateOutcomeResponseContractCodec::decode(body({{QStringLiteral("outcome"), bad}})); }).description(),
                  QStringLiteral("Expected an object."));
    // The envelope's request id must equal the one inside the outcome: uuid(9) is well formed, but
    // the bundle holds uuid(2).
    EXPECT_EQ(decodingError([&] { CreateOutcomeResponseContractCodec::decode(body({{QStringLiteral("request_id"), Json::uuidString(uuid(9))}})); }).description(),
              QStringLiteral("Outcome response fields are inconsistent."));

    // The outcome's own errors come before the envelope's typed decoding.
    QJsonObject foreign = outcome;
    // The envelope below also lacks replayed, which alone gives the keyNotFound error checked at
    // the end. The unknown key inside the outcome must win, and its path gains the prefix
    // "outcome.".
    addKey(foreign, {QStringLiteral("decisions"), QStringLiteral("0")}, QStringLiteral("why"));
    try {
        CreateOutcomeResponseContractCodec::decode(body({{QStringLiteral("outcome"), foreign}}, {QStringLiteral("replayed")}));
        ADD_FAILURE();
    } catch (const WorkOutcomeValidationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Outcome contains unsupported field why."));
        EXPECT_EQ(e.field(), QStringLiteral("why"));
        EXPECT_EQ(e.path(), QStringLiteral("outcome.decisions[0].why"));
    }
    const DecodingError missing = decodingError([&] { CreateOutcomeResponseContractCodec::decode(body({}, {QStringLiteral("replayed")})); });
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
}

TEST(OutcomeResponses, BodiesAreBoundedBeforeParsing) {
    // One byte over the limit. The braces and blanks form a valid empty object, so without the
    // size check the error would concern missing fields instead.
    QByteArray huge(CreateOutcomeResponseContractCodec::maximumBodyByteCount + 1, ' ');
    huge[0] = '{';
    huge[huge.size() - 1] = '}';
    EXPECT_EQ(decodingError([&] { CreateOutcomeResponseContractCodec::decode(huge); }).description(), QStringLiteral("The given data is too large."));
    // 300 levels of nesting must end in an ordinary DecodingError, not in runaway recursion.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    EXPECT_THROW(CreateOutcomeResponseContractCodec::decode(deep), DecodingError);
}

TEST(OutcomeResponses, AcknowledgementDecodesFalseAndRefusesExtras) {
    // false is a valid answer and is handed to the caller as a value, not turned into an error.
    const QByteArray body = R"({"request_id":"00000000-0000-4000-8000-000000000002","acknowledged":false})";
    const AcknowledgeOutcomeResponse r = AcknowledgeOutcomeResponseContractCodec::decode(body);
    EXPECT_EQ(r, (AcknowledgeOutcomeResponse{uuid(2), false}));
    // An extra key gives a validation error even when the required fields are present.
    EXPECT_THROW(AcknowledgeOutcomeResponseContractCodec::decode(R"({"request_id":"00000000-0000-4000-8000-000000000002","acknowledged":true,"at":1})"),
                 WorkOutcomeValidationError);
    // A repeated key is a DecodingError, in contrast to the unknown key above.
    EXPECT_THROW(AcknowledgeOutcomeResponseContractCodec::decode(R"({"request_id":"x","acknowledged":true,"acknowledged":false})"), DecodingError);
}
