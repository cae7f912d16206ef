// A small preferences page built the way a plug-in builds one: a template in this module's
// resources, control objects bound by data exchange, a message map of member handlers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsdk/dialog_controls.h"
#include "hostsdk/prefs_page.h"
#include "hostsdk/registry.h"
#include "ui/dialog_template.h"

namespace orvik::hostsdk::test {

inline constexpr int kTestTemplateId = 102;
inline constexpr int kGroupId = 1004;
inline constexpr int kBoardListId = 1006;
inline constexpr int kFormatListId = 1005;
inline constexpr int kAutoResizeId = 1000;
inline constexpr int kImportId = 1020;
inline constexpr int kLutNameId = 1022;
inline constexpr int kSecondOutputLabelId = 1024;

// The template, registered in this module's resources under kTestTemplateId.
const ui::DialogTemplate& TestTemplate();
// The registration record of the page class ("Test.PrefsPage").
Registry& TestPageRecord();

class TestPage : public PrefsPage {
 public:
  TestPage(Registry* record, const ScriptVal& value, const TagList& tags);

  std::span<const CommandEntry> GetMessageMap() const override;
  void DoDataExchange(DataExchange& exchange) override;

  void OnBoardChange();
  void OnFormatChange();
  void OnAutoResize();
  void OnImport();

  DFComboBox board;
  DFComboBox format;
  CustomCheckBox autoResize;
  CustomButton import;
  CustomButton group;
  DFStatic lutName;
  // What the handlers saw, in order ("board 1", "auto 1", "import").
  std::vector<std::string> heard;
  // Refuses format changes: the handler puts the selection back to `formatCurrent`.
  bool refuseFormats = false;
  int formatCurrent = 0;
};

}  // namespace orvik::hostsdk::test
