#pragma once

#include <QFrame>
#include <functional>

namespace ombrelo {

class InterfaceLanguageManager;

// What a surface that is not built yet shows in its place: its name and a line saying so, and,
// for a sheet, a "Done" button that closes it. Each placeholder derives from this, in its own file
// in the area folder of the real surface, with the constructor the real surface will have.
class PlaceholderSurface : public QFrame {
    Q_OBJECT
public:
    // `englishName` is localised and becomes the accessible name; `close` empty: no button (a pane).
    PlaceholderSurface(const QString& englishName, const InterfaceLanguageManager& language, std::function<void()> close,
                       QWidget* parent);
};

} // namespace ombrelo
