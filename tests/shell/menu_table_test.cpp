// The menu table: every drop-down with its items in order, the key hints as
// Qt shows them, the texts dialogs take as titles, and a table that cannot
// be read is refused with the line it stopped at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/string_table.h"
#include "shell/menu_bar.h"
#include "shell/window_layout.h"

namespace {

// These markers cannot be mistaken for a command, since command numbers are positive.
constexpr int kSeparator = 0;
constexpr int kSubMenu = -1;

// A drop-down as numbers: command numbers, 0 for a separator, -1 for a
// sub-menu followed by its items and closed by -2.
constexpr int kEndSubMenu = -2;

// Appends to the list without clearing it, so that several drop-downs can be gathered in one. A
// sub-menu is walked by recursion between its two markers: View begins -1, 553, 552, 555, 554, -2.
void flatten(const std::vector<MenuEntry>& items, std::vector<int>* out) {
    for (const MenuEntry& item : items) {
        if (item.isSeparator()) {
            out->push_back(kSeparator);
        } else if (item.isSubMenu()) {
            out->push_back(kSubMenu);
            flatten(item.items, out);
            out->push_back(kEndSubMenu);
        } else {
            out->push_back(item.commandId);
        }
    }
}

struct DropDown {
    const char* text;
    std::vector<int> items;
};

// The expected bar, left to right; the index is the drop-down's position. An item added, moved or
// dropped in the menu table has to be changed here too.
const std::vector<DropDown> kMenuBar = {
    {"&File", {101, 102, 103, 104, 105, 106, 116, 0, 110}},
    {"&Edit", {501, 502, 503, 0, 505, 504, 506, 507, 0, 508, 509, 510, 511, 512, 513, 518, -1, 514, 515, -2, 0, 516}},
    {"&View", {-1, 553, 552, 555, 554, -2, -1, 565, 566, 571, 0, 815, -2, 0, 556, 557, 558, 559, 561}},
    {"&Insert", {601, 602, 0, 603, 604, 0, 605, 606}},
    {"&Realtime", {201, 202, 203, 0, 204, 207, 205, 0, 206, 0, 208, 209, 0, 210}},
    {"&Mark", {301, 302, 0, 303, 304, 0, 305, 306, 0, 307, 308}},
    {"&GoTo", {401, 402, 403, 0, 404, 405, 406, 407, 0, 408, 409}},
    {"&Track",
     {-1, 651, 652, 653, 654, 656, 657, 655, 659, 661, 660, 662, 663, 664, -2, 0, 669, 670, 0, 665, 666, 667, 0, 668}},
    {"&Settings", {802, 803, 801, 0, 811, 812, 804, 805, 806, 807, 808, 809, 0, 810, 814}},
    {"&Window", {720, 721, 722, 724, 723, 725}},
    {"&Help", {852, 856, 853, 855, 854, 858, 0, 111}},
};

TEST(MenuTable, HoldsEveryDropDownWithItsItemsInOrder) {
    const std::vector<MenuEntry>& bar = menuBarEntries();
    // Must stop the test on a difference, because the loop uses the same index for both lists.
    ASSERT_EQ(bar.size(), kMenuBar.size());
    for (std::size_t i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(kMenuBar[i].text);
        EXPECT_EQ(bar[i].text, kMenuBar[i].text);
        std::vector<int> items;
        flatten(bar[i].items, &items);
        EXPECT_EQ(items, kMenuBar[i].items);
    }
}

// The table's text is kept raw: a tab or a \b stands before the key hint, and the blanks in front
// of a \b stay. Cleaning up is left to qtMenuText and menuText.
TEST(MenuTable, KeepsTheTextsAndKeyHintsAsWritten) {
    const struct {
        int16_t command;
        const char* text;
    } cases[] = {
        {102, "&Open...    \bCtrl+O"}, {110, "E&xit       \bAlt+F4"}, {501, "&Undo\tCtrl+Z"},
        {507, "Paste To &One Track...\tCtrl+Shift+V"}, {669, "S&olo\b/"}, {670, "&Un-Solo\b\\"},
        {307, "Select &All\tCtrl+NumPad5"}, {854, "View &README.WRI"}, {111, "&About Lumeno..."},
    };
    for (const auto& c : cases) {
        const MenuEntry* entry = findMenuEntry(c.command);
        ASSERT_NE(entry, nullptr) << c.command;
        EXPECT_EQ(entry->text, c.text) << c.command;
    }
    // 750 is given to a listed view while the program runs and 0 marks a separator, so neither has
    // an entry in the table.
    EXPECT_EQ(findMenuEntry(750), nullptr);
    EXPECT_EQ(findMenuEntry(0), nullptr);
}

TEST(MenuTable, EveryItemAndDropDownHasItsStatusLineText) {
    const std::vector<MenuEntry>& bar = menuBarEntries();
    // A drop-down has no command number, so its help text is looked up by its position in the bar.
    for (std::size_t position = 0; position < bar.size(); ++position)
        EXPECT_TRUE(hasText(dropDownHelpText(static_cast<int>(position), false))) << position;
    std::vector<int> items;
    for (const MenuEntry& dropDown : bar) flatten(dropDown.items, &items);
    // About and Run MXL Program have no status-line text of their own.
    for (int id : items) {
        // Skips the separator and sub-menu markers, which are 0 or below, along with the two
        // commands named above.
        if (id <= 0 || id == 111 || id == 516) continue;
        EXPECT_TRUE(hasText(commandHelpText(static_cast<int16_t>(id)))) << "command " << id;
    }
}

TEST(MenuTable, QtTextShowsTheKeyHintAfterATab) {
    // Either separator becomes one tab, and the blanks before a \b go: "&Open...    \bCtrl+O"
    // turns into "&Open...\tCtrl+O". The mnemonic ampersand stays for Qt to read.
    const struct {
        const char* table;
        const char* qt;
    } cases[] = {
        {"&Open...    \bCtrl+O", "&Open...\tCtrl+O"},
        {"&Undo\tCtrl+Z", "&Undo\tCtrl+Z"},
        {"&Un-Solo\b\\", "&Un-Solo\t\\"},
        {"S&olo\b/", "S&olo\t/"},
        {"&History...", "&History..."},
    };
    for (const auto& c : cases) EXPECT_EQ(qtMenuText(c.table).toStdString(), c.qt) << c.table;
    // A path is not menu text, so its ampersand is doubled and Qt shows it as a plain character.
    EXPECT_EQ(literalMenuText("/tmp/R&B/song.wrk").toStdString(), "/tmp/R&&B/song.wrk");
}

TEST(MenuTable, MenuTextIsTheDialogTitle) {
    // Mnemonic mark, closing dots and key hint all go: "Paste To &One Track...\tCtrl+Shift+V"
    // becomes "Paste To One Track". A number without an entry gives an empty title, not an error.
    const struct {
        int16_t command;
        const char* title;
    } cases[] = {
        {102, "Open"}, {513, "Transpose"}, {669, "Solo"}, {670, "Un-Solo"}, {507, "Paste To One Track"},
        {516, "Run MXL Program"}, {111, "About Lumeno"}, {750, ""}, {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(menuText(c.command), c.title) << c.command;
}

TEST(MenuTable, ParsesSubMenusSeparatorsAndEscapes) {
    std::string error;
    const std::vector<MenuEntry> bar = parseMenuTable(
        "# comment\n"
        "&One\n"
        "    10 &Ten\\tF10\n"
        "    -\n"
        "    > &Deeper\n"
        "        11 Eleven\\b\\\\\n"
        "    12 Twelve\n"
        "\n"
        "&Two\n",
        &error);
    // The comment and the blank line add nothing to the bar. If parsing fails, the parser's
    // message is printed with the failure.
    ASSERT_EQ(bar.size(), 2u) << error;
    ASSERT_EQ(bar[0].items.size(), 4u);
    EXPECT_EQ(bar[0].items[0].text, "&Ten\tF10");
    EXPECT_TRUE(bar[0].items[1].isSeparator());
    ASSERT_TRUE(bar[0].items[2].isSubMenu());
    ASSERT_EQ(bar[0].items[2].items.size(), 1u);
    EXPECT_EQ(bar[0].items[2].items[0].commandId, 11);
    EXPECT_EQ(bar[0].items[2].items[0].text, "Eleven\b\\");
    // Back at four blanks, 12 belongs to One again and not to the sub-menu above it.
    EXPECT_EQ(bar[0].items[3].commandId, 12);
    // A drop-down without items is accepted.
    EXPECT_TRUE(bar[1].items.empty());
}

TEST(MenuTable, RefusesATableItCannotReadNamingTheLine) {
    // Among the refusals: 40000 does not fit the 16-bit command number, whose limit is 32767; 0 is
    // no command; and 11 is indented below a plain item, which cannot hold others. The last table
    // fails as a whole, so its message names no line.
    const struct {
        const char* table;
        const char* line;
    } cases[] = {
        {"    10 Orphan\n", "line 1:"},
        {"&A\n   10 Three blanks\n", "line 2:"},
        {"&A\n    x Ten\n", "line 2:"},
        {"&A\n    0 Zero\n", "line 2:"},
        {"&A\n    40000 Too big\n", "line 2:"},
        {"&A\n    10\n", "line 2:"},
        {"&A\n    10 Bad \\q escape\n", "line 2:"},
        {"&A\n    10 Ten\n        11 Below an item\n", "line 3:"},
        {"# nothing\n", "no drop-down"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Nothing is returned from a bad table, not even the drop-downs read before the bad line.
        EXPECT_TRUE(parseMenuTable(c.table, &error).empty()) << c.table;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.table << " gave " << error;
    }
}

}   // namespace
