#pragma once
// The one-value prompt of getInt, getWord and getTime: a small dialog with
// a label, one field, OK, Cancel and Help, run through the UI host as the
// dialog "ASKVALUE" (values "title", "c256" the label, "c257" the field's
// text, "kind" its text form, "bound1", "bound2", "help").

#include <cstdint>
#include <string_view>

struct ValuePrompt {
    std::string_view title = {};
    std::string_view label = {};
    int form = 0;            // 1 signed, 8 unsigned, 13 a time
    int32_t low = 0;         // forms 1 and 8
    int32_t high = 0;
    int helpTopic = 0;       // the current command while the prompt is up
};

inline constexpr char kValuePromptDialog[] = "ASKVALUE";

// OK with a value that reads in the form and lies in low..high: true and
// the value stored. An entry that does not read is refused with the field's
// message and the prompt comes back with it. Cancel: false.
bool askPromptedValue(const ValuePrompt& prompt, int32_t* value);
