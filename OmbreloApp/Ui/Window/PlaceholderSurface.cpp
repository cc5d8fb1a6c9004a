/*
 * Lays out a centred name and note, with an optional button below. All texts are localised once,
 * in the constructor, so a later language change does not reach a surface already built.
 */
#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

PlaceholderSurface::PlaceholderSurface(const QString& englishName, const InterfaceLanguageManager& language, std::function<void()> close,
                                       QWidget* parent)
    : QFrame(parent) {
    const QString name = language.localized(englishName);
    setAccessibleName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    // This stretch and the one after the note share the spare height, which keeps the two labels
    // together in the middle.
    column->addStretch();
    QLabel* title = makePlainLabel(name, this);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    QLabel* note = makePlainLabel(language.localized(QStringLiteral("Coming soon.")), this);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    column->addStretch();
    // Calling an empty std::function throws, so without a callback no button is made.
    if (close) {
        auto* button = new QPushButton(language.localized(QStringLiteral("Done")), this);
        button->setAccessibleName(button->text());
        // The lambda keeps its own copy of the callback, since the parameter is gone by the time
        // of a click.
        connect(button, &QPushButton::clicked, this, [close] { close(); });
        column->addWidget(button, 0, Qt::AlignRight);
    }
}

} // namespace ombrelo
