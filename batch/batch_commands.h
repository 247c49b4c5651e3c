#pragma once
// The command handlers velmix-batch runs with. The evaluator's own
// built-ins are installed by every run; the modules that do commands' work
// register their handlers here, all in one place.

void registerBatchCommands();
