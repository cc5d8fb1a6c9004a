/*
 * Runs a piece of work once, after a window's first paint event. A watcher filters the window's
 * events, and since it sees the paint before the window does, it queues the work for a later
 * event-loop turn and then removes itself.
 */
#include "OmbreloApp/Ui/Window/AfterFirstFrame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace ombrelo {

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget& window, std::function<void()> work) : QObject(&window), m_work(std::move(work)) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_work) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                // Moved to a local, so the function outlives the watcher should the work destroy
                // the window that owns it.
                std::function<void()> work = std::move(m_work);
                deleteLater();
                work();
            });
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

} // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work) { new FirstPaintWatch(window, std::move(work)); }

} // namespace ombrelo
