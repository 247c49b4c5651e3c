/*
 * Registers the command handlers of seven modules in one call, which has to come before the first
 * MXL run that uses them.
 */
#include "batch/batch_commands.h"

#include "core/song_files.h"
#include "editing/filter.h"
#include "editing/quantize.h"
#include "editing/search.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "realtime/midi_settings.h"

void registerBatchCommands() {
    registerSongFileCommands();
    registerFilterCommands();
    registerQuantizeCommands();
    registerSearchCommands();
    registerTransformCommands();
    registerUndoCommands();
    registerMidiSettingsCommands();
}
