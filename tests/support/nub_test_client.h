// A driver object with its nub state and request functions opened up, so the tests can see the
// result code of each request and the connection it used.
#pragma once

#include "driver/vexo_win_driver_interface.h"

class NubTestClient : public CVexoWinDriverInterface {
 public:
  using CVexoDriverInterface::NubAutoCirculate;
  using CVexoDriverInterface::NubDownloadTestPattern;
  using CVexoDriverInterface::NubGetBitFileInformation;
  using CVexoDriverInterface::NubGetBuildInformation;
  using CVexoDriverInterface::nubHandle;
  using CVexoDriverInterface::NubOpen;
  using CVexoDriverInterface::nubProtocolVersion;
  using CVexoDriverInterface::NubReadRegister;
  using CVexoDriverInterface::NubReadRegisterMulti;
  using CVexoDriverInterface::nubSocket;
  using CVexoDriverInterface::NubWaitForInterrupt;
  using CVexoDriverInterface::NubWriteRegister;
};
