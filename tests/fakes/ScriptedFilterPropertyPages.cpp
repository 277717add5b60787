/*
 * Logs the filter's name, or "(none)" if SetFilter supplied no filter.
 */
#include "ScriptedFilterPropertyPages.h"

void ScriptedFilterPropertyPages::Show(WindowHandle) {
    script_->Call(QStringLiteral("FilterPropertyPages.Show ") +
                  (filter_ ? filter_->Name() : QStringLiteral("(none)")));
}
