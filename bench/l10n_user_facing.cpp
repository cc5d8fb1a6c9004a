// L10n::userFacing on status lines with values: the cost of recognising a message's shape,
// translating its template and splicing the values back, as the status line redraws.
#include "bench/support/BenchMachine.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

// The German table, one message to a line. The first message ends in two placeholders that can
// hold whole messages, and two later rows describe such messages. The second translation numbers
// its placeholders, which ties each value to its place in the English text whatever the order in
// the translation.
const char* kGerman = R"(
"Original incoming audio is live; outgoing microphone is muted. %@ %@" = "Eingehender Originalton ist live; Mikrofon ist stumm. %@ %@";
"Using %@ and %@. Set chat mic to %@ and speaker to %@." = "Nutze %1$@ und %2$@. Chat-Mikrofon %3$@, Lautsprecher %4$@.";
"Translating. %@ phrase(s) queued." = "Übersetze. %@ Sätze in der Warteschlange.";
"Queued %lld phrases for translation." = "%lld Sätze zur Übersetzung eingereiht.";
"The result was saved, but review state could not be initialized: %@" = "Gespeichert, aber die Prüfung konnte nicht beginnen: %@";
"Virtual audio ready: %@" = "Virtuelles Audio bereit: %@";
)";

// Puts a manager with the test table in place of the shared one for as long as it lives. The file
// is written and closed before the manager is built on that folder, and the language is selected
// before the manager becomes visible to L10n. The list of preferred languages is captured by value
// because the manager keeps the function after the constructor returns.
struct Setup {
    Setup(InterfaceLanguage language, QStringList preferred) {
        QDir().mkpath(dir.filePath(QStringLiteral("de")));
        QFile file(dir.filePath(QStringLiteral("de/Localizable.strings")));
        file.open(QIODevice::WriteOnly);
        file.write(kGerman);
        file.close();
        auto manager = std::make_unique<InterfaceLanguageManager>(std::make_shared<InMemoryDefaultsStore>(),
                                                                  [preferred] { return preferred; }, dir.path());
        manager->select(language);
        InterfaceLanguageManager::replaceShared(std::move(manager));
    }
    // Takes the manager away while its table folder still exists: the body of a destructor runs
    // before the members are destroyed.
    ~Setup() { InterfaceLanguageManager::replaceShared(nullptr); }
    QTemporaryDir dir;
};

void run(benchmark::State& state, InterfaceLanguage language, const QString& message) {
    // German stands first among the preferred languages, which is what the case with the system
    // setting relies on. The set-up is outside the loop, so writing and selecting the table are
    // not timed.
    Setup setup(language, {QStringLiteral("de-DE"), QStringLiteral("en-US")});
    for (auto _ : state) benchmark::DoNotOptimize(L10n::userFacing(message));
    // Shows the first 60 characters of the result beside the timing, so a reader can see whether
    // the message was really translated or came back in English.
    state.SetLabel(L10n::userFacing(message).left(60).toStdString());
}

// Three messages in one: the first template, with "Translating. 3 phrase(s) queued." and the
// "Using ..." sentence as its two values. The last of these holds four device names of its own, so
// in full there are five plain values to splice back.
const QString kNestedStatus = QStringLiteral(
    "Original incoming audio is live; outgoing microphone is muted. Translating. 3 phrase(s) queued. Using MacBook Pro "
    "Microphone and AirPods Pro. Set chat mic to OmbriAI Mic and speaker to OmbriAI Speaker.");
// The value here is a whole sentence that runs to the end of the line, and no row of the German
// table covers that sentence.
const QString kLastTableRow =
    QStringLiteral("The result was saved, but review state could not be initialized: The file couldn't be saved because disk is full.");
const QString kCount = QStringLiteral("Queued 12 phrases for translation.");
// Fits no row of the German table, so this measures a message whose shape is not found there.
const QString kUnknown = QStringLiteral("Listening on Built-in Microphone (48 kHz, 1 channel) with noise suppression on.");

} // namespace

static void BM_NestedStatusLine_German(benchmark::State& s) { run(s, InterfaceLanguage::german, kNestedStatus); }
static void BM_NestedStatusLine_SystemResolvesGerman(benchmark::State& s) { run(s, InterfaceLanguage::system, kNestedStatus); }
// No English table is written to the folder; this is the case to set beside the German ones for
// the same message.
static void BM_NestedStatusLine_English(benchmark::State& s) { run(s, InterfaceLanguage::english, kNestedStatus); }
static void BM_LastTableRow_German(benchmark::State& s) { run(s, InterfaceLanguage::german, kLastTableRow); }
static void BM_CountMessage_German(benchmark::State& s) { run(s, InterfaceLanguage::german, kCount); }
static void BM_UnknownShape_German(benchmark::State& s) { run(s, InterfaceLanguage::german, kUnknown); }
BENCHMARK(BM_NestedStatusLine_German);
BENCHMARK(BM_NestedStatusLine_SystemResolvesGerman);
BENCHMARK(BM_NestedStatusLine_English);
BENCHMARK(BM_LastTableRow_German);
BENCHMARK(BM_CountMessage_German);
BENCHMARK(BM_UnknownShape_German);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
