// The preferences page "I/O\Orvik Preview": the user picks one of the open boards and sets, for
// that board, formats, conversion, range, outputs, reference, pixel format, matrices, the LUT and
// test patterns. Every change goes at once to the board through its card output; OK writes the
// card output's record. The page keeps no state beyond its controls: the board is the output
// manager's SelectedCard and every value shown is read back from its card output.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "card_output.h"
#include "hostsdk/dialog_controls.h"
#include "hostsdk/prefs_page.h"
#include "hostsdk/registry.h"
#include "hostsdk/script_val.h"
#include "hostsdk/tag_list.h"
#include "win/open_file_dialog.h"

class TarsaDFPrefsPage : public orvik::hostsdk::PrefsPage {
 public:
  TarsaDFPrefsPage(orvik::hostsdk::Registry* record, const orvik::hostsdk::ScriptVal& value,
                   const orvik::hostsdk::TagList& tags);
  ~TarsaDFPrefsPage() override;

  // The class's factory (registration tag 0x60000000): the page's Object base, or null.
  static orvik::hostsdk::Object* Factory(orvik::hostsdk::Registry* record,
                                         const orvik::hostsdk::ScriptVal& value,
                                         const orvik::hostsdk::TagList& tags);

  std::span<const orvik::hostsdk::CommandEntry> GetMessageMap() const override;
  void DoDataExchange(orvik::hostsdk::DataExchange& exchange) override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnSetActive() override;

  // Fills every control from the selected board's card output; true (also when there is none).
  bool FillPage();

  // Command handlers.
  void OnBoardChange();
  void OnPrimaryFormatChange();
  void OnSecondaryFormatChange();
  void OnConvertModeChange();
  void OnRgbRangeChange();
  void OnSdi1OutputChange();
  void OnSecondOutputChange();
  void OnAnalogOutputChange();
  void OnReferenceChange();
  void OnPixelChoiceChange();
  void OnSdMatrixChange();
  void OnHdMatrixChange();
  void OnTestPatternChange();
  void OnUpload();
  void OnAutoResize();
  void OnEnableLut();
  void OnImportLut();
  void OnClearLut();

  orvik::hostsdk::DFComboBox Board;
  orvik::hostsdk::CustomButton PreviewOptions;
  orvik::hostsdk::DFComboBox PrimaryFormat;
  orvik::hostsdk::CustomCheckBox AutoResize;
  orvik::hostsdk::DFComboBox SecondaryFormat;
  orvik::hostsdk::DFComboBox ConvertMode;
  orvik::hostsdk::DFComboBox RgbRange;
  orvik::hostsdk::DFComboBox Sdi1Output;
  orvik::hostsdk::DFComboBox SecondOutput;
  orvik::hostsdk::DFComboBox AnalogOutput;
  orvik::hostsdk::DFComboBox Reference;
  orvik::hostsdk::CustomButton ColorOptions;
  orvik::hostsdk::DFComboBox PixelChoice;
  orvik::hostsdk::DFComboBox SdMatrix;
  orvik::hostsdk::DFComboBox HdMatrix;
  orvik::hostsdk::DFStatic LutName;
  orvik::hostsdk::CustomCheckBox EnableLut;
  orvik::hostsdk::CustomButton ImportLut;
  orvik::hostsdk::CustomButton ClearLut;
  orvik::hostsdk::CustomButton TestOptions;
  orvik::hostsdk::DFComboBox TestPattern;
  orvik::hostsdk::CustomButton Upload;
  // Two text objects the page carries without binding them to any control.
  orvik::hostsdk::DFStatic SpareText1;
  orvik::hostsdk::DFStatic SpareText2;

 private:
  using ListChange = std::int32_t (CardOutput::*)(std::int32_t);
  enum class AfterChange { RefillPage, ExchangeData };

  void FillList(orvik::hostsdk::DFComboBox& list, CardOutput& card, CardControl control);
  void SelectCurrent(orvik::hostsdk::DFComboBox& list, CardOutput& card, CardControl control);
  // A list's change through the card output: on success the page follows, on failure the list
  // shows the card output's current item again.
  void ApplyListChange(orvik::hostsdk::DFComboBox& list, CardControl control, ListChange change,
                       AfterChange after);
  void ApplyMatrixChange(orvik::hostsdk::DFComboBox& list, CardControl control, std::int32_t index);
  void ShowLutName(CardOutput& card);

  // The Qt open-file dialog stands in for the system's while the page lives.
  orvik::win::OpenFilePresenter previousPresenter_;
};

// The card output the page works on (the manager's SelectedCard); null without a manager or card.
CardOutput* SelectedCardOutput();
