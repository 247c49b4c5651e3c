#pragma once
// Entering one value: the one-value dialog, and the in-place editor that
// the views open over a cell.

#include <cstdint>
#include <string>
#include <string_view>

#include <QChar>
#include <QFont>
#include <QRect>

class QWidget;

// The one-value dialog ("ASKVALUE") with a label and one field of the kind
// (1, 2..6, 8..13; kind 13 becomes 2 or 3). OK with a value that reads:
// 1 and the value written back (times and time amounts 32 bits, the other
// kinds 16 bits). Cancel, or a kind without a number form: 0.
int askValue(std::string_view title, std::string_view label, int32_t* value, int kind, int16_t bound1,
             int16_t bound2, int helpTopic);

// The same dialog for a text of at most bufferSize - 1 characters.
int askValue(std::string_view title, std::string_view label, std::string* text, int16_t bufferSize, int helpTopic);

// How an in-place edit ended. Tab, line feed, Enter, blank and "-" are
// those characters; the arrow keys keep the numbers they had as virtual keys.
enum InPlaceEndKey : int {
    kEndNone = 0,
    kEndTab = 9,
    kEndLineFeed = 10,
    kEndEnter = 13,
    kEndBlank = ' ',
    kEndMinus = '-',
    kEndLeft = 0x25,
    kEndUp = 0x26,
    kEndRight = 0x27,
    kEndDown = 0x28,
};

struct InPlaceEdit {
    QWidget* owner = nullptr;   // nullptr: the active window
    QRect rect;                 // in the owner
    QFont font;                 // default: the program's normal font
    bool ownFont = false;
    int kind = 0;               // a text form; 13 becomes 2 or 3
    int16_t bound1 = 0;
    int16_t bound2 = 0;         // kinds 0 and 17: the text's buffer size
    QChar firstCharacter;       // typed over the value when the kind takes it
};

// Opens an edit over the rectangle with the value (number kinds) or the
// text (kinds 0 and 17) and runs it until it ends: 1 when a value that reads
// was accepted and stored, 0 when cancelled. Only one editor is open at a
// time; a second call meanwhile gives 0. endKey (may be null) gets the key
// that ended the edit.
int editValueInPlace(const InPlaceEdit& edit, int32_t* value, std::string* text, int* endKey);

// Whether an in-place editor is open.
bool inPlaceEditorOpen();
