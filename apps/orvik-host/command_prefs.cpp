// `orvik-host prefs`: the host's preferences window. Every registered preferences page is made
// through its class's factory and rendered; a tree on the left holds each page by its path (the
// registration's name, parts separated by "\", as "I/O\Orvik Preview"), the page itself sits on
// the right, and OK and Cancel go to every page as the host's dialog sends them. With
// --screenshot the window is grabbed into a picture file instead of waiting for the user. The
// subcommands get, set, export and import work on the settings without the window (prefs_cli.h).
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImage>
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

#include <OpenImageIO/imageio.h>
#include <CLI/CLI.hpp>

#include "boards_not_driven.h"
#include "commands.h"
#include "host_classes.h"
#include "hostsdk/prefs_page.h"
#include "plugin_folder.h"
#include "prefs_cli.h"
#include "prefs_settings_table.h"
#include "setting_vocabulary.h"
#include "ui/rendered_dialog.h"

namespace orvik::host {
namespace {

namespace OIIO = OIIO_NAMESPACE;

// Items of the tree that stand for a page keep that page's index into the pages vector under this
// role; folder items made only as parents get no such data, so `isValid()` on it tells a page from
// a folder.
constexpr int kPageIndexRole = Qt::UserRole;

// Appended to the help footer by RunPrefs, followed by the list of setting keys.
constexpr std::string_view kPrefsExamples = R"(Examples:
  orvik-host prefs get --board 1 --json
  orvik-host prefs set primary-format=1080p25 sdi1-output="Dual Link SDI" lut=grade.lut lut-enable=on
  orvik-host prefs export board0.json --board 0
  orvik-host prefs import board0.json --board 1 --partial
  orvik-host prefs --screenshot prefs.png

A key or value the board does not offer changes nothing and exits 2, as in `orvik-card set`; the
message lists the choices that would work. A busy board or a failed change exits 1. A board that
another process drives (a play, or a holder of its card lock) is refused the same way, exit 1,
naming that process; --force changes it anyway. What set and import change is kept in the
plug-in's stored record. export writes a LUT as a path relative to the settings file's folder;
import finds it from there.)";

// An empty `screenshot` means the window waits for the user; `plugins` goes unchanged to
// ChoosePluginFolder, which picks the folder when it is empty.
struct PrefsOptions {
  std::string screenshot;
  std::string plugins;
};

// One page of the window: the instance (held by its Object base, as the host holds it) and its
// property-page side.
struct LoadedPage {
  std::string path;
  std::unique_ptr<hostsdk::Object> object;
  hostsdk::PrefsPage* page = nullptr;
};

// Each registered class derived from PrefsPage is instantiated in registry order. A class whose
// instance is not a PrefsPage, whose Create returns false or throws, or whose page has no window
// is reported on `messages` and skipped, so the caller gets only pages with a window to show. A
// skipped instance is destroyed at the end of its iteration.
std::vector<LoadedPage> MakePages(std::ostream& messages) {
  std::vector<LoadedPage> pages;
  for (hostsdk::Registry* record : ClassesDerivedFrom(hostsdk::PrefsPage::ClassID)) {
    LoadedPage loaded{record->DisplayName(), CreateInstance(*record), nullptr};
    loaded.page = dynamic_cast<hostsdk::PrefsPage*>(loaded.object.get());
    bool created = false;
    if (loaded.page != nullptr) {
      try {
        created = loaded.page->Create();
      } catch (...) {}
    }
    // When the cast failed, `created` is still false, so the short circuit keeps Window() from
    // being called on a null page.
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
  // Walks the path one "\"-separated part at a time, keying the map by the whole prefix so far.
  // For "I/O\Orvik Preview" the first pass makes or finds the top-level item "I/O" (key "I/O"),
  // and the second makes its child "Orvik Preview" (key "I/O\Orvik Preview"), which is returned.
  // Pages sharing a prefix therefore share the parent items, and equal names under different
  // parents stay apart.
  QTreeWidgetItem* parent = nullptr;
  std::string sofar;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('\\', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The key is rebuilt with the separator so it matches the same prefix of any later path.
    sofar += (sofar.empty() ? "" : "\\") + part;
    auto found = items.find(sofar);
    if (found == items.end()) {
      auto* item =
          parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);  // owned by the tree
      item->setText(0, QString::fromStdString(part));
      item->setExpanded(true);
      found = items.emplace(sofar, item).first;
    }
    parent = found->second;
    if (slash == std::string::npos) return parent;
    start = slash + 1;
  }
}

// Holds a reference to the caller's pages, which must outlive the window. The members are
// destroyed in reverse order, so buttons_, stack_ and tree_ leave dialog_ before it is destroyed,
// and the dialog does not delete them a second time.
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
      // Adding the page's widget to the stack reparents it under the window; the destructor undoes
      // this.
      stack_.addWidget(pages_[i].page->Window()->Widget());
    }
    if (pages_.empty())
      stack_.addWidget(new QLabel("No preferences pages are registered."));  // owned by the stack
    tree_.expandAll();

    auto* columns = new QHBoxLayout;  // owned by the dialog's layout
    columns->addWidget(&tree_);
    columns->addWidget(&stack_, 1);
    auto* layout = new QVBoxLayout(&dialog_);  // owned by the dialog
    layout->addLayout(columns);
    layout->addWidget(&buttons_);
    buttons_.setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Connected before setCurrentItem below, so selecting the first page at construction already
    // calls its OnSetActive.
    QObject::connect(&tree_, &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) { Activate(item); });
    QObject::connect(&buttons_, &QDialogButtonBox::accepted, [this] { Finish(true); });
    QObject::connect(&buttons_, &QDialogButtonBox::rejected, [this] { Finish(false); });
    // QDialog::rejected also fires for Escape or closing the window, and for the done(Rejected)
    // that Finish itself calls; finished_ stops the second round of OnCancel.
    QObject::connect(&dialog_, &QDialog::rejected, [this] { Finish(false); });

    // The first top-level item may be a folder with no page, hence the search for the first item
    // carrying an index.
    if (!pages_.empty()) tree_.setCurrentItem(FirstPageItem());
  }

  // The pages' widgets belong to their pages: they leave the window before it goes.
  ~PrefsWindow() {
    // Detaching each page's widget keeps the stack's destruction from deleting widgets the pages
    // own. This runs before the members are destroyed, and it needs every page's Window() to be
    // non-null still.
    for (LoadedPage& loaded : pages_) loaded.page->Window()->Widget()->setParent(nullptr);
  }

  QDialog& Dialog() { return dialog_; }

 private:
  QTreeWidgetItem* FirstPageItem() const {
    // The iterator walks the tree in pre-order and takes a non-const tree, hence the const_cast.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree_)); *it; ++it) {
      if ((*it)->data(0, kPageIndexRole).isValid()) return *it;
    }
    return nullptr;
  }

  // The host activates a page when the user picks it in the tree.
  void Activate(QTreeWidgetItem* item) {
    // Picking a folder item changes nothing: the stack keeps showing the previous page.
    if (item == nullptr || !item->data(0, kPageIndexRole).isValid()) return;
    const auto index = static_cast<std::size_t>(item->data(0, kPageIndexRole).toInt());
    stack_.setCurrentWidget(pages_[index].page->Window()->Widget());
    try {
      // A throwing page is ignored so that one page cannot end the whole window.
      pages_[index].page->OnSetActive();
    } catch (...) {}
  }

  void Finish(bool ok) {
    if (finished_) return;
    finished_ = true;
    for (LoadedPage& loaded : pages_) {
      try {
        // Every page gets OK or Cancel, including pages that were never activated.
        ok ? loaded.page->OnOK() : loaded.page->OnCancel();
      } catch (...) {}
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

// The window's platform: offscreen (no display, or asked for) shows nothing a user could click.
bool WindowIsInvisible() {
  // A platform name beginning with "offscreen" or "minimal" counts as invisible. With
  // QT_QPA_PLATFORM unset or empty, only the absence of both DISPLAY and WAYLAND_DISPLAY does; any
  // other platform name, such as "xcb", counts as visible.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view name =
      platform == nullptr ? std::string_view{} : std::string_view(platform);
  if (name.starts_with("offscreen") || name.starts_with("minimal")) return true;
  return name.empty() && std::getenv("DISPLAY") == nullptr &&
         std::getenv("WAYLAND_DISPLAY") == nullptr;
}

// The grabbed window in the format the file's extension names, through OpenImageIO; formats
// without alpha get the colours only.
bool WriteScreenshot(const QPixmap& grab, const std::string& path, std::string& error) {
  // OpenImageIO chooses the writer from the file's extension; a null result means no writer is
  // known for it.
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out) {
    error = "no image format is known for its extension";
    return false;
  }
  const int channels = out->supports("alpha") ? 4 : 3;
  // RGBA8888 and RGB888 keep one byte per channel in R, G, B(, A) order, which is what OpenImageIO
  // expects for interleaved UINT8. The rows are passed with bytesPerLine because QImage pads each
  // row to 4 bytes: an RGB row 101 pixels wide is 303 bytes of pixels but 304 bytes long.
  const QImage image = grab.toImage().convertToFormat(channels == 4 ? QImage::Format_RGBA8888
                                                                    : QImage::Format_RGB888);
  const OIIO::ImageSpec layout(image.width(), image.height(), channels, OIIO::TypeDesc::UINT8);
  // The short circuit closes the file only after open and write have both succeeded.
  if (!out->open(path, layout) ||
      !out->write_image(OIIO::TypeDesc::UINT8, image.constBits(), OIIO::AutoStride,
                        image.bytesPerLine()) ||
      !out->close()) {
    error = out->geterror();
    // Some writers fail without setting an error text; this gives the user something to check.
    if (error.empty()) error = "check the folder exists and is writable";
    return false;
  }
  return true;
}

// Checks run before any Qt work: an unknown screenshot extension exits with kExitUsage, and
// waiting for the user with no display exits with kExitFailure. Only then are the application and
// the plug-ins set up and the pages made. A failed screenshot exits with kExitFailure; otherwise
// the result is kExitOk.
int ShowWindow(int& argc, char** argv, const PrefsOptions& options) {
  // The writer made here only tests the extension and is discarded at once.
  if (!options.screenshot.empty() && !OIIO::ImageOutput::create(options.screenshot)) {
    PrintError(
        "cannot write the screenshot " + options.screenshot +
        ": no image format is known for its extension; name a .png, .jpg, .tif, .exr, .tga or "
        ".bmp file");
    return kExitUsage;
  }
  if (options.screenshot.empty() && WindowIsInvisible()) {
    PrintError(
        "there is no display to show the preferences window on (DISPLAY and WAYLAND_DISPLAY "
        "are not set, or QT_QPA_PLATFORM is offscreen), so it would wait for a click that "
        "cannot come. Pass --screenshot FILE.png to grab the window into a picture, use "
        "`orvik-host prefs get` and `orvik-host prefs set KEY=VALUE...` to configure "
        "without the window, or run it where a display is set.");
    return kExitFailure;
  }
  // The host makes its own application before any page is rendered. Without a display it renders
  // offscreen, so a screenshot works on a machine with no screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    // Reached without a display only when --screenshot was given, since the interactive case has
    // already returned. The 0 keeps any value a user has set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  // The application must exist before any page creates a widget. argc is taken by reference
  // because QApplication keeps a reference to it.
  QApplication application(argc, argv);

  const std::filesystem::path folder = ChoosePluginFolder(options.plugins);
  PluginFolder plugins;
  // Load returns the number of plug-ins it loaded, and any failures go to std::cerr; zero means
  // there is nothing to show.
  if (plugins.Load(folder, std::cerr) == 0) {
    PrintError("no plug-in found in " + folder.string() +
               ": build the target orvikpreview, or give the folder with --plugins DIR");
    return kExitFailure;
  }
  SayWhichBoardsAreNotDriven(std::cerr);
  int result = kExitOk;
  {
    // The pages are made and destroyed inside this session; pages.clear() below destroys the
    // instances before the session ends.
    const ClassSession session;
    std::vector<LoadedPage> pages = MakePages(std::cerr);
    for (const LoadedPage& loaded : pages)
      std::printf("Preferences page: %s\n", loaded.path.c_str());
    {
      // The inner block destroys the window, and with it detaches the page widgets, before the
      // pages themselves are cleared.
      PrefsWindow window(pages);
      window.Dialog().resize(window.Dialog().sizeHint());
      if (options.screenshot.empty()) {
        window.Dialog().exec();
      } else {
        window.Dialog().show();
        // Processing the pending events lets the shown dialog lay itself out and paint before
        // grab() renders it.
        QApplication::processEvents();
        std::string error;
        if (WriteScreenshot(window.Dialog().grab(), options.screenshot, error)) {
          std::printf("The preferences window is in %s.\n", options.screenshot.c_str());
        } else {
          PrintError("cannot write the screenshot " + options.screenshot + ": " + error);
          result = kExitFailure;
        }
      }
    }
    pages.clear();
  }
  return result;
}

}  // namespace

// Parses the command line. With no subcommand, it refuses the command-only flags and opens the
// window. With a subcommand, it checks that each flag belongs to it and hands the filled
// PrefsRequest to RunPrefsRequest.
int RunPrefs(int& argc, char** argv, std::span<const std::string_view> args) {
  CLI::App app{
      "The preferences window, or the preferences page's settings without it.\n"
      "Boards are named by their scan position (as `orvik-card scan` lists them); the page "
      "shows the board at scan position N as \"Board: N+1 ...\".",
      "orvik-host prefs"};
  app.footer(std::string(kPrefsExamples) +
             "\nKeys (older short names in brackets): " + output::AllSettingKeys() + ".");
  PrefsOptions options;
  PrefsRequest request;
  std::optional<int> board;
  app.add_option(
         "--screenshot", options.screenshot,
         "the window: grab it into FILE (PNG, JPEG, TIFF, EXR... by its extension) and exit")
      ->type_name("FILE");
  app.add_option("--plugins", options.plugins, "the plug-in folder (the window)")->type_name("DIR");
  app.add_option("--board", board,
                 "the board's scan position (default: the board selected on the page)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--all", request.all, "get, export: every board");
  app.add_flag("--json", request.json, "get, set, import: print the result as JSON");
  app.add_flag("--partial", request.partial,
               "import: take the choices the board offers and name the others");
  app.add_flag("--force", request.force,
               "set, import: change a board that another process drives (a play, or a holder of "
               "its card lock); without it such a board is refused and nothing is changed");
  CLI::App* get = app.add_subcommand("get", "every setting of the page with its choices");
  CLI::App* set = app.add_subcommand(
      "set", "change settings through the card output, in the page's order; all or nothing");
  set->add_option("KEY=VALUE", request.assignments,
                  "VALUE: a choice's index, its text, a short form (1080p25, 1080i59.94, 720p50, "
                  "486i), on/off; lut=FILE imports a LUT, lut=none clears it")
      ->required();
  CLI::App* exportCommand = app.add_subcommand("export", "write the settings by name to FILE.json");
  exportCommand->add_option("FILE", request.file, "the JSON file to write")->required();
  CLI::App* importCommand = app.add_subcommand("import", "apply the settings of FILE.json by name");
  importCommand->add_option("FILE", request.file, "a file of `prefs export`")->required();
  // Fallthrough lets options declared on the parent, such as --board or --json, follow the
  // subcommand's name.
  for (CLI::App* command : {get, set, exportCommand, importCommand}) command->fallthrough();
  app.require_subcommand(0, 1);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // A parse failure throws, and everything after the catch sees a complete parse.
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // Exit code 0 comes from --help and similar requests; app.exit prints the help text, and the
    // run counts as a success.
    if (error.get_exit_code() == 0) {
      app.exit(error);
      return kExitOk;
    }
    PrintError(std::string(error.what()) + " (orvik-host prefs --help shows the usage)");
    return kExitUsage;
  }

  const auto refuse = [](const std::string& message) {
    PrintError(message + " (orvik-host prefs --help shows the usage)");
    return kExitUsage;
  };
  request.board = board;
  if (get->parsed()) request.action = PrefsAction::Get;
  if (set->parsed()) request.action = PrefsAction::Set;
  if (exportCommand->parsed()) request.action = PrefsAction::Export;
  if (importCommand->parsed()) request.action = PrefsAction::Import;
  // require_subcommand(0, 1) allows at most one, so at most one of the assignments above took
  // effect.
  const bool subcommand = app.get_subcommands().size() == 1;
  if (!subcommand) {
    // The window accepts only --screenshot and --plugins.
    if (board || request.all || request.json || request.partial || request.force) {
      return refuse(
          "--board, --all, --json, --partial and --force belong to get, set, export and import");
    }
    return ShowWindow(argc, argv, options);
  }
  if (!options.screenshot.empty())
    return refuse("--screenshot belongs to the window, not to a command");
  // The checks run in this order, so with several wrong flags only the first message applies. For
  // example, `get --all --board 1` gets the "not both" message.
  if (request.all && board) return refuse("give --board N or --all, not both");
  const bool getOrExport =
      request.action == PrefsAction::Get || request.action == PrefsAction::Export;
  if (request.all && !getOrExport) return refuse("--all belongs to get and export");
  if (request.partial && request.action != PrefsAction::Import)
    return refuse("--partial belongs to import");
  if (request.force && getOrExport) return refuse("--force belongs to set and import");
  if (request.json && request.action == PrefsAction::Export) {
    return refuse("export always writes JSON into its file; --json belongs to get, set and import");
  }
  return RunPrefsRequest(request);
}

}  // namespace orvik::host
