#pragma once
// Runs the program's dialog layouts (":/dialogs/NAME.ui") modally for the
// binding dialogs of core and editing: fills the controls from the request,
// steps and filters their keys, and gives back every control's value when
// OK is pressed. Reading the values is the caller's business
// (runBindingDialog): the request's check, when it has one, is asked on OK
// (the button, Enter, or a double-click that means OK); a refusal shows its
// message in the error box and keeps the dialog up with the typed values,
// the control it names focused and its text selected.
//
// A layout's top widget is a QDialog; each bound control is named
// "c<number>". OK is "c1" (the default button), Cancel "c2", Help "c9".
//
// Request values:
//   "title"            the caption
//   "c<id>"            the control's text or value: a field's text; "0"/"1"
//                      for a check box; for a radio group (the key of its
//                      first button) the index of the checked button; for
//                      a track list the track 0..255; for another list the
//                      selected line (an editable drop-down: its text)
//   "c<id>.form"       the binding kind: a text form 0..13 or 17, 14 track
//                      list, 15 check box, 16 radio group, 6, 7 and 18 the
//                      dialog's own (filled as text, not stepped)
//   "c<id>.bound1"     the binding's bounds, as for the kind: the range of a
//   "c<id>.bound2"     number, the steps of a time, a pitch's key signature
//                      (bound1), the first and last button of a radio group,
//                      a track list's style (bound1 1 list box, 0 drop-down)
//   "c<id>.items"      the lines of a list or drop-down, one per line
//   "c<id>.enabled"    "0": the control stays disabled
//   "c<id>.enabledWhen" "c<a>[,c<b>...]": enabled while any of those check
//                      boxes or radio buttons is checked, followed live
//   "c<id>.fill"       "c<first>,c<last>[ max <n>]" (or "c<first>-c<last>"):
//                      the button fills consecutive numbers into the run of
//                      edits first..last from the one that last had the
//                      focus; without max, the first edit's bound2 is the
//                      largest number
//   "c<id>.sets"       "c<a>=<value>" lines: the button puts those values
//                      into those controls, as the request would have
//   "c<id>.ends"       "<result>": the button ends the dialog with that
//                      result, or a list does when one of its lines is
//                      double-clicked; the values come back as after OK
//   "c<id>.byText"     "1": a list's value is the text of its selected
//                      line instead of its number, in the request and in
//                      the result
//   "focus"            "c<id>": the control that has the focus first; a
//                      field's whole text is selected
//   "kind", "bound1", "bound2"   in the one-value prompt "ASKVALUE": the
//                      kind and bounds of its field c257
//   "help"             the help topic of the Help button and F1; without
//                      it, the current command
//
// The kind needs its widget class: QLineEdit for forms 0..13 (or an
// editable QComboBox, whose text is the value and which is not stepped),
// QPlainTextEdit (or QLineEdit) for 17, QCheckBox for 15, a QRadioButton per
// button for 16, QListWidget for a list-box track list and QComboBox for a
// drop-down one.
// A layout that does not hold them is reported on stderr and not run.

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

// DialogRequest through the shell: an include of core/ui_host.h by that
// name is taken for a uic form by the build.
#include "shell/qt_ui_host.h"

class QDialog;
class QWidget;

DialogResult runUiDialog(const DialogRequest& request, QWidget* parent);
// The same with the layout read from a .ui file.
DialogResult runUiDialog(const DialogRequest& request, QWidget* parent, const QString& layoutPath);

// Loads a dialog layout, creating the program's own controls by class name
// ("ChkBit", "SpinCtrl", "SemiStatic"); nullptr with a message on stderr
// when it cannot be read or its top widget is not a QDialog.
QDialog* loadDialogLayout(const QString& path, QWidget* parent);

// What F5 in a time field opens: the time picked, or nothing for Cancel.
// Without a picker F5 only selects the field's text.
using PositionPicker = std::function<std::optional<uint32_t>(QWidget* owner)>;
void setPositionPicker(PositionPicker picker);
