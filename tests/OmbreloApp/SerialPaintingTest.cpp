#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

namespace {

// Qt Gui's large fills, conversions and scalings, each big enough for Qt to split it into
// parts for its global pool.
struct Painting {
    const char* name;
    std::function<QRgb()> run; // a pixel of the result, to tell the work was done
    QRgb expected;
};

std::vector<Painting> paintings() {
    return {
        {"translucent fill",
         [] {
             QImage image(900, 900, QImage::Format_RGB32);
             image.fill(Qt::white);
             QPainter(&image).fillRect(image.rect(), QColor(0, 0, 0, 128));
             return image.pixel(450, 450);
         },
         qRgb(127, 127, 127)},
        {"conversion of a large picture",
         [] {
             QImage image(1200, 1200, QImage::Format_ARGB32);
             image.fill(QColor(0, 0, 255, 255));
             return image.convertToFormat(QImage::Format_RGB888).pixel(600, 600);
         },
         qRgb(0, 0, 255)},
        {"smooth scaling of a large picture",
         [] {
             QImage image(1200, 1200, QImage::Format_RGB32);
             image.fill(QColor(0, 255, 0));
             return image.scaled(900, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(450, 450);
         },
         qRgb(0, 255, 0)},
    };
}

// Every thread of Qt's global pool held until released, so that a part handed to the pool could
// only run once the hold ended (or gave up).
class GlobalPoolHold {
public:
    GlobalPoolHold() {
        QThreadPool& pool = *QThreadPool::globalInstance();
        m_threads = pool.maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool.start([this] {
                m_started.release();
                if (!m_release.tryAcquire(1, 10'000)) ++m_gaveUp;
            });
        m_held = m_started.tryAcquire(m_threads, 10'000);
    }
    ~GlobalPoolHold() { release(); }
    bool isHeld() const { return m_held; }
    // How many of the pool's threads had waited out the whole hold, once it ends.
    int release() {
        m_release.release(m_threads);
        m_threads = 0;
        QThreadPool::globalInstance()->waitForDone();
        return m_gaveUp;
    }

private:
    int m_threads = 0;
    bool m_held = false;
    QSemaphore m_started;
    QSemaphore m_release;
    std::atomic<int> m_gaveUp{0};
};

// The window's thread paints alone: with every thread of the global pool held, each painting still
// ends before the hold does (a painting that handed parts to the pool would wait out the hold).
TEST(SerialPaintingTest, PaintingNeverWaitsForQtsGlobalPool) {
    for (const Painting& painting : paintings()) {
        SCOPED_TRACE(painting.name);
        GlobalPoolHold hold;
        ASSERT_TRUE(hold.isHeld());
        EXPECT_EQ(painting.run(), painting.expected);
        EXPECT_EQ(hold.release(), 0);
    }
}

// A worker thread of the program's own paints the same way.
TEST(SerialPaintingTest, PaintingOnAThreadOfItsOwnNeverWaitsForQtsGlobalPool) {
    for (const Painting& painting : paintings()) {
        SCOPED_TRACE(painting.name);
        GlobalPoolHold hold;
        ASSERT_TRUE(hold.isHeld());
        QRgb result = 0;
        QThread* worker = QThread::create([&] { result = painting.run(); });
        worker->start();
        ASSERT_TRUE(worker->wait(30'000));
        delete worker;
        EXPECT_EQ(result, painting.expected);
        EXPECT_EQ(hold.release(), 0);
    }
}

// Pools other than Qt's global one keep Qt's own answer to whether a thread is one of theirs.
TEST(SerialPaintingTest, OtherPoolsKnowTheirOwnThreads) {
    QThreadPool pool;
    EXPECT_FALSE(pool.contains(QThread::currentThread()));
    std::atomic<bool> ownThread{false};
    pool.start([&] { ownThread = pool.contains(QThread::currentThread()); });
    pool.waitForDone();
    EXPECT_TRUE(ownThread);
}

} // namespace
