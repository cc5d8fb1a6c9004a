#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"

#include <QPushButton>

class QProgressBar;

namespace ombrelo {

// A push button that draws a ButtonView: its text and symbol, or a small busy indicator before
// the text while work runs; enabled state, accessible name and tooltip follow the view.
class ProgressButton final : public QPushButton {
    Q_OBJECT
public:
    explicit ProgressButton(QWidget* parent = nullptr);
    void apply(const ButtonView& view);
    bool isShowingProgress() const;

private:
    QProgressBar* m_progress;
};

} // namespace ombrelo
