// The camera record: what the camera core needs to talk to one camera on a
// printer port and what it learnt from the last exchanges. A small type of
// the program's ground, so that the state record can hold it and a front end
// without the program's screen can own one of its own.
#pragma once

#include <cstdint>

// The camera family, as the FITS headers name the instrument: an image file
// does not record which of the two models took it, so both front ends name
// the family and the driver adds the model it asked the camera for.
constexpr const char* kCameraFamily = "Tarvo16(SC)";

struct CameraLink {
  uint16_t portBase = 888;        // printer-port base address; its owner sets it before use
  uint8_t dataShadow = 255;       // last value written to the data register
  uint8_t controlShadow = 0;      // last value written to the control register
  uint8_t exchangeByte = 0;       // value sent by SendValue / nibble read
  bool connected = false;         // the last reset succeeded
  bool modelFlag = false;         // Tarvo16 (model reply 1); false = Tarvo16SC
  int16_t actualTemperature = 0;  // °C, from the last status exchange
  uint16_t temperatureReply = 0;  // the camera's temperature reply it was converted from
  bool guideUp = false, guideDown = false, guideLeft = false, guideRight = false;  // outputs on
  // The camera's silence: reply waits that ran out since the camera last
  // moved the reply line (or since the reset), and whether that made it lost;
  // and, while such waits are counted, the level the last answered wait found
  // the reply line at, by which an answer at the first read is told from a
  // line that stands still.
  int exhaustedWaits = 0;  // waits
  bool lost = false;       // judged lost by the protocol; cleared by the next reset
  uint8_t replyLevel = 0;  // 0 or 1
};
