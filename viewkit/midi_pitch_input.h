#pragma once
// Live MIDI input for a pitch field or a pitch in-place editor: while it is
// open, the key of each note played on the MIDI keyboard is handed to the
// field. At most one is open in the program; it opens only while the
// transport is idle and closes when its field, dialog or editor ends.

#include <cstdint>
#include <functional>

#include "engine/transport.h"
#include "engine/types.h"

class MidiPitchInput : public MidiInputReceiver {
public:
    using KeyHandler = std::function<void(int key)>;

    explicit MidiPitchInput(KeyHandler onKey);
    ~MidiPitchInput() override;
    MidiPitchInput(const MidiPitchInput&) = delete;
    MidiPitchInput& operator=(const MidiPitchInput&) = delete;

    // False while the transport runs, while another pitch input is open or
    // when the engine refuses.
    bool open();
    void close();
    bool isOpen() const { return track_ != 0; }

    // The newest note played is handed on; the collected input is emptied.
    void midiInput(uint32_t eventCount, TrackHandle inputTrack) override;

    // Whether any pitch input of the program is open.
    static bool anyOpen();

private:
    KeyHandler onKey_;
    TrackHandle track_ = 0;
};

// The key of the newest note-on among the first count events of the
// track, read from the newest back; -1 when there is none.
int newestNoteOnKey(TrackHandle track, uint32_t count);
