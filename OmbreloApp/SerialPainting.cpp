// Qt Gui splits a fill, an image conversion or a smooth scaling of 96 rows or more into parts for
// Qt's global thread pool, and the painting thread waits for every part, unless it is one of that
// pool's own threads. At this window's sizes the hand-offs cost more than the parts save: the
// signed-in window's first paint handed 109 parts over (the sign-in screen's 28), and on two cores
// that paint took 18 ms instead of 12. Qt Gui asks QThreadPool::contains only for that decision
// (nothing else in Qt calls it), so for the global pool the answer here is yes, and Qt paints on the
// calling thread. The program exports this definition (cmake/SerialPainting.list) and Qt Gui's call
// binds to it; every other pool gets Qt's own answer.
#include <QThreadPool>

#include <dlfcn.h>

bool QThreadPool::contains(const QThread* thread) const {
    if (this == QThreadPool::globalInstance()) return true;
    using Contains = bool (*)(const QThreadPool*, const QThread*);
    static const auto qtContains = reinterpret_cast<Contains>(dlsym(RTLD_NEXT, "_ZNK11QThreadPool8containsEPK7QThread"));
    return qtContains && qtContains(this, thread);
}
