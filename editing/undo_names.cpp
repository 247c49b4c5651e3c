// The names undo steps show: a menu command's item text, or a numbered text.

#include <algorithm>
#include <string>
#include <string_view>

#include "core/string_table.h"
#include "editing/undo.h"

namespace {

// Turns the nameId kept with an undo step into the text shown for it. Numbers from 100 to 999 are
// looked up in a constant table of menu items, and the text found there is stripped of its
// accelerator marks, dots and key hint. Any other number goes to loadText instead. The helpers
// share no state beyond the constant table, so names can be asked for in any order.
struct MenuText {
    int16_t commandId;
    // Still holds the menu markup: an ampersand before the accelerator letter, and a tab or
    // backspace before a key hint. It has to pass through stepNameFromMenuText before it is shown.
    std::string_view text;
};

// The items of the menu bar, as the menus show them.
constexpr MenuText kMenuTexts[] = {
    {101, "&New..."}, {102, "&Open...    \bCtrl+O"}, {103, "&Save       \bCtrl+S"},
    {104, "Save &As..."}, {105, "&Merge..."}, {106, "&Extract..."}, {110, "E&xit       \bAlt+F4"},
    {111, "&About Lumeno..."}, {116, "&Info..."},
    {201, "&Play\tSpace"}, {202, "&Record\tR"}, {203, "Re&wind\tW"}, {204, "S&tep Record...\tShift+F3"},
    {205, "Record &Mode..."}, {206, "Reject &Loop Take\tCtrl+Space"}, {207, "&Auto Shuttle..."},
    {208, "&Update Patch Cache\tCtrl+U"}, {209, "Pa&nic"}, {210, "&Virtual Piano\tCtrl+K"},
    {301, "&From Value..."}, {302, "&Thru Value..."}, {303, "F&rom = Now\tF9"}, {304, "T&hru = Now\tF10"},
    {305, "From = &Start\tCtrl+F9"}, {306, "Thru = &End\tCtrl+F10"},
    {307, "Select &All\tCtrl+NumPad5"}, {308, "&Un-Select All\tNumPad5"},
    {401, "&Time...\tF5"}, {402, "&From\tF7"}, {403, "Thr&u\tF8"}, {404, "&Beginning\tCtrl+Home"},
    {405, "&End\tCtrl+End"}, {406, "&Previous Measure\tCtrl+PgUp"}, {407, "&Next Measure\tCtrl+PgDn"},
    {408, "&Search..."}, {409, "Search Ne&xt\tF3"},
    {501, "&Undo\tCtrl+Z"}, {502, "Redo\tCtrl+A"}, {503, "&History..."}, {504, "&Copy...\tCtrl+C"},
    {505, "Cu&t...\tCtrl+X"}, {506, "&Paste...\tCtrl+V"}, {507, "Paste To &One Track...\tCtrl+Shift+V"},
    {508, "&Quantize..."}, {509, "&Interpolate..."}, {510, "&Length..."}, {511, "&Slide..."},
    {512, "&Retrograde..."}, {513, "Tra&nspose..."}, {514, "&To Time..."}, {515, "&Improvisation..."},
    {516, "Run M&XL Program...\tCtrl+F1"}, {518, "&Velocity Scale..."},
    {552, "&Event List"}, {553, "&Piano Roll"}, {554, "&Staff"}, {555, "&Controllers"}, {556, "&Tempo"},
    {557, "&Meter/Key"}, {558, "Mar&kers"}, {559, "&Faders"}, {561, "&Sysx"},
    {565, "&Auto Activate"}, {566, "&DOS F6 View Keys"}, {571, "&Remember Layout"},
    {601, "&Bank/Patch Change..."}, {602, "&Wave File..."}, {603, "&Tempo Change..."},
    {604, "&Meter/Key Change..."}, {605, "Series of &Controllers..."}, {606, "&Series of Tempos..."},
    {651, "&Name..."}, {652, "&Status"}, {653, "&Archive"}, {654, "&Loop..."}, {655, "&Time+..."},
    {656, "&Key+..."}, {657, "&Vel+..."}, {659, "Po&rt..."}, {660, "&Channel..."}, {661, "&Bank..."},
    {662, "Patc&h..."}, {663, "Volu&me..."}, {664, "&Pan..."}, {665, "&Clone..."}, {666, "&Kill"},
    {667, "&Wipe"}, {668, "&Sort..."}, {669, "S&olo\b/"}, {670, "&Un-Solo\b\\"},
    {720, "&Tile in Rows"}, {721, "Tile in C&olumns"}, {722, "&Cascade"}, {723, "Close &All"},
    {724, "Arrange &Icons"}, {725, "Mi&nimize All"},
    {801, "&Clock..."}, {802, "&Metronome..."}, {803, "Time&base..."}, {804, "MIDI &In..."},
    {805, "MIDI Thr&u..."}, {806, "MIDI &Out..."}, {807, "&Record Filter..."}, {808, "C&hannel Table..."},
    {809, "Time &Format..."}, {810, "&Auto Save..."}, {811, "MIDI De&vices..."}, {812, "I&nstruments..."},
    {814, "Initiali&zation Files..."}, {815, "&Colors..."},
};

// A linear search by command number. A number without an entry, such as 517, gives an empty view
// and so an empty step name. The views point at string literals and stay valid after the return.
std::string_view menuTextOf(int commandId) {
    for (const MenuText& item : kMenuTexts)
        if (item.commandId == commandId) return item.text;
    return {};
}

// Cut at the first "...", tab or backspace; every ampersand removed. The
// blanks that align a key hint go too.
std::string stepNameFromMenuText(std::string_view text) {
    // find answers npos, the largest size_t, for a marker that is absent, so min picks the
    // earliest marker present. In "Cu&t...\tCtrl+X" the dots are at 4 and the tab at 7; the cut at
    // 4 leaves "Cu&t", which becomes "Cut".
    size_t end = std::min({text.find("..."), text.find('\t'), text.find('\b')});
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::string name;
    // For "&Save       \bCtrl+S" the cut leaves "&Save" and seven blanks; this loop drops the
    // ampersand and the next one the blanks.
    for (char c : text)
        if (c != '&') name.push_back(c);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

std::string undoStepName(int nameId) {
    // Both ends belong to the menu range. A number inside it is not tried in the string table when
    // the menu has no such item; 1015, for instance, goes straight to loadText.
    if (nameId >= 100 && nameId <= 999) return stepNameFromMenuText(menuTextOf(nameId));
    return loadText(nameId);
}
