/*
 * Parses the menu table into a tree of MenuEntry values, builds the Qt menus from that tree and
 * keeps them current while the program runs. The tree is parsed once and shared by the lookups and
 * the MenuBar constructor. Each action carries its command number as a dynamic property, which the
 * search, graying, help and F1 code read back. Opening a menu runs prepare, which asks the hooks
 * for state, texts and check marks. A chosen item goes through a zero-delay timer to the command
 * hook, so the command runs from the event loop and not inside the menu's signal.
 */
#include "shell/menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <charconv>

namespace {

// The included file supplies the initialiser, so its content must be string literals that join
// into one text with a newline after each table line.
constexpr char kMenuTable[] =
#include "resources/menus.inc"
    ;

constexpr int kIndent = 4;
// Links an action to its command: commandOf reads the number back, and an action without this
// property counts as number 0.
constexpr char kCommandProperty[] = "lumenoCommand";
// For this mark and the next one the presence of the property counts, not its value.
// setRecentFiles and fillViewList use them to find what they added earlier and leave the table's
// own items alone.
constexpr char kRecentProperty[] = "lumenoRecent";
constexpr char kViewListProperty[] = "lumenoViewList";

// Drops the carriage return too, so a table with CRLF line ends parses the same. Tabs are kept.
std::string_view trimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// "\t", "\b" and "\\" to their characters; false for any other escape.
bool decodeEscapes(std::string_view text, std::string* out) {
    // Cleared first, so a caller gets just this text; after a failure it holds the part decoded up
    // to the bad escape.
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and is refused.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case '\\': *out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

struct TableLine {
    int depth = 0;
    std::string_view body;
};

// Returns false so that a parser can report and fail in one statement; a null error drops the
// message.
bool setError(std::string* error, int lineNumber, std::string_view what) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + std::string(what);
    return false;
}

// One item line below a drop-down: a separator, a sub-menu or a command.
bool readItem(std::string_view body, int lineNumber, MenuEntry* entry, std::string* error) {
    // A separator leaves the entry at its defaults, number 0 and no text, which is what
    // isSeparator tests.
    if (body == "-") return true;
    if (body.starts_with("> ")) {
        // The number stays 0, so the text alone makes this a sub-menu. An empty text would turn it
        // into a separator and is therefore an error.
        if (!decodeEscapes(body.substr(2), &entry->text) || entry->text.empty())
            return setError(error, lineNumber, "bad sub-menu text");
        return true;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), number);
    // The upper bound keeps the cast to int16_t exact, and 0 is refused because it marks sub-menus
    // and separators. For "110 E&xit" the number is 110, end points at the blank, and the text
    // starts one character later.
    if (ec != std::errc() || number <= 0 || number > 32767 || end == body.data() + body.size() || *end != ' ')
        return setError(error, lineNumber, "expected NUMBER TEXT, '> TEXT' or '-'");
    entry->commandId = static_cast<int16_t>(number);
    const std::string_view text = body.substr(static_cast<std::size_t>(end - body.data()) + 1);
    if (!decodeEscapes(text, &entry->text) || entry->text.empty())
        return setError(error, lineNumber, "bad item text");
    return true;
}

// Walks depth first, so the leaves come out in table order. The pointers refer into the given tree
// and last as long as it stays unchanged.
void collectLeaves(const MenuEntry& entry, std::vector<const MenuEntry*>* out) {
    for (const MenuEntry& item : entry.items) {
        if (item.commandId > 0) out->push_back(&item);
        collectLeaves(item, out);
    }
}

// Closing the active popup makes the one below it active, so the loop works from the deepest
// sub-menu up to the drop-down.
void closeAllPopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}   // namespace

// ---- the table ---------------------------------------------------------------

std::vector<MenuEntry> parseMenuTable(std::string_view table, std::string* error) {
    // Indentation gives the nesting: four blanks are one level, and depth 0 starts a drop-down.
    // Any bad line gives up the whole table, so a caller gets the full bar or an empty one.
    std::vector<MenuEntry> bar;
    // The open entries from the drop-down down to the deepest sub-menu.
    std::vector<MenuEntry*> open;
    int lineNumber = 0;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = trimRight(table.substr(0, end));
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        ++lineNumber;
        // Blank lines and comments are skipped after counting, so error messages keep the table's
        // own line numbers. It also guarantees a non-blank character for the indent search below.
        if (line.empty() || line.starts_with('#')) continue;

        const std::size_t blanks = line.find_first_not_of(' ');
        if (blanks % kIndent != 0) {
            setError(error, lineNumber, "indent must be a multiple of four blanks");
            return {};
        }
        const int depth = static_cast<int>(blanks / kIndent);
        const std::string_view body = line.substr(blanks);
        if (depth == 0) {
            MenuEntry dropDown;
            if (!decodeEscapes(body, &dropDown.text)) {
                setError(error, lineNumber, "bad drop-down text");
                return {};
            }
            bar.push_back(std::move(dropDown));
            // Taken again after each push_back, since growing the vector may move the drop-downs
            // and leave older pointers dangling.
            open.assign(1, &bar.back());
            continue;
        }
        // With one drop-down open, depth 1 is accepted and depth 2 is not; depth 2 needs a
        // sub-menu line at depth 1 before it.
        if (depth > static_cast<int>(open.size()) || !open[depth - 1]->isSubMenu()) {
            setError(error, lineNumber, "item without a drop-down or sub-menu above it");
            return {};
        }
        // Closes the deeper levels before the parent's items grow. That growth may move the
        // parent's children, but the pointers still held refer to the parent and its ancestors,
        // which stay in place.
        open.resize(depth);
        MenuEntry item;
        if (!readItem(body, lineNumber, &item, error)) return {};
        open.back()->items.push_back(std::move(item));
        // The pointer is taken from the stored copy, because the local item has been moved from.
        if (open.back()->items.back().isSubMenu()) open.push_back(&open.back()->items.back());
    }
    if (bar.empty()) setError(error, lineNumber, "no drop-down");
    return bar;
}

// Parsed on the first call and unchanged afterwards, so pointers into it, such as findMenuEntry's
// results, stay valid.
const std::vector<MenuEntry>& menuBarEntries() {
    static const std::vector<MenuEntry> entries = parseMenuTable(kMenuTable);
    return entries;
}

const MenuEntry* findMenuEntry(int16_t commandId) {
    if (commandId <= 0) return nullptr;
    for (const MenuEntry& dropDown : menuBarEntries()) {
        std::vector<const MenuEntry*> leaves;
        collectLeaves(dropDown, &leaves);
        for (const MenuEntry* leaf : leaves)
            if (leaf->commandId == commandId) return leaf;
    }
    return nullptr;
}

// Copies the numbers and the nesting but not the texts. A separator becomes an item with number 0
// and no items.
MenuItem menuItemOf(const MenuEntry& entry) {
    MenuItem item;
    item.commandId = entry.commandId;
    for (const MenuEntry& sub : entry.items) item.items.push_back(menuItemOf(sub));
    return item;
}

QString qtMenuText(std::string_view tableText) {
    const std::size_t hint = tableText.find_first_of("\t\b");
    if (hint == std::string_view::npos) return QString::fromUtf8(tableText.data(), static_cast<qsizetype>(tableText.size()));
    // The blanks before the hint only align the columns in the table. Qt draws what follows a tab
    // as the shortcut column, without binding a key to it.
    const std::string_view text = trimRight(tableText.substr(0, hint));
    const std::string_view key = tableText.substr(hint + 1);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) + '\t' +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Without the doubling Qt would take "R&B.mid" as a mnemonic on B and hide the ampersand.
QString literalMenuText(const QString& text) {
    QString out = text;
    out.replace('&', "&&");
    return out;
}

// ---- the bar -------------------------------------------------------------------

MenuBar::MenuBar(QMenuBar* bar, Hooks hooks) : QObject(bar), bar_(bar), hooks_(std::move(hooks)) {
    for (const MenuEntry& entry : menuBarEntries()) {
        QMenu* menu = buildMenu(entry, bar_);
        bar_->addMenu(menu);
        dropDowns_.push_back(menu);
        // Connected for the drop-downs and not for sub-menus, whose closing does not end the menu
        // help.
        connect(menu, &QMenu::aboutToHide, this, &MenuBar::menuClosed);
    }
    connect(bar_, &QMenuBar::hovered, this, &MenuBar::barHovered);
    bar_->installEventFilter(this);
}

MenuBar::~MenuBar() = default;

// Calls addItems, which calls back here for each sub-menu, so nested menus get the same
// preparation, help and F1 filter as drop-downs.
QMenu* MenuBar::buildMenu(const MenuEntry& entry, QWidget* parent) {
    auto* menu = new QMenu(qtMenuText(entry.text), parent);
    addItems(menu, entry.items);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { prepare(menu); });
    connect(menu, &QMenu::hovered, this, &MenuBar::itemHovered);
    menu->installEventFilter(this);
    return menu;
}

void MenuBar::addItems(QMenu* menu, const std::vector<MenuEntry>& items) {
    for (const MenuEntry& item : items) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        if (item.isSubMenu()) {
            QMenu* sub = buildMenu(item, menu);
            // Remembers the sub-menu's numbers beside its action, because prepare grays a sub-menu
            // by what it contains.
            subMenus_.emplace_back(menu->addMenu(sub), menuItemOf(item));
            continue;
        }
        QAction* action = menu->addAction(qtMenuText(item.text));
        action->setProperty(kCommandProperty, static_cast<int>(item.commandId));
        const int16_t id = item.commandId;
        // The number is captured by value. Passing this as the timer's context drops a pending
        // command if the bar is destroyed first.
        connect(action, &QAction::triggered, this, [this, id] {
            // As a menu command reaches the frame: after the menu has closed.
            QTimer::singleShot(0, this, [this, id] {
                if (hooks_.command) hooks_.command(id);
            });
        });
    }
}

// Gives null for a position outside the bar, so callers can ask for a drop-down a short table does
// not have.
QMenu* MenuBar::dropDown(int position) const {
    if (position < 0 || position >= static_cast<int>(dropDowns_.size())) return nullptr;
    return dropDowns_[static_cast<std::size_t>(position)];
}

// Searches breadth first: the items of all drop-downs, then those of their sub-menus. The loop
// counts by index because the list grows while it runs. Pass a positive number, as 0 matches
// separators and sub-menu actions.
QAction* MenuBar::action(int16_t commandId) const {
    std::vector<QMenu*> menus(dropDowns_.begin(), dropDowns_.end());
    for (std::size_t i = 0; i < menus.size(); ++i)
        for (QAction* a : menus[i]->actions()) {
            if (commandOf(a) == commandId) return a;
            if (a->menu()) menus.push_back(a->menu());
        }
    return nullptr;
}

// Gives 0 for null and for actions without a number, so callers need no null check of their own.
int16_t MenuBar::commandOf(const QAction* action) {
    if (!action) return 0;
    const QVariant id = action->property(kCommandProperty);
    return id.isValid() ? static_cast<int16_t>(id.toInt()) : 0;
}

void MenuBar::prepare(QMenu* menu) {
    // Done before the loop, so that the fresh view items are grayed along with the rest. The state
    // below is fetched once per opening and shared by all items.
    if (menu == dropDown(kWindowMenu)) fillViewList(menu);
    const EnablingState state = hooks_.enablingState ? hooks_.enablingState() : EnablingState{};
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) {
            for (const auto& [subAction, item] : subMenus_)
                if (subAction == a) a->setEnabled(menuItemEnabled(item, state));
            continue;
        }
        const int16_t id = commandOf(a);
        if (hooks_.itemText) {
            const std::string text = hooks_.itemText(id);
            if (!text.empty()) a->setText(qtMenuText(text));
        }
        a->setEnabled(commandEnabled(id, state));
        // The view list marks the active view itself.
        if (a->property(kViewListProperty).isValid()) continue;
        const bool checked = hooks_.checked && hooks_.checked(id);
        // An item becomes checkable the first time it is checked and stays so; one that was never
        // checked keeps its plain look. Choosing a checkable action flips its mark, and the next
        // opening sets it again from the hook.
        a->setCheckable(checked || a->isCheckable());
        a->setChecked(checked);
    }
}

void MenuBar::fillViewList(QMenu* menu) {
    // actions() returns a copy of the list, so removing from the menu inside the loop is fine.
    for (QAction* a : menu->actions())
        if (a->property(kViewListProperty).isValid()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    const std::vector<ViewListItem> views = hooks_.viewList ? hooks_.viewList() : std::vector<ViewListItem>{};
    // Numbers 750 to 799 leave room for 50 views; further ones are not listed.
    const int count = std::min<int>(static_cast<int>(views.size()), kLastViewListCommand - kFirstViewListCommand + 1);
    if (count == 0) return;
    QAction* separator = menu->addSeparator();
    separator->setProperty(kViewListProperty, true);
    for (int i = 0; i < count; ++i) {
        const auto& view = views[static_cast<std::size_t>(i)];
        // The first nine views get a digit mnemonic, "&1 " to "&9 ". The tenth shows "10 " without
        // one, since a mnemonic is a single character.
        const QString number = i < 9 ? QString("&%1 ").arg(i + 1) : QString("%1 ").arg(i + 1);
        QAction* a = menu->addAction(number + literalMenuText(view.caption));
        // The number carries the position in the list: the third view, i = 2, sends 752.
        const int16_t id = static_cast<int16_t>(kFirstViewListCommand + i);
        a->setProperty(kCommandProperty, static_cast<int>(id));
        a->setProperty(kViewListProperty, true);
        a->setCheckable(true);
        a->setChecked(view.active);
        connect(a, &QAction::triggered, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] {
                if (hooks_.command) hooks_.command(id);
            });
        });
    }
}

// The old item is removed before the test for an empty text, so an empty text just removes it and
// a new text never leaves two. The text is used as given, so "&" sets a mnemonic.
void MenuBar::setToolItem(const QString& text) {
    QMenu* file = dropDown(kFileMenu);
    if (QAction* old = action(kCommandTool)) {
        file->removeAction(old);
        old->deleteLater();
    }
    if (text.isEmpty()) return;
    auto* tool = new QAction(text, file);
    tool->setProperty(kCommandProperty, static_cast<int>(kCommandTool));
    connect(tool, &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (hooks_.command) hooks_.command(kCommandTool);
        });
    });
    file->insertAction(action(kCommandExit), tool);
}

// Replaces the whole group at each call: old file items go, the separator stays, and the new items
// are appended after it.
void MenuBar::setRecentFiles(const std::array<std::string, 4>& files) {
    QMenu* file = dropDown(kFileMenu);
    bool separatorThere = false;
    for (QAction* a : file->actions()) {
        if (!a->property(kRecentProperty).isValid()) continue;
        if (a->isSeparator()) {
            separatorThere = true;
            continue;
        }
        file->removeAction(a);
        a->deleteLater();
    }
    // The separator comes the first time and stays.
    if (!separatorThere) file->addSeparator()->setProperty(kRecentProperty, true);
    for (int i = 0; i < 4; ++i) {
        const std::string& path = files[static_cast<std::size_t>(i)];
        // An empty slot is skipped without renumbering, so digit and command keep matching the
        // slot: with just slots 1 and 3 filled, the menu shows 1 and 3, sending 112 and 114.
        if (path.empty()) continue;
        const QString text = QString("&%1 ").arg(i + 1) + literalMenuText(QString::fromStdString(path));
        QAction* a = file->addAction(text);
        const int16_t id = static_cast<int16_t>(kFirstRecentFileCommand + i);
        a->setProperty(kCommandProperty, static_cast<int>(id));
        a->setProperty(kRecentProperty, true);
        connect(a, &QAction::triggered, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] {
                if (hooks_.command) hooks_.command(id);
            });
        });
    }
}

void MenuBar::emitHelp(int stringNumber) {
    if (hooks_.menuHelp) hooks_.menuHelp(stringNumber);
}

void MenuBar::itemHovered(QAction* action) {
    // Separators and sub-menus have no command of their own, so the status line is blanked instead
    // of keeping the previous item's help.
    if (!action || action->isSeparator() || action->menu()) {
        emitHelp(kMenuHelpEmptyLine);
        return;
    }
    emitHelp(commandHelpText(commandOf(action)));
}

void MenuBar::barHovered(QAction* action) {
    const int position = static_cast<int>(bar_->actions().indexOf(action));
    // A maximised view's controls sit in the bar's corners, not in a
    // position of their own, so positions never shift.
    emitHelp(dropDownHelpText(position, false));
}

// aboutToHide comes while the menu is still on screen, so the check waits for the event loop. If
// the user has moved on to a neighbouring drop-down by then, that popup is active and no end is
// sent.
void MenuBar::menuClosed() {
    // A sub-menu closing inside an open drop-down is not the end of the menu.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::activePopupWidget() && !bar_->activeAction()) emitHelp(kMenuHelpEnd);
    });
}

bool MenuBar::helpKey(QMenu* menu) {
    QAction* active = menu->activeAction();
    const int16_t id = commandOf(active);
    // Also covers no highlighted item, so active is not null below. False leaves the key to the
    // menu.
    if (id <= 0) return false;
    // The flag must be set before Return is sent, because Return chooses the item and queues its
    // command. The key passes through eventFilter again, which lets it by as it is not F1.
    if (active->isEnabled()) {
        // The next command reaching the frame opens its topic instead of running.
        setMenuHelpFlag(true);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
        return true;
    }
    // Return would not choose a grayed item, so the menus are closed here and the topic is
    // requested directly.
    closeAllPopups();
    if (hooks_.helpOnItem) hooks_.helpOnItem(id);
    return true;
}

// Watches the bar for the mouse leaving and the menus for a plain F1. Everything else, including
// F1 with a modifier, returns false and goes on to the widget.
bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && event->type() == QEvent::Leave) {
        if (!QApplication::activePopupWidget()) emitHelp(kMenuHelpEnd);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!menu || key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    return helpKey(menu);
}
