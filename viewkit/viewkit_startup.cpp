/*
 * Gives the host a callback that runs dialogs; a host that is not QtUiHost stays unchanged.
 */
#include "viewkit/viewkit_startup.h"

#include "shell/qt_ui_host.h"
#include "viewkit/dialog_runner.h"

void installDialogRunner() {
    auto* host = dynamic_cast<QtUiHost*>(&uiHost());
    if (!host) return;
    host->setDialogRunner([](const DialogRequest& request, QWidget* parent) { return runUiDialog(request, parent); });
}
