/*
 * Runs speech recognisers through one cycle: make one for a locale, start a task from a request
 * and a handler, append audio, end the audio, then wait for a final result or an error. Results
 * arrive on the recogniser's thread, so a mutex-guarded collector stores them while the test
 * thread polls it. Audio goes in through a bounded ring that refuses a block it has no room for,
 * and the feeding helper retries it. Some tests compare the words heard; others check loading,
 * cancelling, thread ends and the reuse of a decoder.
 */
#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloCore/Speech/AudioLevelMeter.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

// sphinxbase's log file (sphinxbase/err.h, whose folder the tests do not include).
extern "C" FILE* err_get_logfp(void);

using namespace ombrelo;

namespace {

// Collects what a task delivers, from the recogniser's thread.
struct Collected {
    // Guards the three fields below: the handler writes them on another thread while the test
    // polls done().
    std::mutex mutex;
    // Non-final results in order of arrival. A later one does not replace an earlier one, so a
    // test can compare the whole sequence.
    QStringList partials;
    std::optional<QString> final;
    std::optional<std::pair<QString, int>> error;

    // The returned handler holds a bare pointer to this object, so a Collected has to outlive the
    // last call made to it. Tests declare it ahead of the request and the task, which are then
    // destroyed first.
    SpeechRecognitionResultHandler handler() {
        return [this](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
            std::lock_guard lock(mutex);
            if (result && result->isFinal) final = result->bestTranscription;
            else if (result) partials << result->bestTranscription;
            if (error) {
                try {
                    // An exception_ptr cannot be inspected directly; rethrowing it is the way to
                    // reach the domain and code.
                    std::rethrow_exception(error);
                } catch (const AppError& e) {
                    // The lambda's parameter hides the field of the same name, hence the explicit
                    // this.
                    this->error = std::make_pair(e.domain(), e.code());
                }
            }
        };
    }
    // True once the task has ended, with a final result or an error. Partials do not count, so a
    // wait on this cannot stop halfway through a sentence.
    bool done() {
        std::lock_guard lock(mutex);
        return final || error;
    }
};

// Feeds the audio as a capture device would, 1,024 frames at a time by default (about 21 ms at 48
// kHz). A refused block is offered again until it is taken, so it must be one the request can
// accept: with a channel count unlike that of the request's first block it would be retried for
// ever.
void appendInBlocks(SpeechAudioBufferRecognitionRequest& request, const test::FloatAudio& audio,
                    std::size_t frames = 1024) {
    for (std::size_t at = 0; at < audio.frames(); at += frames) {
        // The last block is cut to what remains: 2,500 frames go in as 1,024, 1,024 and 452.
        const auto n = std::uint32_t(std::min(frames, audio.frames() - at));
        // Positions count frames while the samples are interleaved, so frame 1,024 of stereo audio
        // starts at sample 2,048.
        while (!request.append(PCMBufferView::interleavedFloat(audio.samples.data() + at * audio.channels, n,
                                                               audio.channels, audio.sampleRate))) {
            test::waitUntil([] { return true; }, std::chrono::milliseconds(1)); // the decoder catches up
        }
    }
}

// Linux lists one folder per live thread under /proc/self/task, so the number of folders is the
// number of threads in this process.
qsizetype threadCount() { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

} // namespace

TEST(SpeechAudioBufferRecognitionRequest, TakesAnyLayoutOnceAndRefusesWhatDoesNotFit) {
    // The last argument is the ring's capacity in samples across all channels, not in frames. A
    // stereo append of 4 frames takes 8 of the 16, so two fill it.
    SpeechAudioBufferRecognitionRequest request(true, {QStringLiteral("Zoë")}, 16);
    // 16384 / 32768 is 0.5 as a float. The right channel holds the negative, so swapped channels
    // would show as a changed sign and mixed ones as 0.
    const std::int16_t left[4] = {16384, 16384, 16384, 16384};
    const std::int16_t right[4] = {-16384, -16384, -16384, -16384};
    PCMBufferView planar;
    planar.sampleFormat = PCMSampleFormat::int16;
    planar.sampleRate = 16000;
    planar.channelCount = 2;
    planar.frameLength = 4;
    planar.interleaved = false;
    planar.planeCount = 2;
    planar.planes[0] = left;
    planar.planes[1] = right;
    // Sizes are bytes per plane: 4 samples of 2 bytes make 8.
    planar.planeByteSizes[0] = planar.planeByteSizes[1] = sizeof(left);
    EXPECT_TRUE(request.append(planar));
    // Counted in frames: 8 samples of stereo are 4 frames.
    EXPECT_EQ(request.availableFrames(), 4u);

    const float mono[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The first append settles the channel count. There is still room for 8 samples and this block
    // needs 4, so it is the layout that is refused, not the size.
    EXPECT_FALSE(request.append(PCMBufferView::interleavedFloat(mono, 4, 1, 16000))); // other channel count
    EXPECT_TRUE(request.append(planar));
    EXPECT_FALSE(request.append(planar)); // ring of 16 samples is full

    // Four stereo frames fill all 8 floats, left and right alternating, although the input was
    // planar. Reading them also frees 8 samples of the ring for the append below.
    float out[8];
    ASSERT_EQ(request.read(out, 4), 4u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_TRUE(request.append(planar)); // room again, wrapping around
    // Four frames are left from the second accepted append and four come from this one.
    EXPECT_EQ(request.availableFrames(), 8u);

    request.endAudio();
    EXPECT_FALSE(request.append(planar));
    EXPECT_TRUE(request.isAudioEnded());
}

TEST(PocketSphinxSpeechRecognitionEngine, OnlyEnglishHasARecognizer) {
    PocketSphinxSpeechRecognitionEngine engine;
    // The listed locale is the only one served: British English gets no recogniser rather than the
    // American one. The underscore spelling en_US is accepted as the same locale.
    EXPECT_EQ(engine.supportedLocales(), QStringList{QStringLiteral("en-US")});
    EXPECT_EQ(engine.makeRecognizer(QStringLiteral("vi-VN")), nullptr);
    EXPECT_EQ(engine.makeRecognizer(QStringLiteral("en-GB")), nullptr);
    auto recognizer = engine.makeRecognizer(QStringLiteral("en_US"));
    ASSERT_NE(recognizer, nullptr);
    EXPECT_TRUE(recognizer->isAvailable());
    // Loading happens on a background thread, so the count is polled with a generous limit instead
    // of being read once.
    EXPECT_TRUE(test::waitUntil([&] { return engine.loadedRecognizerCount() == 1; }, std::chrono::seconds(60)));

    QTemporaryDir empty;
    // With a model folder that holds nothing, a supported locale still gives a recogniser, but an
    // unavailable one. A null pointer is kept for locales that are not supported, so callers have
    // two separate cases to handle.
    PocketSphinxSpeechRecognitionEngine missing(empty.path());
    auto unavailable = missing.makeRecognizer(QStringLiteral("en-US"));
    ASSERT_NE(unavailable, nullptr);
    EXPECT_FALSE(unavailable->isAvailable());
    EXPECT_EQ(missing.loadedRecognizerCount(), 0);
}

TEST(PocketSphinxSpeechRecognitionEngine, RecognisesSpokenEnglishAndReportsSilenceAsNoSpeech) {
    QTemporaryDir folder;
    const auto wav = test::renderSpeechWav(QStringLiteral("please send the report by friday morning"), folder.path());
    ASSERT_TRUE(wav);
    const auto speech = test::readWav(*wav);
    ASSERT_TRUE(speech);
    // delivered as a 48 kHz stereo capture device would
    test::FloatAudio audio = test::convert(*speech, 48000, 2);
    audio.append(test::silence(0.3));

    PocketSphinxSpeechRecognitionEngine engine;
    auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
    Collected spoken;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
    auto task = recognizer->recognitionTask(request, spoken.handler());
    appendInBlocks(*request, audio);
    // The end of the audio has to be marked before the wait, which needs a final result or an
    // error; partials alone would leave it to time out.
    request->endAudio();
    ASSERT_TRUE(test::waitUntil([&] { return spoken.done(); }, std::chrono::seconds(60)));
    {
        std::lock_guard lock(spoken.mutex);
        // When the task failed instead, the error's domain is printed, so the log tells a
        // recognition error from a missing result.
        ASSERT_TRUE(spoken.final) << (spoken.error ? spoken.error->first.toStdString() : "");
        EXPECT_FALSE(spoken.partials.isEmpty());
        int known = 0;
        for (const char* word : {"send", "report", "friday", "morning", "please"}) {
            // A case-sensitive substring match, so "reports" counts for "report".
            if (spoken.final->contains(QLatin1String(word))) ++known;
        }
        // The sentence is rendered from text rather than recorded, so an exact transcript is not
        // demanded. Hearing "please sent a report by friday" would find three of the five words
        // and pass.
        EXPECT_GE(known, 2) << spoken.final->toStdString();
    }

    // The same recogniser takes the next task; silence gives the no-speech error.
    Collected quiet;
    auto silentRequest = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
    auto silentTask = recognizer->recognitionTask(silentRequest, quiet.handler());
    appendInBlocks(*silentRequest, test::silence(0.5));
    silentRequest->endAudio();
    // Silence ends the task through the error path; done() covers both, and the assertions below
    // then insist on the error.
    ASSERT_TRUE(test::waitUntil([&] { return quiet.done(); }, std::chrono::seconds(30)));
    std::lock_guard lock(quiet.mutex);
    ASSERT_TRUE(quiet.error);
    EXPECT_EQ(quiet.error->first, QStringLiteral("kAFAssistantErrorDomain"));
    EXPECT_EQ(quiet.error->second, 1110);
}

TEST(PocketSphinxSpeechRecognitionEngine, CancelledTaskDeliversNothing) {
    PocketSphinxSpeechRecognitionEngine engine;
    auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
    Collected collected;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
    auto task = recognizer->recognitionTask(request, collected.handler());
    // Cancelled while its request is open and still empty. Ending the audio afterwards must not
    // bring out a late result or error.
    task->cancel();
    request->endAudio();
    // a later task still runs, so the cancelled one has been passed over
    Collected next;
    auto nextRequest = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
    auto nextTask = recognizer->recognitionTask(nextRequest, next.handler());
    // No audio is appended to this request at all: ending an empty one must still deliver an
    // ending, or the wait below would time out.
    nextRequest->endAudio();
    ASSERT_TRUE(test::waitUntil([&] { return next.done(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(collected.done());
}

// The handler may hold the last reference to the recogniser (through the service that owns it):
// the recogniser then goes away on its own decoder thread, which must carry on without touching
// it. Its decoder goes back to the engine, loaded, for the next recogniser; with the engine its
// threads end.
TEST(PocketSphinxSpeechRecognitionEngine, ARecognizerReleasedByItsOwnResultHandlerHandsItsDecoderBack) {
    // Taken before the engine exists, as the baseline for the check after it has been destroyed.
    const qsizetype threadsBefore = threadCount();
    {
        PocketSphinxSpeechRecognitionEngine engine;
        // Two levels of ownership. The inner pointer is the recogniser's one owner here; the outer
        // is shared by the test and the handler, so the handler can empty the inner one while the
        // place that holds it stays alive.
        auto holder = std::make_shared<std::shared_ptr<SpeechRecognizer>>(engine.makeRecognizer(QStringLiteral("en-US")));
        ASSERT_TRUE(*holder && (*holder)->isAvailable());
        std::atomic<bool> released{false};
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
        // Whatever arrives first, a result or an error, releases the recogniser. A further call
        // would reset an already empty pointer, which does nothing.
        auto task = (*holder)->recognitionTask(request, [holder, &released](const auto&, std::exception_ptr) {
            holder->reset(); // the last owner: the recogniser is destroyed here, on its decoder thread
            // Set after the reset, so once the test sees true the recogniser's destructor has
            // already returned.
            released = true;
        });
        appendInBlocks(*request, test::silence(0.3));
        request->endAudio();
        ASSERT_TRUE(test::waitUntil([&] { return released.load(); }, std::chrono::seconds(60)));
        // A count of one means that only the test's own reference to the task is left, so the
        // decoder thread has let go of it. That happens some time after the handler has run, hence
        // the polling.
        EXPECT_TRUE(test::waitUntil([&] { return task.use_count() == 1; }, std::chrono::seconds(30)));

        // The next recogniser decodes on the same decoder, loaded once.
        auto next = engine.makeRecognizer(QStringLiteral("en-US"));
        Collected quiet;
        auto silentRequest = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
        auto silentTask = next->recognitionTask(silentRequest, quiet.handler());
        appendInBlocks(*silentRequest, test::silence(0.3));
        silentRequest->endAudio();
        ASSERT_TRUE(test::waitUntil([&] { return quiet.done(); }, std::chrono::seconds(30)));
        // A decoder loaded afresh for the second recogniser would have made this 2.
        EXPECT_EQ(engine.loadedRecognizerCount(), 1);
    }
    // Checked outside the block, once the engine is gone. A finished thread may stay listed for a
    // moment, so the count is polled; fewer threads than before is accepted too, since unrelated
    // ones may have ended meanwhile.
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(30)));
}

// prepare() loads a decoder before any recogniser wants it; the first recogniser takes it up.
TEST(PocketSphinxSpeechRecognitionEngine, PrepareLoadsADecoderAheadForTheFirstRecognizer) {
    PocketSphinxSpeechRecognitionEngine engine;
    engine.prepare(QStringLiteral("vi-VN"));
    EXPECT_EQ(engine.loadedRecognizerCount(), 0) << "nothing to load for a locale without a recogniser";
    engine.prepare(QStringLiteral("en-US"));
    // Waiting here puts the load wholly before makeRecognizer, so the count of 1 at the end can be
    // put down to prepare().
    ASSERT_TRUE(test::waitUntil([&] { return engine.loadedRecognizerCount() == 1; }, std::chrono::seconds(60)));
    auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
    Collected quiet;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
    auto task = recognizer->recognitionTask(request, quiet.handler());
    appendInBlocks(*request, test::silence(0.3));
    request->endAudio();
    ASSERT_TRUE(test::waitUntil([&] { return quiet.done(); }, std::chrono::seconds(30)));
    EXPECT_EQ(engine.loadedRecognizerCount(), 1) << "the prepared decoder, not a second one";
}

// Decoders of several engines load at once, each on its own thread: none opens a log file of its own,
// which closed the one another decoder was writing to (freed memory under the address sanitizer).
TEST(PocketSphinxSpeechRecognitionEngine, DecodersLoadingTogetherShareNoLogFile) {
    // The engines of the first round are destroyed before the second begins, so loading is also
    // tried after a teardown.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<PocketSphinxSpeechRecognitionEngine>> engines;
        for (int i = 0; i < 4; ++i) engines.push_back(std::make_unique<PocketSphinxSpeechRecognitionEngine>());
        // All loads are started before the first is waited for; waiting inside this loop would run
        // them one after another and they would not overlap.
        for (auto& engine : engines) engine->prepare(QStringLiteral("en-US"));
        for (auto& engine : engines)
            ASSERT_TRUE(test::waitUntil([&] { return engine->loadedRecognizerCount() == 1; }, std::chrono::seconds(120)));
        EXPECT_EQ(err_get_logfp(), nullptr) << "PocketSphinx's one log file is off, not a decoder's own";
    }
}

// Recorded human speech (pocketsphinx-testdata, which scripts/setup installs) as the first
// sentence a freshly loaded decoder hears: its one pass, as the audio comes, gets the words right
// (the model's own starting normalisation lies far below ordinary speech and spoiled it).
TEST(PocketSphinxSpeechRecognitionEngine, AFreshDecoderHearsItsFirstSentenceRight) {
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
    QFile raw(data + QStringLiteral("goforward.raw")); // 16 kHz mono 16-bit
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << "pocketsphinx-testdata is missing";
    const QByteArray rawBytes = raw.readAll();
    // Starts with no samples, at 16,000 Hz and one channel; the loop below fills it.
    test::FloatAudio forward{{}, 16000, 1};
    // Two bytes make a sample, and the bound leaves out an odd byte at the end: 5 bytes give
    // samples at 0 and 2, and byte 4 is dropped. Dividing by 32768 maps the 16-bit range to -1.0
    // up to just under 1.0.
    for (qsizetype i = 0; i + 1 < rawBytes.size(); i += 2)
        forward.samples.push_back(float(*reinterpret_cast<const std::int16_t*>(rawBytes.constData() + i)) / 32768.0f);
    const auto cards = test::readWav(data + QStringLiteral("cards/001.wav"));
    ASSERT_TRUE(cards);
    struct Case {
        test::FloatAudio speech;
        QString words;
    };
    for (const Case& c : {Case{*cards, QStringLiteral("ten of clubs")}, Case{forward, QStringLiteral("go forward ten meters")}}) {
        SCOPED_TRACE(c.words.toStdString());
        test::FloatAudio audio = test::convert(c.speech, 48000, 2); // as a 48 kHz stereo capture device delivers it
        audio.append(test::silence(0.3));

        // A new engine for each sentence, so that both are the first their decoder hears. With a
        // shared one, the second sentence would meet a decoder already adapted by the first.
        PocketSphinxSpeechRecognitionEngine engine;
        auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
        Collected heard;
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
        auto task = recognizer->recognitionTask(request, heard.handler());
        appendInBlocks(*request, audio);
        request->endAudio();
        ASSERT_TRUE(test::waitUntil([&] { return heard.done(); }, std::chrono::seconds(60)));
        std::lock_guard lock(heard.mutex);
        ASSERT_TRUE(heard.final);
        // simplified() trims the ends and folds runs of white space into one space; apart from
        // that the transcript must match word for word.
        EXPECT_EQ(heard.final->simplified().toStdString(), c.words.toStdString());
    }
}

// Shows that the scripted engine is driven by the amount of audio received and not by the clock,
// and that it records what it was given.
TEST(ScriptedSpeechRecognitionEngine, PlaysItsScriptAgainstTheAudioItReceives) {
    ScriptedSpeechRecognitionEngine engine;
    // Unavailable and unsupported are separate states: fr-FR is not listed and gets a null
    // pointer, while vi-VN is listed and gets a recogniser that reports itself unavailable.
    engine.setUnavailableLocales({QStringLiteral("vi-VN")});
    engine.setSupportedLocales({QStringLiteral("en-US"), QStringLiteral("vi-VN")});
    EXPECT_EQ(engine.makeRecognizer(QStringLiteral("fr-FR")), nullptr);
    EXPECT_FALSE(engine.makeRecognizer(QStringLiteral("vi-VN"))->isAvailable());

    using Step = ScriptedSpeechRecognitionEngine::Step;
    // The partial is due once 0.5 s of audio has arrived, the final when the audio ends. So 0.4 s
    // brings nothing, 0.6 s in total brings "hello", and endAudio() brings "hello there".
    engine.enqueueScript({Step::partial(0.5, QStringLiteral("hello")), Step::finalAtEnd(QStringLiteral("hello there"))});
    auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
    Collected collected;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(false, QStringList{QStringLiteral("Ombrelo")});
    auto task = recognizer->recognitionTask(request, collected.handler());

    const auto audio = test::tone(0.4);
    appendInBlocks(*request, audio);
    // Lets the engine work through what it has been given. Without this, an empty list below could
    // just mean that it had not got there yet.
    engine.waitUntilIdle();
    EXPECT_TRUE(collected.partials.isEmpty());
    appendInBlocks(*request, test::tone(0.2));
    engine.waitUntilIdle();
    EXPECT_EQ(collected.partials, QStringList{QStringLiteral("hello")});
    request->endAudio();
    engine.waitUntilIdle();
    EXPECT_EQ(collected.final, QStringLiteral("hello there"));

    const auto records = engine.tasks();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].contextualStrings, QStringList{QStringLiteral("Ombrelo")});
    // 0.4 s and 0.2 s were appended in separate calls; the record adds them up.
    EXPECT_NEAR(records[0].secondsAppended, 0.6, 0.01);
    EXPECT_EQ(records[0].channelCount, 2u);
    EXPECT_TRUE(records[0].audioEnded);
}

// The decoder's partial and final words depend on the pieces it decodes, so it reads pieces of one
// length however the audio arrives: the same sentences, one decoder, fed whole at once and fed in
// small uneven blocks as the decoder runs (a busy machine's delivery), give the same results.
TEST(PocketSphinxSpeechRecognitionEngine, HearsTheSameWhateverBlocksTheAudioComesIn) {
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/cards/");
    std::vector<test::FloatAudio> sentences;
    for (const QString& name : {QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("004")}) {
        const auto wav = test::readWav(data + name + QStringLiteral(".wav"));
        ASSERT_TRUE(wav) << "pocketsphinx-testdata is missing";
        test::FloatAudio audio = test::convert(*wav, 48000, 2);
        audio.append(test::silence(0.3));
        sentences.push_back(std::move(audio));
    }
    struct Heard {
        QStringList partials;
        QString final;
        bool operator==(const Heard&) const = default;
    };
    // Takes all sentences through one new engine and returns what was heard of each. Both runs
    // start from a fresh decoder and keep the same order, so whatever it carries from one sentence
    // to the next is alike and only the delivery differs.
    const auto hear = [&](bool trickled) {
        PocketSphinxSpeechRecognitionEngine engine;
        auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
        std::vector<Heard> heard;
        for (const test::FloatAudio& audio : sentences) {
            Collected collected;
            auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
            auto task = recognizer->recognitionTask(request, collected.handler());
            if (trickled) {
                // Uneven on purpose, so blocks do not line up with a fixed piece length. One round
                // of five is 8,485 frames, about 177 ms of audio, handed over with some 10 ms of
                // pauses.
                const std::size_t sizes[] = {317, 2048, 1024, 5000, 96};
                // The position moves on inside the body by the block's real length, while the
                // counter only picks the next size.
                for (std::size_t at = 0, i = 0; at < audio.frames(); ++i) {
                    const auto n = std::uint32_t(std::min(sizes[i % 5], audio.frames() - at));
                    EXPECT_TRUE(request->append(PCMBufferView::interleavedFloat(audio.samples.data() + at * 2, n, 2, 48000)));
                    at += n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } else {
                // One append takes the whole sentence and is not retried, so the request's default
                // ring must have room for all of it.
                EXPECT_TRUE(request->append(PCMBufferView::interleavedFloat(audio.samples.data(), std::uint32_t(audio.frames()), 2, 48000)));
            }
            request->endAudio();
            EXPECT_TRUE(test::waitUntil([&] { return collected.done(); }, std::chrono::seconds(60)));
            std::lock_guard lock(collected.mutex);
            // A sentence without a final result still gets an entry. The two lists stay aligned,
            // and a failure in one run only shows up as a difference.
            heard.push_back({collected.partials, collected.final.value_or(QStringLiteral("(none)"))});
        }
        return heard;
    };
    const std::vector<Heard> whole = hear(false);
    const std::vector<Heard> trickled = hear(true);
    ASSERT_EQ(whole.size(), trickled.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(trickled[i].final.toStdString(), whole[i].final.toStdString()) << "sentence " << i;
        // Joined into one string, the partials are compared in number, order and wording at once,
        // and a failure prints both sequences.
        EXPECT_EQ(trickled[i].partials.join(u'|').toStdString(), whole[i].partials.join(u'|').toStdString()) << "sentence " << i;
    }
}

// A microphone's sentence reaches the decoder from its first loud device cycle to a fifth of a
// second past its endpoint, and where the device's stream was silent that tail is digital silence
// (exact zeros: a muted or idle source, a feed's padding). The six recorded sentences, as 48 kHz
// stereo from the program's converter, one decoder in turn: each from its first loud cycle, with
// and without such a tail, is heard as when the decoder hears the whole recording.
TEST(PocketSphinxSpeechRecognitionEngine, DigitalSilenceAfterASentenceLeavesItsWordsAsTheWholeRecordingGives) {
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
    std::vector<test::FloatAudio> recordings;
    const AudioStreamFormat recorded{16000, 1, AudioSampleFormat::float32, true};
    auto converter = AudioConverter::make(recorded, {48000, 2, AudioSampleFormat::float32, true}, AudioConverter::Quality::veryHigh);
    ASSERT_TRUE(converter);
    // Turns a 16 kHz mono recording into 48 kHz stereo. The input must be mono: the copy moves
    // every sample into a buffer sized in frames, and the two counts agree for one channel only.
    const auto device = [&](const test::FloatAudio& audio) {
        auto buffer = PCMBuffer::make(recorded, std::uint32_t(audio.frames()));
        std::memcpy(buffer->data<float>(), audio.samples.data(), audio.samples.size() * sizeof(float));
        buffer->setFrameLength(std::uint32_t(audio.frames()));
        const auto converted = converter->convertWhole(*buffer);
        test::FloatAudio out{{}, 48000, 2};
        // The length is in frames, so the end of the interleaved stereo data lies at twice that
        // many floats.
        out.samples.assign(converted->data<float>(), converted->data<float>() + std::size_t(converted->frameLength()) * 2);
        return out;
    };
    for (const char* name : {"001", "002", "003", "004", "005"}) {
        const auto wav = test::readWav(data + QStringLiteral("cards/") + QLatin1String(name) + QStringLiteral(".wav"));
        ASSERT_TRUE(wav) << "pocketsphinx-testdata is missing";
        recordings.push_back(device(*wav));
    }
    QFile raw(data + QStringLiteral("goforward.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    test::FloatAudio forward{{}, 16000, 1};
    // Reads the bytes as little-endian whatever the host's own order, and needs no alignment of
    // the byte array.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) forward.samples.push_back(float(qFromLittleEndian<std::int16_t>(bytes.constData() + i)) / 32768.0f);
    recordings.push_back(device(forward));

    // From the first cycle of 1,024 frames loud enough to open a sentence.
    const auto fromFirstLoudCycle = [](const test::FloatAudio& audio) {
        // Walks in whole cycles, so the cut falls on a multiple of 1,024 frames. If the third
        // cycle is the first loud one, the sentence starts at frame 2,048, which is sample 4,096.
        for (std::size_t at = 0; at < audio.frames(); at += 1024) {
            const auto n = std::uint32_t(std::min<std::size_t>(1024, audio.frames() - at));
            if (AudioLevelMeter::rootMeanSquarePower(PCMBufferView::interleavedFloat(audio.samples.data() + at * 2, n, 2, 48000)) < 0.008f) continue;
            test::FloatAudio sentence{{}, 48000, 2};
            sentence.samples.assign(audio.samples.begin() + std::ptrdiff_t(at * 2), audio.samples.end());
            return sentence;
        }
        // A recording with no cycle above the threshold is passed on whole instead of coming out
        // empty.
        return audio;
    };
    // The function passed in decides how much of a recording the decoder gets. Each call builds
    // its own engine and keeps the order of the recordings, so the three runs below differ in
    // their audio alone.
    const auto hear = [&](const std::function<test::FloatAudio(const test::FloatAudio&)>& asHeard) {
        PocketSphinxSpeechRecognitionEngine engine;
        auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
        QStringList finals;
        for (const test::FloatAudio& recording : recordings) {
            Collected collected;
            auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{});
            auto task = recognizer->recognitionTask(request, collected.handler());
            appendInBlocks(*request, asHeard(recording));
            request->endAudio();
            EXPECT_TRUE(test::waitUntil([&] { return collected.done(); }, std::chrono::seconds(60)));
            std::lock_guard lock(collected.mutex);
            finals << collected.final.value_or(QStringLiteral("(none)"));
        }
        return finals;
    };
    const QStringList whole = hear([](const test::FloatAudio& recording) { return recording; });
    const QStringList fromOnset = hear(fromFirstLoudCycle);
    const QStringList withSilentTail = hear([&](const test::FloatAudio& recording) {
        test::FloatAudio sentence = fromFirstLoudCycle(recording);
        // At 0.3 s the tail is longer than the fifth of a second that a microphone's sentence
        // carries past its endpoint.
        sentence.append(test::silence(0.3));
        return sentence;
    });
    // The cut at the onset is checked by itself first. If only the second comparison fails, the
    // silent tail is what changed the words.
    EXPECT_EQ(fromOnset.join(u'|').toStdString(), whole.join(u'|').toStdString());
    EXPECT_EQ(withSilentTail.join(u'|').toStdString(), whole.join(u'|').toStdString());
}
