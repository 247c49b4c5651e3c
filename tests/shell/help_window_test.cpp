// The help window: a topic number opens the page holding its anchor, every
// menu command has a topic, the links between the pages lead somewhere,
// the index narrows as one types, and the README is found or reported.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "core/ui_host.h"
#include "qt_test_env.h"
#include "shell/help_window.h"

namespace fs = std::filesystem;

namespace {

// Every command of the menu bar, the Track/Measure view and the view kinds.
constexpr int kMenuCommands[] = {
    101, 102, 103, 104, 105, 106, 116, 110, 112, 113, 114, 115, 199,                          // File
    501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514, 515, 516, 518,     // Edit
    551, 552, 553, 554, 555, 556, 557, 558, 559, 561, 565, 566, 567, 568, 569, 570, 571, 815,  // View
    601, 602, 603, 604, 605, 606,                                                            // Insert
    201, 202, 203, 204, 205, 206, 207, 208, 209, 210,                                        // Realtime
    301, 302, 303, 304, 305, 306, 307, 308,                                                  // Mark
    401, 402, 403, 404, 405, 406, 407, 408, 409,                                             // GoTo
    651, 652, 653, 654, 655, 656, 657, 659, 660, 661, 662, 663, 664, 665, 666, 667, 668, 669, 670,  // Track
    801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 814,                         // Settings
    720, 721, 722, 723, 724, 725,                                                            // Window
    851, 852, 853, 854, 855, 856, 858, 111,                                                  // Help
};

// Reads a help page out of the compiled-in resources. A page that can't be opened comes back as an
// empty string rather than an error, so callers see a missing page either as empty text or as an
// anchor search that ends in npos.
std::string pageText(const QString& page) {
    QFile file(":/help/" + page);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

class HelpWindowTest : public ::testing::Test {
protected:
    // The application object comes first because the tests create widgets. The host is handed over
    // by address, so host_ has to stay alive until TearDown takes it out again.
    void SetUp() override {
        qtTestApp();
        setUiHost(&host_);
    }
    // The window is closed and the pending events are run while the host is still installed. Only
    // then is the pointer cleared, before host_ is destroyed with the fixture.
    void TearDown() override {
        closeHelpWindow();
        processPendingEvents();
        setUiHost(nullptr);
    }

    HeadlessUiHost host_{true};
};

// Checks both ends of the jump: the URL must carry the command number as its fragment, and the
// page it names must hold that anchor. For 513 the fragment is "513" and the page text must
// contain name="513". A command without a URL ends the test at once, since there is no page left
// to look into.
TEST_F(HelpWindowTest, EveryMenuCommandHasATopic) {
    for (int command : kMenuCommands) {
        const QUrl url = helpTopicUrl(command);
        ASSERT_FALSE(url.isEmpty()) << command;
        EXPECT_EQ(url.fragment().toInt(), command);
        EXPECT_NE(pageText(url.fileName()).find("name=\"" + std::to_string(command) + "\""), std::string::npos);
    }
}

TEST_F(HelpWindowTest, TopicsAreUniqueAndTitled) {
    std::set<int> seen;
    for (const HelpTopic& topic : helpTopics()) {
        // insert() reports false in second when the number is already in the set, so a topic
        // listed twice fails here with its number.
        EXPECT_TRUE(seen.insert(topic.number).second) << topic.number << " twice";
        EXPECT_FALSE(topic.title.empty()) << topic.number;
    }
    // Numbers without a topic give an empty URL, which is what lets the test above tell a missing
    // topic from a found one.
    EXPECT_TRUE(helpTopicUrl(0).isEmpty());
    EXPECT_TRUE(helpTopicUrl(99999).isEmpty());
}

// The window is not closed between the cases, so this also covers moving an open window from page
// to page. Topics 855 and 853 are close in number yet lie on different pages, so the page can't be
// worked out from the number range alone.
TEST_F(HelpWindowTest, TopicNumberOpensThePageAtItsAnchor) {
    const struct {
        int topic;
        const char* url;
    } cases[] = {{513, "qrc:/help/edit.html#513"},
                 {102, "qrc:/help/file.html#102"},
                 {551, "qrc:/help/trackview.html#551"},
                 {855, "qrc:/help/keys.html#855"},
                 {853, "qrc:/help/questions.html#853"}};
    for (const auto& c : cases) {
        showHelpTopic(c.topic);
        // Stops the test before the browser pointer is used below.
        ASSERT_NE(helpBrowser(), nullptr);
        EXPECT_EQ(helpBrowser()->source().toString().toStdString(), c.url);
        EXPECT_FALSE(helpBrowser()->toPlainText().isEmpty());
    }
    EXPECT_TRUE(helpBrowser()->window()->isVisible());
}

TEST_F(HelpWindowTest, UnknownTopicShowsTheContents) {
    showHelpTopic(4242);
    ASSERT_NE(helpBrowser(), nullptr);
    EXPECT_EQ(helpBrowser()->source(), helpContentsUrl());
    EXPECT_TRUE(helpBrowser()->toPlainText().contains("Lumeno Help"));
}

// Goes through one window's life in order: contents, help on help, closed, closed again, opened
// anew. The browser must be null right after closing, with no event processing in between, and a
// later topic must still be able to open a window.
TEST_F(HelpWindowTest, ContentsHelpOnHelpAndClosing) {
    showHelpContents();
    EXPECT_EQ(helpBrowser()->source(), helpContentsUrl());
    showHelpOnHelp();
    EXPECT_EQ(helpBrowser()->source().toString(), "qrc:/help/howto.html#858");
    EXPECT_TRUE(helpBrowser()->toPlainText().contains("How to Use Help"));
    closeHelpWindow();
    EXPECT_EQ(helpBrowser(), nullptr);
    closeHelpWindow();   // nothing open: nothing happens
    showHelpTopic(201);
    EXPECT_NE(helpBrowser(), nullptr);
}

// The geometry has to survive the closing. The window is asked for again through helpBrowser()
// after reopening, because the earlier pointer belongs to the window that was closed.
TEST_F(HelpWindowTest, ReopenedWindowKeepsWhereItWas) {
    showHelpContents();
    QWidget* window = helpBrowser()->window();
    window->setGeometry(40, 50, 500, 400);
    closeHelpWindow();
    showHelpTopic(101);
    EXPECT_EQ(helpBrowser()->window()->geometry(), QRect(40, 50, 500, 400));
}

TEST_F(HelpWindowTest, IndexListsTopicsAndNarrowsAsOneTypes) {
    showHelpSearch();
    QTextBrowser* browser = helpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source().fileName(), "index.html");
    // The full list is the baseline: "Quantize" must be present here, or its absence after
    // filtering would prove nothing.
    const QString all = browser->toPlainText();
    EXPECT_TRUE(all.contains("Transpose"));
    EXPECT_TRUE(all.contains("Quantize"));

    // The field is looked up by type alone, without an object name, so this relies on the line
    // edit that findChild meets first in the help window being the filter.
    auto* filter = browser->window()->findChild<QLineEdit*>();
    ASSERT_NE(filter, nullptr);
    // Lower-case "transp" must find "Transpose", so the match ignores case. The page is read
    // straight after setText() with no events run, which means the list has to narrow
    // synchronously.
    filter->setText("transp");
    const QString narrowed = browser->toPlainText();
    EXPECT_TRUE(narrowed.contains("Transpose"));
    EXPECT_FALSE(narrowed.contains("Quantize"));
    filter->setText("zzzz");
    EXPECT_TRUE(browser->toPlainText().contains("No topic"));
}

TEST_F(HelpWindowTest, EveryLinkBetweenPagesLeadsToAPageAndAnchor) {
    // Group 1 is the page and group 3 the digits of the anchor: href="edit.html#513" gives
    // "edit.html" and "513". Only page names in lower-case letters match, so links of another
    // form, such as a bare "#513", are not looked at.
    static const std::regex link(R"re(href="([a-z]+\.html)(#(\d+))?")re");
    const QStringList pages = QDir(":/help").entryList({"*.html"}, QDir::Files);
    // With few or no pages found the loop below would pass without checking anything, so a minimum
    // is demanded first.
    ASSERT_GE(pages.size(), 10);
    for (const QString& page : pages) {
        const std::string text = pageText(page);
        // The iterator refers to the text and the regex without copying them. Both must therefore
        // outlive the loop, which is why the page text is held in a named variable.
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str();
            if (target == "index.html") continue;   // made from the topics when shown
            const std::string targetText = pageText(QString::fromStdString(target));
            ASSERT_FALSE(targetText.empty()) << page.toStdString() << " links to " << target;
            // A link without an anchor needs only an existing page, and that has been checked by
            // now.
            if (!(*it)[3].matched) continue;
            EXPECT_NE(targetText.find("name=\"" + (*it)[3].str() + "\""), std::string::npos)
                << page.toStdString() << " links to " << target << "#" << (*it)[3].str();
        }
    }
}

TEST_F(HelpWindowTest, ReadmeIsTheFirstCandidateThatExists) {
    const fs::path folder = fs::temp_directory_path() / "lumeno_readme_test";
    fs::create_directories(folder);
    const fs::path readme = folder / "README.md";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // findReadme() looks for it.
    std::ofstream(readme) << "# Lumeno\n";
    // The folder itself stands among the candidates because it exists but is no file. A check for
    // mere existence would return it before the README; without the README the answer must be an
    // empty path.
    const std::vector<fs::path> candidates{folder / "absent.md", folder, readme};
    EXPECT_EQ(findReadme(candidates), readme);
    const std::vector<fs::path> none{folder / "absent.md", folder};
    EXPECT_TRUE(findReadme(none).empty());
    EXPECT_FALSE(readmeCandidates().empty());
}

}  // namespace
