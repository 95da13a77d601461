#pragma once
// The program's help viewer: one window that shows the topics of a compiled help file (.chm)
// straight out of the file, with its contents list and keyword index beside them. It stands
// in for the system's HTML help control: opened at the topic of a context number, a keyword
// or the table of contents, it follows the file's internal links and hands links to web and
// mail addresses to the desktop. Failures are silent: a file that cannot be read gives no
// window, an unknown context shows the file's start topic.

#include "ChmFile.h"

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

#include <cstdint>
#include <string>

class QListWidget;
class QTabWidget;
class QTreeWidget;

// The topic pane: every resource it asks for comes out of the help file ("chm:" URLs), never
// from the disk or the network.
class ChmBrowser : public QTextBrowser {
public:
    explicit ChmBrowser(const ChmFile& file, QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    const ChmFile& m_file;
};

class QSplitter;

class HelpWindow : public QWidget {
public:
    // The help window for `helpFile` (a path in Windows-1252): the open one when it shows that
    // file, else a new one. Null when the file cannot be read.
    static HelpWindow* ForFile(const std::string& helpFile);

    // Shows the topic of `context`; an unknown context shows the start topic (false).
    bool ShowContext(std::uint32_t context);
    // Shows the first topic of the index entry `keyword` (letter case ignored); without such
    // an entry the start topic (false).
    bool ShowKeyword(const std::string& keyword);
    // Shows the start topic with the contents list in front.
    void ShowContents();
    // Shows a topic by its path inside the file ("/page.htm#anchor"); false when missing.
    bool ShowTopic(const std::string& path);

    const std::string& HelpFile() const { return m_path; }
    // The shown topic's path inside the file and its title (the page's <title>, UTF-8).
    std::string CurrentTopic() const;
    std::string TopicTitle() const;

    ChmBrowser* Browser() const { return m_browser; }
    QTreeWidget* Contents() const { return m_contents; }
    QListWidget* Index() const { return m_index; }

private:
    explicit HelpWindow(const std::string& path);
    bool load();
    void fillContents();
    void fillIndex();
    void present();
    void linkClicked(const QUrl& url);
    void markCurrentTopic(const std::string& topic);

    std::string m_path;
    ChmFile m_file;
    ChmBrowser* m_browser = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTreeWidget* m_contents = nullptr;
    QListWidget* m_index = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_placed = false;
};

// The help window that is open now, or null.
HelpWindow* ActiveHelpWindow();

// The "chm:" URL of a path inside the help file, and back ("" for other URLs).
QUrl ChmUrl(const std::string& path);
std::string ChmPathOf(const QUrl& url);
