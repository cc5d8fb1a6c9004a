/*
 * Drives the outcome template library controller and its writer against a real JSON file in a
 * temporary folder. Typically a test seeds that file with raw bytes or leaves it absent, builds a
 * controller on it, calls save, setLibrary or flush, and then reads the disk again to see which
 * library landed there. Writes are numbered and finish in the background, so the tests wait
 * through the fixture's helpers before they trust the file's content. Error text and the read-only
 * state are read from the controller itself.
 */
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"

#include "../../../support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// The id is random, so two templates with the same name are still different entries; the tests
// recognise a template by its name. Both timestamps are one fixed instant.
OutcomeTemplate customTemplate(const QString& name) {
    OutcomeTemplate value;
    value.id = QUuid::createUuid();
    value.name = name;
    value.sections = {OutcomeTemplateSection::summary};
    value.destinations = {OutcomeTemplateDestination::copy};
    value.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    value.updatedAt = value.createdAt;
    return value;
}

OutcomeTemplateLibrary libraryNamed(const QString& name) {
    OutcomeTemplateLibrary library;
    library.customTemplates.push_back(customTemplate(name));
    return library;
}

class TemplateControllerFiles : public ::testing::Test {
protected:
    // QTemporaryDir creates only the root, so "data" does not exist when a test starts. A test
    // that skips writeRaw therefore begins with no file and also needs the folder to be created by
    // the write.
    QString path() const { return m_folder.filePath(QStringLiteral("data/outcome-templates.json")); }
    std::shared_ptr<OutcomeTemplateStorage> storage() const { return std::make_shared<OutcomeTemplateStorage>(path()); }

    // QFile does not create parent folders, hence the mkpath. The bytes are flushed and the handle
    // closed when the file object goes out of scope, before a controller loads them. A failed
    // ASSERT leaves only this helper, not the calling test.
    void writeRaw(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty file both give an empty array.
    QByteArray readRaw() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList filesBeside() const { return QDir(QFileInfo(path()).path()).entryList(QDir::Files, QDir::Name); }
    // Loads through a new storage object, so it shows what is on disk and not what a controller
    // holds in memory. The stored library must have at least one custom template.
    QString storedFirstName() const { return OutcomeTemplateStorage(path()).load().customTemplates.at(0).name; }

    // A write numbered 0 is refused without touching the file; on the writers' one queue it ends
    // after every write asked before it.
    static void waitForQueuedWrites(OutcomeTemplateLibraryWriter& writer) {
        const QFuture<OutcomeTemplateLibraryWriter::Outcome> behindThem = writer.write(OutcomeTemplateLibrary{}, 0);
        ASSERT_TRUE(test::waitUntil([&] { return behindThem.isFinished(); }));
    }

    static void waitForWrites(OutcomeTemplateLibraryController& controller) {
        // The number is raised before the bytes are written, so reaching it is not enough; the
        // queued refusal that follows marks the end of the write itself.
        ASSERT_TRUE(test::waitUntil([&] { return controller.writer()->latestNumber() >= controller.lastWriteNumber(); }));
        waitForQueuedWrites(*controller.writer());
        // The last write's result was posted to this thread before the refused one ended.
        test::processPendingEvents();
    }

    QTemporaryDir m_folder;
};

TEST_F(TemplateControllerFiles, AFlushAfterAnUnreadableLoadWritesNothingAndTheFirstSaveMovesTheFileAside) {
    writeRaw("{ not json");
    OutcomeTemplateLibraryController controller(storage());
    EXPECT_TRUE(controller.lastErrorMessage().has_value());
    EXPECT_TRUE(controller.library().customTemplates.empty());
    EXPECT_EQ(controller.library().selectedTemplateID, BuiltInOutcomeTemplates::generalID);

    test::run(controller.flush());
    EXPECT_EQ(readRaw(), QByteArray("{ not json")) << "the fallback library replaced the unreadable file";

    controller.save(libraryNamed(QStringLiteral("Weekly")));
    waitForWrites(controller);
    EXPECT_EQ(storedFirstName(), QStringLiteral("Weekly"));
    // Two files are expected: the new library and the old bytes under a name containing
    // ".unreadable-". If that one were absent, value(0) would give an empty string, and the open
    // below would fail on the folder path.
    const QStringList files = filesBeside();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(',')).toStdString();
    QFile aside(QFileInfo(path()).path() + QLatin1Char('/') + files.filter(QStringLiteral(".unreadable-")).value(0));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    EXPECT_FALSE(controller.lastErrorMessage().has_value());
}

TEST_F(TemplateControllerFiles, ANewerVersionsFileIsReadOnlyAndNeverWritten) {
    const QByteArray newer = R"({"schemaVersion": 2, "selectedTemplateID": "2E8D31C0-DCEE-4A86-9CEB-B5B891194D66", "customTemplates": []})";
    writeRaw(newer);
    OutcomeTemplateLibraryController controller(storage());
    EXPECT_TRUE(controller.isReadOnly());
    ASSERT_TRUE(controller.lastErrorMessage().has_value());
    EXPECT_TRUE(controller.lastErrorMessage()->startsWith(QStringLiteral("Outcome templates were created by a newer app version (schema 2)")));

    // An edit and a save are both tried, and neither may change the library in memory or the bytes
    // on disk.
    controller.setLibrary(libraryNamed(QStringLiteral("Edited")));
    controller.save(libraryNamed(QStringLiteral("Saved")));
    test::run(controller.flush());
    waitForQueuedWrites(*controller.writer());
    test::processPendingEvents();
    EXPECT_TRUE(controller.library().customTemplates.empty());
    EXPECT_EQ(readRaw(), newer);
    EXPECT_EQ(filesBeside().size(), 1);
}

TEST_F(TemplateControllerFiles, TheWriterRefusesEveryNumberNotAboveTheNewestAccepted) {
    OutcomeTemplateLibraryWriter writer(storage());
    struct Case {
        quint64 number;
        const char* name;
        OutcomeTemplateLibraryWriter::Result expected;
        const char* stored;
    };
    // The rows share one writer and depend on their order. Accepting 2 makes 2 the newest, so a
    // repeated 2 and an older 1 are refused and "second" stays on disk; 3 is above it and is
    // written.
    const Case cases[] = {
        {2, "second", OutcomeTemplateLibraryWriter::Result::written, "second"},
        {2, "same number again", OutcomeTemplateLibraryWriter::Result::refused, "second"},
        {1, "older", OutcomeTemplateLibraryWriter::Result::refused, "second"},
        {3, "third", OutcomeTemplateLibraryWriter::Result::written, "third"},
    };
    for (const Case& c : cases) {
        const auto outcome = writer.writeNow(libraryNamed(QString::fromUtf8(c.name)).normalized(), c.number);
        EXPECT_EQ(outcome.result, c.expected) << c.name;
        EXPECT_EQ(storedFirstName(), QString::fromUtf8(c.stored)) << c.name;
    }
}

TEST_F(TemplateControllerFiles, AFlushWritesThePublishedLibraryAndNoOlderPendingStateLandsAfterIt) {
    OutcomeTemplateLibraryController controller(storage());
    test::run(controller.flush());
    EXPECT_TRUE(QFile::exists(path())) << "a flush after a clean load writes the loaded library";
    EXPECT_FALSE(controller.lastErrorMessage().has_value());

    controller.save(libraryNamed(QStringLiteral("Saved")));
    // This library is published after the save, so the flush must store it. Waiting again
    // afterwards gives a late write of "Saved" the chance to show up as a failure.
    controller.setLibrary(libraryNamed(QStringLiteral("Typed after the save")));
    test::run(controller.flush());
    waitForWrites(controller);
    EXPECT_EQ(storedFirstName(), QStringLiteral("Typed after the save"));
}

TEST_F(TemplateControllerFiles, OnlyTheNewestSavesResultDecidesTheErrorText) {
    // A file where the folder should be makes every write fail.
    {
        QFile blocker(QFileInfo(path()).path());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    OutcomeTemplateLibraryController controller(storage());
    controller.save(libraryNamed(QStringLiteral("One")));
    waitForWrites(controller);
    ASSERT_TRUE(controller.lastErrorMessage().has_value());
    EXPECT_EQ(controller.library().customTemplates.at(0).name, QStringLiteral("One")) << "a failed write is not rolled back";

    // With the blocking file gone the folder can be created, so the second save succeeds and
    // clears the first one's error.
    QFile::remove(QFileInfo(path()).path());
    controller.save(libraryNamed(QStringLiteral("Two")));
    waitForWrites(controller);
    EXPECT_FALSE(controller.lastErrorMessage().has_value());
    EXPECT_EQ(storedFirstName(), QStringLiteral("Two"));
}

TEST_F(TemplateControllerFiles, APendingWriteStillHappensAfterTheControllerHasGone) {
    std::shared_ptr<OutcomeTemplateLibraryWriter> writer;
    {
        OutcomeTemplateLibraryController controller(storage());
        // The test's own shared pointer keeps the writer reachable after the controller is
        // destroyed, so its progress can still be watched.
        writer = controller.writer();
        controller.save(libraryNamed(QStringLiteral("Last words")));
        EXPECT_EQ(OutcomeTemplateLibraryController::current(), &controller);
    }
    EXPECT_EQ(OutcomeTemplateLibraryController::current(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return writer->latestNumber() >= 1; }));
    waitForQueuedWrites(*writer); // the number is taken before the file is written
    EXPECT_EQ(storedFirstName(), QStringLiteral("Last words"));
}

} // namespace
} // namespace ombrelo
