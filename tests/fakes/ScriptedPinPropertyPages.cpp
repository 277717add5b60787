/*
 * Logs the pin, then runs the test's hook, which gets a null pin if none was set.
 */
#include "ScriptedPinPropertyPages.h"

void ScriptedPinPropertyPages::Show(WindowHandle) {
    script_->Call(QStringLiteral("PinPropertyPages.Show ") +
                  (pin_ ? pin_->Name() : QStringLiteral("(none)")));
    if (script_->onPinPagesShow) script_->onPinPagesShow(pin_);
}
