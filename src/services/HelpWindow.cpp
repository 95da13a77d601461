#include "HelpWindow.h"

#include "ToolsCodePage.h"
#include "ToolsQtText.h"
#include "WindowFrame.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

QPointer<HelpWindow> g_window;

constexpr int TopicRole = Qt::UserRole;

// Pages say their encoding in a meta tag; help files of this language are Windows-1252 else.
QString decodePage(const std::string& bytes) {
    std::string head = bytes.substr(0, 2048);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (head.find("charset=utf-8") != std::string::npos || head.find("charset=\"utf-8\"") != std::string::npos)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return ToQString(bytes);
}

// "ms-its:file.chm::/page.htm" and "mk:@MSITStore:file.chm::/page.htm" name a page of a help
// file; this viewer shows the page of its own file.
std::string itsPath(const QUrl& url) {
    QString text = url.toString();
    int at = text.indexOf("::");
    return at < 0 ? std::string() : text.mid(at + 2).toStdString();
}

} // namespace

QUrl ChmUrl(const std::string& path) {
    QUrl url;
    url.setScheme("chm");
    std::string clean = ResolveChmPath(path);
    std::size_t hash = clean.find('#');
    url.setPath(QString::fromStdString(hash == std::string::npos ? clean : clean.substr(0, hash)));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(clean.substr(hash + 1)));
    return url;
}

std::string ChmPathOf(const QUrl& url) {
    if (url.scheme() != "chm")
        return {};
    std::string path = ResolveChmPath(url.path().toStdString());
    return url.hasFragment() ? path + "#" + url.fragment().toStdString() : path;
}

ChmBrowser::ChmBrowser(const ChmFile& file, QWidget* parent) : QTextBrowser(parent), m_file(file) {}

QVariant ChmBrowser::loadResource(int type, const QUrl& name) {
    std::string path = ChmPathOf(name);
    if (path.empty())
        return {};
    std::size_t hash = path.find('#');
    if (hash != std::string::npos)
        path.erase(hash);
    std::optional<std::string> bytes = m_file.Read(path);
    if (!bytes)
        return {};
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return decodePage(*bytes);
    if (type == QTextDocument::ImageResource)
        return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
    return {};
}

HelpWindow::HelpWindow(const std::string& path) : QWidget(nullptr, Qt::Window), m_path(path) {
    setObjectName("HelpWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false); // the help never ends the program
    resize(780, 540);

    m_browser = new ChmBrowser(m_file);
    m_browser->setObjectName("HelpBrowser");
    m_browser->setOpenLinks(false);
    // The page wraps to the window's width, its preformatted examples too: no scroll bar across.
    m_browser->document()->setDefaultStyleSheet(QStringLiteral("pre { white-space: pre-wrap; }"));
    QObject::connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { linkClicked(url); });
    QObject::connect(m_browser, &QTextBrowser::sourceChanged, this,
                     [this](const QUrl& url) { markCurrentTopic(ChmPathOf(url)); });

    m_contents = new QTreeWidget;
    m_contents->setObjectName("HelpContents");
    m_contents->setHeaderHidden(true);
    QObject::connect(m_contents, &QTreeWidget::itemActivated, this,
                     [this](QTreeWidgetItem* item) { ShowTopic(item->data(0, TopicRole).toString().toStdString()); });
    QObject::connect(m_contents, &QTreeWidget::itemClicked, this,
                     [this](QTreeWidgetItem* item) { ShowTopic(item->data(0, TopicRole).toString().toStdString()); });

    m_index = new QListWidget;
    m_index->setObjectName("HelpIndex");
    QObject::connect(m_index, &QListWidget::itemActivated, this,
                     [this](QListWidgetItem* item) { ShowTopic(item->data(TopicRole).toString().toStdString()); });
    QObject::connect(m_index, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { ShowTopic(item->data(TopicRole).toString().toStdString()); });

    m_tabs = new QTabWidget;
    m_tabs->setObjectName("HelpTabs");
    m_tabs->addTab(m_contents, "&Inhalt");
    m_tabs->addTab(m_index, "In&dex");

    auto* toolBar = new QToolBar;
    toolBar->setObjectName("HelpToolBar");
    QAction* back = toolBar->addAction(ToQString(W("Zurück")));
    QAction* forward = toolBar->addAction(ToQString(W("Vorwärts")));
    QAction* home = toolBar->addAction("Startseite");
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    QObject::connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    QObject::connect(home, &QAction::triggered, this, [this] { ShowTopic(m_file.DefaultTopic()); });
    QObject::connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    QObject::connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

    auto* splitter = new QSplitter(Qt::Horizontal);
    m_splitter = splitter;
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({220, 560});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(splitter);
}

bool HelpWindow::load() {
    if (!m_file.Open(Cp1252ToUtf8(m_path)))
        return false;
    setWindowTitle(m_file.Title().empty() ? QString("Hilfe") : ToQString(m_file.Title()));
    fillContents();
    fillIndex();
    return true;
}

void HelpWindow::fillContents() {
    m_contents->clear();
    auto text = m_file.Read(m_file.ContentsFile());
    if (!text)
        return;
    std::vector<QTreeWidgetItem*> parents;
    for (const ChmSitemapEntry& entry : ParseChmSitemap(*text)) {
        int level = std::min<int>(entry.level, static_cast<int>(parents.size()));
        parents.resize(static_cast<std::size_t>(level));
        auto* item = parents.empty() ? new QTreeWidgetItem(m_contents) : new QTreeWidgetItem(parents.back());
        item->setText(0, ToQString(entry.name));
        if (!entry.local.empty())
            item->setData(0, TopicRole, QString::fromStdString(ResolveChmPath(entry.local, m_file.ContentsFile())));
        parents.push_back(item);
    }
    m_contents->expandAll();

    // The list as wide as its longest title needs (indent, frame and a scroll bar included),
    // the page keeping its width beside it.
    int widest = 0;
    const QFontMetrics metrics(m_contents->font());
    for (QTreeWidgetItemIterator it(m_contents); *it != nullptr; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* up = (*it)->parent(); up != nullptr; up = up->parent())
            ++depth;
        widest = std::max(widest, metrics.horizontalAdvance((*it)->text(0)) + (depth + 1) * m_contents->indentation());
    }
    const int listWidth =
        widest + 2 * m_contents->frameWidth() + m_contents->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    const int pageWidth = 560;
    if (listWidth > 220) {
        resize(listWidth + pageWidth + m_splitter->handleWidth(), height());
        m_splitter->setSizes({listWidth, pageWidth});
    }
}

void HelpWindow::fillIndex() {
    m_index->clear();
    auto text = m_file.Read(m_file.IndexFile());
    if (!text)
        return;
    for (const ChmSitemapEntry& entry : ParseChmSitemap(*text)) {
        auto* item = new QListWidgetItem(ToQString(entry.name), m_index);
        if (!entry.local.empty())
            item->setData(TopicRole, QString::fromStdString(ResolveChmPath(entry.local, m_file.IndexFile())));
    }
}

HelpWindow* HelpWindow::ForFile(const std::string& helpFile) {
    if (g_window && g_window->m_path == helpFile)
        return g_window;
    delete g_window.data();
    auto* window = new HelpWindow(helpFile);
    if (!window->load()) {
        delete window;
        return nullptr;
    }
    g_window = window;
    return window;
}

HelpWindow* ActiveHelpWindow() {
    return g_window.data();
}

void HelpWindow::present() {
    // While a modal window is open, only its own windows take input: the help joins it.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this && parentWidget() != modal) {
        setParent(modal, Qt::Window);
    }
    if (!m_placed && !isVisible()) {
        // Like the program's other windows: centred over the active window, at 29 % of its
        // free height, frame included; kept on the desktop.
        m_placed = true;
        QWidget* active = QApplication::activeWindow();
        QScreen* screen =
            active != nullptr && active->screen() != nullptr ? active->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            winId();
            const QMargins frame = RequestFrameExtents(windowHandle()).value_or(QMargins());
            const QSize outer = size().grownBy(frame);
            const QRect area = active != nullptr && active != this ? active->frameGeometry() : screen->geometry();
            const QRect desktop = screen->availableGeometry();
            int x = area.x() + static_cast<int>(std::lround((area.width() - outer.width()) / 2.0));
            int y = area.y() + static_cast<int>(std::lround(0.58 * (area.height() - outer.height()) / 2.0));
            x = std::max(desktop.left(), std::min(x, desktop.left() + desktop.width() - outer.width()));
            y = std::max(desktop.top(), std::min(y, desktop.top() + desktop.height() - outer.height()));
            setGeometry(QRect(QPoint(x + frame.left(), y + frame.top()), size()));
        }
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool HelpWindow::ShowTopic(const std::string& path) {
    if (path.empty())
        return false;
    std::string clean = ResolveChmPath(path);
    std::string file = clean.substr(0, clean.find('#'));
    if (!m_file.Contains(file))
        return false;
    m_browser->setSource(ChmUrl(clean), QTextDocument::HtmlResource);
    present();
    return true;
}

bool HelpWindow::ShowContext(std::uint32_t context) {
    std::string topic = m_file.TopicOfContext(context);
    if (!topic.empty() && ShowTopic(topic))
        return true;
    ShowContents();
    return false;
}

bool HelpWindow::ShowKeyword(const std::string& keyword) {
    QString wanted = ToQString(keyword).trimmed();
    for (int i = 0; i < m_index->count(); ++i) {
        QListWidgetItem* item = m_index->item(i);
        if (item->text().compare(wanted, Qt::CaseInsensitive) == 0 &&
            ShowTopic(item->data(TopicRole).toString().toStdString())) {
            m_tabs->setCurrentWidget(m_index);
            m_index->setCurrentItem(item);
            return true;
        }
    }
    ShowContents();
    return false;
}

void HelpWindow::ShowContents() {
    m_tabs->setCurrentWidget(m_contents);
    if (!ShowTopic(m_file.DefaultTopic()))
        present();
}

// The contents list follows the shown page, whichever way it was reached.
// A page that is also a chapter's page is marked as the page, not the chapter.
void HelpWindow::markCurrentTopic(const std::string& topic) {
    QString page = QString::fromStdString(topic.substr(0, topic.find('#'))).toLower();
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(m_contents); *it != nullptr; ++it) {
        if ((*it)->data(0, TopicRole).toString().toLower() != page)
            continue;
        if (found == nullptr || (found->childCount() > 0 && (*it)->childCount() == 0))
            found = *it;
    }
    if (found != nullptr)
        m_contents->setCurrentItem(found);
    else
        m_contents->clearSelection();
}

std::string HelpWindow::CurrentTopic() const {
    return ChmPathOf(m_browser->source());
}

std::string HelpWindow::TopicTitle() const {
    return m_browser->documentTitle().toStdString();
}

void HelpWindow::linkClicked(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "chm") {
        ShowTopic(ChmPathOf(url));
    } else if (scheme == "ms-its" || scheme == "its" || scheme == "mk") {
        ShowTopic(itsPath(url));
    } else if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        QDesktopServices::openUrl(url);
    }
    // Anything else (local files, programs) is not opened from a help page.
}
