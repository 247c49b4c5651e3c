#pragma once
// The macro path of a command: the values of an MXL call go into the
// command's binding table, one element per entry, so the command can run
// its work routine without its dialog.

#include "core/binding.h"

struct MxlContext;
struct MxlList;

// callLength, arguments and context as the command handler received them;
// call it when callLength > 1. The count of arguments must equal the number
// of entries (error 3 with the head otherwise). Each element is read by its
// entry's kind:
//   0                     a string, into `text`
//   1, 4, 5, 6, 15, 16    int -32767..32767
//   14                    int, a track 0..255
//   2, 3, 13              dword
//   7, 8, 11              word 0..65535
//   12                    long -2147483647..2147483647
//   9, 10, 17, 18         none: error 3 with the head
// A pitch (4) must be 0..139, a check box (15) 0 or 1 and a radio group's
// index (16) one of its buttons, else error 14 with the element. The
// entries' bounds are the dialog's; they are not checked here. The table
// changes only when every element was read.
void fillCommandArguments(int callLength, const MxlList& arguments, MxlContext& context,
                          BindingTable descriptors);
