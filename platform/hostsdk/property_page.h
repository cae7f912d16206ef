// The window library's property page, as the host's preference pages use it: a dialog made from a
// template in the page's resource instance, controls bound to control IDs by the page's data
// exchange, and commands routed by (control ID, event) through the page's message map.
//
// The page works without a rendering: data exchange binds the control objects, commands reach the
// handlers, texts of unbound items are kept. Create renders the template with Qt Widgets (ui/);
// the controls then show their state on screen and the user's actions come back as commands.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "hostsdk/dialog_controls.h"
#include "hostsdk/module_handle.h"
#include "ui/dialog_template.h"
#include "ui/rendered_dialog.h"

namespace orvik::hostsdk {

class PropertyPage;

// One message-map entry: the handler of `event` from control `controlId`.
struct CommandEntry {
  int controlId;
  int event;
  void (*handler)(PropertyPage& page);
};

// A message-map handler calling a page's member function: CommandHandler<MyPage, &MyPage::OnX>.
template <class Page, void (Page::*Handler)()>
void CommandHandler(PropertyPage& page) {
  (static_cast<Page&>(page).*Handler)();
}

// The direction of one data exchange: saving moves control values into the page.
class DataExchange {
 public:
  DataExchange(PropertyPage& page, bool saving) : page_(page), saving_(saving) {}
  PropertyPage& Page() const { return page_; }
  bool Saving() const { return saving_; }

 private:
  PropertyPage& page_;
  bool saving_;
};

// Binds `control` to control ID `controlId` of the exchange's page.
void DDX_Control(DataExchange& exchange, int controlId, DialogControl& control);

enum class PageResult { Open, Ok, Cancel };

class PropertyPage : public CommandTarget {
 public:
  explicit PropertyPage(int templateId);
  ~PropertyPage() override;

  virtual std::span<const CommandEntry> GetMessageMap() const;
  virtual void DoDataExchange(DataExchange& exchange);
  // Disable and enable the page window while a modal window of the page is up.
  virtual void BeginModalState();
  virtual void EndModalState();
  // Renders the template numbered templateId from the resource instance and initialises the
  // dialog (OnInitDialog). False when the template is not found or the page exists already.
  virtual bool Create();
  // The base exchanges data towards the controls (binding them); true.
  virtual bool OnInitDialog();
  // The base saves the control values into the page and closes with Ok.
  virtual void OnOK();
  // The base exchanges data towards the controls; true.
  virtual bool OnSetActive();
  // The base closes with Cancel.
  virtual void OnCancel();

  // Routes a command to the message map's handler; false when no entry matches.
  bool OnCommand(int controlId, int event) override;
  bool UpdateData(bool saveAndValidate);

  int TemplateId() const { return templateId_; }
  void SetResourceInstance(ModuleHandle module) { resourceInstance_ = module; }
  ModuleHandle ResourceInstance() const { return resourceInstance_; }
  const ui::DialogTemplate* Template() const;

  // Text of a dialog item by ID: a bound control's own text, else the item's (template text until
  // set).
  void SetDlgItemText(int itemId, std::string_view text);
  std::string GetDlgItemText(int itemId) const;

  bool IsWindowEnabled() const { return enabled_; }
  PageResult Result() const { return result_; }

  // The rendering; null until Create succeeded.
  ui::RenderedDialog* Window() const { return window_.get(); }
  // The opaque owner handle for windows the page opens (its widget); null without a rendering.
  void* OwnerWindow() const;

 private:
  friend void DDX_Control(DataExchange& exchange, int controlId, DialogControl& control);

  int templateId_;
  ModuleHandle resourceInstance_ = nullptr;
  std::unique_ptr<ui::RenderedDialog> window_;
  std::map<int, DialogControl*> boundControls_;
  std::map<int, std::string> itemTexts_;
  bool enabled_ = true;
  PageResult result_ = PageResult::Open;
};

}  // namespace orvik::hostsdk
