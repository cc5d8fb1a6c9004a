/*
 * Declares the Translation page, whose three accessors hand out the controls that the constructor
 * creates and refresh updates.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QCheckBox;
class QLabel;

namespace ombrelo {

class TranslationSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    TranslationSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* fastResponsesSwitch() const { return m_fast; }
    QCheckBox* correctionSwitch() const { return m_correction; }
    QLabel* lockNote() const { return m_lock; }

protected:
    void refresh() override;

private:
    QCheckBox* m_fast;
    QCheckBox* m_correction;
    // Its parent widget, not the label itself, is what refresh shows and hides.
    QLabel* m_lock;
};

} // namespace ombrelo
