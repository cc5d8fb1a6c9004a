#pragma once

#include <QLabel>
#include <array>
#include <limits>
#include <optional>

namespace ombrelo {

// A label that never reads its text as markup: what it shows may come from outside (an account's
// name, the backend's words).
//
// A wrapping label's height for a width is asked for again and again by every layout pass (minimum
// and preferred, each box up the tree), and QLabel lays its text out afresh each time: the
// signed-in frame's first layout shaped the same texts some 470 times. This one keeps the last few
// answers for as long as everything they depend on stays the same: a label in a pane that settles
// its width is asked at five or six widths, and each of them again.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What QLabel's measure of a text reads besides the width.
    struct Inputs {
        QString text;
        QFont font;
        QMargins margins;
        QSize minimum;
        int maximumWidth = 0;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        int dpi = 0;
        int alignment = 0;
        int interaction = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool wraps = false;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;

    struct Answer {
        int width = std::numeric_limits<int>::min();
        int height = 0;
    };
    mutable std::optional<Inputs> m_inputs; // what the kept answers were measured with
    mutable std::array<Answer, 8> m_answers{};
    mutable std::size_t m_nextAnswer = 0;
};

// Wraps by default.
inline QLabel* makePlainLabel(const QString& text = QString(), QWidget* parent = nullptr, bool wraps = true) {
    auto* label = new PlainLabel(parent);
    label->setWordWrap(wraps);
    label->setText(text);
    return label;
}

} // namespace ombrelo
