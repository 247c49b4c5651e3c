// The event filter dialog in its own layout: the ranges follow their kind's
// include box while it is up, Everything and Nothing reload the fields, and
// the replace filter keeps its kind boxes, beat, tick, the wheel's "exc"
// box and Nothing off.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <vector>

#include "core/event.h"
#include "editing/filter.h"
#include "tests/viewkit/dialog_harness.h"

namespace {

using namespace filter_controls;

// Lies below the kind numbers, which count from 0. The tests use it in two senses: a range that no
// include box governs, and, handed to expectRangesEnabledBut, no kind switched off.
constexpr int kNoKind = -1;

// The kind whose include box governs each range, in record order.
constexpr int kKindOfRange[kFilterRangeCount] = {
    kFilterNote, kFilterNote, kFilterNote, kFilterKeyAft, kFilterKeyAft, kFilterControl, kFilterControl,
    kFilterPatch, kFilterChanAft, kFilterWheel, kNoKind, kNoKind, kNoKind, kFilterPatch};

// In the table, ranges 10 to 12 have no kind, and so no exc box to look up. The other ranges have
// one.
bool hasExclude(int range) { return kKindOfRange[range] != kNoKind; }

// The exc box (where there is one), Min and Max of a range.
std::vector<QWidget*> rangeControls(QDialog* d, int range) {
    // A range's controls sit at the same offset from three base ids, so range 9 is found at
    // kFirstExclude + 9, kFirstMin + 9 and kFirstMax + 9. The range constants must keep the record
    // order for this to hold.
    std::vector<QWidget*> controls;
    if (hasExclude(range)) controls.push_back(control<QCheckBox>(d, kFirstExclude + range));
    controls.push_back(control(d, kFirstMin + range));
    controls.push_back(control(d, kFirstMax + range));
    return controls;
}

QCheckBox* includeBox(QDialog* d, int kind) { return control<QCheckBox>(d, kFirstInclude + kind); }

void click(QDialog* d, int id) { QTest::mouseClick(control<QPushButton>(d, id), Qt::LeftButton); }

// A box clicked on its indicator: the layout makes the control wider than its text.
void toggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }

class FilterDialogBehaviour : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The filters live outside the fixture and outlast a test, so they are reset on both sides
        // of it. Otherwise a kind switched off here would still be off in the next test.
        resetFilter(-1, 1);
    }
    void TearDown() override {
        resetFilter(-1, 1);
        DialogFixture::TearDown();
    }

    // Every range control enabled exactly when its kind is not the one given.
    static void expectRangesEnabledBut(QDialog* d, int offKind) {
        // The test for kNoKind on the left is needed when offKind is kNoKind too: without it the
        // channel, beat and tick ranges would compare equal and be expected disabled. With
        // kFilterPatch given, ranges 7 and 13 must be off and the rest on.
        for (int r = 0; r < kFilterRangeCount; ++r)
            for (QWidget* w : rangeControls(d, r))
                EXPECT_EQ(w->isEnabled(), kKindOfRange[r] == kNoKind || kKindOfRange[r] != offKind)
                    << w->objectName().toStdString() << " with kind " << offKind << " off";
    }
};

TEST_F(FilterDialogBehaviour, RangesFollowTheirIncludeBoxWhileTheDialogIsUp) {
    setFilterKind(FILTER_LIMIT, kCodeControl, 0);
    // The action runs while the dialog is up, inside showFilterDialog, so it has to be queued
    // before that call. One action serves one showing.
    host.actions.push_back([](QDialog* d) {
        // A kind that starts excluded starts with its ranges off.
        expectRangesEnabledBut(d, kFilterControl);
        // Turning the one excluded kind back on gives the state the loop below starts from: all
        // ranges enabled.
        toggle(includeBox(d, kFilterControl));
        expectRangesEnabledBut(d, kNoKind);
        // Relies on the kinds from note to wheel having consecutive numbers. Each is switched off
        // and on again before the next, so a range that follows the wrong box shows up at once.
        for (int kind = kFilterNote; kind <= kFilterWheel; ++kind) {
            toggle(includeBox(d, kind));
            expectRangesEnabledBut(d, kind);
            toggle(includeBox(d, kind));
            expectRangesEnabledBut(d, kNoKind);
        }
        // The special kinds have no ranges.
        toggle(includeBox(d, kFilterSysx));
        expectRangesEnabledBut(d, kNoKind);
        // Leaves a mixed state for OK to store: control on again, wheel and sysx off.
        toggle(includeBox(d, kFilterWheel));
        pressOk(d);
    });
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 1);
    EXPECT_EQ(host.shown, 1);
    const EventFilter& f = eventFilter(FILTER_LIMIT);
    // Checked against zero because a nonzero include word counts as included, whatever its value.
    EXPECT_NE(f.include[kFilterControl], 0);
    EXPECT_EQ(f.include[kFilterWheel], 0);
    EXPECT_EQ(f.include[kFilterSysx], 0);
}

TEST_F(FilterDialogBehaviour, NothingAndEverythingResetTheFieldsAndOnlyOkKeepsThem) {
    // The third argument is 0 for a range that excludes, so this one shows 10 to 20 with its exc
    // box ticked, while the channel range below includes 2 to 3. Both differ from the defaults, so
    // a reload is visible.
    setFilterRange(FILTER_LIMIT, kRangeNoteVelocity, 0, 10, 20);
    setFilterRange(FILTER_LIMIT, kRangeChannel, 1, 2, 3);
    setFilterKind(FILTER_LIMIT, kCodeNote, 0);
    // A copy, not a reference: eventFilter refers to the live filter, and comparing that with
    // itself after Cancel would prove nothing.
    const EventFilter before = eventFilter(FILTER_LIMIT);

    host.actions.push_back([](QDialog* d) {
        EXPECT_EQ(control(d, kFirstMin + kRangeNoteVelocity)->text(), "10");
        EXPECT_TRUE(control<QCheckBox>(d, kFirstExclude + kRangeNoteVelocity)->isChecked());
        // Nothing also puts the ranges back to their defaults: velocity goes from an excluded 10
        // to 20 to an included 0 to 127, and channel from 2 to 3 to the full 1 to 16.
        click(d, kNothing);
        for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_FALSE(includeBox(d, kind)->isChecked()) << kind;
        EXPECT_EQ(control(d, kFirstMin + kRangeNoteVelocity)->text(), "0");
        EXPECT_EQ(control(d, kFirstMax + kRangeNoteVelocity)->text(), "127");
        EXPECT_FALSE(control<QCheckBox>(d, kFirstExclude + kRangeNoteVelocity)->isChecked());
        EXPECT_EQ(control(d, kFirstMin + kRangeChannel)->text(), "1");
        EXPECT_EQ(control(d, kFirstMax + kRangeChannel)->text(), "16");
        EXPECT_EQ(control(d, kFirstMin + kRangeWheel)->text(), "-8192");
        // Every kind is off now, so only channel, beat and tick stay usable.
        for (int r = 0; r < kFilterRangeCount; ++r)
            for (QWidget* w : rangeControls(d, r))
                EXPECT_EQ(w->isEnabled(), kKindOfRange[r] == kNoKind) << w->objectName().toStdString();

        // Pressed straight after Nothing, so each box has to change from off to on and the
        // disabled ranges have to come back.
        click(d, kEverything);
        for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_TRUE(includeBox(d, kind)->isChecked()) << kind;
        expectRangesEnabledBut(d, kNoKind);
        pressCancel(d);
    });
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 0);
    EXPECT_EQ(eventFilter(FILTER_LIMIT), before);   // the buttons touch only the fields

    // After the Cancel the filter still holds the velocity range 10 to 20 and the channel range 2
    // to 3, so defaults found after this OK can only come from the Nothing button.
    host.actions.push_back([](QDialog* d) {
        click(d, kNothing);
        pressOk(d);
    });
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 1);
    const EventFilter& f = eventFilter(FILTER_LIMIT);
    for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_EQ(f.include[kind], 0) << kind;
    for (int r = 0; r < kFilterRangeCount; ++r) EXPECT_EQ(f.ranges[r], defaultFilterRange(r)) << r;
}

TEST_F(FilterDialogBehaviour, ReplaceFilterLocksItsKindsAndStartsInTheNoteKey) {
    resetFilter(FILTER_REPLACE, 0);
    // Gives Everything a range to restore: key 5 to 6 must be back at its default after OK.
    setFilterRange(FILTER_REPLACE, kRangeNoteKey, 1, 5, 6);
    host.actions.push_back([](QDialog* d) {
        // The kind boxes are locked for the user, but Everything can still tick them, as the
        // second half of the action shows.
        for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_FALSE(includeBox(d, kind)->isEnabled()) << kind;
        EXPECT_FALSE(control<QPushButton>(d, kNothing)->isEnabled());
        EXPECT_TRUE(control<QPushButton>(d, kEverything)->isEnabled());
        for (int r = 0; r < kFilterRangeCount; ++r) {
            for (QWidget* w : rangeControls(d, r)) {
                // Object names are "c" followed by the control id. Of the wheel's three controls
                // just the exc box is locked; its Min and Max stay usable.
                const bool locked = r == kRangeBeat || r == kRangeTick || w->objectName() == "c1209";
                // Not governed by the (unchecked) kind boxes.
                EXPECT_EQ(w->isEnabled(), !locked) << w->objectName().toStdString();
            }
        }
        QLineEdit* key = control(d, kFirstMin + kRangeNoteKey);
        EXPECT_EQ(QApplication::focusWidget(), key);
        // The whole text is selected, so the first typed key replaces the old value.
        EXPECT_EQ(key->selectedText(), key->text());

        click(d, kEverything);
        for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_TRUE(includeBox(d, kind)->isChecked()) << kind;
        pressOk(d);
    });
    EXPECT_EQ(showFilterDialog(FILTER_REPLACE), 1);
    const EventFilter& f = eventFilter(FILTER_REPLACE);
    // The replace filter stores 255 for a kind that Everything switched on, so the exact word is
    // checked here and not merely that it is nonzero.
    for (int kind = 0; kind < kFilterKindCount; ++kind) EXPECT_EQ(f.include[kind], 255) << kind;
    EXPECT_EQ(f.ranges[kRangeNoteKey], defaultFilterRange(kRangeNoteKey));
}

TEST_F(FilterDialogBehaviour, ReplaceFilterKeepsItsIncludeWordsWithoutEverything) {
    setFilterKind(FILTER_REPLACE, kCodeWheel, 0);
    // 7 is neither 0 nor the 255 that Everything writes. If OK rebuilt the include words from the
    // boxes, this value would be lost.
    setFilterKind(FILTER_REPLACE, kCodeNote, 7);
    host.actions.push_back([](QDialog* d) {
        EXPECT_FALSE(includeBox(d, kFilterWheel)->isChecked());
        // A changed range proves that this OK does store the fields, so the include words that
        // stay the same were kept on purpose and not because nothing was written.
        typeInto(control(d, kFirstMax + kRangeNoteVelocity), "99");
        pressOk(d);
    });
    EXPECT_EQ(showFilterDialog(FILTER_REPLACE), 1);
    const EventFilter& f = eventFilter(FILTER_REPLACE);
    EXPECT_EQ(f.include[kFilterWheel], 0);
    EXPECT_EQ(f.include[kFilterNote], 7);
    EXPECT_EQ(f.ranges[kRangeNoteVelocity].max, 99);
}

}  // namespace
