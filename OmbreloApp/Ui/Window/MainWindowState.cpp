/*
 * Sets up and ends the window state's lifetime.
 */
#include "OmbreloApp/Ui/Window/MainWindowState.h"

#include "OmbreloCore/Foundation/DefaultsStore.h"

namespace ombrelo {

MainWindowState::MainWindowState(const DefaultsStore& userDefaults)
    : isInterfaceLanguageSetupPresented(!userDefaults.boolean(QString::fromLatin1(kDidChooseInterfaceLanguageKey)).value_or(false)) {}

// Ended in the body, while all the cells still exist.
MainWindowState::~MainWindowState() { m_lifetime.end(); }

} // namespace ombrelo
