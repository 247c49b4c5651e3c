#pragma once
// What the frame does for each command number: the window side of the
// dispatch. An action counts as built only when its work exists; the views
// and commands that are written later register their work here, so their
// menu items stay gray until then.

#include <cstdint>
#include <functional>

#include "core/command_dispatch.h"

class FrameWindow;
class WindowLayout;

// The work of a command the frame dispatches but another module does:
// Step Record 204, the views 552..555 and 556..561 (opening one), 567 and
// 568 (the Track/Measure view puts the focus into its track or measure
// pane), the Insert commands 601..604 and 606, the track commands 666..670,
// Instruments 812. Empty work takes it back.
void setFrameCommandWork(int16_t commandId, std::function<void()> work);
bool hasFrameCommandWork(int16_t commandId);
void clearFrameCommandWork();

// Whether a track is soloed (Un-Solo enabled, Solo checked); empty: none is.
void setSoloActiveQuery(std::function<bool()> query);

class ShellFrameActions : public FrameActions {
public:
    ShellFrameActions(FrameWindow& frame, WindowLayout& layout);

    bool provides(FrameAction action) const override;
    void fillEnablingState(EnablingState& state) const override;
    void beep() override;
    void openHelpTopic(int topic) override;

    void exitProgram() override;
    void showAbout() override;
    void openRecentFile(int index) override;
    void showFileInfo() override;
    void startTool() override;
    void play() override;
    void record() override;
    void rewind() override;
    void stepRecord() override;
    void recordMode() override;
    void rejectLoopTake() override;
    void autoShuttle() override;
    void updatePatchCache() override;
    void panic() override;
    void virtualPiano() override;
    void markCommand(int16_t commandId) override;
    void goToCommand(int16_t commandId) override;
    void undo() override;
    void redo() override;
    void undoHistory() override;
    void runMxlProgram() override;
    void openEventList() override;
    void openPianoRoll() override;
    void openStaff() override;
    void openControllers() override;
    ViewPresence viewPresence(int16_t commandId) const override;
    void restoreView(int16_t commandId) override;
    void activateView(int16_t commandId) override;
    void createView(int16_t commandId) override;
    void toggleAutoActivate() override;
    void toggleDosViewKeys() override;
    void dosViewKey(int16_t commandId) override;
    void toggleRememberLayout() override;
    void insertBankPatch() override;
    void insertWaveFile() override;
    void insertTempo() override;
    void insertMeterKey() override;
    void insertTempoSeries() override;
    void killTracks() override;
    void wipeTracks() override;
    void sortTracks() override;
    void soloTrack() override;
    void unsoloTracks() override;
    void tile(bool columns) override;
    void cascade() override;
    void closeAll() override;
    void arrangeIcons() override;
    void minimizeAll() override;
    void clockSettings() override;
    void timebaseSettings() override;
    void recordFilterSettings() override;
    void channelTableSettings() override;
    void timeFormatSettings() override;
    void autoSaveSettings() override;
    void midiDevicesSettings() override;
    void instrumentSettings() override;
    void initializationFiles() override;
    void colorSettings() override;
    void help(int16_t commandId) override;
    void defaultMdiCommand(int16_t commandId) override;

private:
    FrameWindow& frame_;
    WindowLayout& layout_;
};
