/*
 * Shows text literally and remembers recent height-for-width answers, so repeated layout passes
 * need not measure the same text again.
 */
#include "OmbreloApp/Ui/Window/PlainLabel.h"

namespace ombrelo {

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

// Whatever can change the measured height belongs here: an input left out would let an old height
// be returned after it changed.
PlainLabel::Inputs PlainLabel::inputs() const {
    Inputs now;
    now.text = text();
    now.font = font();
    now.margins = contentsMargins();
    now.minimum = minimumSize();
    now.maximumWidth = maximumWidth();
    now.margin = margin();
    now.indent = indent();
    now.frameWidth = frameWidth();
    now.dpi = logicalDpiY();
    now.alignment = static_cast<int>(alignment());
    now.interaction = static_cast<int>(textInteractionFlags());
    now.direction = layoutDirection();
    now.wraps = wordWrap();
    return now;
}

int PlainLabel::heightForWidth(int width) const {
    // A picture, text that may be read as markup, or a mnemonic the style may hide is measured by
    // QLabel every time.
    if (textFormat() != Qt::PlainText || !pixmap().isNull() || buddy()) return QLabel::heightForWidth(width);
    Inputs now = inputs();
    // Any changed input drops every stored height, as all were measured under the old ones.
    if (!m_inputs || !(now == *m_inputs)) {
        m_inputs = std::move(now);
        m_answers.fill(Answer{});
    } else {
        for (const Answer& answer : m_answers)
            if (answer.width == width) return answer.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_answers[m_nextAnswer] = {width, height};
    // Wraps to the first slot after the last, so a new width replaces the oldest answer.
    m_nextAnswer = (m_nextAnswer + 1) % m_answers.size();
    return height;
}

} // namespace ombrelo
