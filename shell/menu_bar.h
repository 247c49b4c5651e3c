#pragma once
// The menu bar from its table in resources/: the drop-downs and their items,
// the key hints shown as text (the keys themselves go through the key
// filter), check marks and graying each time a drop-down opens, the
// status-line help of the highlighted item, F1 on an item, the Tools item,
// the recent files and the Window menu's list of open views.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "core/command_dispatch.h"

class QAction;
class QMenu;
class QMenuBar;

// ---- the table ---------------------------------------------------------------

// A command (commandId > 0), a sub-menu (text and items) or a separator
// (neither).
struct MenuEntry {
    int16_t commandId = 0;
    std::string text;               // as the table has it, key hint included
    std::vector<MenuEntry> items;   // a sub-menu's items; a drop-down's too
    bool isSeparator() const { return commandId == 0 && text.empty(); }
    bool isSubMenu() const { return commandId == 0 && !text.empty(); }
};

// The drop-downs of the bar in order. Empty, with a message naming the line,
// when the table cannot be read.
std::vector<MenuEntry> parseMenuTable(std::string_view table, std::string* error = nullptr);
// The program's menu bar (resources/menus.inc), read once.
const std::vector<MenuEntry>& menuBarEntries();
// The first item with that command number in the program's menu bar; null
// when there is none.
const MenuEntry* findMenuEntry(int16_t commandId);
// The entry in the shape the enabling rules take.
MenuItem menuItemOf(const MenuEntry& entry);
// The text Qt shows: the key hint after a tab, blanks before it dropped
// ("&Open...    \bCtrl+O" gives "&Open...\tCtrl+O").
QString qtMenuText(std::string_view tableText);
// "&" doubled, so that a path or caption shows as it is.
QString literalMenuText(const QString& text);

inline constexpr int16_t kCommandTool = 199;
inline constexpr int16_t kCommandExit = 110;
inline constexpr int16_t kFirstRecentFileCommand = 112;
inline constexpr int16_t kFirstViewListCommand = 750;
inline constexpr int16_t kLastViewListCommand = 799;

// Drop-down positions in the bar.
inline constexpr int kFileMenu = 0;
inline constexpr int kEditMenu = 1;
inline constexpr int kViewMenu = 2;
inline constexpr int kRealtimeMenu = 4;
inline constexpr int kTrackMenu = 7;
inline constexpr int kSettingsMenu = 8;
inline constexpr int kWindowMenu = 9;
inline constexpr int kHelpMenu = 10;

// ---- the bar -------------------------------------------------------------------

struct ViewListItem {
    QString caption;
    bool active = false;
};

class MenuBar : public QObject {
    Q_OBJECT

public:
    // Every hook may be empty.
    struct Hooks {
        std::function<void(int16_t commandId)> command;   // an item was chosen (after the menu closed)
        std::function<void(int stringNumber)> menuHelp;   // the status line's menu help
        std::function<EnablingState()> enablingState;
        std::function<bool(int16_t commandId)> checked;
        // A text that replaces the table's (the Undo and Redo items); empty: the table's.
        std::function<std::string(int16_t commandId)> itemText;
        std::function<std::vector<ViewListItem>()> viewList;
        // F1 on a grayed item, which cannot be chosen.
        std::function<void(int16_t commandId)> helpOnItem;
    };

    MenuBar(QMenuBar* bar, Hooks hooks);
    ~MenuBar() override;

    QMenuBar* bar() const { return bar_; }
    QMenu* dropDown(int position) const;
    // The first action with that command number, null when none.
    QAction* action(int16_t commandId) const;
    static int16_t commandOf(const QAction* action);

    // What opening the drop-down does: texts, check marks, the view list,
    // then graying by the enabling rules.
    void prepare(QMenu* menu);

    // The Tools item before Exit; an empty text removes it.
    void setToolItem(const QString& text);
    // "&1 " .. "&4 " and the path for each non-empty file, at the end of the
    // File drop-down after a separator.
    void setRecentFiles(const std::array<std::string, 4>& files);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* buildMenu(const MenuEntry& entry, QWidget* parent);
    void addItems(QMenu* menu, const std::vector<MenuEntry>& items);
    void itemHovered(QAction* action);
    void barHovered(QAction* action);
    void menuClosed();
    bool helpKey(QMenu* menu);
    void fillViewList(QMenu* menu);
    void emitHelp(int stringNumber);

    QMenuBar* bar_;
    Hooks hooks_;
    std::vector<QMenu*> dropDowns_;
    // The sub-menu actions with the entries they stand for.
    std::vector<std::pair<QAction*, MenuItem>> subMenus_;
};
