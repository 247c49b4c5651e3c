/*
 * Shows the HTML pages under :/help in one reusable browser window and opens the README with the
 * desktop's viewer. The topic list is read once from the anchors in the page headings; topic
 * numbers become page URLs through it, and the index page is generated from it each time the
 * browser loads that page. The show functions choose a URL and hand it to openWindow().open(). The
 * window deletes itself on close and a static QPointer notices, so the next request builds a new
 * one where the last one stood.
 */
#include "shell/help_window.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <system_error>

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include "core/messages.h"
#include "core/texts.h"

namespace {

constexpr int kTextReadmeMissing = 1097;
constexpr int kTextReadmeFailed = 1098;
constexpr char kHelpRoot[] = ":/help";
constexpr char kIndexPage[] = "index.html";
constexpr char kContentsPage[] = "contents.html";
constexpr char kHowToPage[] = "howto.html";
constexpr int kHelpOnHelpTopic = 858;

// Collects number, title and page from each matching heading: an h2 with anchor 858 and the text
// "Using help" in howto.html gives {858, "Using help", "howto.html"}. The title runs up to the
// next tag, so a heading with further markup inside its title does not match. Anchor numbers must
// fit an int, or stoi throws.
std::vector<HelpTopic> readTopics() {
    // A topic is a heading that starts with its anchor.
    static const std::regex heading(R"re(<h[1-3]><a name="(\d+)"></a>([^<]*)</h[1-3]>)re");
    std::vector<HelpTopic> topics;
    const QStringList pages = QDir(kHelpRoot).entryList({"*.html"}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
        QFile file(QString(kHelpRoot) + "/" + page);
        // A page that cannot be opened only loses its own topics.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The regex iterators point into this string, so it has to be a named object that outlives
        // the loop.
        const std::string text = file.readAll().toStdString();
        for (std::sregex_iterator it(text.begin(), text.end(), heading), end; it != end; ++it) {
            const int number = std::stoi((*it)[1].str());
            topics.push_back({number, (*it)[2].str(), page.toStdString()});
        }
    }
    // helpTopicUrl searches this list by halving, so it must be in order of number. The stable
    // sort keeps two entries with the same number in page name order, and the search then finds
    // the first.
    std::stable_sort(topics.begin(), topics.end(),
                     [](const HelpTopic& a, const HelpTopic& b) { return a.number < b.number; });
    return topics;
}

// Builds the index from the titles that contain the filter text, ignoring case; an empty filter
// lets every topic in. The pointers lead into the static topic list, so sorting them by title
// leaves the list itself in order of number.
QString indexHtml(const QString& filter) {
    std::vector<const HelpTopic*> shown;
    for (const HelpTopic& topic : helpTopics()) {
        const QString title = QString::fromStdString(topic.title);
        if (filter.isEmpty() || title.contains(filter, Qt::CaseInsensitive)) shown.push_back(&topic);
    }
    std::sort(shown.begin(), shown.end(), [](const HelpTopic* a, const HelpTopic* b) {
        return QString::fromStdString(a->title).compare(QString::fromStdString(b->title), Qt::CaseInsensitive) < 0;
    });
    QString html = "<html><head><title>Index</title></head><body><h1><a name=\"856\"></a>Index</h1>";
    if (shown.empty()) html += "<p>No topic has that in its name.</p>";
    html += "<ul>";
    // Links are relative, as in edit.html#12, and the browser resolves them against the page it
    // shows. The title is filled in last, so a percent sign and digit inside it are not taken for
    // a placeholder.
    for (const HelpTopic* topic : shown)
        html += QString("<li><a href=\"%1#%2\">%3</a></li>")
                    .arg(QString::fromStdString(topic->page))
                    .arg(topic->number)
                    .arg(QString::fromStdString(topic->title).toHtmlEscaped());
    html += "</ul><hr><p><a href=\"contents.html\">Contents</a></p></body></html>";
    return html;
}

// Serves the index, which is made from the topics and the filter text.
class HelpBrowser : public QTextBrowser {
public:
    // Links to web addresses go to the desktop's browser; this window shows only the help pages.
    explicit HelpBrowser(QWidget* parent) : QTextBrowser(parent) { setOpenExternalLinks(true); }

    // Reloading makes the browser ask loadResource for the index again, now with the new filter.
    // On another page the text is just kept until the index is next loaded.
    void setFilter(const QString& filter) {
        filter_ = filter;
        if (source().fileName() == kIndexPage) reload();
    }

    // Only the file name is compared, so the index is generated whatever fragment the URL carries.
    // Everything else comes from the base class.
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::HtmlResource && name.fileName() == kIndexPage) return indexHtml(filter_);
        return QTextBrowser::loadResource(type, name);
    }

private:
    QString filter_;
};

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setObjectName("helpWindow");
        // close() therefore ends in the destructor, which records the geometry, and the QPointer
        // in window() turns null.
        setAttribute(Qt::WA_DeleteOnClose);
        // Closing the main window ends the program even while help is open.
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(QString("%1 Help").arg(kProductName));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tools = new QToolBar(this);
        browser_ = new HelpBrowser(this);
        filter_ = new QLineEdit(this);
        filter_->setPlaceholderText("Type a few letters of a topic's name");
        filter_->setClearButtonEnabled(true);
        tools->addAction("Contents", this, [this] { open(helpContentsUrl()); });
        tools->addAction("Index", this, [this] { open(pageUrl(kIndexPage)); });
        tools->addAction("Back", browser_, &QTextBrowser::backward);
        tools->addAction("Forward", browser_, &QTextBrowser::forward);
        layout->addWidget(tools);
        layout->addWidget(filter_);
        layout->addWidget(browser_, 1);
        connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { browser_->setFilter(text); });
        // sourceChanged also follows links, Back and Forward, so the filter field appears with the
        // index however it was reached.
        connect(browser_, &QTextBrowser::sourceChanged, this,
                [this](const QUrl& url) { filter_->setVisible(url.fileName() == kIndexPage); });
        new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
        placeOnScreen();
    }

    QTextBrowser* browser() const { return browser_; }

    // The source is set first: its sourceChanged signal makes the filter field visible before the
    // field is given the focus.
    void open(const QUrl& url) {
        browser_->setSource(url);
        if (url.fileName() == kIndexPage) filter_->setFocus();
    }

    // Topic 0 means the top of the page. howto.html with topic 858 gives qrc:/help/howto.html#858.
    static QUrl pageUrl(const QString& page, int topic = 0) {
        QUrl url(QString("qrc%1/%2").arg(kHelpRoot).arg(page));
        if (topic != 0) url.setFragment(QString::number(topic));
        return url;
    }

    // Saved here rather than on a close event, so that closeHelpWindow, which deletes the window
    // directly, keeps the position too.
    ~HelpWindow() override { lastGeometry() = geometry(); }

private:
    // Where the window stood when it was last closed in this run.
    static QRect& lastGeometry() {
        static QRect geometry;
        return geometry;
    }

    // The first time, the right four fifths of the screen, its whole height.
    void placeOnScreen() {
        // A default QRect is not valid, which marks the first opening in this run.
        if (lastGeometry().isValid()) {
            setGeometry(lastGeometry());
            return;
        }
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        // Multiplying before dividing keeps the fraction in integers. On a screen 1920 wide
        // starting at 0, the left edge is 1920 * 205 / 1024 = 384 and the width 1920 * 819 / 1024
        // = 1535.
        setGeometry(area.x() + area.width() * 205 / 1024, area.y(), area.width() * 819 / 1024, area.height());
    }

    HelpBrowser* browser_ = nullptr;
    QLineEdit* filter_ = nullptr;
};

QPointer<HelpWindow>& window() {
    static QPointer<HelpWindow> instance;
    return instance;
}

HelpWindow& openWindow() {
    // A drag in progress (a rubber line, a moving note) ends before help appears.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // The window has no parent and nobody holds it but this QPointer; it frees itself on close. An
    // open window is reused and brought to the front below.
    if (!window()) window() = new HelpWindow;
    HelpWindow& help = *window();
    help.show();
    help.raise();
    help.activateWindow();
    return help;
}

}  // namespace

// The pages are read on the first call only. The vector never changes afterwards, so references
// and pointers into it stay valid.
const std::vector<HelpTopic>& helpTopics() {
    static const std::vector<HelpTopic> topics = readTopics();
    return topics;
}

QUrl helpTopicUrl(int topic) {
    const std::vector<HelpTopic>& topics = helpTopics();
    const auto found = std::lower_bound(topics.begin(), topics.end(), topic,
                                        [](const HelpTopic& entry, int number) { return entry.number < number; });
    // lower_bound gives the first number not below the wanted one: with topics 10 and 20, asking
    // for 15 lands on 20, so equality must be checked as well.
    if (found == topics.end() || found->number != topic) return {};
    return HelpWindow::pageUrl(QString::fromStdString(found->page), topic);
}

QUrl helpContentsUrl() { return HelpWindow::pageUrl(kContentsPage); }

void showHelpTopic(int topic) {
    const QUrl url = helpTopicUrl(topic);
    openWindow().open(url.isEmpty() ? helpContentsUrl() : url);
}

void showHelpContents() { openWindow().open(helpContentsUrl()); }

void showHelpSearch() { openWindow().open(HelpWindow::pageUrl(kIndexPage)); }

void showHelpOnHelp() { openWindow().open(HelpWindow::pageUrl(kHowToPage, kHelpOnHelpTopic)); }

// Deletes at once, where close() would leave the deletion to the event loop.
void closeHelpWindow() {
    if (window()) delete window().data();
}

QTextBrowser* helpBrowser() { return window() ? window()->browser() : nullptr; }

// The installed place is left out without an application object, which applicationDirPath needs;
// the source tree counts only in builds that define its path.
std::vector<std::filesystem::path> readmeCandidates() {
    std::vector<std::filesystem::path> candidates;
    if (QCoreApplication::instance())
        candidates.push_back(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
                             "../share/lumeno/README.md");
#ifdef LUMENO_SOURCE_DIR
    candidates.push_back(std::filesystem::path(LUMENO_SOURCE_DIR) / "README.md");
#endif
    return candidates;
}

std::filesystem::path findReadme(std::span<const std::filesystem::path> candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // The error_code form reports a missing or unreadable path as false instead of throwing,
        // so the search goes on. Normalising turns bin/../share into share.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return {};
}

void showReadme() {
    const std::vector<std::filesystem::path> candidates = readmeCandidates();
    const std::filesystem::path readme = findReadme(candidates);
    if (readme.empty()) {
        showErrorNumber(kTextReadmeMissing);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(readme.string()))))
        showErrorNumber(kTextReadmeFailed);
}
