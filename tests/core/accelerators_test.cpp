/*
 * Checks how a key press with its modifiers becomes a command, a beep, a view-system key or
 * nothing. The expected tables repeat the accelerator tables as plain rows, which serve first to
 * compare the tables entry by entry and then to drive matchKey. Results depend on a KeyState, so
 * tests start from a state in which nearly every command is enabled and change one condition at a
 * time. The last tests cover the text-entry marker, which is shared state, and the way from a
 * matched key through the frame to its action.
 */
#include "core/accelerators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Gives GoogleTest readable text for a failed match. It stands outside the unnamed namespace so
// that argument-dependent lookup finds it beside KeyMatch.
static std::ostream& operator<<(std::ostream& out, const KeyMatch& m) {
    switch (m.kind) {
    case KeyMatch::Kind::None: return out << "none";
    case KeyMatch::Kind::Command: return out << "command " << m.commandId;
    case KeyMatch::Kind::Beep: return out << "beep " << m.commandId;
    case KeyMatch::Kind::ViewSystem: return out << "view key " << static_cast<int>(m.viewKey);
    }
    return out;
}

namespace {

using Kind = KeyMatch::Kind;

struct KeyRow {
    Key key;
    Modifiers modifiers;
    int16_t commandId;
};

constexpr Modifiers kCS = kCtrl | kShift;

// Row order matters in all three tables, because expectTable compares by index.
const KeyRow kDosView[] = {
    {Key::F6, kNoModifier, 567},
    {Key::F6, kShift, 568},
    {Key::F6, kCtrl, 569},
    {Key::F6, kAlt, 570},
};

// Different keys may share a command, such as F1 and Help for 851, but no key and modifier pair
// occurs twice across the three tables. The test that matches every row depends on this, since an
// earlier table would otherwise hide a later row.
const KeyRow kBasic[] = {
    {Key::O, kCtrl, 102},          {Key::S, kCtrl, 103},          {Key::U, kCtrl, 208},
    {Key::K, kCtrl, 210},          {Key::Clear, kNoModifier, 308}, {Key::Clear, kCtrl, 307},
    {Key::F1, kNoModifier, 851},   {Key::Help, kNoModifier, 851}, {Key::F1, kCtrl, 516},
    {Key::F1, kAlt, 501},          {Key::F2, kNoModifier, 504},   {Key::F2, kCtrl, 505},
    {Key::F2, kShift, 506},        {Key::F2, kCS, 507},           {Key::F3, kNoModifier, 409},
    {Key::F5, kAlt, 409},          {Key::F3, kShift, 204},        {Key::F4, kAlt, 110},
    {Key::F5, kNoModifier, 401},   {Key::F7, kNoModifier, 402},   {Key::F8, kNoModifier, 403},
    {Key::F9, kNoModifier, 303},   {Key::F9, kCtrl, 305},         {Key::F10, kNoModifier, 304},
    {Key::F10, kCtrl, 306},        {Key::F12, kNoModifier, 104},  {Key::F12, kCtrl, 102},
    {Key::F12, kShift, 103},
};

const KeyRow kNonText[] = {
    {Key::Slash, kNoModifier, 669},  {Key::Backslash, kNoModifier, 670},
    {Key::A, kCtrl, 502},            {Key::C, kCtrl, 504},
    {Key::V, kCtrl, 506},            {Key::X, kCtrl, 505},
    {Key::Z, kCtrl, 501},            {Key::R, kNoModifier, 202},
    {Key::V, kCS, 507},              {Key::Backspace, kAlt, 501},
    {Key::Delete, kShift, 505},      {Key::Insert, kCtrl, 504},
    {Key::Insert, kShift, 506},      {Key::Insert, kCS, 507},
    {Key::End, kCtrl, 405},          {Key::Home, kCtrl, 404},
    {Key::PageDown, kCtrl, 407},     {Key::PageUp, kCtrl, 406},
    {Key::Space, kNoModifier, 201},  {Key::Space, kCtrl, 206},
    {Key::W, kNoModifier, 203},
};

// Idle, with every command's work and every condition the rules ask for:
// only Reject Loop Take (which needs the transport running) is disabled.
KeyState everythingAvailable() {
    // An isBuilt left unset counts every command as built, so only the conditions below decide.
    KeyState state;
    state.enabling = {.canUndo = true,
                      .canRedo = true,
                      .clipboardEmpty = false,
                      .currentTrackExists = true,
                      .scopeHasData = true,
                      .autoShuttleArmed = true,
                      .patchesNeedCaching = true,
                      .soloActive = true};
    return state;
}

// Close merely fills the view key for commands and beeps. A beep still carries the number of the
// command that was refused.
KeyMatch command(int16_t n) { return {Kind::Command, n, ViewSystemKey::Close}; }
KeyMatch beep(int16_t n) { return {Kind::Beep, n, ViewSystemKey::Close}; }
KeyMatch view(ViewSystemKey key) { return {Kind::ViewSystem, 0, key}; }
KeyMatch none() { return {}; }


std::string describe(const KeyRow& row) {
    return "key " + std::to_string(static_cast<int>(row.key)) + " modifiers " +
           std::to_string(row.modifiers);
}

void expectTable(std::span<const Accelerator> table, std::span<const KeyRow> expected) {
    // The sizes must agree before the loop, which indexes both spans by the same i. A failed
    // assertion leaves only this helper, so the caller still checks its other tables.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(describe(expected[i]));
        EXPECT_EQ(table[i].key, expected[i].key);
        EXPECT_EQ(table[i].modifiers, expected[i].modifiers);
        EXPECT_EQ(table[i].commandId, expected[i].commandId);
    }
}

// Command 206 needs playback to be running, and the shared state is idle, so its key matches but
// beeps.
KeyMatch expectedFor(int16_t commandId) { return commandId == 206 ? beep(206) : command(commandId); }

// ---- the tables --------------------------------------------------------------------------

TEST(Accelerators, TablesHoldExactlyTheirKeys) {
    expectTable(dosViewAccelerators(), kDosView);
    expectTable(basicAccelerators(), kBasic);
    expectTable(nonTextAccelerators(), kNonText);
}

TEST(Accelerators, EveryKeyOfTheTablesMatches) {
    KeyState state = everythingAvailable();
    // Without this option the F6 rows would not give their commands: Ctrl+F6 would become the
    // view-system key Next.
    state.dosViewKeys = true;
    for (std::span<const KeyRow> table : {std::span<const KeyRow>(kDosView),
                                          std::span<const KeyRow>(kBasic),
                                          std::span<const KeyRow>(kNonText)})
        for (const KeyRow& row : table)
            EXPECT_EQ(matchKey(row.key, row.modifiers, state), expectedFor(row.commandId))
                << describe(row);
}

TEST(Accelerators, RejectLoopTakeRunsWhilePlayingWithAutoShuttle) {
    KeyState state = everythingAvailable();
    state.enabling.playing = true;
    EXPECT_EQ(matchKey(Key::Space, kCtrl, state), command(206));
}

TEST(Accelerators, ModifiersMustMatch) {
    const KeyState state = everythingAvailable();
    // Holds keys from the tables with a wrong, missing or extra modifier, and keys that are in no
    // table. Ctrl+Alt+O shows that a surplus modifier spoils a match, and Shift+Space shows that
    // the tolerance for Shift does not extend to every key.
    const std::vector<std::pair<Key, Modifiers>> keys = {
        {Key::O, kNoModifier}, {Key::O, kCtrl | kAlt}, {Key::O, kCS},   {Key::F2, kAlt},
        {Key::F4, kNoModifier}, {Key::Space, kShift},   {Key::Space, kAlt}, {Key::R, kCtrl},
        {Key::W, kAlt},         {Key::Z, kNoModifier},  {Key::F11, kNoModifier},
        {Key::Keypad5, kNoModifier}, {Key::KeypadSlash, kNoModifier}, {Key::None, kNoModifier},
    };
    for (const auto& [key, modifiers] : keys)
        EXPECT_EQ(matchKey(key, modifiers, state), none())
            << "key " << static_cast<int>(key) << " modifiers " << int(modifiers);
}

// On these four character keys Shift may be held or not, although their rows ask for no modifier.
// Adding Ctrl still breaks the match.
TEST(Accelerators, CharacterKeysTakeEitherShift) {
    const KeyState state = everythingAvailable();
    EXPECT_EQ(matchKey(Key::R, kShift, state), command(202));
    EXPECT_EQ(matchKey(Key::W, kShift, state), command(203));
    EXPECT_EQ(matchKey(Key::Slash, kShift, state), command(669));
    EXPECT_EQ(matchKey(Key::Backslash, kShift, state), command(670));
    EXPECT_EQ(matchKey(Key::R, kCtrl | kShift, state), none());
}

TEST(Accelerators, UnknownModifierBitsAreIgnored) {
    // The bit 0x80 lies outside Shift, Ctrl and Alt and is dropped before comparing, so this
    // counts as plain Ctrl+O.
    EXPECT_EQ(matchKey(Key::O, kCtrl | 0x80, everythingAvailable()), command(102));
}

// ---- states --------------------------------------------------------------------------------

TEST(Accelerators, TextEntrySkipsOnlyTheNonTextTable) {
    KeyState state = everythingAvailable();
    // With text entry on, keys of the non-text table give no match at all, not even a beep, so
    // typing an R cannot start command 202. The basic table keeps working.
    state.textEntry = true;
    for (const KeyRow& row : kNonText)
        EXPECT_EQ(matchKey(row.key, row.modifiers, state), none()) << describe(row);
    for (const KeyRow& row : kBasic)
        EXPECT_EQ(matchKey(row.key, row.modifiers, state), expectedFor(row.commandId))
            << describe(row);
}

TEST(Accelerators, DosViewKeysOnlyWhenTheOptionIsOn) {
    KeyState state = everythingAvailable();
    EXPECT_EQ(matchKey(Key::F6, kNoModifier, state), none());
    EXPECT_EQ(matchKey(Key::F6, kShift, state), none());
    EXPECT_EQ(matchKey(Key::F6, kAlt, state), none());
    EXPECT_EQ(matchKey(Key::F6, kCtrl, state), view(ViewSystemKey::Next));

    // The DOS view table now comes before the view-system keys, so Ctrl+F6 changes from Next to
    // 569. Ctrl+Shift+F6 has no row there and remains Previous.
    state.dosViewKeys = true;
    EXPECT_EQ(matchKey(Key::F6, kCtrl, state), command(569));
    EXPECT_EQ(matchKey(Key::F6, kCS, state), view(ViewSystemKey::Previous));
    // Text entry leaves the DOS view table active.
    state.textEntry = true;
    EXPECT_EQ(matchKey(Key::F6, kNoModifier, state), command(567));
}

TEST(Accelerators, ViewSystemKeysComeBeforeTheCommandTables) {
    const KeyState state = everythingAvailable();
    EXPECT_EQ(matchKey(Key::F4, kCtrl, state), view(ViewSystemKey::Close));
    EXPECT_EQ(matchKey(Key::F6, kCtrl, state), view(ViewSystemKey::Next));
    EXPECT_EQ(matchKey(Key::F6, kCS, state), view(ViewSystemKey::Previous));
    EXPECT_EQ(matchKey(Key::Tab, kCtrl, state), view(ViewSystemKey::Next));
    EXPECT_EQ(matchKey(Key::Tab, kCS, state), view(ViewSystemKey::Previous));
    EXPECT_EQ(matchKey(Key::F4, kAlt, state), command(110));
}

TEST(Accelerators, DisabledCommandBeeps) {
    KeyState state = everythingAvailable();
    state.enabling.playing = true;
    EXPECT_EQ(matchKey(Key::O, kCtrl, state), beep(102));
    EXPECT_EQ(matchKey(Key::F4, kAlt, state), beep(110));
    EXPECT_EQ(matchKey(Key::Space, kNoModifier, state), command(201));   // stops playback
    EXPECT_EQ(matchKey(Key::F7, kNoModifier, state), command(402));

    // Starts again from the full state, so that the beeps below come from the clipboard and undo
    // conditions and not from playback.
    state = everythingAvailable();
    state.enabling.clipboardEmpty = true;
    EXPECT_EQ(matchKey(Key::V, kCtrl, state), beep(506));
    state.enabling.canUndo = false;
    EXPECT_EQ(matchKey(Key::Z, kCtrl, state), beep(501));
    EXPECT_EQ(matchKey(Key::Backspace, kAlt, state), beep(501));
}

TEST(Accelerators, CommandWithoutItsWorkBeeps) {
    KeyState state = everythingAvailable();
    state.enabling.isBuilt = [](int16_t n) { return n != 669; };
    EXPECT_EQ(matchKey(Key::Slash, kNoModifier, state), beep(669));
    EXPECT_EQ(matchKey(Key::Backslash, kNoModifier, state), command(670));
}

TEST(Accelerators, NothingMatchesWhileAModalDialogIsOpen) {
    // An open dialog yields no match, which differs from a beep. Even Ctrl+K is dropped, although
    // commandEnabled still allows its command 210 in this state.
    KeyState state = everythingAvailable();
    state.enabling.frameDisabled = true;
    EXPECT_EQ(matchKey(Key::Space, kNoModifier, state), none());
    EXPECT_EQ(matchKey(Key::K, kCtrl, state), none());
    EXPECT_EQ(matchKey(Key::F4, kCtrl, state), none());
}

// ---- the text-entry marker ------------------------------------------------------------------

TEST(TextEntryMarker, OnlyTheFieldThatSetItClearsIt) {
    // Only the addresses matter, as each identifies a field. The marker is shared state, so the
    // test begins and ends with it cleared.
    const int nameField = 0, valueField = 0;
    EXPECT_FALSE(textEntryMarkerSet());
    setTextEntryMarker(&nameField);
    EXPECT_TRUE(textEntryMarkerSet());
    clearTextEntryMarker(&valueField);
    EXPECT_TRUE(textEntryMarkerSet());
    clearTextEntryMarker(&nameField);
    EXPECT_FALSE(textEntryMarkerSet());

    // The focus moves from one field to the next before the first one clears.
    setTextEntryMarker(&nameField);
    // The second field takes over the marker, so the late clear from the first must change
    // nothing. Otherwise text entry would end while the new field has the focus.
    setTextEntryMarker(&valueField);
    clearTextEntryMarker(&nameField);
    EXPECT_TRUE(textEntryMarkerSet());
    clearTextEntryMarker(&valueField);
    EXPECT_FALSE(textEntryMarkerSet());
}

// ---- through the frame ----------------------------------------------------------------------

class PlayOnlyFrame : public FrameActions {
public:
    int plays = 0, beeps = 0;
    bool playing = false;
    // Reports Play alone as available, so other commands run by the frame count as not built.
    bool provides(FrameAction action) const override { return action == FrameAction::Play; }
    void fillEnablingState(EnablingState& state) const override { state.playing = playing; }
    void play() override { ++plays; }
    void beep() override { ++beeps; }
};

TEST(Accelerators, SpaceStartsPlaybackThroughTheFrame) {
    PlayOnlyFrame frame;
    KeyState state;
    // Passing the frame makes the state combine its playing flag with a built check that asks this
    // frame.
    state.enabling = currentEnablingState(&frame);
    const KeyMatch match = matchKey(Key::Space, kNoModifier, state);
    ASSERT_EQ(match, command(201));
    // The accelerator source makes frameCommand check the enabling rules again before it calls
    // play.
    frameCommand(match.commandId, CommandSource::Accelerator, frame);
    EXPECT_EQ(frame.plays, 1);
    EXPECT_EQ(frame.beeps, 0);
    // The frame has nothing else: Ctrl+O is a grey command.
    EXPECT_EQ(matchKey(Key::O, kCtrl, state), beep(102));
}

}   // namespace
