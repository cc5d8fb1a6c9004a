// Files edited by hand or brought from an archive: whatever the bytes, the readers either read
// them or throw one of the system's errors, and never crash.
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Outcomes/OutcomeTemplateStorage.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "ReviewFixtures.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;

namespace {

// Byte flips, cuts, repeats and swaps of typical JSON characters at random places.
QByteArray mutated(const QByteArray& original, std::mt19937& random) {
    // Includes valid JSON pieces that are awkward to read, such as a number too large for a double
    // and an escaped lone surrogate.
    static const QByteArray tokens[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "-1", "1e999", "\\u0000", "\\ud800", "true", "2.5"};
    QByteArray bytes = original;
    const int edits = 1 + static_cast<int>(random() % 4);
    // Truncating at 0 leaves nothing, and the next position would then be a remainder by zero, so
    // the loop stops on empty bytes.
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        // Ranges from 0 to size - 1, so inserted tokens land before an existing byte and never
        // after the last one.
        const qsizetype at = static_cast<qsizetype>(random() % static_cast<std::size_t>(bytes.size()));
        switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random() % 256); break;
        case 1: bytes.truncate(at); break;
        case 2: bytes.insert(at, tokens[random() % std::size(tokens)]); break;
        // Removes 1 to 8 bytes; QByteArray stops at the end if fewer are left.
        default: bytes.remove(at, 1 + static_cast<qsizetype>(random() % 8)); break;
        }
    }
    return bytes;
}

// Each of the 300 rounds damages the valid bytes afresh, so changes don't pile up. Reading
// successfully and throwing an AppError both pass; another std::exception fails the test.
void expectNoCrash(const QByteArray& valid, const std::function<void(const QByteArray&)>& read) {
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 random(20240305);
    for (int i = 0; i < 300; ++i) {
        const QByteArray bytes = mutated(valid, random);
        try {
            read(bytes);
        } catch (const AppError&) {
            // refused: the expected outcome for most mutations
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not one of the system's errors: " << e.what();
        }
    }
}

} // namespace

TEST(OutcomeFileMutation, ReadersRefuseDamagedBytesWithoutCrashing) {
    QTemporaryDir dir;

    const QString receiptsPath = dir.path() + QStringLiteral("/outcome-publication-receipts.json");
    const OutcomePublicationReceiptStorage receipts(receiptsPath);
    // One receipt has non-ASCII text and two IDs, the other neither, so damage can hit both filled
    // and empty fields.
    receipts.append(OutcomePublicationReceipt(2, uuid(1), uuid(2), uuid(3), OutcomePublicationDestination::emailDraft,
                                              OutcomePublicationStatus::completed, QStringLiteral("k\u00E9y"), {uuid(4), uuid(5)}, at(0)));
    receipts.append(OutcomePublicationReceipt(1, uuid(6), uuid(2), uuid(3), OutcomePublicationDestination::copy,
                                              OutcomePublicationStatus::draftPrepared, std::nullopt, {}, at(1)));
    // Taken after both appends and kept in memory, because the rounds below overwrite this very
    // file.
    const QByteArray receiptFile = *AtomicFile::readIfExists(receiptsPath);
    // What load() returns is ignored; only the type of a thrown error matters.
    expectNoCrash(receiptFile, [&](const QByteArray& bytes) {
        AtomicFile::write(receiptsPath, bytes);
        receipts.load();
    });

    const QString templatesPath = dir.path() + QStringLiteral("/outcome-templates.json");
    const OutcomeTemplateStorage templates(templatesPath);
    OutcomeTemplateLibrary library;
    library.customTemplates = {{uuid(7), QStringLiteral("Mine"), {OutcomeTemplateSection::risks}, {OutcomeTemplateDestination::email}, at(0), at(1)}};
    templates.save(library);
    expectNoCrash(*AtomicFile::readIfExists(templatesPath), [&](const QByteArray& bytes) {
        AtomicFile::write(templatesPath, bytes);
        templates.load();
    });

    // A review file's record, read and validated as the review store does.
    OutcomeReviewRecord review = completedReview();
    // Fills the optional owner and due fields so that they can be damaged too. The leap day is
    // sensitive to small edits: 2023-02-29 doesn't exist.
    itemOf(review, 11) = OutcomeItemReview(uuid(11), Resolution::edited, QStringLiteral("Notes"), WorkItemOwnerKind::participant,
                                           QStringLiteral("Bo"), {QStringLiteral("2024-02-29"), std::nullopt, QStringLiteral("Asia/Tokyo"),
                                           WorkItemDuePrecision::dateOnly}, at(250));
    expectNoCrash(Json::compact(review.toJson()), [](const QByteArray& bytes) {
        const auto read = OutcomeReviewRecord::fromJson(Json::parseStrict(bytes).object());
        read.validate(bundle());
        // A damaged record that still passes validation must also be writable again.
        read.toJson();
    });
    expectNoCrash(Json::compact(PendingOutcomeReviewIndexEntry(review, record()).toJson()),
                  [](const QByteArray& bytes) { PendingOutcomeReviewIndexEntry::fromJson(Json::parseStrict(bytes).object()); });
}
