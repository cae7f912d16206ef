// `orvik-host prefs`: the host's preferences window. Every registered preferences page is made
// through its class's factory and rendered; a tree on the left holds each page by its path (the
// registration's name, parts separated by "\", as "I/O\Orvik Preview"), the page itself sits on
// the right, and OK and Cancel go to every page as the host's dialog sends them. With
// --screenshot the window is grabbed into a PNG file instead of waiting for the user.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QString>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "host_classes.h"
#include "hostsdk/prefs_page.h"
#include "plugin_folder.h"
#include "ui/rendered_dialog.h"

namespace orvik::host {
namespace {

constexpr int kPageIndexRole = Qt::UserRole;

struct PrefsOptions {
  std::string screenshot;
  std::string plugins;
};

std::optional<PrefsOptions> ParsePrefsOptions(std::span<const std::string_view> args, std::string& error) {
  PrefsOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--screenshot" && hasValue) {
      options.screenshot = std::string(args[++i]);
    } else if (args[i] == "--plugins" && hasValue) {
      options.plugins = std::string(args[++i]);
    } else if (args[i] == "--screenshot" || args[i] == "--plugins") {
      error = std::string(args[i]) + " needs a value";
      return std::nullopt;
    } else {
      error = "unknown argument " + std::string(args[i]);
      return std::nullopt;
    }
  }
  return options;
}

// One page of the window: the instance (held by its Object base, as the host holds it) and its
// property-page side.
struct LoadedPage {
  std::string path;
  std::unique_ptr<hostsdk::Object> object;
  hostsdk::PrefsPage* page = nullptr;
};

std::vector<LoadedPage> MakePages(std::ostream& messages) {
  std::vector<LoadedPage> pages;
  for (hostsdk::Registry* record : ClassesDerivedFrom(hostsdk::PrefsPage::ClassID)) {
    LoadedPage loaded{record->DisplayName(), CreateInstance(*record), nullptr};
    loaded.page = dynamic_cast<hostsdk::PrefsPage*>(loaded.object.get());
    bool created = false;
    if (loaded.page != nullptr) {
      try {
        created = loaded.page->Create();
      } catch (...) {
      }
    }
    if (!created || loaded.page->Window() == nullptr) {
      messages << "orvik-host: the preferences page \"" << loaded.path << "\" could not be shown\n";
      continue;
    }
    pages.push_back(std::move(loaded));
  }
  return pages;
}

// The tree item of `path`, made with its parents as needed.
QTreeWidgetItem* TreeItemFor(QTreeWidget& tree, std::map<std::string, QTreeWidgetItem*>& items,
                             const std::string& path) {
  QTreeWidgetItem* parent = nullptr;
  std::string sofar;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('\\', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    sofar += (sofar.empty() ? "" : "\\") + part;
    auto found = items.find(sofar);
    if (found == items.end()) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);  // owned by the tree
      item->setText(0, QString::fromStdString(part));
      item->setExpanded(true);
      found = items.emplace(sofar, item).first;
    }
    parent = found->second;
    if (slash == std::string::npos) return parent;
    start = slash + 1;
  }
}

class PrefsWindow {
 public:
  explicit PrefsWindow(std::vector<LoadedPage>& pages) : pages_(pages) {
    dialog_.setWindowTitle("Preferences");
    tree_.setHeaderHidden(true);
    tree_.setMinimumWidth(180);
    std::map<std::string, QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      QTreeWidgetItem* item = TreeItemFor(tree_, items, pages_[i].path);
      item->setData(0, kPageIndexRole, static_cast<int>(i));
      stack_.addWidget(pages_[i].page->Window()->Widget());
    }
    if (pages_.empty()) stack_.addWidget(new QLabel("No preferences pages are registered."));  // owned by the stack
    tree_.expandAll();

    auto* columns = new QHBoxLayout;  // owned by the dialog's layout
    columns->addWidget(&tree_);
    columns->addWidget(&stack_, 1);
    auto* layout = new QVBoxLayout(&dialog_);  // owned by the dialog
    layout->addLayout(columns);
    layout->addWidget(&buttons_);
    buttons_.setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    QObject::connect(&tree_, &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) { Activate(item); });
    QObject::connect(&buttons_, &QDialogButtonBox::accepted, [this] { Finish(true); });
    QObject::connect(&buttons_, &QDialogButtonBox::rejected, [this] { Finish(false); });
    QObject::connect(&dialog_, &QDialog::rejected, [this] { Finish(false); });

    if (!pages_.empty()) tree_.setCurrentItem(FirstPageItem());
  }

  // The pages' widgets belong to their pages: they leave the window before it goes.
  ~PrefsWindow() {
    for (LoadedPage& loaded : pages_) loaded.page->Window()->Widget()->setParent(nullptr);
  }

  QDialog& Dialog() { return dialog_; }

 private:
  QTreeWidgetItem* FirstPageItem() const {
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree_)); *it; ++it) {
      if ((*it)->data(0, kPageIndexRole).isValid()) return *it;
    }
    return nullptr;
  }

  // The host activates a page when the user picks it in the tree.
  void Activate(QTreeWidgetItem* item) {
    if (item == nullptr || !item->data(0, kPageIndexRole).isValid()) return;
    const auto index = static_cast<std::size_t>(item->data(0, kPageIndexRole).toInt());
    stack_.setCurrentWidget(pages_[index].page->Window()->Widget());
    try {
      pages_[index].page->OnSetActive();
    } catch (...) {
    }
  }

  void Finish(bool ok) {
    if (finished_) return;
    finished_ = true;
    for (LoadedPage& loaded : pages_) {
      try {
        ok ? loaded.page->OnOK() : loaded.page->OnCancel();
      } catch (...) {
      }
    }
    dialog_.done(ok ? QDialog::Accepted : QDialog::Rejected);
  }

  std::vector<LoadedPage>& pages_;
  QDialog dialog_;
  QTreeWidget tree_;
  QStackedWidget stack_;
  QDialogButtonBox buttons_;
  bool finished_ = false;
};

}  // namespace

int RunPrefs(int& argc, char** argv, std::span<const std::string_view> args) {
  std::string error;
  const auto options = ParsePrefsOptions(args, error);
  if (!options) {
    PrintError(error + " (orvik-host --help shows the usage)");
    return kExitUsage;
  }
  // The host makes its own application before any page is rendered. Without a display it renders
  // offscreen, so a screenshot works on a machine with no screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  QApplication application(argc, argv);

  const std::filesystem::path folder = ChoosePluginFolder(options->plugins);
  PluginFolder plugins;
  if (plugins.Load(folder, std::cerr) == 0) {
    PrintError("no plug-in found in " + folder.string() +
               ": build the target orvikpreview, or give the folder with --plugins DIR");
    return kExitFailure;
  }
  int result = kExitOk;
  {
    const ClassSession session;
    std::vector<LoadedPage> pages = MakePages(std::cerr);
    for (const LoadedPage& loaded : pages) std::printf("Preferences page: %s\n", loaded.path.c_str());
    {
      PrefsWindow window(pages);
      window.Dialog().resize(window.Dialog().sizeHint());
      if (options->screenshot.empty()) {
        window.Dialog().exec();
      } else {
        window.Dialog().show();
        QApplication::processEvents();
        if (window.Dialog().grab().save(QString::fromStdString(options->screenshot), "PNG")) {
          std::printf("The preferences window is in %s.\n", options->screenshot.c_str());
        } else {
          PrintError("cannot write the screenshot " + options->screenshot + ": check the folder exists and is writable");
          result = kExitFailure;
        }
      }
    }
    pages.clear();
  }
  return result;
}

}  // namespace orvik::host
