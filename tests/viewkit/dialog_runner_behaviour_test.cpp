// The runner's own endings and lists valued by text, in its test layout:
// a button or list that ends the dialog with its own result, and lists
// whose value is the text of their line.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "tests/viewkit/dialog_harness.h"

namespace {

class RunnerEndings : public DialogFixture {
protected:
    // Overwrites the name, so the tests leave it empty in their requests. The action must already
    // be queued, since this call returns only when the dialog has ended.
    DialogResult run(DialogRequest request) {
        request.name = "RUNNER";
        return uiHost().runDialog(request);
    }
    // Item rectangles are in viewport coordinates, so the events go to the viewport and not to the
    // list itself.
    static void doubleClickLine(QListWidget* list, int row) {
        const QPoint line = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
    }
};

TEST_F(RunnerEndings, ButtonEndsWithItsResultAndTheValues) {
    host.actions.push_back([](QDialog* d) {
        typeInto(control(d, 140), "typed");
        QTest::mouseClick(control<QPushButton>(d, 160), Qt::LeftButton);
    });
    // Button 160 ends the dialog with 7 instead of the 1 of OK, and the typed text must still come
    // back with it.
    const DialogResult result = run({"", {{"c140", ""}, {"c160.ends", "7"}}});
    EXPECT_EQ(result.result, 7);
    EXPECT_EQ(result.values.at("c140"), "typed");
}

TEST_F(RunnerEndings, ListEndsOnADoubleClickOnlyWhenAskedTo) {
    const DialogRequest request{"", {{"c110", "0"}, {"c110.items", "a\nb\nc"}, {"c110.ends", "3"}}};
    host.actions.push_back([](QDialog* d) { doubleClickLine(control<QListWidget>(d, 110), 2); });
    DialogResult result = run(request);
    EXPECT_EQ(result.result, 3);
    // Rows count from 0, so the double-clicked third line, "c", gives "2".
    EXPECT_EQ(result.values.at("c110"), "2");

    // Without the key a double click only chooses the line.
    bool stillUp = false;
    // The dialog stays up here, so the action has to press OK itself; otherwise the harness would
    // cancel it after its delay.
    host.actions.push_back([&](QDialog* d) {
        doubleClickLine(control<QListWidget>(d, 110), 1);
        stillUp = d->isVisible();
        pressOk(d);
    });
    result = run({"", {{"c110", "0"}, {"c110.items", "a\nb\nc"}}});
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values.at("c110"), "1");
}

TEST_F(RunnerEndings, ListsValuedByTextChooseAndGiveTheirLinesText) {
    struct Case {
        const char* given;
        int shownRow;         // -1: none chosen
        int chosenRow;        // -1: left alone
        const char* result;
    };
    // With the lines Whole, Half and Quarter, "Half" is shown as row 1; choosing row 2 then gives
    // "Quarter". The same cases run on a list box, c110, and a drop-down, c150.
    const Case cases[] = {
        {"Half", 1, -1, "Half"},
        {"Half", 1, 2, "Quarter"},
        {"half", -1, -1, "half"},   // the text must match exactly; nothing chosen gives it back
        {"", -1, 0, "Whole"},
    };
    for (const char* list : {"c110", "c150"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << list << " given \"" << c.given << "\" choosing " << c.chosenRow);
            const std::string key = list;
            // Neither -1 nor a row, so the check below fails if the action never found the list.
            int shown = -2;
            // Capturing locals by reference works because the action runs inside run(), while they
            // are still alive.
            host.actions.push_back([&](QDialog* d) {
                if (auto* lines = d->findChild<QListWidget*>(list)) {
                    shown = lines->currentRow();
                    if (c.chosenRow >= 0) lines->setCurrentRow(c.chosenRow);
                } else if (auto* drop = d->findChild<QComboBox*>(list)) {
                    shown = drop->currentIndex();
                    if (c.chosenRow >= 0) drop->setCurrentIndex(c.chosenRow);
                }
                pressOk(d);
            });
            const DialogResult result =
                run({"", {{key, c.given}, {key + ".items", "Whole\nHalf\nQuarter"}, {key + ".byText", "1"}}});
            EXPECT_EQ(shown, c.shownRow);
            EXPECT_EQ(result.values.at(key), c.result);
        }
    }
}

}  // namespace
