#pragma once

#include <QApplication>
#include <QFont>

namespace ombrelo::test {

// The sizes a layout is checked at: the usual font and one one and a half times larger.
inline constexpr double kCheckedFontScales[] = {1.0, 1.5};

// The application's font scaled for the length of a scope, as a desktop's font setting gives it to
// the whole program; the usual font comes back when the scope ends. Widgets made inside it read it.
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(double scale) : m_usual(QApplication::font()) {
        QFont font = m_usual;
        font.setPointSizeF(m_usual.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    ~ScaledApplicationFont() { QApplication::setFont(m_usual); }
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

private:
    QFont m_usual;
};

} // namespace ombrelo::test
