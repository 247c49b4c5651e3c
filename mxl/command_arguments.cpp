#include "mxl/command_arguments.h"

#include <string>
#include <vector>

#include "core/text_forms.h"
#include "mxl/eval_internal.h"

namespace {

constexpr int32_t kLargestPitch = 139;   // 128..139: a pitch class in any octave

// The value of one element by its entry's kind; the entry gives the range
// of the controls that hold an index.
void readArgument(const MxlList& list, int i, BindingEntry& entry) {
    switch (entry.kind) {
    case kFormText: entry.text = list.evalStringCopy(i); return;
    case kFormNumber:
    case kFormTransposition:
    case kFormWideNumber: entry.value = list.evalInt(i, -32767, 32767); return;
    case kFormPitch: entry.value = list.evalInt(i, 0, kLargestPitch); return;
    case kBindTrackList: entry.value = list.evalInt(i, 0, 255); return;
    case kBindCheckBox: entry.value = list.evalInt(i, 0, 1); return;
    case kBindRadioGroup: entry.value = list.evalInt(i, 0, entry.bound2 - entry.bound1); return;
    case kFormMbt:
    case kFormSmpte:
    case kFormTime: entry.value = static_cast<int32_t>(list.evalDword(i, 0, 0xFFFFFFFF)); return;
    case kFormHex:
    case kFormUnsigned:
    case kFormDuration: entry.value = list.evalWord(i, 0, 65535); return;
    case kFormTimeAmount: entry.value = list.evalLong(i, -2147483647, 2147483647); return;
    default: raiseMxlError(kMxlWrongArgCount, list.head());
    }
}

}  // namespace

void fillCommandArguments(int callLength, const MxlList& arguments, MxlContext& context,
                          BindingTable descriptors) {
    // The elements the call holds, whatever length the caller passed.
    const int n = callLength < arguments.count ? callLength : arguments.count;
    const MxlList list{arguments.elements, n, arguments.text, &context};
    if (n - 1 != static_cast<int>(descriptors.size()))
        raiseMxlError(kMxlWrongArgCount, list.head());
    std::vector<BindingEntry> filled(descriptors.begin(), descriptors.end());
    for (size_t i = 0; i < filled.size(); ++i) readArgument(list, static_cast<int>(i) + 1, filled[i]);
    for (size_t i = 0; i < filled.size(); ++i) descriptors[i] = std::move(filled[i]);
}
